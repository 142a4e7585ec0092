/*
 * Maps a device number to a UUID that tells whether a saved stream position still belongs to the
 * same store. An installed provider answers first; otherwise the shared mount table and the boot
 * id go to eventStoreUuidFromMountTable(), which uses the file system's UUID or hashes what
 * identifies the mount.
 */
#include "platform/events/DeviceEventStoreUuid.h"

#include "platform/PathBytes.h"
#include "platform/threads/GuardedValue.h"
#include "platform/volumes/Volumes.h"

#include <QFile>

#include <algorithm>

#include <sys/sysmacros.h>

namespace platform {

namespace {

// Name space of our name-based event-store UUIDs.
const QUuid kEventStoreNamespace(QStringLiteral("8c4f6f0e-2d7b-4a4e-9b1c-5e3a7d9f2c61"));

GuardedValue<DeviceEventStoreUuidProvider> &providerSlot()
{
    static GuardedValue<DeviceEventStoreUuidProvider> slot;
    return slot;
}

// The NUL after each part keeps {"ab", "c"} and {"a", "bc"} apart. Equal parts in equal order give
// the same UUID in every run, so changing them or the name space invalidates saved identities.
QUuid nameBased(std::initializer_list<QByteArray> parts)
{
    QByteArray name;
    for (const QByteArray &part : parts) {
        name += part;
        name += '\0';
    }
    return QUuid::createUuidV5(kEventStoreNamespace, name);
}

bool isVolatile(const QString &type)
{
    return type == QLatin1String("tmpfs") || type == QLatin1String("ramfs") || type == QLatin1String("devtmpfs");
}

// Empty when the file cannot be read; it is then hashed as an empty part.
QByteArray readBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

} // namespace

std::optional<QUuid> eventStoreUuidFromMountTable(quint64 device, const MountTable &mounts, const QByteArray &bootId)
{
    const QList<MountEntry> &table = mounts.mounts();
    const auto mount =
        std::find_if(table.cbegin(), table.cend(), [&](const MountEntry &entry) { return entry.device() == device; });
    if (mount == table.cend()) {
        // Device 0x801 becomes "8:1".
        const QByteArray number =
            QByteArray::number(::major(dev_t(device))) + ':' + QByteArray::number(::minor(dev_t(device)));
        return nameBased({"device", number, bootId});
    }
    // The names as the kernel wrote them, so that the answer stays the same.
    const QByteArray type = platform::bytesOfPath(mount->fsType);
    const QByteArray source = platform::bytesOfPath(mount->mountSource);
    if (isVolatile(mount->fsType))
        return nameBased({type, source, bootId});
    // Network, FUSE, overlay and system file systems, and devices without a
    // UUID link, have no UUID of their own.
    if (mount->uuid.isEmpty())
        return nameBased({type, source});
    // vfat, exfat and NTFS serial numbers are no UUIDs.
    QUuid uuid(mount->uuid);
    // A serial such as "1A2B-3C4D" does not parse and leaves a null UUID, so its text is hashed
    // instead.
    if (uuid.isNull())
        uuid = nameBased({"serial", mount->uuid.toUtf8()});
    // Subvolumes share the file system's UUID; mixing in the root keeps mounts of /@ and /@home
    // apart.
    if (mount->fsType == QLatin1String("btrfs") && mount->root != QLatin1String("/"))
        uuid = nameBased({uuid.toByteArray(QUuid::WithoutBraces), platform::bytesOfPath(mount->root)});
    return uuid;
}

std::optional<QUuid> deviceEventStoreUuid(quint64 device)
{
    // The provider's answer is final: an empty one does not fall back to the mount table.
    if (const DeviceEventStoreUuidProvider provider = providerSlot().load())
        return provider(device);
    return eventStoreUuidFromMountTable(device, Volumes::shared()->mountTable(), readBootId());
}

void setDeviceEventStoreUuidProvider(DeviceEventStoreUuidProvider provider)
{
    providerSlot().store(std::move(provider));
}

} // namespace platform
