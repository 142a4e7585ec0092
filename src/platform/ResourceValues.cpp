/*
 * Answers questions about a file URL: its name, kind, size and dates, and the volume it lies on.
 * resourceValue turns the URL into a path, answers what the path alone can tell, then stats the
 * item once and takes the rest from that result, from statvfs or from the mount table. For the
 * mount table the path first goes through itemLocation, so that it is written the way mount points
 * are. An empty optional means that there is no answer, which is not the same as false or 0. The
 * state kept between calls is the pair of test overrides, guarded by one mutex.
 */
#include "platform/ResourceValues.h"

#include "platform/FileTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <mutex>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// ---- Test seams --------------------------------------------------------------

struct Seams
{
    // Held for every read and write of the two members below, but not while the reader runs.
    std::mutex mutex;
    std::function<QByteArray()> mountInfoReader;
    QString byUuidFolder;
};

Seams &seams()
{
    static Seams s;
    return s;
}

QByteArray mountInfoText()
{
    // A copy, so that the reader runs after the lock is released and may itself use the setters.
    std::function<QByteArray()> reader;
    {
        std::lock_guard lock(seams().mutex);
        reader = seams().mountInfoReader;
    }
    if (reader)
        return reader();
    // /proc files report a size of 0, so read until the end.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString byUuidFolder()
{
    std::lock_guard lock(seams().mutex);
    // An empty override stands for the system's folder, so setting an empty text restores it.
    return seams().byUuidFolder.isEmpty() ? QStringLiteral("/dev/disk/by-uuid") : seams().byUuidFolder;
}

// ---- Paths -------------------------------------------------------------------

std::optional<QString> localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    // Without this the last component of "/a/b/" would be empty. The size test keeps the root as
    // "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString lastComponent(const QString &path)
{
    // Nothing follows the slash of the root, so its name is the slash itself.
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The item's place with its folder's links resolved but not the item itself,
// as the mount table writes mount points.
QString itemLocation(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (absolute == QLatin1String("/"))
        return absolute;
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0 means that the item lies directly in the root; the text to its left would
    // be empty.
    const QString parent = slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
    char resolved[PATH_MAX];
    // When the folder is missing or can't be searched, the unresolved path is still the best
    // answer.
    if (!::realpath(QFile::encodeName(parent).constData(), resolved))
        return absolute;
    QString folder = QFile::decodeName(resolved);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // With /link leading to /media, "/link/usb" becomes "/media/usb". If usb is itself a link, it
    // stays one.
    return folder + absolute.mid(slash + 1);
}

// ---- The item itself ---------------------------------------------------------

struct ItemStat
{
    mode_t mode = 0;
    dev_t device = 0;
    quint64 size = 0;
    struct timespec modified {};
    // Stays empty when the birth time is unknown, so that a zero isn't taken for a date in 1970.
    std::optional<struct timespec> born;
};

std::optional<ItemStat> statItem(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    ItemStat out;
    struct statx stx {};
    // A link is described itself, not its target; IsAliasFile depends on this. AT_NO_AUTOMOUNT
    // keeps a mere query from setting off a mount.
    if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
        out.mode = stx.stx_mode;
        out.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        out.size = stx.stx_size;
        out.modified.tv_sec = stx.stx_mtime.tv_sec;
        out.modified.tv_nsec = stx.stx_mtime.tv_nsec;
        // The mask tells which fields were really filled in; not every file system records a birth
        // time.
        if (stx.stx_mask & STATX_BTIME) {
            struct timespec born {};
            born.tv_sec = stx.stx_btime.tv_sec;
            born.tv_nsec = stx.stx_btime.tv_nsec;
            out.born = born;
        }
        return out;
    }
    // Some container sandboxes refuse statx; lstat has all but the birth time.
    if (errno != ENOSYS && errno != EPERM)
        return std::nullopt;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0)
        return std::nullopt;
    out.mode = st.st_mode;
    out.device = st.st_dev;
    out.size = quint64(st.st_size);
    out.modified = st.st_mtim;
    return out;
}

