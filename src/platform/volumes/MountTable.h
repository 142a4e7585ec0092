#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// One line of /proc/self/mountinfo.
struct MountEntry
{
    int mountId = -1;
    int parentId = -1;
    quint32 major = 0;
    quint32 minor = 0;
    QString root;        // the folder of the file system seen here: not "/" for a bind mount
    QString mountPoint;  // octal escapes (\040 ...) decoded
    QString fsType;      // "ext4", "fuse.sshfs", ...
    QString mountSource; // "/dev/sdb1", "server:/export", "tmpfs", ...
    QStringList mountOptions;
    QStringList superOptions;
    bool readOnly = false; // "ro" in the mount's or the file system's options
    bool isLocal = true;   // not a network file system
    QString uuid;          // file-system UUID, empty when none (filled by Volumes)

    // The device number that the files of this mount carry (st_dev).
    quint64 device() const;
    // The same mount of the same file system, not a later mount on its point
    // (mount ids are reused, so the device and the root are compared too).
    bool isSameMount(const MountEntry &other) const;
};

// A parsed mount table and the questions asked of it. Pure: no file is read.
class MountTable
{
public:
    MountTable() = default;

    // Lines that cannot be parsed are skipped.
    static MountTable fromMountInfo(const QByteArray &text);
    // Decodes the kernel's octal escapes of a mountinfo field ("\040" is a space).
    static QString unescapeField(const QByteArray &field);

    static bool isNetworkFileSystem(const QString &fsType);
    // Pseudo and system file systems, never a user volume (proc, tmpfs, overlay, ...).
    static bool isSystemFileSystem(const QString &fsType);

    const QList<MountEntry> &mounts() const { return m_mounts; }
    QList<MountEntry> &mounts() { return m_mounts; }

    // The mount whose point is the longest whole-component prefix of the
    // absolute path; for stacked mounts on one point, the last (visible) one.
    // The path is taken as written: resolve links first where that matters.
    const MountEntry *mountFor(const QString &path) const;
    bool isMountPoint(const QString &path) const;
    // Whether the path is the root of a volume the user sees as a disk: "/"
    // or one of userVolumes(). Any other mount point (a partition on
    // ~/Pictures, a bind mount, an encrypted home) is a folder to the user.
    bool isUserVolumeRoot(const QString &path) const;

    // The volumes a user sees: "/" first, then the mounts below /media,
    // /run/media and /mnt that are not system file systems, in table order.
    QList<MountEntry> userVolumes() const;

    // Whether a path (plain, not the key form) lies on a mounted volume. It
    // need not exist. A path below one of the removable roots /media,
    // /run/media and /mnt whose longest mount lies above that root (for
    // instance "/" or a tmpfs /run) is on a volume that is not mounted.
    bool isPathOnMountedVolume(const QString &path) const;

    // The mounts present here and not in `other`, compared by mount point and id.
    QList<MountEntry> mountsNotIn(const MountTable &other) const;

    // Tests only: the roots below which user volumes are mounted, so that a
    // fixture's volumes can be folders of its own; empty restores /media,
    // /run/media and /mnt.
    static void setRemovableRootsForTesting(const QStringList &roots);

private:
    QList<MountEntry> m_mounts;
};

} // namespace platform
