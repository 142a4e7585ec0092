#include "library/QVDateUtilities.h"

#include "library/QVProcessLocale.h"
#include "platform/Log.h"
#include "platform/settings/StringTables.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

namespace {

constexpr double kReferenceDateOffset = 978307200.0; // 1 January 2001 GMT in Unix seconds
constexpr double kClassicEpochOffset = 3061152000.0; // 1 January 1904 to 1 January 2001
constexpr double kDaySeconds = 86400.0;
// Far inside ICU's calendar range (about 300,000 years either way), so no date
// reaches the edges where ICU's own arithmetic gives up.
constexpr double kLargestSeconds = 1e13;

const UChar *icuText(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

QString fromIcu(const UChar *text, int32_t length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}

bool inCalendarRange(double seconds)
{
    return std::isfinite(seconds) && std::fabs(seconds) <= kLargestSeconds;
}

UDate udateFromSeconds(double seconds)
{
    return (seconds + kReferenceDateOffset) * 1000.0;
}
double secondsFromUDate(UDate date)
{
    return date / 1000.0 - kReferenceDateOffset;
}

struct DateFormatCloser
{
    void operator()(UDateFormat *f) const { udat_close(f); }
};
struct CalendarCloser
{
    void operator()(UCalendar *c) const { ucal_close(c); }
};
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;
using CalendarPtr = std::unique_ptr<UCalendar, CalendarCloser>;

// The platform numbers its styles none 0 ... full 4; ICU runs the other way
// (full 0 ... short 3) and calls none -1.
UDateFormatStyle icuStyle(quint64 style)
{
    switch (style) {
    case QVDateUtilities::StyleShort:
        return UDAT_SHORT;
    case QVDateUtilities::StyleMedium:
        return UDAT_MEDIUM;
    case QVDateUtilities::StyleLong:
        return UDAT_LONG;
    case QVDateUtilities::StyleFull:
        return UDAT_FULL;
    default:
        return UDAT_NONE;
    }
}

QString cacheKey(quint64 style, bool isDate, bool withTime)
{
    return QStringLiteral("%1-%2-%3").arg(style).arg(isDate ? 1 : 0).arg(withTime ? 1 : 0);
}

// A calendar of the given zone (null: ICU's default zone); null when the zone
// is unknown to ICU.
CalendarPtr openCalendar(const UChar *zone, int32_t zoneLength, bool lenient)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = QVProcessLocaleID("LC_TIME");
    CalendarPtr calendar(ucal_open(zone, zoneLength, locale.constData(), UCAL_GREGORIAN, &status));
    if (U_FAILURE(status))
        return nullptr;
    UChar id[128];
    const int32_t idLength = ucal_getTimeZoneID(calendar.get(), id, 128, &status);
    if (U_FAILURE(status) || fromIcu(id, idLength) == QLatin1String("Etc/Unknown"))
        return nullptr;
    ucal_setAttribute(calendar.get(), UCAL_LENIENT, lenient);
    return calendar;
}

// Seconds east of GMT in the calendar's zone at the given seconds.
std::optional<qint32> offsetFromGMT(UCalendar *calendar, double seconds)
{
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(calendar, udateFromSeconds(seconds), &status);
    const int32_t offset = ucal_get(calendar, UCAL_ZONE_OFFSET, &status) + ucal_get(calendar, UCAL_DST_OFFSET, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return offset / 1000;
}

// The process's time zone as the C library reads it from TZ. ICU reads TZ
// only when it first needs its default zone, and knows zone IDs only: a POSIX
// rule such as "CET-1CEST,M3.5.0,M10.5.0/3" leaves it at GMT. So the C library
// decides: a TZ that names an ICU zone is opened by that name, any other TZ is
// followed through the C library's offset at each instant, and without TZ the
// system zone is ICU's default (both read /etc/localtime).
struct LocalZone
{
    enum Kind { IcuDefault, IcuID, CLibraryRule } kind = IcuDefault;
    QString id; // the ICU zone ID of IcuID
};

LocalZone processZone()
{
    static QMutex lock;
    static QHash<QByteArray, LocalZone> known; // by the TZ text
    QByteArray tz = qgetenv("TZ");
    if (tz.isNull())
        return LocalZone();
    QMutexLocker locker(&lock);
    const auto it = known.constFind(tz);
    if (it != known.constEnd())
        return *it;
    LocalZone zone;
    zone.kind = LocalZone::CLibraryRule;
    const QString name = QString::fromLocal8Bit(tz.startsWith(':') ? tz.mid(1) : tz);
    if (!name.isEmpty() && name.size() < 128) {
        UChar canonical[128];
        UBool isSystemID = false;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucal_getCanonicalTimeZoneID(icuText(name), int32_t(name.size()), canonical, 128, &isSystemID, &status);
        // Custom IDs ("GMT+3") mean something else to the C library ("GMT" three hours west).
        if (U_SUCCESS(status) && isSystemID && fromIcu(canonical, length) != QLatin1String("Etc/Unknown")) {
            zone.kind = LocalZone::IcuID;
            zone.id = name;
        }
    }
    known.insert(tz, zone);
    return zone;
}

// The C library's offset east of GMT at the given seconds, in seconds.
std::optional<qint32> cLibraryOffset(double seconds)
{
    const double unix = std::floor(seconds + kReferenceDateOffset);
    if (!std::isfinite(unix) || unix < double(std::numeric_limits<time_t>::min())
        || unix > double(std::numeric_limits<time_t>::max()))
        return std::nullopt;
    const time_t t = time_t(unix);
    struct tm local = {};
    if (!localtime_r(&t, &local))
        return std::nullopt;
    return qint32(local.tm_gmtoff);
}

// The seconds of the wall-clock time that gmtFields shows in GMT, read as a
// local time by the C library (a time in a spring-forward gap moves on).
std::optional<double> cLibraryWallClock(double gmtFields)
{
    const double whole = std::floor(gmtFields);
    if (!std::isfinite(whole) || std::fabs(whole) > 1e12)
        return std::nullopt;
    const time_t fields = time_t(whole + kReferenceDateOffset);
    struct tm wall = {};
    if (!gmtime_r(&fields, &wall))
        return std::nullopt;
    wall.tm_isdst = -1;
    errno = 0;
    const time_t local = mktime(&wall);
    if (local == time_t(-1) && errno != 0)
        return std::nullopt;
    return double(local) - kReferenceDateOffset + (gmtFields - whole);
}

// An ICU custom zone of a fixed offset: "GMT+01:00", "GMT-03:30", "GMT".
QString fixedOffsetZoneID(qint32 offset)
{
    if (offset == 0)
        return QStringLiteral("GMT");
    const qint32 magnitude = std::abs(offset);
    QString id = QStringLiteral("GMT%1%2:%3")
                     .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                     .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                     .arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'));
    if (magnitude % 60)
        id += QStringLiteral(":%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return id;
}

// The ICU zone that shows local time at the given seconds; empty: ICU's default.
QString localZoneIDAt(double seconds)
{
    const LocalZone zone = processZone();
    switch (zone.kind) {
    case LocalZone::IcuID:
        return zone.id;
    case LocalZone::CLibraryRule:
        if (const std::optional<qint32> offset = cLibraryOffset(seconds))
            return fixedOffsetZoneID(*offset);
        return QStringLiteral("GMT");
    case LocalZone::IcuDefault:
        break;
    }
    return QString();
}

// A calendar of the local zone at the given seconds (see localZoneIDAt).
CalendarPtr openLocalCalendar(double seconds, bool lenient)
{
    const QString zone = localZoneIDAt(seconds);
    if (zone.isEmpty())
        return openCalendar(nullptr, 0, lenient);
    return openCalendar(icuText(zone), int32_t(zone.size()), lenient);
}

constexpr std::array<const char16_t *, 4> kDateFormats = {
    u"yyyy'/'MM'/'dd' 'HH':'mm':'ss",
    u"yyyy'-'MM'-'dd'T'HH':'mm':'ssz",
    u"yyyy",
    u"yyyy'-'MM'-'dd'T'HH':'mm':'ssZ",
};
// Patterns 1 and 3 carry no zone: their texts are wall-clock times.
constexpr std::array<bool, 4> kPatternHasZone = {false, true, false, true};

// The strict GMT readers of the fixed patterns. The locale and zone never
// change, so each thread keeps its own set instead of opening four formatters
// per text (ICU formatters must not be shared between threads).
struct Parsers
{
    std::array<DateFormatPtr, 4> formats;
    Parsers()
    {
        for (size_t i = 0; i < kDateFormats.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            DateFormatPtr format(
                udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", u"GMT", -1, kDateFormats[i], -1, &status));
            if (U_FAILURE(status)) {
                qCWarning(lcVelmora) << "date pattern not usable:" << u_errorName(status);
                continue;
            }
            // ICU reads leniently by default ("2010/02/30" would become 2 March).
            udat_setLenient(format.get(), false);
            for (UDateFormatBooleanAttribute attribute :
                 {UDAT_PARSE_ALLOW_WHITESPACE, UDAT_PARSE_ALLOW_NUMERIC, UDAT_PARSE_PARTIAL_LITERAL_MATCH,
                  UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH})
                udat_setBooleanAttribute(format.get(), attribute, false, &status);
            formats[i] = std::move(format);
        }
    }
};

struct ParsedDate
{
    double seconds;
    bool hasZone;
};

std::optional<ParsedDate> parseGMT(const QString &text)
{
    if (text.size() < 4)
        return std::nullopt;
    thread_local Parsers parsers;
    const int32_t length = int32_t(std::min<qsizetype>(text.size(), std::numeric_limits<int32_t>::max()));
    for (size_t i = 0; i < parsers.formats.size(); ++i) {
        if (!parsers.formats[i])
            continue;
        UErrorCode status = U_ZERO_ERROR;
        int32_t position = 0;
        const UDate date = udat_parse(parsers.formats[i].get(), icuText(text), length, &position, &status);
        if (U_SUCCESS(status) && position == text.size())
            return ParsedDate{secondsFromUDate(date), kPatternHasZone[i]};
    }
    return std::nullopt;
}

} // namespace

struct QVDateUtilities::Formatter
{
    QMutex lock;          // an ICU formatter must not format on two threads at once
    DateFormatPtr format; // in ICU's default zone; null when both styles are none: the empty text
    UDateFormatStyle dateStyle = UDAT_NONE;
    UDateFormatStyle timeStyle = UDAT_NONE;
    QByteArray locale;
    // The same styles in other zones (see localZoneIDAt), made on first use.
    QHash<QString, std::shared_ptr<UDateFormat>> byZone;

    // Under lock. Null when no formatter can be made for the zone.
    UDateFormat *forZone(const QString &zone)
    {
        if (zone.isEmpty() || !format)
            return format.get();
        auto it = byZone.constFind(zone);
        if (it == byZone.constEnd()) {
            UErrorCode status = U_ZERO_ERROR;
            std::shared_ptr<UDateFormat> opened(udat_open(timeStyle, dateStyle, locale.constData(), icuText(zone),
                                                          int32_t(zone.size()), nullptr, 0, &status),
                                                [](UDateFormat *f) {
                                                    if (f)
                                                        udat_close(f);
                                                });
            if (U_FAILURE(status))
                opened.reset();
            it = byZone.insert(zone, opened);
        }
        return it->get();
    }
};

QVDateUtilities *QVDateUtilities::sharedControl()
{
    static QVDateUtilities instance; // once-only, also when first calls race
    return &instance;
}

QVDateUtilities::QVDateUtilities()
    : m_dateFormats([] {
          QStringList formats;
          for (const char16_t *format : kDateFormats)
              formats << QString::fromUtf16(format);
          return formats;
      }()),
      m_creationOffsetFromGMT([] {
          const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset;
          CalendarPtr calendar = openLocalCalendar(now, true);
          return calendar ? offsetFromGMT(calendar.get(), now).value_or(0) : 0;
      }())
{
}

std::shared_ptr<QVDateUtilities::Formatter> QVDateUtilities::formatterForKey(const QString &key) const
{
    const QStringList parts = key.split(QLatin1Char('-'));
    const quint64 style = parts.value(0).toULongLong();
    const bool isDate = parts.value(1) == QLatin1String("1");
    const bool withTime = parts.value(2) == QLatin1String("1");
    const UDateFormatStyle dateStyle = isDate ? icuStyle(style) : UDAT_NONE;
    const UDateFormatStyle timeStyle = withTime ? UDAT_MEDIUM : UDAT_NONE;

    auto formatter = std::make_shared<Formatter>();
    formatter->dateStyle = dateStyle;
    formatter->timeStyle = timeStyle;
    // ICU writes a compact "20010101 12:00 AM" when both styles are none;
    // the platform writes nothing.
    if (dateStyle == UDAT_NONE && timeStyle == UDAT_NONE)
        return formatter;
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = QVProcessLocaleID("LC_TIME");
    formatter->locale = locale;
    formatter->format.reset(udat_open(timeStyle, dateStyle, locale.constData(), nullptr, 0, nullptr, 0, &status));
    if (U_FAILURE(status)) {
        qCWarning(lcVelmora) << "no date formatter for" << locale << u_errorName(status);
        formatter->format.reset();
    }
    return formatter;
}

QString QVDateUtilities::stringWithSeconds(double seconds, quint64 style, bool isDate, bool withTime) const
{
    const QString key = cacheKey(style, isDate, withTime);
    std::shared_ptr<Formatter> formatter;
    {
        QMutexLocker locker(&m_updateLock);
        auto it = m_formatters.constFind(key);
        if (it == m_formatters.constEnd())
            it = m_formatters.insert(key, formatterForKey(key));
        formatter = *it;
    }
    if (!formatter->format || !inCalendarRange(seconds))
        return QString(QLatin1String(""));

    const QString zone = localZoneIDAt(seconds);
    QMutexLocker locker(&formatter->lock);
    UDateFormat *format = formatter->forZone(zone);
    if (!format)
        return QString(QLatin1String(""));
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(format, udateFromSeconds(seconds), buffer, 256, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        std::vector<UChar> large(size_t(length) + 1);
        status = U_ZERO_ERROR;
        udat_format(format, udateFromSeconds(seconds), large.data(), length + 1, nullptr, &status);
        return U_SUCCESS(status) ? fromIcu(large.data(), length) : QString(QLatin1String(""));
    }
    return U_SUCCESS(status) ? fromIcu(buffer, length) : QString(QLatin1String(""));
}

void QVDateUtilities::localeChanged()
{
    QMutexLocker locker(&m_updateLock);
    QHash<QString, std::shared_ptr<Formatter>> rebuilt;
    for (auto it = m_formatters.constBegin(); it != m_formatters.constEnd(); ++it)
        rebuilt.insert(it.key(), formatterForKey(it.key()));
    // A thread formatting right now keeps its old formatter alive until it is done.
    m_formatters.swap(rebuilt);
}

QStringList QVDateUtilities::cachedFormatterKeys() const
{
    QMutexLocker locker(&m_updateLock);
    QStringList keys = m_formatters.keys();
    keys.sort();
    return keys;
}

std::optional<double> QVDateUtilities::dateWithString(const QString &text) const
{
    const std::optional<ParsedDate> parsed = parseGMT(text);
    if (!parsed)
        return std::nullopt;
    return parsed->seconds;
}

std::optional<double> QVDateUtilities::dateWithStringInZone(const QString &text, const QString &zoneID) const
{
    const std::optional<ParsedDate> parsed = parseGMT(text);
    if (!parsed)
        return std::nullopt;
    if (parsed->hasZone)
        return parsed->seconds;
    if (zoneID.isEmpty() && processZone().kind == LocalZone::CLibraryRule)
        return cLibraryWallClock(parsed->seconds);
    CalendarPtr gmt = openCalendar(u"GMT", -1, false);
    CalendarPtr local = zoneID.isEmpty()
                            ? openCalendar(nullptr, 0, true)
                            : openCalendar(icuText(zoneID), int32_t(std::min<qsizetype>(zoneID.size(), 128)), true);
    if (!gmt || !local)
        return std::nullopt;

    // Read strictly in GMT (no gaps there), then place the same wall-clock
    // fields in the wanted zone. A time in a spring-forward gap does not exist
    // locally; the lenient calendar takes it with the offset before the gap.
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(gmt.get(), udateFromSeconds(parsed->seconds), &status);
    ucal_clear(local.get());
    for (UCalendarDateFields field :
         {UCAL_ERA, UCAL_YEAR, UCAL_MONTH, UCAL_DATE, UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND})
        ucal_set(local.get(), field, ucal_get(gmt.get(), field, &status));
    const UDate date = ucal_getMillis(local.get(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return secondsFromUDate(date);
}

qint64 QVDateUtilities::yearWithString(const QString &text) const
{
    const std::optional<double> seconds = dateWithString(text);
    if (!seconds)
        return 0;
    CalendarPtr gmt = openCalendar(u"GMT", -1, false);
    if (!gmt)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(gmt.get(), udateFromSeconds(*seconds), &status);
    const int32_t year = ucal_get(gmt.get(), UCAL_YEAR, &status);
    return U_SUCCESS(status) ? year : 0;
}

QString QVDateUtilities::localeFormattedDateStringWithDate(std::optional<double> seconds, quint64 style) const
{
    if (!seconds)
        return QString(QLatin1String(""));
    return stringWithSeconds(*seconds, style, true, style == StyleFull);
}

bool QVDateUtilities::isValidStringDate(QString &text, quint64 dateType) const
{
    const std::optional<double> seconds = dateWithString(text);
    if (!seconds)
        return false;
    text = stringWithSeconds(*seconds, dateType, true, false);
    return true;
}

namespace {

// The leading whole number of a text, as the platform's intValue reads it:
// blanks, a sign and digits; 0 when there are none.
qint64 leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('-') || trimmed[i] == QLatin1Char('+')))
        negative = trimmed[i++] == QLatin1Char('-');
    qint64 value = 0;
    for (; i < trimmed.size() && trimmed[i] >= QLatin1Char('0') && trimmed[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (trimmed[i].unicode() - '0');
        if (value > 1000000) // far past 59: the exact size no longer matters
            break;
    }
    return negative ? -value : value;
}

QString twoDigits(qint64 value)
{
    return (value < 10 ? QStringLiteral("0") : QString()) + QString::number(value);
}

} // namespace

bool QVDateUtilities::isValidStringWithMinutes(QString &minutes, const QString &seconds, const QString &separator) const
{
    const qint64 m = leadingInteger(minutes);
    const qint64 s = leadingInteger(seconds);
    // A negative number is no valid minute either (written unsigned it would wrap).
    if (m < 0 || m >= 60 || s < 0 || s >= 60)
        return false;
    minutes = twoDigits(m) + separator + twoDigits(s);
    return true;
}

bool QVDateUtilities::dateStringIsSmaller(const QString &first, const QString &second) const
{
    const std::optional<double> a = dateWithString(first);
    const std::optional<double> b = dateWithString(second);
    return a && b && *a < *b;
}

double QVDateUtilities::convertDateToMidnight(double seconds) const
{
    if (!inCalendarRange(seconds))
        return seconds;
    CalendarPtr calendar = openLocalCalendar(seconds, true);
    if (!calendar)
        return seconds;
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(calendar.get(), udateFromSeconds(seconds), &status);
    for (UCalendarDateFields field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND})
        ucal_set(calendar.get(), field, 0);
    const UDate midnight = ucal_getMillis(calendar.get(), &status);
    return U_SUCCESS(status) ? secondsFromUDate(midnight) : seconds;
}

quint16 QVDateUtilities::daysOfMonth(quint16 month, qint64 year) const
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2: {
        // Gregorian rule: 1900 and 2100 are no leap years, 2000 is.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    default:
        return 31;
    }
}

double QVDateUtilities::todayDate() const
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset;
}

