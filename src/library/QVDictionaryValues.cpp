/*
 * Reads loosely typed QVariant values as plain C++ ones by looking at the stored type, not at what
 * Qt could convert. The number reads sort a value with kindOf() and then convert inside that kind,
 * so Qt's lenient conversion, which would turn the text "12" into 12, is not reached. The
 * functions taking a dictionary and a key look the value up and pass it to a converter or test its
 * type id themselves. A missing key yields an invalid QVariant, which ends in the same fallback
 * branch as an unsuitable type. No state is kept between calls.
 */
#include "library/QVDictionaryValues.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace qvdict {

namespace {

constexpr qint64 kReferenceDateUnixOffset = 978307200; // 1 January 2001, in seconds since 1970

enum class Kind { None, Bool, Signed, Unsigned, Floating, Other };

// Classifies by exact type id. A text is Other even when it holds digits, and the switches below
// send both None and Other to their default branch.
Kind kindOf(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return Kind::Signed;
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Kind::Unsigned;
    case QMetaType::Float:
    case QMetaType::Double:
        return Kind::Floating;
    case QMetaType::UnknownType:
        return Kind::None;
    default:
        return Kind::Other;
    }
}

} // namespace

bool toBool(const QVariant &v)
{
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool();
    case Kind::Signed:
        return v.toLongLong() != 0;
    case Kind::Unsigned:
        return v.toULongLong() != 0;
    case Kind::Floating: {
        // NaN compares unequal to 0.0, so without the isnan() test it would read as true. An
        // infinity does read as true.
        const double d = v.toDouble();
        return !std::isnan(d) && d != 0.0;
    }
    default:
        return false;
    }
}

qint64 toInteger(const QVariant &v)
{
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool() ? 1 : 0;
    case Kind::Signed:
        return v.toLongLong();
    case Kind::Unsigned: {
        // The comparison is made before the cast: 9223372036854775808 (2^63) would otherwise wrap
        // to a negative number.
        const quint64 u = v.toULongLong();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    case Kind::Floating: {
        const double d = v.toDouble();
        // NaN has to be caught first, since both range tests below are false for it and casting it
        // to an integer is undefined.
        if (std::isnan(d))
            return 0;
        // 2^63 is exactly representable; anything at or beyond it clamps.
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(d);
    }
    default:
        return 0;
    }
}

quint64 toUnsigned(const QVariant &v)
{
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool() ? 1 : 0;
    case Kind::Signed: {
        const qint64 s = v.toLongLong();
        return s < 0 ? 0 : quint64(s);
    }
    case Kind::Unsigned:
        return v.toULongLong();
    case Kind::Floating: {
        const double d = v.toDouble();
        if (std::isnan(d) || d <= 0.0)
            return 0;
        if (d >= 18446744073709551616.0) // 2^64
            return std::numeric_limits<quint64>::max();
        return quint64(d);
    }
    default:
        return 0;
    }
}

double toDouble(const QVariant &v)
{
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case Kind::Signed:
        // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 comes back as
        // 9007199254740992.
        return double(v.toLongLong());
    case Kind::Unsigned:
        return double(v.toULongLong());
    case Kind::Floating: {
        const double d = v.toDouble();
        // An infinity becomes 0 here, whereas toInteger() clamps it to the end of its range.
        return std::isfinite(d) ? d : 0.0;
    }
    default:
        // Dates are classed as Other, hence the test in the default branch. One minute past
        // midnight GMT on 1 January 2001 is 978307260000 ms, so the result is 978307260 -
        // 978307200 = 60.
        if (v.metaType().id() == QMetaType::QDateTime) {
            const QDateTime date = v.toDateTime();
            if (date.isValid())
                return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateUnixOffset);
        }
        return 0.0;
    }
}

bool boolValue(const QVariantMap &dict, const QString &key)
{
    return toBool(dict.value(key));
}

qint64 integerValue(const QVariantMap &dict, const QString &key)
{
    return toInteger(dict.value(key));
}

quint64 unsignedValue(const QVariantMap &dict, const QString &key)
{
    return toUnsigned(dict.value(key));
}

double doubleValue(const QVariantMap &dict, const QString &key)
{
    return toDouble(dict.value(key));
}

QString stringValue(const QVariantMap &dict, const QString &key)
{
    const QVariant v = dict.value(key);
    // The type is checked first because toString() alone would turn the number 5 into "5".
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

std::optional<QStringList> stringListValue(const QVariantMap &dict, const QString &key)
{
    const QVariant v = dict.value(key);
    switch (v.metaType().id()) {
    case QMetaType::QStringList:
        return v.toStringList();
    // Entries that are not texts are dropped: ("a", 3, "b") gives ("a", "b"). A list without any
    // text gives an empty list, which callers can tell from the absent result.
    case QMetaType::QVariantList: {
        QStringList list;
        for (const QVariant &entry : v.toList()) {
            if (entry.metaType().id() == QMetaType::QString)
                list.append(entry.toString());
        }
        return list;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariantMap> dictionaryValue(const QVariantMap &dict, const QString &key)
{
    const QVariant v = dict.value(key);
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap:
        return v.toMap();
    // A hash is copied into a map so that callers deal with one type only; the entries end up
    // sorted by key.
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> exactInteger(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::Signed:
        return value.toLongLong();
    case Kind::Unsigned:
        // A number above the qint64 range is refused here, not clamped as in toInteger(), so the
        // caller never receives an altered value.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value.toULongLong());
    default:
        return std::nullopt;
    }
}

} // namespace qvdict
