/*
 * Compares and cleans absolute paths. The cleaning and the inside/below tests work on the text
 * alone, so they don't see links; resolvedParentPath is the one function here that asks the file
 * system.
 */
#include "platform/PathComponents.h"

#include "platform/PathBytes.h"

#include <QDir>

#include <cstdlib>

namespace platform {

QString cleanAbsolutePath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    return QDir::cleanPath(path);
}

QString resolvedParentPath(const QString &path)
{
    const QString clean = cleanAbsolutePath(path);
    if (clean.isEmpty() || clean == QLatin1String("/"))
        return clean;
    // existing + rest stays equal to the clean path throughout the loop, and rest starts with a
    // slash: "/a/b" splits into "/a" and "/b", "/a" into "" and "/a".
    QString existing = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    QString rest = clean.mid(existing.size());
    for (;;) {
        // realpath on the bytes: QFileInfo would resolve a folder whose name
        // is not UTF-8 to its replaced twin, another folder.
        char *real = ::realpath(bytesOfPath(existing.isEmpty() ? QStringLiteral("/") : existing).constData(), nullptr);
        if (real) {
            const QString canonical = pathFromBytes(real);
            ::free(real);
            // Joining the root as it is would give "//a".
            return canonical == QLatin1String("/") ? rest : canonical + rest;
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // A folder that can't be resolved moves over to rest: "/x/y" and "/f" become "/x" and
        // "/y/f".
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
}

bool isPathInsideFolder(const QString &path, const QString &folder)
{
    const QString p = cleanAbsolutePath(path);
    const QString f = cleanAbsolutePath(folder);
    if (p.isEmpty() || f.isEmpty())
        return false;
    if (f == QLatin1String("/"))
        return true;
    // A cleaned folder other than the root has no trailing slash, so the character after it
    // decides.
    return p == f || (p.startsWith(f) && p.at(f.size()) == QLatin1Char('/'));
}

bool isPathBelowFolder(const QString &path, const QString &folder)
{
    return isPathInsideFolder(path, folder) && cleanAbsolutePath(path) != cleanAbsolutePath(folder);
}

} // namespace platform
