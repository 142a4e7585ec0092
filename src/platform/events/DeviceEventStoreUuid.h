#pragma once

#include "platform/volumes/MountTable.h"

#include <QByteArray>
#include <QUuid>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace platform {

// The identity of the event store of the file system on a device (st_dev of
// lstat): a saved stream position is only worth replaying from while this
// stays the same. It is the file system's own UUID where it has one (a btrfs
// subvolume mount adds its subvolume); otherwise a name-based UUID of what
// identifies the mount: (type, source) for network, FUSE and overlay file
// systems, (type, source, boot id) for memory file systems, so that a reboot
// forces a full index there. The mounts and their UUIDs come from
// Volumes::shared(). Any thread.
std::optional<QUuid> deviceEventStoreUuid(quint64 device);

// The answer from a given mount table, its UUIDs filled in as
// Volumes::mountTable() fills them, and boot id
// (/proc/sys/kernel/random/boot_id). A device missing from the table (a
// nested btrfs subvolume) gets a UUID of its number and the boot id.
std::optional<QUuid> eventStoreUuidFromMountTable(quint64 device, const MountTable &mounts, const QByteArray &bootId);

// Where the answer comes from: a test fixture of the callers. An empty
// function restores the built-in answer from Volumes::shared().
using DeviceEventStoreUuidProvider = std::function<std::optional<QUuid>(quint64 device)>;
void setDeviceEventStoreUuidProvider(DeviceEventStoreUuidProvider provider);

} // namespace platform
