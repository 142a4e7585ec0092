/*
 * Checks which kind of system folder, if any, a path is classed as, against a made-up mount table
 * instead of the machine's own. The classifying call takes only a path, so the fixture installs
 * the table beforehand as the shared Volumes and takes it out again after the test. One table of
 * paths and expected kinds then drives the whole check.
 */
#include "library/SystemFolders.h"
#include "platform/volumes/Volumes.h"

#include <gtest/gtest.h>

using platform::Volumes;

namespace {

// Builds one line in the layout of /proc/self/mountinfo: mountLine(2, "/home", "ext4",
// "/dev/sda2") gives "2 1 8:2 / /home rw - ext4 /dev/sda2 rw". The id doubles as the minor device
// number, so mounts with different ids are on different devices. Nothing is escaped, so a blank in
// an argument would shift the fields.
QByteArray mountLine(int id, const char *point, const char *type, const char *source)
{
    return QByteArray::number(id) + " 1 8:" + QByteArray::number(id) + " / " + point + " rw - " + type + ' ' + source
           + " rw\n";
}

// A desktop machine: /home and /boot on partitions of their own, a USB disk
// mounted by udisks, a backup disk and an old system's disk on /mnt.
class SystemFoldersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Volumes::Backend backend;
        // /sys, /dev and /run/media have no line here although cases below name them, so their
        // expected kinds cannot come from a mount entry.
        const QByteArray table =
            mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, "/home", "ext4", "/dev/sda2")
            + mountLine(3, "/boot", "ext4", "/dev/sda3") + mountLine(4, "/media/ann/USB", "vfat", "/dev/sdb1")
            + mountLine(5, "/mnt/backup", "ext4", "/dev/sdc1") + mountLine(6, "/mnt/old", "ext4", "/dev/sdd1")
            + mountLine(7, "/proc", "proc", "proc") + mountLine(8, "/tmp", "tmpfs", "tmpfs");
        // Captured by value, since the backend's copy of the function outlives this local
        // variable.
        backend.readMountInfo = [table] { return table; };
        Volumes::setSharedForTesting(std::make_shared<const Volumes>(backend));
    }
    // The shared instance is global to the process, so the made-up table would otherwise stay in
    // place for tests that run later.
    void TearDown() override { Volumes::setSharedForTesting(nullptr); }
};

} // namespace

TEST_F(SystemFoldersTest, LinuxFoldersAreTheUsersOrTheSystems)
{
    using K = SystemFolderKind;
    // Many rows come in pairs that differ in one point. /home/lost+found sits directly below mount
    // 2 and counts as a file system's top, while /home/ann/lost+found is one level deeper and does
    // not. In the same way Library counts directly below /media/ann/USB, mount 4, but not below
    // its Photos folder. /lib32 is a library folder, yet /library is not, so a bare prefix match
    // on "/lib" would fail.
    const struct
    {
        const char *path;
        K kind;
        const char *why;
    } cases[] = {
        {"/home", K::None, "users' homes"},
        {"/home/ann", K::None, "a home, though /home is a partition's top"},
        {"/home/dev", K::None, "a user named dev: only / has the system's dev"},
        {"/home/ann/usr", K::None, "a folder of a home, whatever its name"},
        {"/srv", K::None, "the data a machine serves"},
        {"/srv/photos", K::None, "below /srv"},
        {"/data", K::None, "a folder the admin made at /"},
        {"/proc", K::KernelTree, "the kernel's"},
        {"/proc/1/root", K::KernelTree, "below the kernel's, /proc/<pid>/root leads to /"},
        {"/sys", K::KernelTree, "the kernel's"},
        {"/sys/class/block", K::KernelTree, "below the kernel's"},
        {"/dev", K::KernelTree, "device nodes"},
        {"/dev/shm", K::KernelTree, "below the device nodes"},
        {"/run", K::RunningSystem, "run-time state"},
        {"/run/user/1000/gvfs", K::None, "the user's network shares"},
        {"/boot", K::RunningSystem, "kernel and boot loader"},
        {"/usr", K::RunningSystem, "programs"},
        {"/usr/share/backgrounds", K::None, "below /usr, judged on its own"},
        {"/opt", K::RunningSystem, "add-on programs"},
        {"/etc", K::RunningSystem, "configuration"},
        {"/var", K::RunningSystem, "the system's data"},
        {"/tmp", K::RunningSystem, "everyone's scratch space"},
        {"/tmp/ann-photos", K::None, "a folder below /tmp"},
        {"/bin", K::RunningSystem, "programs"},
        {"/sbin", K::RunningSystem, "programs"},
        {"/usr/bin", K::RunningSystem, "/bin on a merged /usr"},
        {"/usr/sbin", K::RunningSystem, "/sbin on a merged /usr"},
        {"/lib", K::RunningSystem, "libraries"},
        {"/lib32", K::RunningSystem, "libraries"},
        {"/lib64", K::RunningSystem, "libraries"},
        {"/libx32", K::RunningSystem, "libraries"},
        {"/usr/lib", K::RunningSystem, "libraries"},
        {"/usr/lib64", K::RunningSystem, "libraries"},
        {"/usr/libexec", K::RunningSystem, "helper programs"},
        {"/library", K::None, "not a lib folder"},
        {"/usr/library", K::None, "not a lib folder"},
        {"/media", K::VolumeHolder, "holds mounted disks"},
        {"/media/ann", K::VolumeHolder, "holds ann's mounted disks"},
        {"/media/ann/USB/Photos", K::None, "a folder on ann's disk"},
        {"/media/ann/USB/usr", K::None, "a folder on ann's disk, whatever its name"},
        {"/run/media", K::VolumeHolder, "holds mounted disks"},
        {"/run/media/ann", K::VolumeHolder, "holds ann's mounted disks"},
        {"/run/media/ann/USB/Photos", K::None, "a folder on ann's disk"},
        {"/mnt", K::VolumeHolder, "holds mounted disks"},
        {"/mnt/photos", K::None, "a plain folder in /mnt"},
        {"/mnt/backup/2024", K::None, "a folder on the backup disk"},
        {"/mnt/old/home", K::None, "an old system's homes"},
        {"/lost+found", K::FileSystemTop, "the file system's own"},
        {"/net", K::FileSystemTop, "the automounter's network hosts"},
        {"/home/lost+found", K::FileSystemTop, "the /home partition's own"},
        {"/media/ann/USB/lost+found", K::FileSystemTop, "the disk's own"},
        {"/media/ann/USB/.Spotlight-V100", K::FileSystemTop, "a Mac's index at a disk's top"},
        {"/media/ann/USB/Library", K::FileSystemTop, "a Mac system's folder at a disk's top"},
        {"/media/ann/USB/Photos/Library", K::None, "not at a top"},
        {"/home/ann/lost+found", K::None, "not at a top"},
    };
    for (const auto &c : cases) {
        // The trace lasts until the end of this pass of the loop and adds the path and reason to a
        // failure message. EXPECT_EQ does not stop the test, so one run reports all the wrong
        // rows. The std::string is needed because two char pointers cannot be joined with +.
        SCOPED_TRACE(std::string(c.path) + ": " + c.why);
        EXPECT_EQ(systemFolderKindOfPath(QString::fromUtf8(c.path)), c.kind);
    }
}
