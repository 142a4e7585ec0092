#pragma once

#include "platform/FileError.h"
#include "platform/volumes/MountTable.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sys/statvfs.h>

namespace platform {

// Capacities of the file system that holds a path (statvfs).
struct VolumeSpace
{
    quint64 totalBytes = 0;     // f_blocks x f_frsize
    quint64 availableBytes = 0; // f_bavail x f_frsize: what an unprivileged user may still write
    bool readOnly = false;      // ST_RDONLY
};

// The mounted volumes, read from the mount table each time they are asked
// for (mounts come and go; callers ask once per source, not per file).
// Immutable after construction, so one instance serves every thread.
class Volumes
{
public:
    // Where the facts come from; tests give fixtures.
    struct Backend
    {
        std::function<QByteArray()> readMountInfo; // the text of /proc/self/mountinfo
        QString byUuidFolder;                      // /dev/disk/by-uuid: links named by UUID to devices
        std::function<int(const QString &, struct statvfs *)> statVfs; // 0 or an errno value
    };
    static Backend systemBackend();

    explicit Volumes(Backend backend = systemBackend());

    // The process-wide instance; tests may replace it (nullptr restores the system one).
    static std::shared_ptr<const Volumes> shared();
    static void setSharedForTesting(std::shared_ptr<const Volumes> volumes);

    // The current table with file-system UUIDs filled in: the mount source
    // mapped through the by-uuid links (by node path, else by device number);
    // none for network and system file systems.
    MountTable mountTable() const;

    QList<MountEntry> userVolumes() const;
    // Longest whole-component prefix of the path as written, its UUID filled in.
    std::optional<MountEntry> mountFor(const QString &path) const;
    // The same after resolving the links of the item's parent folders: the
    // mount that really holds an existing item (a link is judged by where it lies).
    std::optional<MountEntry> mountForItem(const QString &path) const;
    bool isMountPoint(const QString &path) const;
    bool isUserVolumeRoot(const QString &path) const;
    bool isPathOnMountedVolume(const QString &path) const;

    std::optional<VolumeSpace> space(const QString &path, FileError *error = nullptr) const;

    // The UUID of the file system on a device node path, or empty.
    QString uuidForDevice(const QString &devicePath) const;

private:
    // The table without UUIDs: enough for the questions about mount points.
    MountTable plainMountTable() const;

    Backend m_backend;
};

} // namespace platform
