#pragma once

#include <QString>
#include <QList>
#include <QStringList>

namespace platform {

// AppleScript source texts built from outside text (identifiers, paths,
// keywords, application names). Such text only ever goes into a string
// literal made here, so it can neither end the literal nor add code.

// The double-quoted AppleScript string literal whose value is text: a
// backslash becomes "\\", a double quote "\"", a line feed "\n", a carriage
// return "\r" and a tab "\t"; everything else stays as it is.
QString appleScriptStringLiteral(const QString &text);

// A source text taken apart at its string literals: the code with each literal
// replaced by "" (comments are not told apart from code), and the literals'
// values in order. complete is false when a literal is not closed.
struct AppleScriptParts
{
    QString code;
    QStringList literals;
    QList<qsizetype> offsets; // where each literal's "" stands in code
    bool complete = true;
};
AppleScriptParts appleScriptParts(const QString &source);

// The value of the literal after the first `tell application `, or empty.
QString appleScriptTargetName(const QString &source);

} // namespace platform
