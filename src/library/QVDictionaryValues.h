#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Typed, defensive reads of one field of a property-list dictionary such as a
// source's criteria. A dictionary comes from a settings file that may be old or
// damaged, so a field of the wrong type never fails: it reads as the type's
// empty value. A boolean NO stands in the fresh sub-dictionaries where a
// number, a text or a list belongs and reads as 0, the empty text, no list.
namespace qvdict {

// YES only for a boolean YES or a non-zero number; a text, a list or a
// dictionary reads as NO, so does a missing field.
bool boolValue(const QVariantMap &dict, const QString &key);

// Numbers clamp to the result's range (a negative number reads as 0 unsigned);
// NaN, a boolean NO and any other type read as 0; a boolean YES reads as 1.
qint64 integerValue(const QVariantMap &dict, const QString &key);
quint64 unsignedValue(const QVariantMap &dict, const QString &key);

// A finite number as it is; a date as seconds since 1 January 2001; else 0.
double doubleValue(const QVariantMap &dict, const QString &key);

// A text as it is; anything else reads as the empty text.
QString stringValue(const QVariantMap &dict, const QString &key);

// A list, keeping its text entries in order; anything that is not a list is
// absent (none).
std::optional<QStringList> stringListValue(const QVariantMap &dict, const QString &key);

// A sub-dictionary; anything that is not a dictionary is absent (none).
std::optional<QVariantMap> dictionaryValue(const QVariantMap &dict, const QString &key);

// A whole number that fits a qint64, of an integer type only: a boolean, a
// real, a text or a missing value is none (for files from outside, where a
// value of the wrong type counts as missing rather than as 0).
std::optional<qint64> exactInteger(const QVariant &value);

// The same reads on a value already taken out of a dictionary.
bool toBool(const QVariant &value);
qint64 toInteger(const QVariant &value);
quint64 toUnsigned(const QVariant &value);
double toDouble(const QVariant &value);

} // namespace qvdict
