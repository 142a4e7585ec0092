/*
 * Gives a mounted device a UUID that identifies its event store. A provider, if one is set,
 * answers alone; otherwise the device number is looked up in the mount table, and the kind of file
 * system decides what the UUID is made from. Disks use the name of their link in the UUID folder,
 * other mounts a hash of type and source, and volatile or unlisted ones also mix in the boot ID.
 * Changing the name space, the parts or their order changes the resulting UUIDs.
 */
#include "platform/DeviceEventStoreUuid.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Name space of our name-based event-store UUIDs.
const QUuid kEventStoreNamespace(QStringLiteral("8c4f6f0e-2d7b-4a4e-9b1c-5e3a7d9f2c61"));

// The mutex guards the provider, which may be replaced while another thread asks for a UUID.
struct Seam
{
    std::mutex mutex;
    DeviceEventStoreUuidProvider provider;
};

Seam &seam()
{
    static Seam s;
    return s;
}

// The same parts in the same order always give the same UUID. The NUL after each part keeps the
// borders distinct: "ab", "c" and "a", "bc" would otherwise hash alike.
QUuid nameBased(std::initializer_list<QByteArray> parts)
{
    QByteArray name;
    for (const QByteArray &part : parts) {
        name += part;
        name += '\0';
    }
    return QUuid::createUuidV5(kEventStoreNamespace, name);
}

bool hasNoOwnUuid(const QByteArray &type, const QByteArray &source)
{
    static const QList<QByteArray> kTypes = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "9p", "ceph", "glusterfs", "afs", "ncpfs", "coda",
        "davfs", "lustre", "overlay", "aufs", "squashfs", "virtiofs",
    };
    // A source that is no absolute path, such as "server:/export", names no local device. The
    // "fuse" prefix also covers "fuseblk" and "fuse.sshfs".
    return !source.startsWith('/') || type.startsWith("fuse") || kTypes.contains(type);
}

bool isVolatile(const QByteArray &type)
{
    return type == "tmpfs" || type == "ramfs" || type == "devtmpfs";
}

// The name of the link in the UUID folder that leads to the mount's device:
// by device number for block devices, else by the canonical source path.
QString uuidLinkName(const MountTableEntry &mount, const QString &folder)
{
    const QString canonicalSource = QFileInfo(QFile::decodeName(mount.source)).canonicalFilePath();
    // QDir::System is needed for links that lead to device nodes. Sorting by name makes the choice
    // repeatable when several links match.
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        struct stat st {};
        // stat() follows the link, and st_rdev is the number of the device the node stands for,
        // not of the file system that holds the node.
        if (::stat(QFile::encodeName(link.filePath()).constData(), &st) == 0 && S_ISBLK(st.st_mode)
            && st.st_rdev == dev_t(mount.device()))
            return link.fileName();
    }
    if (canonicalSource.isEmpty())
        return QString();
    // Second try by path, for file systems such as btrfs whose mounts carry a device number that
    // belongs to no block device.
    for (const QFileInfo &link : links) {
        if (link.canonicalFilePath() == canonicalSource)
            return link.fileName();
    }
    return QString();
}

QByteArray readBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

QByteArray readMountInfo()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

std::optional<QUuid> eventStoreUuidFromMountTable(quint64 device, const QByteArray &mountInfo,
                                                  const QString &byUuidFolder, const QByteArray &bootId)
{
    const QList<MountTableEntry> table = MountTable::parse(mountInfo);
    // When several mounts share the number, the first entry decides, its root included.
    const auto mount = std::find_if(table.cbegin(), table.cend(),
                                    [&](const MountTableEntry &entry) { return entry.device() == device; });
    if (mount == table.cend()) {
        // Device numbers can be given out anew after a restart, so a number such as "8:1" counts
        // only together with the boot ID.
        const QByteArray number = QByteArray::number(::major(dev_t(device))) + ':' + QByteArray::number(::minor(dev_t(device)));
        return nameBased({"device", number, bootId});
    }
    // Must come before the next test: a tmpfs source has no leading slash, so that test would
    // catch it and leave out the boot ID.
    if (isVolatile(mount->fsType))
        return nameBased({mount->fsType, mount->source, bootId});
    if (hasNoOwnUuid(mount->fsType, mount->source))
        return nameBased({mount->fsType, mount->source});

    const QString linkName = uuidLinkName(*mount, byUuidFolder);
    if (linkName.isEmpty())
        return nameBased({mount->fsType, mount->source});
    // vfat, exfat and NTFS serial numbers are no UUIDs.
    QUuid uuid(linkName);
    // A short serial such as "1234-ABCD" does not parse and leaves a null UUID, so its text is
    // hashed instead.
    if (uuid.isNull())
        uuid = nameBased({"serial", linkName.toUtf8()});
    // Subvolumes of one btrfs share the file system's UUID; mixing in a root such as "/@home"
    // tells them apart. The top level keeps the plain UUID.
    if (mount->fsType == "btrfs" && mount->root != "/")
        uuid = nameBased({uuid.toByteArray(QUuid::WithoutBraces), mount->root});
    return uuid;
}

std::optional<QUuid> deviceEventStoreUuid(quint64 device)
{
    DeviceEventStoreUuidProvider provider;
    {
        std::lock_guard lock(seam().mutex);
        // Copied under the lock but called after its release, so a slow provider blocks nobody and
        // may itself call the setter without deadlock.
        provider = seam().provider;
    }
    if (provider)
        return provider(device);
    // The mount table is read again on each call, so mounts made since the last one are seen.
    return eventStoreUuidFromMountTable(device, readMountInfo(), QStringLiteral("/dev/disk/by-uuid"), readBootId());
}

void setDeviceEventStoreUuidProvider(DeviceEventStoreUuidProvider provider)
{
    std::lock_guard lock(seam().mutex);
    // An empty provider brings back the lookup in the mount table.
    seam().provider = std::move(provider);
}

} // namespace platform
