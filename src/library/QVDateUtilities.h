#pragma once

#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// The date service of the whole system. Dates are double seconds since the
// reference date, 1 January 2001 00:00:00 GMT. Display texts follow the
// process locale (LC_ALL, LC_TIME, LANG) and ICU's default time zone; date
// texts from file metadata are read with fixed patterns in the POSIX locale.
// One process-wide instance; every operation may be called from any thread.
class QVDateUtilities
{
public:
    // Date styles of stringWithSeconds(): the platform's formatter styles.
    enum Style : quint64 { StyleNone = 0, StyleShort = 1, StyleMedium = 2, StyleLong = 3, StyleFull = 4 };

    // A classic date-time record: seconds since 1 January 1904 GMT (48 bits
    // split in two) and a fraction of a second in 1/65536.
    struct UTCDateTime
    {
        quint16 highSeconds = 0;
        quint32 lowSeconds = 0;
        quint16 fraction = 0;
    };

    static QVDateUtilities *sharedControl();

    // The date in the current locale and local time zone: date style `style`
    // when isDate is set, else none; the medium time style when withTime is set,
    // else none. Both none, an unknown style, or seconds that are not finite or
    // lie beyond the calendar's range give the empty text.
    QString stringWithSeconds(double seconds, quint64 style, bool isDate, bool withTime) const;

    // Reads a date text with the fixed patterns, in order:
    //   "yyyy'/'MM'/'dd' 'HH':'mm':'ss", "yyyy'-'MM'-'dd'T'HH':'mm':'ssz", "yyyy",
    //   "yyyy'-'MM'-'dd'T'HH':'mm':'ssZ"
    // in the locale en_US_POSIX, strictly (no invalid day or hour), and a
    // pattern must consume the whole text. A text without a zone is read as
    // GMT. Nothing for a text of fewer than 4 characters or one no pattern reads.
    std::optional<double> dateWithString(const QString &text) const;

    // Like dateWithString(), but a text without a zone is a wall-clock time of
    // the zone `zoneID` (an Olson name or "GMT+hh:mm"; empty: ICU's default
    // zone, the user's local time). Meant for EXIF capture times, which carry
    // no zone and are the camera's local time. A time inside a daylight-saving
    // gap is taken with the offset in force before the gap, a time of the
    // repeated autumn hour as the later one (ICU's defaults). An unknown zone
    // gives nothing. A text with its own zone keeps it.
    std::optional<double> dateWithStringInZone(const QString &text, const QString &zoneID = QString()) const;

    // The Gregorian year, at GMT, of dateWithString()'s date; 0 when the text is no date.
    qint64 yearWithString(const QString &text) const;

    // The fallback for a date that cannot be read: the reference date itself.
    double wrongDate() const { return 0.0; }

    // Rebuilds every cached display formatter on the process locale and ICU's
    // default time zone of now. Linux sends no locale-change notice, so whoever
    // changes the locale (or tests) calls it.
    void localeChanged();

    // ---- Further operations (the rest of the system does not call them) ----
    // Empty for no date; else the date with `style`, time only for style 4.
    QString localeFormattedDateStringWithDate(std::optional<double> seconds, quint64 style) const;
    // A date text is replaced in place by its display text (style dateType, no time).
    bool isValidStringDate(QString &text, quint64 dateType) const;
    // Minutes and seconds texts both from 0 to 59: minutes becomes "mm<separator>ss".
    bool isValidStringWithMinutes(QString &minutes, const QString &seconds, const QString &separator) const;
    // Both texts are dates and the first is the earlier.
    bool dateStringIsSmaller(const QString &first, const QString &second) const;
    // 00:00:00 of the same day in the local time zone; the seconds unchanged when they are not finite.
    double convertDateToMidnight(double seconds) const;
    // Gregorian days of a month (1-12); 31 for any other month number.
    quint16 daysOfMonth(quint16 month, qint64 year) const;
    double todayDate() const;
    double yesterdayDate() const;
    double tomorrowDate() const;
    // Local seconds since 1 January 1904 in 32 bits; 0 when out of range, and
    // 0 for 3061155600 (1 January 2001 01:00:00), the classic form of wrongDate
    // in a zone one hour east of GMT.
    quint32 secondsFromDate(double seconds) const;
    // The record's 32-bit seconds plus the GMT offset of the time zone at the
    // creation of the instance; 0 when the record does not fit 32 bits.
    quint32 utcDateTimeToAbsoluteTime(const UTCDateTime &record) const;
    QString localeTodayString() const;
    QString localeYesterdayString() const;
    // "NSDateTimeOrdering": the order of D, M, Y and H in the locale's short
    // date and medium time pattern. Linux has no global defaults of the
    // NS*Designations keys, so they are absent. Built once and kept.
    QVariantMap localeDateDict() const;

    // Tests only: the keys of the formatter cache.
    QStringList cachedFormatterKeys() const;

    struct Formatter;

private:
    QVDateUtilities();

    std::shared_ptr<Formatter> formatterForKey(const QString &key) const;

    mutable QRecursiveMutex m_updateLock; // guards m_formatters and m_localeDateDict
    mutable QHash<QString, std::shared_ptr<Formatter>> m_formatters;
    mutable std::optional<QVariantMap> m_localeDateDict;
    const QStringList m_dateFormats;
    const qint32 m_creationOffsetFromGMT; // seconds east of GMT when the instance was made
};
