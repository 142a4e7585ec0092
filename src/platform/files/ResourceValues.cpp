/*
 * Answers one resource value of one file per call, in two stages. A first switch settles the keys
 * that the path text alone decides. For the others, one stat of the item, its own link not
 * followed, feeds a second switch, which asks the shared Volumes object about space, mounts and
 * volume roots. An empty optional stands for every kind of missing answer, so a failed stat and an
 * absent birth time look alike to the caller.
 */
#include "platform/files/ResourceValues.h"

#include "platform/PathComponents.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/volumes/Volumes.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// ---- Paths -------------------------------------------------------------------

std::optional<QString> localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    // "/music/" becomes "/music", while "/" stays because of the size test. A slash left at the
    // end would give an empty name and make the stat follow a link.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString lastComponent(const QString &path)
{
    // The general rule below would give the root an empty name.
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// ---- The item itself ---------------------------------------------------------

struct ItemStat
{
    mode_t mode = 0;
    dev_t device = 0;
    quint64 size = 0;
    struct timespec modified = {};
    // Stays empty when the lstat route is taken or the file system reports no birth time.
    std::optional<struct timespec> born;
};

std::optional<ItemStat> statItem(const QString &path)
{
    const QByteArray p = platform::bytesOfPath(path);
    ItemStat out;
    struct statx stx = {};
    if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &stx)
        == 0) {
        out.mode = stx.stx_mode;
        // statx gives the device in two halves; joined, they have the form of st_dev, so both
        // routes yield comparable identifiers.
        out.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        out.size = stx.stx_size;
        out.modified.tv_sec = stx.stx_mtime.tv_sec;
        out.modified.tv_nsec = stx.stx_mtime.tv_nsec;
        // The mask tells which fields were really filled in. Without this test a missing birth
        // time would pass for a date in 1970.
        if (stx.stx_mask & STATX_BTIME) {
            struct timespec born = {};
            born.tv_sec = stx.stx_btime.tv_sec;
            born.tv_nsec = stx.stx_btime.tv_nsec;
            out.born = born;
        }
        return out;
    }
    // Some container sandboxes refuse statx; lstat has all but the birth time.
    if (errno != ENOSYS && errno != EPERM)
        return std::nullopt;
    struct stat st = {};
    if (::lstat(p.constData(), &st) != 0)
        return std::nullopt;
    out.mode = st.st_mode;
    out.device = st.st_dev;
    out.size = quint64(st.st_size);
    out.modified = st.st_mtim;
    return out;
}

// statvfs follows links; for a link (perhaps dangling) ask about its folder.
std::optional<VolumeSpace> volumeSpace(const QString &path, const ItemStat &item)
{
    return Volumes::shared()->space(S_ISLNK(item.mode) ? QFileInfo(path).absolutePath() : path);
}

// The mount that holds the item, judged by where the item lies (its folders'
// links resolved, not a link of its own), as the mount table writes points.
std::optional<MountEntry> mountOfItem(const QString &path)
{
    return Volumes::shared()->mountForItem(path);
}

// ---- Packages ----------------------------------------------------------------

const QSet<QString> &packageExtensions()
{
    // Built once, on first use. Entries must be lower case, since the lookup lowers the name's
    // extension before comparing.
    static const QSet<QString> kExtensions = {
        QStringLiteral("photoslibrary"), QStringLiteral("aplibrary"),    QStringLiteral("migratedphotolibrary"),
        QStringLiteral("photolibrary"),  QStringLiteral("app"),          QStringLiteral("bundle"),
        QStringLiteral("framework"),     QStringLiteral("plugin"),       QStringLiteral("rtfd"),
        QStringLiteral("pages"),         QStringLiteral("numbers"),      QStringLiteral("key"),
        QStringLiteral("musiclibrary"),  QStringLiteral("sparsebundle"), QStringLiteral("kext"),
        QStringLiteral("xcodeproj"),     QStringLiteral("prefpane"),     QStringLiteral("imovielibrary"),
        QStringLiteral("fcpbundle"),     QStringLiteral("logicx"),       QStringLiteral("band"),
    };
    return kExtensions;
}

QVariant dateValue(const struct timespec &time)
{
    return QVariant(secondsSince2001(time));
}

} // namespace