// statvfs follows links; for a link (perhaps dangling) ask about its folder.
std::optional<struct statvfs> volumeStat(const QString &path, const ItemStat &item)
{
    QString target = path;
    if (S_ISLNK(item.mode)) {
        // The answer is then about the volume that stores the link, not the one its target lies
        // on.
        target = QFileInfo(path).absolutePath();
    }
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(target).constData(), &vfs) != 0)
        return std::nullopt;
    return vfs;
}

// ---- Mount table -------------------------------------------------------------

struct MountEntry
{
    QString mountPoint;
    QString source;
    QString fsType;
    // 0:0 also stands for a device number that could not be read; uuidOfMount then matches by path
    // only.
    unsigned int major = 0;
    unsigned int minor = 0;
};

// The table writes space, tab, newline and backslash as octal escapes.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs a backslash and three octal digits up to \377. \134 gives 64 + 24 + 4 = 92, a
        // backslash, and the jump of 3 keeps its digits from being read again.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    // Decoded once at the end, so that a character of several bytes is seen whole.
    return QFile::decodeName(out);
}

QList<MountEntry> parseMountInfo(const QByteArray &text)
{
    QList<MountEntry> entries;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        // Drops lines without a type and source after the dash, and the empty piece that follows
        // the last newline.
        if (fields.size() < 7 || dash < 0 || dash + 2 >= fields.size())
            continue;
        MountEntry entry;
        const QList<QByteArray> numbers = fields[2].split(':');
        // An odd device field doesn't cost the entry: its mount point and type are still of use.
        if (numbers.size() == 2) {
            entry.major = numbers[0].toUInt();
            entry.minor = numbers[1].toUInt();
        }
        entry.mountPoint = unescapeMountField(fields[4]);
        entry.fsType = unescapeMountField(fields[dash + 1]);
        entry.source = unescapeMountField(fields[dash + 2]);
        if (entry.mountPoint.startsWith(QLatin1Char('/')))
            entries.append(entry);
    }
    return entries;
}

bool isUnder(const QString &location, const QString &mountPoint)
{
    // The general test below would want a slash after the root's own and reject "/home".
    if (mountPoint == QLatin1String("/"))
        return location.startsWith(QLatin1Char('/'));
    // "/media/usb2" starts with "/media/usb" but has a "2" where the slash must be. Equality is
    // tested first, so at() stays within the text.
    return location == mountPoint
        || (location.startsWith(mountPoint) && location.at(mountPoint.size()) == QLatin1Char('/'));
}

