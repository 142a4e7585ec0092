/*
 * Parses mount text in the kernel's format and checks the entries and the answers that lookups
 * give from them. Each test feeds literal lines to MountTable::fromMountInfo(), mostly joined by
 * mountInfo(), so results depend on the text alone and not on the machine's own mounts. The tests
 * for the longest prefix, the user volumes and the mounted paths share kDesktop, so a line changed
 * there can change what all three expect. The last two tests compare entries, first across two
 * tables and then within one.
 */
#include "platform/volumes/MountTable.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using platform::MountEntry;
using platform::MountTable;

namespace {

// A table in the kernel's own format, one mount per line.
QByteArray mountInfo(std::initializer_list<const char *> lines)
{
    // Every line gets its own newline, the last one too. An empty string therefore becomes a blank
    // line, which the parser has to skip.
    QByteArray text;
    for (const char *line : lines)
        text += QByteArray(line) + '\n';
    return text;
}

// Keeps the order and any duplicates of the list, so comparing the result also checks the order in
// which the mounts come out.
QStringList pointsOf(const QList<MountEntry> &mounts)
{
    QStringList points;
    for (const MountEntry &m : mounts)
        points << m.mountPoint;
    return points;
}

// A desktop's table: system mounts, a tmpfs /run, removable disks and a stacked mount.
const QByteArray kDesktop = mountInfo({
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
    "23 28 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw",
    "24 28 0:5 / /dev rw,nosuid,relatime shared:8 - devtmpfs udev rw,size=8000k",
    "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:9 - devpts devpts rw,gid=5",
    "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1600k,mode=755",
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro",
    "29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw",
    "30 28 8:3 / /home rw,relatime shared:30 - ext4 /dev/sda3 rw",
    "31 28 7:0 / /snap/core/100 ro,nodev,relatime shared:31 - squashfs /dev/loop0 ro",
    "40 28 8:17 / /media/ann/USB rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdb1 rw,uid=1000",
    "41 28 8:33 / /media/ann/USB\\0402 rw,nosuid,nodev,relatime shared:41 - exfat /dev/sdc1 rw",
    "42 26 8:49 / /run/media/bob/Disk rw,relatime shared:42 - ext4 /dev/sdd1 rw",
    "43 28 8:65 / /mnt/data rw,relatime shared:43 - xfs /dev/sde1 rw",
    "44 28 0:40 / /mnt/ram rw,relatime shared:44 - tmpfs tmpfs rw",
    "45 26 0:41 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:45 - fuse.portal portal rw",
    "46 28 0:42 / /media/ann/Share rw,relatime shared:46 - cifs //nas/share rw,vers=3.0",
    "47 43 8:66 / /mnt/data rw,relatime shared:47 - ext4 /dev/sde2 rw",
});

} // namespace

TEST(MountTableTest, ParsesFieldsEscapesAndFlags)
{
    // C++ halves the doubled backslashes, so the parser sees \040, \011, \134 and \012. The number
    // of optional fields before the lone hyphen varies, two for mount 50 and none for mount 51, so
    // what follows can't be read from a fixed column.
    const MountTable table = MountTable::fromMountInfo(mountInfo({
        // escapes: space, tab, backslash, newline; optional fields present
        "50 28 8:17 / /media/u/My\\040Disk\\011x\\134y\\012z rw,relatime shared:1 master:2 - vfat /dev/sdb1 rw",
        // a bind mount of a sub-folder, no optional fields
        "51 28 8:2 /srv/share /mnt/bound rw,relatime - ext4 /dev/sda2 rw",
        // read-only in the mount's options, then only in the file system's
        "52 28 11:0 / /media/u/CD ro,nosuid - iso9660 /dev/sr0 rw",
        "53 28 8:18 / /media/u/Locked rw,nosuid - ext4 /dev/sdb2 ro,errors=continue",
        // network file systems
        "54 28 0:60 / /mnt/nfs rw - nfs4 server:/export rw",
        "55 28 0:61 / /mnt/ssh rw - fuse.sshfs ann@host:/home rw",
        "56 28 0:62 / /mnt/smb rw - cifs //nas/share rw",
        // malformed lines are skipped
        "garbage",
        "57 28 8:1 / relative rw - ext4 /dev/sda1 rw",
        "58 x 8:1 / /mnt/y rw - ext4 /dev/sda1 rw",
        "59 28 8:1 / /mnt/z rw shared:1",
        "",
    }));
    // Twelve lines go in and seven come out. Dropped are the single word, the relative mount
    // point, the parent id "x", the line without a hyphen part and the blank line. This is an
    // ASSERT because the checks below index the list up to 6.
    ASSERT_EQ(table.mounts().size(), 7);

    const MountEntry &disk = table.mounts()[0];
    EXPECT_EQ(disk.mountId, 50);
    EXPECT_EQ(disk.parentId, 28);
    EXPECT_EQ(disk.major, 8u);
    EXPECT_EQ(disk.minor, 17u);
    EXPECT_EQ(disk.mountPoint, QStringLiteral("/media/u/My Disk\tx\\y\nz"));
    EXPECT_EQ(disk.fsType, QStringLiteral("vfat"));
    EXPECT_EQ(disk.mountSource, QStringLiteral("/dev/sdb1"));
    // Both option lists of this line say rw; a ro in either one would make it read-only, as the
    // rows further down show.
    EXPECT_FALSE(disk.readOnly);
    EXPECT_TRUE(disk.isLocal);

    // The root is the folder inside the file system that is mounted, "/" for a whole disk, so a
    // bind mount of a sub-folder can be told apart by it.
    EXPECT_EQ(table.mounts()[1].root, QStringLiteral("/srv/share"));
    EXPECT_EQ(table.mounts()[1].mountPoint, QStringLiteral("/mnt/bound"));

    struct Row
    {
        // Position among the parsed entries, not among the input lines. They agree here because
        // the malformed lines come last: mount 52 is index 2.
        int index;
        bool readOnly;
        bool local;
        const char *type;
    };
    // Mount 52 has ro only before the hyphen and mount 53 only after it, and both count as
    // read-only. The three network types are not local, and neither fuse.sshfs nor cifs has a
    // source that looks like a device.
    const Row rows[] = {{2, true, true, "iso9660"},
                        {3, true, true, "ext4"},
                        {4, false, false, "nfs4"},
                        {5, false, false, "fuse.sshfs"},
                        {6, false, false, "cifs"}};
    for (const Row &r : rows) {
        const MountEntry &m = table.mounts()[r.index];
        EXPECT_EQ(m.readOnly, r.readOnly) << m.mountPoint.toStdString();
        EXPECT_EQ(m.isLocal, r.local) << m.mountPoint.toStdString();
        EXPECT_EQ(m.fsType, QString::fromLatin1(r.type));
    }
}

