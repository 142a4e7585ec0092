#include "library/QVNumberUtilities.h"

#include "library/QVProcessLocale.h"
#include "platform/Log.h"
#include "platform/settings/StringTables.h"

#include <QMutex>

#include <unicode/unum.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct NumberFormatCloser
{
    void operator()(UNumberFormat *f) const { unum_close(f); }
};
using NumberFormatPtr = std::unique_ptr<UNumberFormat, NumberFormatCloser>;

// One ICU decimal formatter. ICU does not promise that one formatter may
// format on several threads at once, so each call takes its lock (the work
// under it is a few microseconds).
class DecimalFormatter
{
public:
    DecimalFormatter(const char *locale, int minFraction, int maxFraction, bool grouping = true)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_format.reset(unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status));
        if (U_FAILURE(status)) {
            qCWarning(lcVelmora) << "no number formatter for" << locale << u_errorName(status);
            m_format.reset();
            return;
        }
        unum_setAttribute(m_format.get(), UNUM_MIN_FRACTION_DIGITS, minFraction);
        unum_setAttribute(m_format.get(), UNUM_MAX_FRACTION_DIGITS, maxFraction);
        // The platform rounds half to even: 1.25 gives 1.2, 1.251 gives 1.3.
        unum_setAttribute(m_format.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
        unum_setAttribute(m_format.get(), UNUM_GROUPING_USED, grouping);
    }

    QString format(double value) const
    {
        if (!std::isfinite(value))
            return QString(QLatin1String(""));
        return run([value](UNumberFormat *f, UChar *out, int32_t capacity, UErrorCode *status) {
            return unum_formatDouble(f, value, out, capacity, nullptr, status);
        });
    }

    // Exact for every 64-bit count, which a double is not (2^64 - 1).
    QString format(quint64 value) const
    {
        const QByteArray digits = QByteArray::number(value);
        return run([&digits](UNumberFormat *f, UChar *out, int32_t capacity, UErrorCode *status) {
            return unum_formatDecimal(f, digits.constData(), int32_t(digits.size()), out, capacity, nullptr, status);
        });
    }

private:
    template<typename Call>
    QString run(Call call) const
    {
        if (!m_format)
            return QString(QLatin1String(""));
        QMutexLocker locker(&m_lock);
        UChar buffer[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = call(m_format.get(), buffer, 128, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) { // 1e300 has 300 digits and their separators
            std::vector<UChar> large(size_t(length) + 1);
            status = U_ZERO_ERROR;
            call(m_format.get(), large.data(), length + 1, &status);
            return U_SUCCESS(status) ? QString::fromUtf16(reinterpret_cast<const char16_t *>(large.data()), length)
                                     : QString(QLatin1String(""));
        }
        return U_SUCCESS(status) ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length)
                                 : QString(QLatin1String(""));
    }

    NumberFormatPtr m_format;
    mutable QMutex m_lock;
};

constexpr double kUnitStep = 1000.0;

} // namespace

struct QVNumberUtilities::Formatters
{
    explicit Formatters(const QByteArray &locale)
        : numFormatter(locale.constData(), 0, 2), singlePrecFormatter(locale.constData(), 1, 1),
          doublePrecFormatter(locale.constData(), 2, 2), singlePrecPlain("en_US_POSIX", 1, 1, false),
          doublePrecPlain("en_US_POSIX", 2, 2, false), bytes(platform::localizedString(QStringLiteral("byte"))),
          oneByte(platform::localizedString(QStringLiteral("one_byte"))),
          kBytes(platform::localizedString(QStringLiteral("Kb"))),
          mBytes(platform::localizedString(QStringLiteral("Mb"))),
          gBytes(platform::localizedString(QStringLiteral("Gb"))),
          tBytes(platform::localizedString(QStringLiteral("Tb")))
    {
    }

    DecimalFormatter numFormatter;
    DecimalFormatter singlePrecFormatter;
    DecimalFormatter doublePrecFormatter;
    // The same rounding without grouping, in a fixed locale: tells which value
    // the text will show, so that the unit can follow it.
    DecimalFormatter singlePrecPlain;
    DecimalFormatter doublePrecPlain;
    QString bytes, oneByte, kBytes, mBytes, gBytes, tBytes;
};

