#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// Property lists (XML and binary) as plain Qt values:
//   boolean -> bool, integer -> qint64 (quint64 only above INT64_MAX),
//   real -> double, string -> QString, data -> QByteArray,
//   array -> QVariantList, dict -> QVariantMap,
//   date -> double seconds since 1 January 2001 (we store dates as reals).
// A boolean NO stays a bool, distinct from the integer 0.

// Deeper nesting than this comes only from a damaged or hostile file.
inline constexpr int kPropertyListMaxDepth = 256;

// Parses XML or binary data. None, with a reason in *error, when the data are
// not a valid property list (or nest deeper than any file of ours would).
// Property lists come from outside (settings, restore files, libraries), so
// both forms are read by our own strict readers (BinaryPropertyList.h,
// XmlPropertyList.h); libplist 2.2 accepts damaged data and reads some valid
// values wrongly. Strings and keys are read whole, U+0000 included.
std::optional<QVariant> propertyListFromData(const QByteArray &data, QString *error = nullptr);

// The XML form of value, written by libplist. Empty, with a reason in *error,
// when value holds something a property list cannot carry (an invalid
// QVariant, a QUrl...) or the XML form cannot (a string or key holding U+0000
// or an unpaired surrogate).
QByteArray propertyListToXml(const QVariant &value, QString *error = nullptr);

// The form a value takes once stored: signed integers become qint64, unsigned
// ones qint64 when they fit and quint64 above INT64_MAX, float becomes double,
// QStringList a QVariantList, QVariantHash a QVariantMap, QDateTime double
// seconds since 2001. Containers are converted throughout. None when something
// inside cannot be stored, in the XML form as propertyListToXml() writes it.
std::optional<QVariant> normalizedPropertyListValue(const QVariant &value, QString *error = nullptr);

} // namespace platform
