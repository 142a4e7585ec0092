#include "library/QVFilesUtilities.h"

#include <QReadWriteLock>

namespace {

const QString kVolumesPrefix = QStringLiteral("/Volumes");

QReadWriteLock &volumeNameLock()
{
    static QReadWriteLock lock;
    return lock;
}

QString &volumeNameOverride()
{
    static QString name;
    return name;
}

} // namespace

QString DefaultVolumeName()
{
    QReadLocker locker(&volumeNameLock());
    const QString &name = volumeNameOverride();
    return name.isEmpty() ? QStringLiteral("Root") : name;
}

void setDefaultVolumeNameForTesting(const QString &name)
{
    QWriteLocker locker(&volumeNameLock());
    volumeNameOverride() = name;
}

QVFilesUtilities *QVFilesUtilities::sharedControl()
{
    static QVFilesUtilities instance; // once-only, also when first calls race
    return &instance;
}

QString QVFilesUtilities::removeSlashesFromFileSystemName(const QString &name, quint16 *foundCount) const
{
    QString result = name;
    const qsizetype replaced = result.count(QLatin1Char('/'));
    result.replace(QLatin1Char('/'), QLatin1Char(':'));
    if (foundCount)
        *foundCount = quint16(qMin<qsizetype>(replaced, 0xFFFF));
    return result;
}

QString QVFilesUtilities::setAbsolutePath(const QString &path) const
{
    if (path.isEmpty())
        return QString(QLatin1String(""));
    if (path.contains(kVolumesPrefix))
        return path;
    const QString name = removeSlashesFromFileSystemName(DefaultVolumeName());
    // No separator is inserted: "/" alone (or any one character) becomes the prefix itself.
    return kVolumesPrefix + QLatin1Char('/') + name + (path.size() < 2 ? QString() : path);
}

QUrl QVFilesUtilities::setAbsoluteURL(const QUrl &url) const
{
    if (url.isEmpty())
        return QUrl();
    const QString path = url.toLocalFile();
    if (path.contains(kVolumesPrefix))
        return url;
    return QUrl::fromLocalFile(setAbsolutePath(path));
}

QString QVFilesUtilities::fileSystemPathFromKeyForm(const QString &keyPath) const
{
    const QString prefix = kVolumesPrefix + QLatin1Char('/') + removeSlashesFromFileSystemName(DefaultVolumeName());
    if (keyPath == prefix)
        return QStringLiteral("/");
    if (keyPath.startsWith(prefix) && keyPath.at(prefix.size()) == QLatin1Char('/'))
        return keyPath.mid(prefix.size());
    return keyPath;
}

QUrl QVFilesUtilities::fileSystemURLFromKeyForm(const QUrl &keyUrl) const
{
    if (keyUrl.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(fileSystemPathFromKeyForm(keyUrl.toLocalFile()));
}
