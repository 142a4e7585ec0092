/*
 * Feeds Volumes scripted mount text, a temporary by-uuid folder and a fake statvfs through its
 * Backend, so that no result depends on the disks of the machine. The helpers write mount lines in
 * the kernel's mountinfo layout and wrap them in a Volumes, which the tests then query for UUIDs,
 * free space and the mount that holds a path. Link handling is tested on real symbolic links in a
 * temporary tree. The last test swaps the process-wide instance and must put it back, because
 * other code in the process shares it.
 */
#include "platform/volumes/Volumes.h"

#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

using platform::MountEntry;
using platform::Volumes;

namespace {

// The reader captures the text by value, so the returned Volumes stays usable after the caller's
// byte array is gone. With byUuid left out, the backend gets a null folder path.
Volumes volumesWith(const QByteArray &mountInfo, const QString &byUuid = QString())
{
    Volumes::Backend b;
    b.readMountInfo = [mountInfo] { return mountInfo; };
    b.byUuidFolder = byUuid;
    return Volumes(b);
}

// Builds one mountinfo line: id, parent, device number, root, mount point, options, a lone dash,
// then type, source and super options. For example, id 2 with /media/u/USB, vfat and /dev/sdb1
// gives "2 1 8:2 / /media/u/USB rw - vfat /dev/sdb1 rw".
QByteArray line(int id, const QString &point, const QString &type, const QString &source)
{
    QByteArray p = platform::bytesOfPath(point);
    // Spaces separate the fields, so the kernel writes a space within a path as \040. Only the
    // mount point is escaped here; a source passed in must contain no space.
    p.replace(" ", "\\040");
    return QByteArray::number(id) + " 1 8:" + QByteArray::number(id) + " / " + p + " rw - " + type.toLatin1() + ' '
           + platform::bytesOfPath(source) + " rw\n";
}

} // namespace

