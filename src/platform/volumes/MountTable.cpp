/*
 * Turns the text of a mountinfo table into a list of entries and answers which of them holds a
 * path. Parsing fixes each entry's derived facts, such as read-only and local, once, so the later
 * questions work on stored fields and cleaned path strings without touching the disk. mountFor()
 * is the base: the mount point, user volume and mounted-volume questions pick their entry through
 * it. The one state shared between tables is the list of removable roots, which sits behind a
 * mutex because tables are queried from more than one thread.
 */
#include "platform/volumes/MountTable.h"

#include "platform/PathComponents.h"
#include "platform/PathBytes.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <mutex>

#include <sys/sysmacros.h>

namespace platform {

namespace {

// Names are matched whole and with their case, so a FUSE subtype such as "fuse.sshfs" needs its
// own entry beside "sshfs". A type missing from this set is taken as local by fromMountInfo().
const QSet<QString> &networkTypes()
{
    static const QSet<QString> types = {
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),        QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),       QStringLiteral("fuse.sshfs"),
        QStringLiteral("sshfs"),     QStringLiteral("9p"),          QStringLiteral("ceph"),
        QStringLiteral("fuse.ceph"), QStringLiteral("glusterfs"),   QStringLiteral("fuse.glusterfs"),
        QStringLiteral("afs"),       QStringLiteral("davfs"),       QStringLiteral("fuse.davfs2"),
        QStringLiteral("ncpfs"),     QStringLiteral("coda"),        QStringLiteral("lustre"),
        QStringLiteral("fuse.s3fs"), QStringLiteral("fuse.rclone"), QStringLiteral("fuse.gcsfuse"),
        QStringLiteral("ocfs2"),     QStringLiteral("gfs2"),        QStringLiteral("beegfs"),
        QStringLiteral("orangefs"),  QStringLiteral("gpfs"),
    };
    return types;
}

// A type listed here keeps a mount below a removable root out of userVolumes(), and it also stops
// the UUID lookup in Volumes. The cgroup types are matched by prefix in isSystemFileSystem()
// instead.
const QSet<QString> &systemTypes()
{
    static const QSet<QString> types = {
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),
        QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),
        QStringLiteral("squashfs"),
        QStringLiteral("overlay"),
        QStringLiteral("autofs"),
        QStringLiteral("fuse.portal"),
        QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("configfs"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),
        QStringLiteral("selinuxfs"),
        QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.snapfuse"),
        QStringLiteral("fuse.lxcfs"),
        QStringLiteral("nfsd"),
        QStringLiteral("devfs"),
        QStringLiteral("none"),
    };
    return types;
}

// The roots below which removable disks are mounted.
QStringList defaultRemovableRoots()
{
    return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}

// Guards removableRootsSlot(). MountWatcher's thread reads the roots through userVolumes() while
// another thread may be setting them.
std::mutex &removableRootsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared list, so the caller must hold removableRootsMutex() for as
// long as it uses it.
QStringList &removableRootsSlot()
{
    static QStringList roots = defaultRemovableRoots();
    return roots;
}

QStringList removableRoots()
{
    // The list is copied while the lock is held, so callers can loop over their copy with no lock.
    std::lock_guard lock(removableRootsMutex());
    return removableRootsSlot();
}

int octalDigit(char c)
{
    // The failure value is -1 because 0 is a valid digit; callers therefore test for >= 0.
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

} // namespace

void MountTable::setRemovableRootsForTesting(const QStringList &roots)
{
    std::lock_guard lock(removableRootsMutex());
    removableRootsSlot() = roots.isEmpty() ? defaultRemovableRoots() : roots;
}

quint64 MountEntry::device() const
{
    return quint64(makedev(major, minor));
}

bool MountEntry::isSameMount(const MountEntry &other) const
{
    // Options and parent id are left out, so a mount that was merely remounted read-only still
    // counts as the same one.
    return mountId == other.mountId && major == other.major && minor == other.minor && mountPoint == other.mountPoint
           && root == other.root;
}

// Decodes in a single pass over the bytes, so a decoded backslash is not read again as the start
// of an escape: "\134040" gives the four characters "\040", not a space. The conversion to a path
// comes last, when the name has its own bytes back.
QString MountTable::unescapeField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The length test comes first, so the three digit reads stay inside the field. A backslash
        // without three octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octalDigit(field[i + 1]) >= 0 && octalDigit(field[i + 2]) >= 0
            && octalDigit(field[i + 3]) >= 0) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space; for "\134" it is 64 + 24 + 4 =
            // 92, a backslash.
            out += char(octalDigit(field[i + 1]) * 64 + octalDigit(field[i + 2]) * 8 + octalDigit(field[i + 3]));
            // Skips the three digits; the loop's own step then passes the backslash.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return platform::pathFromBytes(out);
}

bool MountTable::isNetworkFileSystem(const QString &fsType)
{
    return networkTypes().contains(fsType);
}

bool MountTable::isSystemFileSystem(const QString &fsType)
{
    // The prefix covers both "cgroup" and "cgroup2".
    return systemTypes().contains(fsType) || fsType.startsWith(QLatin1String("cgroup"));
}

