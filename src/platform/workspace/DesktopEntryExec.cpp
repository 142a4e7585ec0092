/*
 * Turns the Exec line of a desktop entry and one file path into an argument list, without a shell.
 * split() first cuts the line into tokens and removes the quoting; expand() then replaces the
 * field codes token by token. Because the path is put in after the cutting, spaces or quotes in it
 * cannot split it. Both give nullopt on a malformed line and put the reason in `error` if that is
 * not null.
 */
#include "platform/workspace/DesktopEntryExec.h"

namespace platform {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Characters that need quoting in an Exec argument.
bool isReserved(QChar c)
{
    // The single quote is in this set, so outside double quotes it is refused rather than treated
    // as a quoting character.
    static const QString reserved = QStringLiteral("\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

struct Token
{
    QString text;
    // Set when some part of the token was in quotes; expand() then does not treat it as a field
    // code standing alone.
    bool quoted = false;
};

std::optional<QList<Token>> split(const QString &exec, QString *error)
{
    QList<Token> tokens;
    Token current;
    // Kept apart from the text so that "" yields an empty argument, which a test for empty text
    // would lose.
    bool inToken = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('"')) {
            inToken = true;
            current.quoted = true;
            // Runs from the character after the opening quote to the closing one; reaching the end
            // first is an error.
            for (++i;; ++i) {
                if (i >= exec.size()) {
                    setError(error, QStringLiteral("unbalanced quotes"));
                    return std::nullopt;
                }
                const QChar q = exec[i];
                if (q == QLatin1Char('"'))
                    break;
                // Only these four characters lose their backslash: "a\$b" in quotes gives a$b,
                // while "a\nb" keeps its backslash.
                if (q == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                    current.text += exec[++i];
                    continue;
                }
                current.text += q;
            }
            // A closing quote does not end the token, so a"b c"d becomes the single argument "ab
            // cd".
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Runs of blanks add nothing, because inToken is false after the first.
            if (inToken)
                tokens.append(current);
            current = Token();
            inToken = false;
            continue;
        }
        if (isReserved(c)) {
            setError(error, QStringLiteral("the character \"%1\" must be quoted").arg(c));
            return std::nullopt;
        }
        current.text += c;
        inToken = true;
    }
    if (inToken)
        tokens.append(current);
    return tokens;
}

} // namespace

// For the file "/tmp/a b.txt", "app --name %c %f" gives app, --name and /tmp/a b.txt; plain "app"
// gives app and the path.
std::optional<QStringList> DesktopEntryExec::expand(const QString &exec, const QString &filePath, QString *error)
{
    const std::optional<QList<Token>> tokens = split(exec, error);
    if (!tokens)
        return std::nullopt;
    QStringList arguments;
    bool fileTaken = false;
    for (const Token &token : *tokens) {
        const QString &text = token.text;
        // A field code standing alone may take the file, or vanish.
        if (text.size() == 2 && text[0] == QLatin1Char('%') && !token.quoted) {
            const QChar code = text[1];
            if (QStringLiteral("fFuU").contains(code)) {
                // The first file code takes the path. Later ones, or one with no path to give,
                // leave no argument behind, not even an empty one.
                if (!fileTaken && !filePath.isEmpty())
                    arguments.append(filePath);
                fileTaken = true;
                continue;
            }
            if (QStringLiteral("dDnNvmick").contains(code))
                continue;
        }
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('%')) {
                out += text[i];
                continue;
            }
            // A lone percent at the end, as in "50%", is refused; "50%%" gives "50%".
            if (i + 1 >= text.size()) {
                setError(error, QStringLiteral("a field code is cut short"));
                return std::nullopt;
            }
            const QChar code = text[++i];
            if (code == QLatin1Char('%')) {
                out += QLatin1Char('%');
            } else if (QStringLiteral("dDnNvmick").contains(code)) {
                // Deprecated or not ours to fill: dropped.
            } else if (QStringLiteral("fFuU").contains(code)) {
                // Inside a longer argument the file would not stay one argument.
                setError(error, QStringLiteral("the field code %%1 is not alone in its argument").arg(code));
                return std::nullopt;
            } else {
                setError(error, QStringLiteral("unknown field code %%1").arg(code));
                return std::nullopt;
            }
        }
        arguments.append(out);
    }
    // Tested before the path is appended, or an empty Exec line would leave the file itself as the
    // program to run.
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        setError(error, QStringLiteral("no program to run"));
        return std::nullopt;
    }
    // A program that takes no file code still gets the file, as the last argument.
    if (!fileTaken && !filePath.isEmpty())
        arguments.append(filePath);
    return arguments;
}

} // namespace platform