TEST(VolumesTest, UuidsComeFromTheByUuidLinks)
{
    testenv::TempTree tree;
    tree.createFile(QStringLiteral("dev/sda1"));
    tree.createFile(QStringLiteral("dev/dm-0"));
    tree.createDir(QStringLiteral("dev/mapper"));
    tree.createDir(QStringLiteral("dev/disk/by-uuid"));
    // udev's links: relative targets, and a mapper name that is itself a link
    ASSERT_TRUE(QFile::link(QStringLiteral("../../sda1"), tree.path(QStringLiteral("dev/disk/by-uuid/1234-ABCD"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../dm-0"),
                            tree.path(QStringLiteral("dev/disk/by-uuid/0b3c5e2a-77aa-4f1e-9d55-2f0a1c3b4d5e"))));
    // The mount names dev/mapper/root while the UUID link names dev/dm-0. The two meet only once
    // both links are followed to dm-0.
    ASSERT_TRUE(QFile::link(QStringLiteral("../dm-0"), tree.path(QStringLiteral("dev/mapper/root"))));

    // The nfs4 line deliberately names the same sda1 as the USB line: a UUID exists for that
    // device, so the empty answer must come from the file system type. The device sdz9 is never
    // created.
    const QByteArray text =
        line(1, QStringLiteral("/"), QStringLiteral("ext4"), tree.path(QStringLiteral("dev/mapper/root")))
        + line(2, QStringLiteral("/media/u/USB"), QStringLiteral("vfat"), tree.path(QStringLiteral("dev/sda1")))
        + line(3, QStringLiteral("/run"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"))
        + line(4, QStringLiteral("/mnt/nfs"), QStringLiteral("nfs4"), tree.path(QStringLiteral("dev/sda1")))
        + line(5, QStringLiteral("/media/u/Other"), QStringLiteral("ext4"), tree.path(QStringLiteral("dev/sdz9")));
    const Volumes volumes = volumesWith(text, tree.path(QStringLiteral("dev/disk/by-uuid")));
    const auto mounts = volumes.mountTable().mounts();
    ASSERT_EQ(mounts.size(), 5);
    EXPECT_EQ(mounts[0].uuid, QStringLiteral("0b3c5e2a-77aa-4f1e-9d55-2f0a1c3b4d5e"));
    EXPECT_EQ(mounts[1].uuid, QStringLiteral("1234-ABCD"));
    EXPECT_TRUE(mounts[2].uuid.isEmpty()) << "tmpfs has none";
    EXPECT_TRUE(mounts[3].uuid.isEmpty()) << "a network file system has none";
    EXPECT_TRUE(mounts[4].uuid.isEmpty()) << "no link for the device";
    EXPECT_EQ(volumes.uuidForDevice(tree.path(QStringLiteral("dev/sda1"))), QStringLiteral("1234-ABCD"));

    // A missing by-uuid folder gives no UUIDs, not a failure.
    const Volumes none = volumesWith(text, tree.path(QStringLiteral("nowhere")));
    EXPECT_TRUE(none.mountTable().mounts()[1].uuid.isEmpty());
    EXPECT_EQ(none.mountFor(QStringLiteral("/media/u/USB/a"))->mountPoint, QStringLiteral("/media/u/USB"));
}

TEST(VolumesTest, SpaceComesFromStatvfs)
{
    Volumes::Backend b;
    b.readMountInfo = [] { return QByteArray(); };
    QString asked;
    b.statVfs = [&asked](const QString &path, struct statvfs *out) {
        asked = path;
        // The error number is the return value itself; errno is not set.
        if (path == QLatin1String("/missing"))
            return ENOENT;
        // The figures differ so that a mixed-up field shows. The right pair gives 1000 * 4096 =
        // 4096000 total bytes and 250 * 4096 = 1024000 available; f_bfree would give 1228800
        // available, and f_bsize a total 16 times too large.
        out->f_blocks = 1000;
        out->f_bavail = 250;
        out->f_bfree = 300;
        out->f_frsize = 4096;
        out->f_bsize = 65536;
        out->f_flag = path == QLatin1String("/ro") ? ST_RDONLY : 0;
        return 0;
    };
    const Volumes volumes(b);

    const auto rw = volumes.space(QStringLiteral("/rw"));
    ASSERT_TRUE(rw.has_value());
    EXPECT_EQ(asked, QStringLiteral("/rw"));
    EXPECT_EQ(rw->totalBytes, 1000u * 4096u);
    EXPECT_EQ(rw->availableBytes, 250u * 4096u) << "what a user may write, not the root reserve";
    EXPECT_FALSE(rw->readOnly);
    EXPECT_TRUE(volumes.space(QStringLiteral("/ro"))->readOnly);

    platform::FileError error;
    EXPECT_FALSE(volumes.space(QStringLiteral("/missing"), &error).has_value());
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(error.text.isEmpty());
}

TEST(VolumesTest, MountForItemResolvesLinksInTheParents)
{
    testenv::TempTree tree;
    tree.createFile(QStringLiteral("disk/photo.jpg"));
    ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("disk")), tree.path(QStringLiteral("shortcut"))));
    const Volumes volumes =
        volumesWith(line(1, QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1"))
                    + line(2, tree.path(QStringLiteral("disk")), QStringLiteral("vfat"), QStringLiteral("/dev/sdb1")));

    const QString viaLink = tree.path(QStringLiteral("shortcut/photo.jpg"));
    // mountFor compares the path as text, so the shortcut falls under "/". mountForItem first
    // turns shortcut/photo.jpg into disk/photo.jpg and then finds the vfat mount.
    EXPECT_EQ(volumes.mountFor(viaLink)->mountPoint, QStringLiteral("/")) << "as written";
    EXPECT_EQ(volumes.mountForItem(viaLink)->mountPoint, tree.path(QStringLiteral("disk")));
    // The link itself lies on the folder that holds it.
    EXPECT_EQ(volumes.mountForItem(tree.path(QStringLiteral("shortcut")))->mountPoint, QStringLiteral("/"));
    // "/" is mounted, yet a relative path is not taken to lie on it.
    EXPECT_FALSE(volumes.mountForItem(QStringLiteral("relative")).has_value());
}

TEST(VolumesTest, SharedInstanceCanBeReplacedForTests)
{
    const auto system = Volumes::shared();
    ASSERT_TRUE(system);
    auto fake = std::make_shared<const Volumes>(
        volumesWith(line(1, QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1"))
                    + line(2, QStringLiteral("/media/u/USB"), QStringLiteral("vfat"), QStringLiteral("/dev/sdb1"))));
    Volumes::setSharedForTesting(fake);
    EXPECT_EQ(Volumes::shared(), fake);
    EXPECT_TRUE(Volumes::shared()->isPathOnMountedVolume(QStringLiteral("/media/u/USB/x")));
    // USB2 begins with the text of the USB mount point but is not inside it, so matching must stop
    // at a whole path component. What remains is "/", which does not count as a mounted volume
    // here.
    EXPECT_FALSE(Volumes::shared()->isPathOnMountedVolume(QStringLiteral("/media/u/USB2/x")));
    EXPECT_EQ(Volumes::shared()->userVolumes().size(), 2);
    // Null drops the fake. The checks since it was installed are non-fatal, so a failed one still
    // reaches this line.
    Volumes::setSharedForTesting(nullptr);
    EXPECT_NE(Volumes::shared(), fake);
}
