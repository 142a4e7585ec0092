/*
 * Holds a value as one of four variant alternatives and puts two such values in order. A sort
 * enters through compare(), which settles blanks by their flag and leaves the rest to
 * compareValues(); that parts texts from numbers and hands each pair to compareTexts() or
 * compareNumbers(). textKey() and compareTextKeys() are a second route for texts, built on the
 * same per-thread collator so that both routes follow the same settings.
 */
#include "results/QVSortValue.h"

#include <QCollator>

#include <limits>

QVSortValue QVSortValue::blankString(bool ascending)
{
    QVSortValue value(ascending ? QString(8, QChar(0x00FF)) : QString());
    value.m_blank = true;
    return value;
}

QVSortValue QVSortValue::blankNumber(bool ascending)
{
    QVSortValue value(ascending ? std::numeric_limits<quint64>::max() : quint64(0));
    value.m_blank = true;
    return value;
}

QString QVSortValue::toString() const
{
    if (const QString *text = std::get_if<QString>(&m_value))
        return *text;
    // 17 significant digits let any finite double be read back unchanged; 0.1 becomes
    // "0.10000000000000001".
    if (const double *d = std::get_if<double>(&m_value))
        return QString::number(*d, 'g', 17);
    if (const quint64 *u = std::get_if<quint64>(&m_value))
        return QString::number(*u);
    return QString::number(std::get<qint64>(m_value));
}

double QVSortValue::toDouble() const
{
    if (const double *d = std::get_if<double>(&m_value))
        return *d;
    if (const quint64 *u = std::get_if<quint64>(&m_value))
        return double(*u);
    if (const qint64 *i = std::get_if<qint64>(&m_value))
        return double(*i);
    // A text that does not parse as a number gives 0.
    return std::get<QString>(m_value).toDouble();
}

qint64 QVSortValue::toInt64() const
{
    if (const qint64 *i = std::get_if<qint64>(&m_value))
        return *i;
    // Values above the signed range wrap: the ascending blank number, the largest quint64, comes
    // out as -1.
    if (const quint64 *u = std::get_if<quint64>(&m_value))
        return qint64(*u);
    if (const double *d = std::get_if<double>(&m_value))
        return qint64(*d);
    return std::get<QString>(m_value).toLongLong();
}

quint64 QVSortValue::toUInt64() const
{
    if (const quint64 *u = std::get_if<quint64>(&m_value))
        return *u;
    if (const qint64 *i = std::get_if<qint64>(&m_value))
        return quint64(*i);
    if (const double *d = std::get_if<double>(&m_value))
        return *d <= 0 ? 0 : quint64(*d);
    return std::get<QString>(m_value).toULongLong();
}

namespace {

// Exact order of two numbers of any of the three kinds.
std::weak_ordering compareNumbers(const std::variant<qint64, quint64, double, QString> &a,
                                  const std::variant<qint64, quint64, double, QString> &b)
{
    // Takes numbers only: std::get throws on a text, and compareValues() keeps texts away.
    const auto asLongDouble = [](const auto &v) -> long double {
        if (const qint64 *i = std::get_if<qint64>(&v))
            return *i;
        if (const quint64 *u = std::get_if<quint64>(&v))
            return *u;
        return std::get<double>(v);
    };
    // Integers of the same signedness compare exactly; a long double holds
    // every 64-bit integer exactly on x86-64, so mixed kinds do too.
    if (a.index() == b.index() && a.index() != 2) {
        if (a.index() == 0)
            return std::get<qint64>(a) <=> std::get<qint64>(b);
        return std::get<quint64>(a) <=> std::get<quint64>(b);
    }
    // Widening first keeps the sign right: qint64 -1 against the largest quint64 is less here,
    // while a built-in integer comparison would turn -1 into that same largest value.
    const long double x = asLongDouble(a), y = asLongDouble(b);
    if (x < y)
        return std::weak_ordering::less;
    if (y < x)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// One collator per thread, so sorts on several threads share no collator state. It takes the
// default locale at the thread's first use and keeps it. With numeric mode off, digits compare as
// characters: "item10" sorts before "item2".
QCollator &textCollator()
{
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

std::weak_ordering compareTexts(const QString &a, const QString &b)
{
    const int r = textCollator().compare(a, b);
    return r < 0 ? std::weak_ordering::less : (r > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

} // namespace

QVSortValue::TextKey QVSortValue::textKey(QString text)
{
    QCollator &collator = textCollator();
    // The C locale's compare() folds case code unit by code unit; its
    // collation key would be the text's own bytes, case and all.
    if (collator.locale().language() == QLocale::C)
        return std::move(text).toCaseFolded();
    return collator.sortKey(text);
}

std::weak_ordering QVSortValue::compareTextKeys(const TextKey &a, const TextKey &b)
{
    int r = 0;
    if (a.index() != b.index())
        r = int(a.index()) - int(b.index()); // made under two locales: never in one sort
    else if (const QString *text = std::get_if<QString>(&a))
        r = QtPrivate::compareStrings(*text, std::get<QString>(b), Qt::CaseSensitive);
    else
        r = std::get<QCollatorSortKey>(a).compare(std::get<QCollatorSortKey>(b));
    return r < 0 ? std::weak_ordering::less : (r > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

std::weak_ordering QVSortValue::compareValues(const QVSortValue &a, const QVSortValue &b)
{
    const bool aText = a.isString(), bText = b.isString();
    // A text is not parsed here, so the text "5" sorts after the number 9.
    if (aText != bText)
        return aText ? std::weak_ordering::greater : std::weak_ordering::less;
    if (aText)
        return compareTexts(std::get<QString>(a.m_value), std::get<QString>(b.m_value));
    return compareNumbers(a.m_value, b.m_value);
}

std::weak_ordering QVSortValue::compare(const QVSortValue &a, const QVSortValue &b, bool ascending)
{
    // Blanks are settled before the direction is applied, so the reversal below cannot move them
    // to the front.
    if (a.m_blank != b.m_blank)
        return a.m_blank ? std::weak_ordering::greater : std::weak_ordering::less;
    if (a.m_blank)
        return std::weak_ordering::equivalent;
    const std::weak_ordering order = compareValues(a, b);
    if (ascending)
        return order;
    // Swaps less and greater and keeps equivalent: 3 against 7 is less ascending and greater
    // descending, which puts 7 first.
    return 0 <=> order;
}
