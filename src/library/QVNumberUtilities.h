#pragma once

#include <QString>

#include <memory>

// Numbers as the user reads them: counts with the locale's digit grouping,
// byte sizes in decimal units (steps of 1000), durations and GPS coordinates.
// The formatters take the process locale (LC_ALL, LC_NUMERIC, LANG) at
// creation and keep it for the run. One process-wide instance; every operation
// may be called from any thread.
class QVNumberUtilities
{
public:
    static QVNumberUtilities *sharedControl();
    ~QVNumberUtilities();

    // 0 to 2 fraction digits, rounded half to even ("1,234", "2.5"); the empty
    // text for NaN and infinities.
    QString numberToFormatString(double number) const;
    // Exactly 2 (doublePrecision) or 1 fraction digits; empty for NaN and infinities.
    QString numberToFormatString(double number, bool doublePrecision) const;

    // A byte count with its unit text (string-table keys "byte", "Kb", "Mb",
    // "Gb", "Tb", appended directly). Below 1000 bytes, or at scale 1: the
    // whole count in bytes. Otherwise in kilobytes and, while the rounded value
    // is at least 1000, in the next unit the scale allows: 2 up to kilobytes,
    // 4 up to terabytes, any other scale up to megabytes. The unit is chosen
    // after rounding, so 999,950 bytes at 1 digit are "1.0Mb", not "1,000.0Kb".
    QString sizeToFormatString(quint64 size, quint16 scale, bool doublePrecision) const;

    // "00:00:00" below 1 second; "00:mm:ss" below an hour; "h:mm:ss" below a
    // day; from a day on "<days> <day|days text>" then the hours ("00:" for 0).
    QString secondsToFormatString(qint64 seconds) const;

    // Whole seconds of a duration held as a double (truncated), for
    // secondsToFormatString(): 0 for NaN, the qint64 limits for values beyond them.
    static qint64 wholeSeconds(double seconds);

    // "45° 30' 15\" N" from the absolute value of the degrees; the empty text
    // for 0, NaN, infinities and values beyond 360 degrees either way.
    QString mpsFromDegrees(double degrees, const QString &reference) const;

    // Tests only: makes the formatters and unit texts afresh on the locale and
    // string tables of now (the running program never does).
    void localeChangedForTesting();

    struct Formatters;

private:
    QVNumberUtilities();

    std::shared_ptr<const Formatters> formatters() const;

    std::shared_ptr<const Formatters> m_formatters; // replaced whole, only by tests
};
