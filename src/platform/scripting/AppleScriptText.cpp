/*
 * Writes string literals for AppleScript and takes a source apart at them again. Escapes made by
 * appleScriptStringLiteral() are undone by appleScriptParts(), so a value survives the round trip.
 * appleScriptTargetName() then searches the code with its literals emptied, where words inside a
 * string can't be mistaken for code.
 */
#include "platform/scripting/AppleScriptText.h"

namespace platform {

QString appleScriptStringLiteral(const QString &text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            literal += QLatin1String("\\\\");
            break;
        case '"':
            literal += QLatin1String("\\\"");
            break;
        case '\n':
            literal += QLatin1String("\\n");
            break;
        case '\r':
            literal += QLatin1String("\\r");
            break;
        case '\t':
            literal += QLatin1String("\\t");
            break;
        default:
            literal += c;
            break;
        }
    }
    literal += QLatin1Char('"');
    return literal;
}

AppleScriptParts appleScriptParts(const QString &source)
{
    AppleScriptParts parts;
    qsizetype i = 0;
    while (i < source.size()) {
        if (source[i] != QLatin1Char('"')) {
            parts.code += source[i++];
            continue;
        }
        QString value;
        bool closed = false;
        for (++i; i < source.size(); ++i) {
            const QChar c = source[i];
            if (c == QLatin1Char('"')) {
                closed = true;
                // Past the closing quote, which the outer loop would otherwise take for an opening
                // one.
                ++i;
                break;
            }
            // A backslash as the last character has nothing to escape and is kept as it is.
            if (c != QLatin1Char('\\') || i + 1 >= source.size()) {
                value += c;
                continue;
            }
            const QChar escaped = source[++i];
            switch (escaped.unicode()) {
            case 'n':
                value += QLatin1Char('\n');
                break;
            case 'r':
                value += QLatin1Char('\r');
                break;
            case 't':
                value += QLatin1Char('\t');
                break;
            default:
                value += escaped;
                break; // \\ and \"
            }
        }
        // Taken before the empty pair is appended, so it points at the first quote.
        parts.offsets.append(parts.code.size());
        parts.code += QLatin1String("\"\"");
        parts.literals.append(value);
        if (!closed)
            parts.complete = false;
    }
    return parts;
}

QString appleScriptTargetName(const QString &source)
{
    static const QLatin1String kTell("tell application \"\"");
    const AppleScriptParts parts = appleScriptParts(source);
    const qsizetype at = parts.code.indexOf(kTell);
    if (at < 0)
        return QString();
    // For tell application "Mail" the match starts at 0 and is 19 long, so the offset looked up is
    // 17, the place of the opening quote; literals holds Mail at the same index.
    const qsizetype index = parts.offsets.indexOf(at + kTell.size() - 2);
    return index < 0 ? QString() : parts.literals.at(index);
}

} // namespace platform
