#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// User-visible texts live in string tables, one UTF-8 file per table in
// resources/strings/<table>.strings (compiled in as :/strings/<table>.strings).
// Format, one entry per line:   key = text
// Blank lines and lines starting with '#' are ignored; in the text "\n" is a
// line break and "\\" a backslash. The first " = " separates key and text.
inline constexpr char kDefaultTable[] = "Localizable";
inline constexpr char kErrorsTable[] = "Errors";

// The text of key in table (the default table when table is empty); a key the
// table lacks answers the key itself, an empty key the empty text.
QString localizedString(const QString &key, const QString &table = QString());

// Fills each "%@" from left to right with the next name, in one pass: a name
// that itself contains "%@" is inserted literally. Placeholders beyond the
// names are left as they are; names beyond the placeholders are ignored.
QString fillPlaceholders(const QString &text, const QStringList &names);

// Tests only: read tables from this folder instead of the compiled-in ones
// (an empty folder restores them). Clears the cache.
void setStringTablesFolderForTesting(const QString &folder);

} // namespace platform
