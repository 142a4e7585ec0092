#include "library/QVFilesUtilities.h"

#include <QReadWriteLock>

namespace {

const QString kVolumesPrefix = QStringLiteral("/Volumes");

// A path is its own key only when it lies under "/Volumes" itself. A folder
// merely named "Volumes..." deeper down must still get the prefix, or keys of
// files below it would not match the keys of the folders that hold them.
bool isKeyForm(const QString &path)
{
    return path.startsWith(kVolumesPrefix)
           && (path.size() == kVolumesPrefix.size() || path.at(kVolumesPrefix.size()) == QLatin1Char('/'));
}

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
    if (isKeyForm(path))
        return path;
    const QString name = removeSlashesFromFileSystemName(DefaultVolumeName());
    // No separator is inserted: "/" alone (or any one character) becomes the prefix itself.
    return kVolumesPrefix + QLatin1Char('/') + name + (path.size() < 2 ? QString() : path);
}

std::pair<bool, QStringView> QVFilesUtilities::keyPieces(const QString &path)
{
    // As setAbsolutePath: a key stays as it is; a path of one character is
    // the prefix alone.
    if (path.isEmpty() || isKeyForm(path))
        return {false, QStringView(path)};
    return {true, path.size() < 2 ? QStringView() : QStringView(path)};
}

QUrl QVFilesUtilities::setAbsoluteURL(const QUrl &url) const
{
    if (url.isEmpty())
        return QUrl();
    if (isKeyForm(url.toLocalFile()))
        return url;
    return QUrl::fromLocalFile(setAbsolutePath(url.toLocalFile()));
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