// The mount whose point is the longest whole-component prefix of the location;
// of mounts stacked on one point, the last (topmost) one.
std::optional<MountEntry> mountHolding(const QString &location)
{
    std::optional<MountEntry> best;
    // The table is read and parsed anew on each call, so that mounts and unmounts show at once; a
    // caller asking for many items pays for it each time.
    for (const MountEntry &entry : parseMountInfo(mountInfoText())) {
        // The equal sign lets a later line replace an earlier one for the same point. "/" with
        // length 1 loses to "/home" with length 5 in either order.
        if (isUnder(location, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    }
    return best;
}

bool isNetworkFileSystem(const QString &type)
{
    // Whole type names, compared with case. FUSE file systems appear with their subtype, as in
    // "fuse.sshfs". A type that is not listed here is reported as local by VolumeIsLocal, so a new
    // network file system has to be added.
    static const QSet<QString> kNetwork = {
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("sshfs"), QStringLiteral("9p"),
        QStringLiteral("ceph"), QStringLiteral("fuse.ceph"), QStringLiteral("glusterfs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("afs"), QStringLiteral("ncpfs"), QStringLiteral("coda"),
        QStringLiteral("davfs"), QStringLiteral("fuse.davfs2"), QStringLiteral("lustre"), QStringLiteral("fuse.rclone"),
    };
    return kNetwork.contains(type);
}

bool isMemoryFileSystem(const QString &type)
{
    return type == QLatin1String("tmpfs") || type == QLatin1String("ramfs") || type == QLatin1String("devtmpfs");
}

// The name of the link in the UUID folder that leads to the mount's device:
// by device number for real block devices, else by the link's target path.
std::optional<QString> uuidOfMount(const MountEntry &mount)
{
    // Network and memory file systems have no block device here, and a source such as "none" is no
    // path that a link could lead to.
    if (isNetworkFileSystem(mount.fsType) || isMemoryFileSystem(mount.fsType) || !mount.source.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // The source may itself be a link, as names under /dev/mapper usually are, while the UUID
    // links lead to the real node. Both spellings are kept for the comparison below; if realpath
    // fails they are the same.
    QString canonicalSource = mount.source;
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(mount.source).constData(), resolved))
        canonicalSource = QFile::decodeName(resolved);

    const QString folder = byUuidFolder();
    // QDir::System is needed: without it QDir leaves out links to device nodes and broken links.
    // Sorting by name makes the choice repeatable when several links match.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString link = folder + QLatin1Char('/') + name;
        const QByteArray linkBytes = QFile::encodeName(link);
        struct stat st {};
        // stat follows the link to the device node. Major 0 marks mounts without a block device
        // number of their own, as btrfs has, so those go on to the path comparison.
        if (mount.major != 0 && ::stat(linkBytes.constData(), &st) == 0 && S_ISBLK(st.st_mode)
            && ::major(st.st_rdev) == mount.major && ::minor(st.st_rdev) == mount.minor)
            return name;
        char target[PATH_MAX];
        // readlink writes no terminating null, so the returned length has to mark the end of the
        // text.
        const ssize_t length = ::readlink(linkBytes.constData(), target, sizeof target - 1);
        // An entry that is not a link makes readlink return -1 and is passed over.
        if (length <= 0)
            continue;
        QString targetPath = QFile::decodeName(QByteArray(target, length));
        // Relative targets count from the link's folder: "../../sda1" in /dev/disk/by-uuid cleans
        // to "/dev/sda1".
        if (!targetPath.startsWith(QLatin1Char('/')))
            targetPath = folder + QLatin1Char('/') + targetPath;
        targetPath = QDir::cleanPath(targetPath);
        if (targetPath == mount.source || targetPath == canonicalSource)
            return name;
    }
    return std::nullopt;
}

// ---- Packages ----------------------------------------------------------------

const QSet<QString> &packageExtensions()
{
    // Entries must be lower case and without the dot, since hasPackageExtension looks them up in
    // that form.
    static const QSet<QString> kExtensions = {
        QStringLiteral("photoslibrary"), QStringLiteral("aplibrary"), QStringLiteral("migratedphotolibrary"),
        QStringLiteral("photolibrary"), QStringLiteral("app"), QStringLiteral("bundle"),
        QStringLiteral("framework"), QStringLiteral("plugin"), QStringLiteral("rtfd"), QStringLiteral("pages"),
        QStringLiteral("numbers"), QStringLiteral("key"), QStringLiteral("musiclibrary"),
        QStringLiteral("sparsebundle"), QStringLiteral("kext"), QStringLiteral("xcodeproj"),
        QStringLiteral("prefpane"), QStringLiteral("imovielibrary"), QStringLiteral("fcpbundle"),
        QStringLiteral("logicx"), QStringLiteral("band"),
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
    // A name such as ".app" is a hidden file without an extension, and "notes." has nothing after
    // its dot. "Trip.App" passes and is looked up as "app".
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    return packageExtensions().contains(name.mid(dot + 1).toLower());
}

// Runs two switches over the same key: the first returns what needs no file system access, the
// second works on the stat result. A new key that must also work for missing items belongs in the
// first.
std::optional<QVariant> ResourceValues::resourceValue(const QUrl &url, ResourceKey key)
{
    const std::optional<QString> path = localPath(url);
    if (!path)
        return std::nullopt;

    // Answered from the path alone: cheap, and valid for an item that is gone.
    switch (key) {
    case ResourceKey::Path:
        return QVariant(*path);
    case ResourceKey::Name:
        return QVariant(lastComponent(*path));
    case ResourceKey::IsHidden:
        return QVariant(lastComponent(*path).startsWith(QLatin1Char('.')));
    case ResourceKey::IsPackage:
        // An ordinary name is settled without a stat. One with a package extension goes on,
        // because only a folder can be a package.
        if (!hasPackageExtension(lastComponent(*path)))
            return QVariant(false);
        break;
    default:
        break;
    }

    const std::optional<ItemStat> item = statItem(*path);
    // From here on a missing or unreachable item has no value for any key.
    if (!item)
        return std::nullopt;

    switch (key) {
    case ResourceKey::Path:
    case ResourceKey::Name:
    case ResourceKey::IsHidden:
        break; // answered above
    case ResourceKey::IsDirectory:
    case ResourceKey::IsPackage:
        // IsPackage gets here only with a package extension, so being a folder is all that is left
        // to check.
        return QVariant(bool(S_ISDIR(item->mode)));
    case ResourceKey::IsRegularFile:
        return QVariant(bool(S_ISREG(item->mode)));
    case ResourceKey::IsAliasFile:
        return QVariant(bool(S_ISLNK(item->mode)));
    case ResourceKey::IsVolume: {
        // Links stop here too, since the stat didn't follow them; a link to a mount point is not a
        // volume.
        if (!S_ISDIR(item->mode))
            return QVariant(false);
        const QString location = itemLocation(*path);
        const std::optional<MountEntry> mount = mountHolding(location);
        // The holding mount is the longest match, so the item is a volume exactly when the two
        // paths are equal. For "/media/usb/x" the mount point is "/media/usb" and the answer is
        // false.
        return QVariant(mount && mount->mountPoint == location);
    }
    case ResourceKey::VolumeIsReadOnly: {
        const auto vfs = volumeStat(*path, *item);
        if (!vfs)
            return std::nullopt;
        return QVariant(bool(vfs->f_flag & ST_RDONLY));
    }
    case ResourceKey::VolumeIdentifier:
        // Taken from the stat, so a link gives the device it is stored on. The number can change
        // when the volume is mounted again.
        return QVariant(quint64(item->device));
    case ResourceKey::VolumeUUIDString: {
        const std::optional<MountEntry> mount = mountHolding(itemLocation(*path));
        if (!mount)
            return std::nullopt;
        const std::optional<QString> uuid = uuidOfMount(*mount);
        if (!uuid)
            return std::nullopt;
        return QVariant(*uuid);
    }
    case ResourceKey::VolumeURL: {
        const std::optional<MountEntry> mount = mountHolding(itemLocation(*path));
        if (!mount)
            return std::nullopt;
        return QVariant(QUrl::fromLocalFile(mount->mountPoint));
    }
    case ResourceKey::VolumeTotalCapacity: {
        const auto vfs = volumeStat(*path, *item);
        if (!vfs)
            return std::nullopt;
        // f_blocks counts units of f_frsize, not of f_bsize: 1000 blocks of 4096 bytes are 4096000
        // bytes. Both are widened first so that the product is formed in 64 bits.
        return QVariant(quint64(vfs->f_blocks) * quint64(vfs->f_frsize));
    }
    case ResourceKey::VolumeAvailableCapacity: {
        const auto vfs = volumeStat(*path, *item);
        if (!vfs)
            return std::nullopt;
        // f_bavail leaves out the blocks reserved for the superuser, so this can be less than the
        // total minus what is used.
        return QVariant(quint64(vfs->f_bavail) * quint64(vfs->f_frsize));
    }
    case ResourceKey::VolumeIsLocal: {
        const std::optional<MountEntry> mount = mountHolding(itemLocation(*path));
        if (!mount)
            return std::nullopt;
        return QVariant(!isNetworkFileSystem(mount->fsType));
    }
    case ResourceKey::LabelNumber:
        // The same for every item that exists; a missing one has already returned without a value.
        return QVariant(qint16(0));
    case ResourceKey::TotalFileSize:
        // The size that stat gives for a folder is that of its own record, not of its contents, so
        // none is reported.
        if (S_ISDIR(item->mode))
            return std::nullopt;
        // The length in bytes, not the space taken on disk; for a link it is the length of its
        // target text.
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

void ResourceValues::setMountInfoReaderForTesting(std::function<QByteArray()> reader)
{
    std::lock_guard lock(seams().mutex);
    // Applies from the next mount query on, as no parsed table is kept. An empty function brings
    // back /proc/self/mountinfo.
    seams().mountInfoReader = std::move(reader);
}

void ResourceValues::setDiskByUuidFolderForTesting(const QString &folder)
{
    std::lock_guard lock(seams().mutex);
    seams().byUuidFolder = folder;
}

} // namespace platform
