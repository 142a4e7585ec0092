/*
 * Reads the mount table through a replaceable backend and adds what it lacks: file-system UUIDs
 * and free space. Each question parses a fresh table, so answers follow the system and no cache
 * needs clearing. Questions about mount points use plainMountTable(), while mountTable() and
 * mountFor() also match mounts against the by-uuid links. The backend is completed in the
 * constructor and only read afterwards.
 */
#include "platform/volumes/Volumes.h"

#include "platform/PathComponents.h"
#include "platform/PathBytes.h"
#include "platform/threads/GuardedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// Returns empty text when the file cannot be opened, and what was read so far when a later read
// fails; an interrupted read is repeated.
QByteArray readProcFile(const char *path)
{
    // /proc files report no size, so read until the end.
    QByteArray text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

// A device path in one comparable form: links (/dev/mapper/x -> ../dm-0) resolved.
QString deviceKey(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist, so such a path is merely tidied
    // and can still serve as a key.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The UUID links of /dev/disk/by-uuid, looked up by the device node they
// lead to and, for a block device, by its device number (a mount source such
// as "/dev/root" names no node of its own).
struct UuidIndex
{
    QHash<QString, QString> byNode;
    QHash<quint64, QString> byDevice;

    QString uuidOf(const MountEntry &m) const
    {
        // The node is tried first. For a source "/dev/root" that does not exist and a device 8:2,
        // the path finds nothing, and the number 8:2 then leads to the link whose target has it.
        const QString byPath = byNode.value(deviceKey(m.mountSource));
        if (!byPath.isEmpty() || m.major == 0)
            return byPath; // major 0: an anonymous device (btrfs, tmpfs), no node has it
        return byDevice.value(quint64(makedev(m.major, m.minor)));
    }
};

// Reads the whole folder on each call, so callers with several mounts should keep the index. An
// empty folder name gives an empty index, and so no UUIDs.
UuidIndex readUuidIndex(const QString &folder)
{
    UuidIndex index;
    if (folder.isEmpty())
        return index;
    // QDir::System is needed because links to device nodes count as system files and would
    // otherwise be left out.
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        if (!link.isSymLink())
            continue;
        index.byNode.insert(deviceKey(link.symLinkTarget()), link.fileName());
        struct stat st;
        // stat() follows the link, and st_rdev is the number of the device itself; st_dev would be
        // that of the file system holding the node. A link whose target is gone stays in byNode
        // alone.
        if (::stat(platform::bytesOfPath(link.filePath()).constData(), &st) == 0 && S_ISBLK(st.st_mode))
            index.byDevice.insert(quint64(st.st_rdev), link.fileName());
    }
    return index;
}

// Rules out mounts without a device path, such as a source of "tmpfs", before the by-uuid folder
// is read for them. A network source like "//server/share" does start with a slash, but isLocal
// has already excluded it.
bool mayHaveUuid(const MountEntry &m)
{
    return m.isLocal && !MountTable::isSystemFileSystem(m.fsType) && m.mountSource.startsWith(QLatin1Char('/'));
}

GuardedValue<std::shared_ptr<const Volumes>> &sharedSlot()
{
    static GuardedValue<std::shared_ptr<const Volumes>> slot;
    return slot;
}

} // namespace

Volumes::Backend Volumes::systemBackend()
{
    Backend b;
    b.readMountInfo = [] { return readProcFile("/proc/self/mountinfo"); };
    b.byUuidFolder = QStringLiteral("/dev/disk/by-uuid");
    b.statVfs = [](const QString &path, struct statvfs *out) {
        // errno is taken in the same expression as the call, before other code can change it.
        return ::statvfs(platform::bytesOfPath(path).constData(), out) == 0 ? 0 : errno;
    };
    return b;
}

Volumes::Volumes(Backend backend) : m_backend(std::move(backend))
{
    // Missing functions are filled in, so the methods can call them untested. The UUID folder is
    // left empty if the caller gave none, which turns the UUID lookup off.
    const Backend system = systemBackend();
    if (!m_backend.readMountInfo)
        m_backend.readMountInfo = system.readMountInfo;
    if (!m_backend.statVfs)
        m_backend.statVfs = system.statVfs;
}

std::shared_ptr<const Volumes> Volumes::shared()
{
    return sharedSlot().loadOrMake([] { return std::make_shared<const Volumes>(); });
}

void Volumes::setSharedForTesting(std::shared_ptr<const Volumes> volumes)
{
    sharedSlot().store(std::move(volumes));
}

MountTable Volumes::plainMountTable() const
{
    return MountTable::fromMountInfo(m_backend.readMountInfo());
}

MountTable Volumes::mountTable() const
{
    MountTable table = plainMountTable();
    std::optional<UuidIndex> uuids;
    for (MountEntry &m : table.mounts()) {
        if (!mayHaveUuid(m))
            continue;
        // The index is read at the first mount that may have a UUID and then kept for the rest; a
        // table with no such mount never costs a folder scan.
        if (!uuids)
            uuids = readUuidIndex(m_backend.byUuidFolder);
        m.uuid = uuids->uuidOf(m);
    }
    return table;
}

QList<MountEntry> Volumes::userVolumes() const
{
    return mountTable().userVolumes();
}

std::optional<MountEntry> Volumes::mountFor(const QString &path) const
{
    // The table must outlive `found`, which points into it; the entry is copied before the table
    // goes.
    const MountTable table = plainMountTable();
    const MountEntry *found = table.mountFor(path);
    if (!found)
        return std::nullopt;
    // Only the one mount's UUID is looked up: resource readers ask this per item.
    MountEntry m = *found;
    if (mayHaveUuid(m))
        m.uuid = readUuidIndex(m_backend.byUuidFolder).uuidOf(m);
    return m;
}

std::optional<MountEntry> Volumes::mountForItem(const QString &path) const
{
    // An empty result means the parent could not be resolved, and the item is then reported as
    // having no mount.
    const QString resolved = resolvedParentPath(path);
    if (resolved.isEmpty())
        return std::nullopt;
    return mountFor(resolved);
}

bool Volumes::isMountPoint(const QString &path) const
{
    return plainMountTable().isMountPoint(path);
}

bool Volumes::isUserVolumeRoot(const QString &path) const
{
    return plainMountTable().isUserVolumeRoot(path);
}

bool Volumes::isPathOnMountedVolume(const QString &path) const
{
    return plainMountTable().isPathOnMountedVolume(path);
}

std::optional<VolumeSpace> Volumes::space(const QString &path, FileError *error) const
{
    struct statvfs vfs = {};
    if (const int rc = m_backend.statVfs(path, &vfs)) {
        failWith(error, rc, QStringLiteral("Cannot read the volume of \u201C%1\u201D").arg(path));
        return std::nullopt;
    }
    VolumeSpace s;
    // Block counts are in units of f_frsize; f_bsize stands in when that is 0. Widening before the
    // product matters: 2,000,000 blocks of 4096 bytes are 8,192,000,000, more than 32 bits hold.
    const quint64 unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    s.totalBytes = quint64(vfs.f_blocks) * unit;
    s.availableBytes = quint64(vfs.f_bavail) * unit;
    s.readOnly = (vfs.f_flag & ST_RDONLY) != 0;
    return s;
}

QString Volumes::uuidForDevice(const QString &devicePath) const
{
    // Looks up by resolved node path alone, so a path that names no real node gets no help from
    // its device number.
    return readUuidIndex(m_backend.byUuidFolder).byNode.value(deviceKey(devicePath));
}

} // namespace platform