MountTable MountTable::fromMountInfo(const QByteArray &text)
{
    MountTable table;
    for (const QByteArray &line : text.split('\n')) {
        // id parent major:minor root point options [optional...] - type source superoptions
        // One space between fields, never more: an empty field (a mount
        // source of nothing) is two spaces, and collapsing them would shift
        // the super options into the source.
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so what follows is found from the dash. In "40 25
        // 8:17 / /media/usb rw shared:5 - ext4 /dev/sdb1 rw" the dash is field 7, the type 8, the
        // source 9 and the super options 10. The search starts at 6 so that a "-" in one of the
        // six fixed fields is not taken for the separator.
        const qsizetype dash = fields.indexOf(QByteArrayLiteral("-"), 6);
        // A missing dash gives -1 and is dropped here too. The second test ensures that type and
        // source exist; super options may be absent.
        if (dash < 6 || fields.size() < dash + 3)
            continue;
        MountEntry m;
        bool okId = false, okParent = false, okMajor = false, okMinor = false;
        m.mountId = fields[0].toInt(&okId);
        m.parentId = fields[1].toInt(&okParent);
        const QList<QByteArray> device = fields[2].split(':');
        // Without exactly two parts the flags stay false, and the line is skipped below.
        if (device.size() == 2) {
            m.major = device[0].toUInt(&okMajor);
            m.minor = device[1].toUInt(&okMinor);
        }
        if (!okId || !okParent || !okMajor || !okMinor)
            continue;
        m.root = unescapeField(fields[3]);
        m.mountPoint = unescapeField(fields[4]);
        if (!m.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        m.mountOptions = QString::fromLatin1(fields[5]).split(QLatin1Char(','));
        m.fsType = unescapeField(fields[dash + 1]);
        m.mountSource = unescapeField(fields[dash + 2]);
        if (fields.size() > dash + 3)
            m.superOptions = QString::fromLatin1(fields[dash + 3]).split(QLatin1Char(','));
        // contains() compares whole options, so "errors=remount-ro" does not make a mount
        // read-only.
        m.readOnly = m.mountOptions.contains(QLatin1String("ro")) || m.superOptions.contains(QLatin1String("ro"));
        m.isLocal = !isNetworkFileSystem(m.fsType);
        table.m_mounts.append(m);
    }
    return table;
}

// Returns a pointer into m_mounts, good only while this table lives and its list is unchanged. It
// is null when the path cleans to nothing or no mount holds it.
const MountEntry *MountTable::mountFor(const QString &path) const
{
    const QString clean = cleanAbsolutePath(path);
    if (clean.isEmpty())
        return nullptr;
    const MountEntry *best = nullptr;
    // The candidates are all prefixes of the same path, so comparing lengths is enough: for
    // "/media/usb/a", "/media/usb" (10) beats "/" (1), and equal lengths mean the same point.
    for (const MountEntry &m : m_mounts) {
        // ">=" so that the later of two mounts on one point, the visible one, wins.
        if (isPathInsideFolder(clean, m.mountPoint) && (!best || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best;
}

bool MountTable::isMountPoint(const QString &path) const
{
    const MountEntry *m = mountFor(path);
    return m && m->mountPoint == cleanAbsolutePath(path);
}

bool MountTable::isUserVolumeRoot(const QString &path) const
{
    const QString clean = cleanAbsolutePath(path);
    const QList<MountEntry> volumes = userVolumes();
    return !clean.isEmpty()
           && std::any_of(volumes.begin(), volumes.end(), [&](const MountEntry &m) { return m.mountPoint == clean; });
}

QList<MountEntry> MountTable::userVolumes() const
{
    QList<MountEntry> volumes;
    const QStringList roots = removableRoots();
    // The root is added without the type test, so a system whose "/" is an overlay still lists it.
    if (const MountEntry *root = mountFor(QStringLiteral("/")); root && root->mountPoint == QLatin1String("/"))
        volumes.append(*root);
    for (const MountEntry &m : m_mounts) {
        if (isSystemFileSystem(m.fsType))
            continue;
        const bool removable = std::any_of(roots.begin(), roots.end(),
                                           [&](const QString &r) { return isPathBelowFolder(m.mountPoint, r); });
        if (!removable)
            continue;
        // A point mounted twice is listed once, as its visible (last) mount.
        if (mountFor(m.mountPoint) != &m)
            continue;
        volumes.append(m);
    }
    return volumes;
}

// The first removable root that holds the path settles the answer. With only "/" mounted,
// "/media/usb/a" is below /media but its mount is not, which gives false; "/home/a" is below none
// of the default roots and gives true.
bool MountTable::isPathOnMountedVolume(const QString &path) const
{
    const MountEntry *m = mountFor(path);
    if (!m)
        return false;
    const QStringList roots = removableRoots();
    for (const QString &root : roots) {
        if (!isPathBelowFolder(path, root))
            continue;
        if (isPathBelowFolder(m->mountPoint, root))
            return true; // the disk below the root is mounted
        if (m->mountPoint == root)
            return !isSystemFileSystem(m->fsType); // a disk on /mnt itself, not a tmpfs holder
        return false;                              // only "/" (or /run) holds the path: its disk is not there
    }
    return true;
}

// The comparison runs one way, so callers ask it in both directions. A point mounted anew under
// another id shows up both times, as gone and as new, while a change of options shows up in
// neither.
QList<MountEntry> MountTable::mountsNotIn(const MountTable &other) const
{
    QList<MountEntry> result;
    for (const MountEntry &m : m_mounts) {
        const bool present = std::any_of(other.m_mounts.begin(), other.m_mounts.end(), [&](const MountEntry &o) {
            return o.mountId == m.mountId && o.mountPoint == m.mountPoint;
        });
        if (!present)
            result.append(m);
    }
    return result;
}

} // namespace platform
