#include "platform/PathComponents.h"

#include <QDir>
#include <QFileInfo>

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
    QString existing = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    QString rest = clean.mid(existing.size());
    for (;;) {
        const QString canonical = QFileInfo(existing.isEmpty() ? QStringLiteral("/") : existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical == QLatin1String("/") ? rest : canonical + rest;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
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
    return p == f || (p.startsWith(f) && p.at(f.size()) == QLatin1Char('/'));
}

bool isPathBelowFolder(const QString &path, const QString &folder)
{
    return isPathInsideFolder(path, folder) && cleanAbsolutePath(path) != cleanAbsolutePath(folder);
}

} // namespace platform