double QVDateUtilities::yesterdayDate() const
{
    return todayDate() - kDaySeconds;
}
double QVDateUtilities::tomorrowDate() const
{
    return todayDate() + kDaySeconds;
}

quint32 QVDateUtilities::secondsFromDate(double seconds) const
{
    if (!inCalendarRange(seconds))
        return 0;
    CalendarPtr calendar = openLocalCalendar(seconds, true);
    const std::optional<qint32> offset = calendar ? offsetFromGMT(calendar.get(), seconds) : std::nullopt;
    if (!offset)
        return 0;
    const double classic = std::floor(seconds + kClassicEpochOffset + *offset);
    if (classic < 0 || classic > double(std::numeric_limits<quint32>::max()) || classic == 3061155600.0)
        return 0;
    return quint32(classic);
}

quint32 QVDateUtilities::utcDateTimeToAbsoluteTime(const UTCDateTime &record) const
{
    if (record.highSeconds != 0)
        return 0;
    const qint64 local = qint64(record.lowSeconds) + m_creationOffsetFromGMT;
    if (local < 0 || local > qint64(std::numeric_limits<quint32>::max()))
        return 0;
    return quint32(local);
}

QString QVDateUtilities::localeTodayString() const
{
    return platform::localizedString(QStringLiteral("today"));
}
QString QVDateUtilities::localeYesterdayString() const
{
    return platform::localizedString(QStringLiteral("yesterday"));
}

