/*
 * Switches starting at login on or off through a desktop entry in the user's autostart folder.
 * Enabling composes the text with entryText, which takes the program's form from execProgram, and
 * hands it to writeEntry; disabling removes the file or overrides a system-wide one. Both ways
 * depend on the one name from entryName, since a user's entry replaces a system entry of the same
 * file name.
 */
#include "app/preferences/QVLoginItem.h"

#include "platform/settings/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString entryName()
{
    return platform::bundleIdentifier() + QStringLiteral(".desktop");
}

// An entry of the same name in one of the system's autostart folders.
bool systemEntryExists()
{
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    // Empty parts are skipped, as they would yield a path from the root: "/a::/b" checks /a and
    // /b.
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QFileInfo::exists(dir + QStringLiteral("/autostart/") + entryName()))
            return true;
    return false;
}

bool writeEntry(const QByteArray &text, QString *error)
{
    const QString path = QVLoginItem::entryPath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        setError(error, QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(path).path()));
        return false;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the entry in commit(), so a failed open, a
    // short write or a failed commit leaves an existing entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QString QVLoginItem::entryPath()
{
    return platform::configHome() + QStringLiteral("/autostart/") + entryName();
}

QString QVLoginItem::quotedExecArgument(const QString &program)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // A single % would start a field code in Exec. As an example of both passes, a$b5% first
        // becomes "a\$b5%%", and the replacement after the loop makes it "a\\$b5%%".
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    // The entry's string escapes come before the quoting: "\" is written "\\".
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

QString QVLoginItem::execProgram(const QString &program)
{
    const QFileInfo info(program);
    const QString name = info.fileName();
    // A bare name must need no quoting in the entry.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_+.][A-Za-z0-9_+.-]*$"));
    if (plainName.match(name).hasMatch()) {
        const QString found = QStandardPaths::findExecutable(name);
        // Canonical paths let a symbolic link in PATH count as this program. They are empty for a
        // file that does not exist, and two empty ones would compare equal, hence the check.
        if (!found.isEmpty() && !info.canonicalFilePath().isEmpty()
            && QFileInfo(found).canonicalFilePath() == info.canonicalFilePath())
            return name;
    }
    return quotedExecArgument(program);
}

QByteArray QVLoginItem::entryText(const QString &program)
{
    return "[Desktop Entry]\nType=Application\nName=Velmora\nExec=" + execProgram(program).toUtf8()
           + "\nIcon=" + platform::bundleIdentifier().toUtf8() + "\nX-GNOME-Autostart-enabled=true\n";
}

bool QVLoginItem::setEnabled(bool enabled, QString *error)
{
    if (enabled)
        return writeEntry(entryText(QCoreApplication::applicationFilePath()), error);
    // Removing the user's file would put the system entry back into force, so it is overridden
    // instead.
    if (systemEntryExists())
        return writeEntry("[Desktop Entry]\nType=Application\nName=Velmora\nHidden=true\n", error);
    const QString path = entryPath();
    // exists() follows links and is false for a dangling one, so links are asked about separately.
    // No entry at all counts as disabled already.
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        if (!QFile::remove(path)) {
            setError(error, QStringLiteral("%1 cannot be removed").arg(path));
            return false;
        }
    }
    return true;
}
