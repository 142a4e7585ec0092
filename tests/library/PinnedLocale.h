#pragma once

#include "library/QVDateUtilities.h"
#include "library/QVNumberUtilities.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <unicode/ucal.h>

#include <array>
#include <ctime>

namespace testlocale {

// Pins the process locale and time zone for one test and puts back what was
// there before. TZ is set as a user sets it, and the C library told; ICU
// keeps its default zone once read, so it is given the same text directly;
// the formatting services are told through their locale hooks.
class PinnedLocale
{
public:
    PinnedLocale(const char *locale, const char *zone)
    {
        for (size_t i = 0; i < kVariables.size(); ++i) {
            m_wasSet[i] = qEnvironmentVariableIsSet(kVariables[i]);
            m_saved[i] = qgetenv(kVariables[i]);
        }
        UErrorCode status = U_ZERO_ERROR;
        m_savedZoneLength = ucal_getDefaultTimeZone(m_savedZone, 128, &status);
        set(locale, zone);
    }

    ~PinnedLocale()
    {
        for (size_t i = 0; i < kVariables.size(); ++i) {
            if (m_wasSet[i])
                qputenv(kVariables[i], m_saved[i]);
            else
                qunsetenv(kVariables[i]);
        }
        tzset();
        UErrorCode status = U_ZERO_ERROR;
        if (m_savedZoneLength > 0 && m_savedZoneLength < 128) {
            m_savedZone[m_savedZoneLength] = 0;
            ucal_setDefaultTimeZone(m_savedZone, &status);
        }
        notify();
    }

    PinnedLocale(const PinnedLocale &) = delete;
    PinnedLocale &operator=(const PinnedLocale &) = delete;

    static void set(const char *locale, const char *zone)
    {
        // A name with its codeset (and perhaps a modifier after it) is taken as it is.
        const QByteArray posix = QByteArray(locale).contains('.') ? QByteArray(locale) : QByteArray(locale) + ".UTF-8";
        qputenv("LANG", posix);
        qputenv("LC_ALL", posix);
        qputenv("LC_TIME", posix);
        qputenv("LC_NUMERIC", posix);
        qputenv("TZ", zone);
        tzset(); // the C library reads TZ again only when told to
        const QString zoneName = QString::fromLatin1(zone);
        UErrorCode status = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(reinterpret_cast<const UChar *>(zoneName.utf16()), &status);
        notify();
    }

private:
    static void notify()
    {
        QVDateUtilities::sharedControl()->localeChanged();
        QVNumberUtilities::sharedControl()->localeChangedForTesting();
    }

    static constexpr std::array<const char *, 5> kVariables = {"LANG", "LC_ALL", "LC_TIME", "LC_NUMERIC", "TZ"};
    std::array<bool, 5> m_wasSet{};
    std::array<QByteArray, 5> m_saved;
    UChar m_savedZone[129] = {};
    int32_t m_savedZoneLength = 0;
};

// Seconds since 1 January 2001 GMT of a GMT wall-clock time.
inline double gmt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    const QDateTime t(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    return t.toMSecsSinceEpoch() / 1000.0 - 978307200.0;
}

} // namespace testlocale