QVariantMap QVDateUtilities::localeDateDict() const
{
    QMutexLocker locker(&m_updateLock);
    if (m_localeDateDict)
        return *m_localeDateDict;
    QVariantMap dict;

    QString pattern;
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = QVProcessLocaleID("LC_TIME");
    DateFormatPtr format(udat_open(UDAT_MEDIUM, UDAT_SHORT, locale.constData(), nullptr, 0, nullptr, 0, &status));
    if (U_SUCCESS(status)) {
        UChar buffer[256];
        const int32_t length = udat_toPattern(format.get(), false, buffer, 256, &status);
        if (U_SUCCESS(status))
            pattern = fromIcu(buffer, length);
    }
    // Letters inside quotes are literal text ("'um'"), not fields.
    QString fields;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted)
            fields += c.toLower();
    }
    QList<std::pair<qsizetype, QChar>> places;
    for (QChar letter : {QLatin1Char('d'), QLatin1Char('m'), QLatin1Char('y'), QLatin1Char('h')}) {
        const qsizetype at = fields.indexOf(letter);
        if (at >= 0)
            places.append({at, letter.toUpper()});
    }
    // With a letter missing the platform falls back on a global default that
    // Linux does not have; the ordering is then left out.
    if (places.size() == 4) {
        std::sort(places.begin(), places.end());
        QString ordering;
        for (const auto &place : places)
            ordering += place.second;
        dict.insert(QStringLiteral("NSDateTimeOrdering"), ordering);
    }
    m_localeDateDict = dict;
    return dict;
}