namespace {

QMutex &formattersLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

QVNumberUtilities *QVNumberUtilities::sharedControl()
{
    static QVNumberUtilities instance; // once-only, also when first calls race
    return &instance;
}

QVNumberUtilities::QVNumberUtilities()
    : m_formatters(std::make_shared<const Formatters>(QVProcessLocaleID("LC_NUMERIC")))
{
}

QVNumberUtilities::~QVNumberUtilities() = default;

std::shared_ptr<const QVNumberUtilities::Formatters> QVNumberUtilities::formatters() const
{
    QMutexLocker locker(&formattersLock());
    return m_formatters;
}

void QVNumberUtilities::localeChangedForTesting()
{
    auto fresh = std::make_shared<const Formatters>(QVProcessLocaleID("LC_NUMERIC"));
    QMutexLocker locker(&formattersLock());
    m_formatters = std::move(fresh);
}

QString QVNumberUtilities::numberToFormatString(double number) const
{
    return formatters()->numFormatter.format(number);
}

QString QVNumberUtilities::numberToFormatString(double number, bool doublePrecision) const
{
    const auto f = formatters();
    return (doublePrecision ? f->doublePrecFormatter : f->singlePrecFormatter).format(number);
}

QString QVNumberUtilities::sizeToFormatString(quint64 size, quint16 scale, bool doublePrecision) const
{
    const auto f = formatters();
    if (size < 1000 || scale == 1)
        return f->numFormatter.format(size) + (size == 1 ? f->oneByte : f->bytes);

    const DecimalFormatter &formatter = doublePrecision ? f->doublePrecFormatter : f->singlePrecFormatter;
    const DecimalFormatter &plain = doublePrecision ? f->doublePrecPlain : f->singlePrecPlain;
    const QString *units[] = {&f->kBytes, &f->mBytes, &f->gBytes, &f->tBytes};
    const int lastUnit = scale == 2 ? 0 : scale == 4 ? 3 : 1; // any other scale stops at megabytes

    double value = double(size) / kUnitStep;
    int unit = 0;
    // Step up while the value as shown, after rounding, reaches 1000: 999.95
    // shows as 1,000.0 at one digit and must become 1.0 of the next unit.
    while (unit < lastUnit && plain.format(value).toDouble() >= kUnitStep) {
        value /= kUnitStep;
        ++unit;
    }
    return formatter.format(value) + *units[unit];
}

QString QVNumberUtilities::secondsToFormatString(qint64 seconds) const
{
    constexpr qint64 hour = 3600;
    constexpr qint64 day = 86400;
    if (seconds < 1)
        return QStringLiteral("00:00:00");

    QString text;
    if (seconds < hour) {
        text = QStringLiteral("00:");
    } else if (seconds < day) {
        text = QString::number(seconds / hour) + QLatin1Char(':');
    } else {
        const QString word =
            platform::localizedString(seconds < 2 * day ? QStringLiteral("day") : QStringLiteral("days"));
        text = QString::number(seconds / day) + QLatin1Char(' ') + word;
        const qint64 hours = seconds % day / hour;
        text += hours > 0 ? QString::number(hours) + QLatin1Char(':') : QStringLiteral("00:");
    }
    const qint64 minutes = seconds % hour / 60;
    const qint64 rest = seconds % 60;
    text += (minutes <= 9 ? QStringLiteral("0") : QString()) + QString::number(minutes) + QLatin1Char(':');
    text += (rest <= 9 ? QStringLiteral("0") : QString()) + QString::number(rest);
    return text;
}

qint64 QVNumberUtilities::wholeSeconds(double seconds)
{
    // 2^63 is exact as a double; converting anything at or past it is undefined.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(seconds))
        return 0;
    if (seconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (seconds < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(seconds);
}

QString QVNumberUtilities::mpsFromDegrees(double degrees, const QString &reference) const
{
    // EXIF values come from the file: a NaN or huge value must not reach the
    // integer conversion below.
    if (degrees == 0 || !std::isfinite(degrees) || std::fabs(degrees) > 360.0)
        return QString(QLatin1String(""));
    const quint64 total = quint64(std::fabs(degrees) * 3600.0);
    // One pass: a reference text holding "%1" stays as it is.
    return QStringLiteral("%1\u00B0 %2' %3\" %4")
        .arg(QString::number(total / 3600), QString::number(total % 3600 / 60), QString::number(total % 60), reference);
}