TEST(MountTableTest, EmptyFieldsKeepTheirPlace)
{
    // The kernel writes an empty mount source as nothing between two spaces.
    struct Row
    {
        const char *line;
        const char *point;
        const char *source;
        bool readOnly;
        QStringList superOptions;
    };
    // Cutting "tmpfs  ro,size=100k" at each single space gives "tmpfs", "" and "ro,size=100k", so
    // the source is empty and the options stay third. Merging the two spaces would move the
    // options into the source and lose the ro. The third row is read-only through the mount's own
    // options, though its super options say rw.
    const Row rows[] = {
        {"67 47 0:41 / /mnt/x rw,relatime - tmpfs  ro,size=100k", "/mnt/x", "", true, {"ro", "size=100k"}},
        {"68 47 0:42 / /mnt/y rw,relatime shared:7 - tmpfs  rw,size=100k", "/mnt/y", "", false, {"rw", "size=100k"}},
        {"69 47 0:43 / /mnt/My\\040Disk ro - fuse.x  rw", "/mnt/My Disk", "", true, {"rw"}},
        {"70 47 0:44 / /mnt/z rw - tmpfs tmpfs ro", "/mnt/z", "tmpfs", true, {"ro"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        const MountTable table = MountTable::fromMountInfo(QByteArray(r.line) + '\n');
        ASSERT_EQ(table.mounts().size(), 1);
        const MountEntry &m = table.mounts()[0];
        EXPECT_EQ(m.mountPoint, QString::fromUtf8(r.point));
        EXPECT_EQ(m.mountSource, QString::fromUtf8(r.source));
        EXPECT_EQ(m.superOptions, r.superOptions);
        EXPECT_EQ(m.readOnly, r.readOnly);
    }
    // Doubled spaces anywhere else do not make a line.
    EXPECT_TRUE(MountTable::fromMountInfo("71 47 0:45 /  /mnt/w rw - tmpfs tmpfs rw\n").mounts().isEmpty());
    // Only the type follows the hyphen here, so the line is dropped. An empty source is accepted
    // where a space on each side marks its place, not where the field is absent.
    EXPECT_TRUE(MountTable::fromMountInfo("72 47 0:45 / /mnt/w rw - tmpfs\n").mounts().isEmpty());
}

TEST(MountTableTest, UnescapeLeavesIncompleteEscapesAlone)
{
    EXPECT_EQ(MountTable::unescapeField("a\\040b"), QStringLiteral("a b"));
    // An escape is a backslash with three octal digits. "\04" has two, "\x40" starts with a letter
    // and the last backslash has nothing after it, so all three stay as they are.
    EXPECT_EQ(MountTable::unescapeField("a\\04"), QStringLiteral("a\\04"));
    EXPECT_EQ(MountTable::unescapeField("a\\x40"), QStringLiteral("a\\x40"));
    EXPECT_EQ(MountTable::unescapeField("tail\\"), QStringLiteral("tail\\"));
    // Escapes stand for bytes, not characters, so the text may be read as UTF-8 only after all of
    // them are undone: \303\274 is C3 BC, which is "ü", and \303\237 is C3 9F, which is "ß".
    // Decoding each escape alone would give two characters per letter.
    EXPECT_EQ(MountTable::unescapeField("Gr\\303\\274\\303\\237e"), QStringLiteral("Grüße"));
}

TEST(MountTableTest, MountForTakesLongestWholeComponentPrefix)
{
    const MountTable table = MountTable::fromMountInfo(kDesktop);
    struct Row
    {
        const char *path;
        const char *mount;
    };
    // The table writes one mount as USB\0402: the escape ends after three digits, so the point is
    // "USB 2" and the last 2 is plain text. "/run/media/bob/Diskette/a" shares letters with the
    // Disk mount but not a whole component, so it falls back to /run and not as far as "/".
    // Doubled and trailing slashes make no difference to a match.
    const Row rows[] = {
        {"/", "/"},
        {"/etc/passwd", "/"},
        {"/home/ann/Photos", "/home"},
        {"/homework/x", "/"}, // "/home" is not a prefix of "/homework"
        {"/media/ann/USB", "/media/ann/USB"},
        {"/media/ann/USB/", "/media/ann/USB"},
        {"/media/ann/USB/DCIM/a.jpg", "/media/ann/USB"},
        {"/media/ann/USB2/x", "/"}, // F1: not on "/media/ann/USB"
        {"/media/ann/USB 2/x", "/media/ann/USB 2"},
        {"/media/ann/USB/../USB2/x", "/"}, // cleaned before matching
        {"/run/media/bob/Disk/a", "/run/media/bob/Disk"},
        {"/run/media/bob/Diskette/a", "/run"},
        {"/mnt/data/x", "/mnt/data"},
        {"//mnt//data//x", "/mnt/data"},
    };
    for (const Row &r : rows) {
        const MountEntry *m = table.mountFor(QString::fromUtf8(r.path));
        // Ends the test on a null result, since the next line reads through the pointer.
        ASSERT_NE(m, nullptr) << r.path;
        EXPECT_EQ(m->mountPoint, QString::fromUtf8(r.mount)) << r.path;
    }
    // Two mounts on /mnt/data: the later one hides the first.
    EXPECT_EQ(table.mountFor(QStringLiteral("/mnt/data/x"))->mountId, 47);
    // A relative path, a null string and an empty table all give a null pointer, even when the
    // table has a "/" mount. Callers have to check the result before they use it.
    EXPECT_EQ(table.mountFor(QStringLiteral("relative/path")), nullptr);
    EXPECT_EQ(table.mountFor(QString()), nullptr);
    EXPECT_EQ(MountTable().mountFor(QStringLiteral("/x")), nullptr);

    // A trailing slash is ignored, but otherwise the path has to be the point itself: neither a
    // folder inside the mount nor a parent of one counts.
    EXPECT_TRUE(table.isMountPoint(QStringLiteral("/media/ann/USB/")));
    EXPECT_FALSE(table.isMountPoint(QStringLiteral("/media/ann/USB/DCIM")));
    EXPECT_FALSE(table.isMountPoint(QStringLiteral("/media/ann")));
}

TEST(MountTableTest, UserVolumesAreRootAndRemovableDisks)
{
    const MountTable table = MountTable::fromMountInfo(kDesktop);
    // The list follows the table's order and is not sorted: mounts 28, 40, 41, 42, 46 and 47.
    // /mnt/data comes last because mount 47 stands for it, not the hidden mount 43. The cifs share
    // is listed although it is not local, while /home, the snap, the portal and the tmpfs on
    // /mnt/ram are left out.
    EXPECT_EQ(pointsOf(table.userVolumes()), (QStringList{"/", "/media/ann/USB", "/media/ann/USB 2",
                                                          "/run/media/bob/Disk", "/media/ann/Share", "/mnt/data"}));
    // the visible one of the two /mnt/data mounts
    EXPECT_EQ(table.userVolumes().last().mountId, 47);

    // A container's "/" is an overlay; it is still the startup volume.
    const MountTable container = MountTable::fromMountInfo(mountInfo({
        "600 500 0:50 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u",
        "601 600 0:51 / /proc rw - proc proc rw",
    }));
    // The root is listed although an overlay has no disk as its source; /proc is still left out.
    EXPECT_EQ(pointsOf(container.userVolumes()), QStringList{"/"});
}

TEST(MountTableTest, PathOnMountedVolumeFollowsRemovableRoots)
{
    const MountTable table = MountTable::fromMountInfo(kDesktop);
    struct Row
    {
        const char *path;
        bool mounted;
    };
    // Both "/opt/thing" and "/media/ann/Backup/x" have "/" as their longest mount, yet only the
    // first counts as mounted. Below /media, /run/media and /mnt a path needs a mount nearer than
    // the system's own, or data meant for an unplugged disk would seem to have a place.
    const Row rows[] = {
        {"/home/ann/Photos", true},
        {"/home/ann/Gone/Deeper", true}, // need not exist
        {"/opt/thing", true},
        {"/media/ann/USB/DCIM", true},
        {"/media/ann/USB", true},
        {"/media/ann/USB2/DCIM", false}, // F1: unplugged, though "USB" is mounted
        {"/media/ann/Backup/x", false},  // only "/" holds it
        {"/media/old-style", false},
        {"/run/media/bob/Disk/a", true},
        {"/run/media/bob/Other/a", false}, // the longest mount is the tmpfs /run
        {"/mnt/data/x", true},
        {"/mnt/ram/x", true}, // a tmpfs mounted below /mnt is a volume
        {"/mnt/usb/x", false},
        {"/media", true}, // the root folder itself is on "/"
        {"relative", false},
        {"", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(table.isPathOnMountedVolume(QString::fromUtf8(r.path)), r.mounted) << r.path;

    // A data disk mounted on /mnt itself holds what is below it; a tmpfs there does not.
    const MountTable onMnt = MountTable::fromMountInfo(mountInfo({
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw",
        "2 1 8:2 / /mnt rw - ext4 /dev/sda2 rw",
        "3 1 0:30 / /media rw - tmpfs tmpfs rw",
    }));
    EXPECT_TRUE(onMnt.isPathOnMountedVolume(QStringLiteral("/mnt/data/x")));
    // The tmpfs on /mnt/ram counts in the rows above because it is mounted below the root folder;
    // this one is mounted on the root folder itself.
    EXPECT_FALSE(onMnt.isPathOnMountedVolume(QStringLiteral("/media/ann/USB/x")));
}

TEST(MountTableTest, MountsNotInComparesPointAndId)
{
    const MountTable before = MountTable::fromMountInfo(mountInfo({
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw",
        "2 1 8:17 / /media/u/USB rw - vfat /dev/sdb1 rw",
    }));
    const MountTable after = MountTable::fromMountInfo(mountInfo({
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw",
        "9 1 8:33 / /media/u/USB rw - vfat /dev/sdc1 rw", // another stick on the same point
        "10 1 8:49 / /media/u/New rw - ext4 /dev/sdd1 rw",
    }));
    // The "/" entry has the same id and point in both tables and drops out. The USB point has id 2
    // before and 9 after, so it shows up in both directions, and a swapped stick reads as one
    // mount gone and one come.
    EXPECT_EQ(pointsOf(before.mountsNotIn(after)), QStringList{"/media/u/USB"});
    EXPECT_EQ(pointsOf(after.mountsNotIn(before)), (QStringList{"/media/u/USB", "/media/u/New"}));
    EXPECT_TRUE(after.mountsNotIn(after).isEmpty());
}

TEST(MountTableTest, SameMountMeansTheSameIdDeviceRootAndPoint)
{
    const MountTable table = MountTable::fromMountInfo(mountInfo({
        "2 1 8:17 / /media/u/USB rw - vfat /dev/sdb1 rw",
        "2 1 8:17 / /media/u/USB ro - vfat /dev/sdb1 ro",    // remounted read-only: still the same
        "2 1 8:33 / /media/u/USB rw - vfat /dev/sdc1 rw",    // another stick, the id reused
        "3 1 8:17 / /media/u/USB rw - vfat /dev/sdb1 rw",    // unmounted and mounted again
        "2 1 8:17 /sub /media/u/USB rw - vfat /dev/sdb1 rw", // a bind of a sub-folder
        "2 1 8:17 / /media/u/Moved rw - vfat /dev/sdb1 rw",
    }));
    const QList<MountEntry> &m = table.mounts();
    // All six entries are kept although five of them share a mount point. Hiding a covered mount
    // is left to lookups such as mountFor() and userVolumes().
    ASSERT_EQ(m.size(), 6);
    EXPECT_TRUE(m[0].isSameMount(m[0]));
    EXPECT_TRUE(m[0].isSameMount(m[1]));
    // Each of these differs from the first entry in one compared property: device 8:33, id 3, root
    // /sub, then the mount point. The index printed on a failure therefore tells which property
    // was ignored.
    for (qsizetype i = 2; i < m.size(); ++i)
        EXPECT_FALSE(m[0].isSameMount(m[i])) << i;
    // The device number is packed as makedev() packs it, the form in which stat() reports st_dev,
    // so the two can be compared directly.
    EXPECT_EQ(m[0].device(), quint64(makedev(8, 17)));
}