bool ResourceValues::hasPackageExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Refuses a name without a dot, one whose only dot leads (".app") and one that ends in a dot.
    // "Trip.2.APP" passes and is looked up as "app".
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    return packageExtensions().contains(name.mid(dot + 1).toLower());
}

std::optional<QVariant> ResourceValues::resourceValue(const QUrl &url, ResourceKey key)
{
    const std::optional<QString> path = localPath(url);
    if (!path)
        return std::nullopt;
    return resourceValueAtPath(*path, key);
}

std::optional<QVariant> ResourceValues::resourceValueAtPath(const QString &localPath, ResourceKey key)
{
    // A relative path would otherwise be read against the process's working folder. Trailing
    // slashes are not trimmed here: "/a/b/" would get an empty name.
    if (localPath.isEmpty() || !localPath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString *path = &localPath;

    // Answered from the path alone: cheap, and valid for an item that is gone.
    switch (key) {
    case ResourceKey::Path:
        return QVariant(*path);
    case ResourceKey::Name:
        return QVariant(lastComponent(*path));
    case ResourceKey::IsHidden:
        return QVariant(lastComponent(*path).startsWith(QLatin1Char('.')));
    case ResourceKey::IsPackage:
        // The extension can only rule a package out; a match still needs the stat to show a
        // folder. So a missing "/x/a.txt" answers false, but a missing "/x/a.app" has no value.
        if (!hasPackageExtension(lastComponent(*path)))
            return QVariant(false);
        break;
    default:
        break;
    }

    const std::optional<ItemStat> item = statItem(*path);
    if (!item)
        return std::nullopt;

    // Without a default, a compiler that checks enum switches can point out a key that has no case
    // here.
    switch (key) {
    case ResourceKey::Path:
    case ResourceKey::Name:
    case ResourceKey::IsHidden:
        break; // answered above
    case ResourceKey::IsDirectory:
    case ResourceKey::IsPackage:
        return QVariant(bool(S_ISDIR(item->mode)));
    case ResourceKey::IsRegularFile:
        return QVariant(bool(S_ISREG(item->mode)));
    case ResourceKey::IsAliasFile:
        return QVariant(bool(S_ISLNK(item->mode)));
    case ResourceKey::IsVolume: {
        // A link to a volume's root has the mode of a link, so it answers false.
        if (!S_ISDIR(item->mode))
            return QVariant(false);
        return QVariant(Volumes::shared()->isUserVolumeRoot(resolvedParentPath(*path)));
    }
    case ResourceKey::VolumeIsReadOnly:
    case ResourceKey::VolumeTotalCapacity:
    case ResourceKey::VolumeAvailableCapacity: {
        const std::optional<VolumeSpace> space = volumeSpace(*path, *item);
        if (!space)
            return std::nullopt;
        if (key == ResourceKey::VolumeIsReadOnly)
            return QVariant(space->readOnly);
        return QVariant(key == ResourceKey::VolumeTotalCapacity ? space->totalBytes : space->availableBytes);
    }
    case ResourceKey::VolumeIdentifier:
        return QVariant(quint64(item->device));
    case ResourceKey::VolumeUUIDString:
    case ResourceKey::VolumeURL:
    case ResourceKey::VolumeIsLocal: {
        const std::optional<MountEntry> mount = mountOfItem(*path);
        if (!mount)
            return std::nullopt;
        if (key == ResourceKey::VolumeURL)
            return QVariant(QUrl::fromLocalFile(mount->mountPoint));
        if (key == ResourceKey::VolumeIsLocal)
            return QVariant(mount->isLocal);
        // No value rather than an empty string, so that two volumes without a UUID do not compare
        // as equal.
        if (mount->uuid.isEmpty())
            return std::nullopt;
        return QVariant(mount->uuid);
    }
    case ResourceKey::LabelNumber:
        return QVariant(qint16(0));
    case ResourceKey::TotalFileSize:
        // A folder's stat size covers its own entries, not the files in it. For a link the size is
        // the length of its target path.
        if (S_ISDIR(item->mode))
            return std::nullopt;
        return QVariant(item->size);
    case ResourceKey::ContentModificationDate:
        return dateValue(item->modified);
    case ResourceKey::CreationDate:
        if (!item->born)
            return std::nullopt;
        return dateValue(*item->born);
    }
    return std::nullopt;
}

} // namespace platform
