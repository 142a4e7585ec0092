#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// Reads the XML form into the values of PropertyList.h. Strict about what
// makes a value: the whole text is UTF-8 without NUL, one <plist> root with one
// value and nothing but comments and blanks after it, a value for every key
// and no key twice, integers in [-2^63, 2^64) written in decimal, reals and
// dates in full, base64 without stray characters.
//
// Not a general XML parser: no DTD internal subset, no entities beyond the
// five predefined ones and character references. Text is taken as written,
// control characters and carriage returns included, since the XML writer
// (libplist, like the platform's) writes them raw.
std::optional<QVariant> xmlPropertyListFromData(const QByteArray &data, QString *error);

} // namespace platform
