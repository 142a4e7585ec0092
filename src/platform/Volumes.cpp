/*
 * Answers questions about mounted volumes from a mount table that is read anew for each query, so
 * no answer rests on an earlier state. mountTable() parses the backend's text and adds the UUIDs
 * found as links in a folder; the lookups by path go through it, while space() asks statvfs
 * directly. The backend's functions can be replaced, and one shared instance sits in a slot under
 * a mutex.
 */
#include "platform/Volumes.h"

#include "platform/PathComponents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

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
        // A signal that interrupts the read is no end of the file. Other errors end the loop and
        // keep what was read so far.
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
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A path that does not exist has no canonical form; the cleaned path still lets equal
    // spellings match.
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Maps each link's resolved target to the link's name, which is the UUID. When two links lead to
// one device, the one listed later wins.
QHash<QString, QString> uuidsByDevice(const QString &folder)
{
    QHash<QString, QString> map;
    if (folder.isEmpty())
        return map;
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        if (link.isSymLink())
            map.insert(deviceKey(link.symLinkTarget()), link.fileName());
    }
    return map;
}

bool mayHaveUuid(const MountEntry &m)
{
    return m.isLocal && !MountTable::isSystemFileSystem(m.fsType) && m.mountSource.startsWith(QLatin1Char('/'));
}

// Mutex and slot are function statics, so they are built at first use, whatever the order in which
// other statics start.
std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const Volumes> &sharedSlot()
{
    static std::shared_ptr<const Volumes> slot;
    return slot;
}

} // namespace

Volumes::Backend Volumes::systemBackend()
{
    Backend b;
    b.readMountInfo = [] { return readProcFile("/proc/self/mountinfo"); };
    b.byUuidFolder = QStringLiteral("/dev/disk/by-uuid");
    b.statVfs = [](const QString &path, struct statvfs *out) {
        // Answers 0 or the errno value, which space() passes on as the error code.
        return ::statvfs(QFile::encodeName(path).constData(), out) == 0 ? 0 : errno;
    };
    return b;
}

Volumes::Volumes(Backend backend)
    : m_backend(std::move(backend))
{
    // Each missing function is filled in by itself. An empty byUuidFolder stays empty and means
    // that no UUIDs are looked up.
    const Backend system = systemBackend();
    if (!m_backend.readMountInfo)
        m_backend.readMountInfo = system.readMountInfo;
    if (!m_backend.statVfs)
        m_backend.statVfs = system.statVfs;
}

std::shared_ptr<const Volumes> Volumes::shared()
{
    // The lock spans test and creation, so two first callers get the same instance. Callers share
    // ownership and keep theirs when the slot is replaced.
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot())
        sharedSlot() = std::make_shared<const Volumes>();
    return sharedSlot();
}

void Volumes::setSharedForTesting(std::shared_ptr<const Volumes> volumes)
{
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(volumes);
}

MountTable Volumes::mountTable() const
{
    MountTable table = MountTable::fromMountInfo(m_backend.readMountInfo());
    QHash<QString, QString> uuids;
    bool uuidsRead = false;
    for (MountEntry &m : table.mounts()) {
        if (!mayHaveUuid(m))
            continue;
        // The folder is read at most once per table, and not at all when no mount qualifies.
        if (!uuidsRead) {
            uuids = uuidsByDevice(m_backend.byUuidFolder);
            uuidsRead = true;
        }
        // Both sides go through deviceKey(), so a /dev/mapper name finds the link that leads to
        // its dm device. Without a match the UUID is empty.
        m.uuid = uuids.value(deviceKey(m.mountSource));
    }
    return table;
}

QList<MountEntry> Volumes::userVolumes() const { return mountTable().userVolumes(); }

std::optional<MountEntry> Volumes::mountFor(const QString &path) const
{
    const MountTable table = mountTable();
    // Copied out, since table ends with this call.
    if (const MountEntry *m = table.mountFor(path))
        return *m;
    return std::nullopt;
}

std::optional<MountEntry> Volumes::mountForItem(const QString &path) const
{
    // Goes by the resolved parent path instead of the item's own path; an empty result means no
    // mount is looked up.
    const QString resolved = resolvedParentPath(path);
    if (resolved.isEmpty())
        return std::nullopt;
    return mountFor(resolved);
}

bool Volumes::isMountPoint(const QString &path) const { return mountTable().isMountPoint(path); }

bool Volumes::isPathOnMountedVolume(const QString &path) const { return mountTable().isPathOnMountedVolume(path); }

std::optional<VolumeSpace> Volumes::space(const QString &path, FileError *error) const
{
    struct statvfs vfs = {};
    if (const int rc = m_backend.statVfs(path, &vfs)) {
        failWith(error, rc, QStringLiteral("Cannot read the volume of \u201C%1\u201D").arg(path));
        return std::nullopt;
    }
    VolumeSpace s;
    // Block counts are in fragments; f_bsize steps in when f_frsize is 0. With 4096 and 1000
    // blocks the total is 4096000 bytes. Widening before the multiplication keeps large volumes
    // from overflowing.
    const quint64 unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    s.totalBytes = quint64(vfs.f_blocks) * unit;
    // f_bavail leaves out the blocks reserved for privileged users.
    s.availableBytes = quint64(vfs.f_bavail) * unit;
    s.readOnly = (vfs.f_flag & ST_RDONLY) != 0;
    return s;
}

QString Volumes::uuidForDevice(const QString &devicePath) const
{
    return uuidsByDevice(m_backend.byUuidFolder).value(deviceKey(devicePath));
}

} // namespace platform
