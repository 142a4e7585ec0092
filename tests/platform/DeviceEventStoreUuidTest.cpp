/*
 * Checks which UUID a device number gets from a mount table, first with a made-up table and then
 * with the machine's own. The fixture writes the table text and a folder of UUID links, volumes()
 * wraps both in a Volumes backend, and uuidOf() looks up one major:minor pair for a given boot.
 * The shared Volumes and the UUID provider are process-wide, so TearDown resets both, or later
 * tests would see this fixture's answers.
 */
#include "platform/events/DeviceEventStoreUuid.h"
#include "platform/PathBytes.h"
#include "platform/volumes/Volumes.h"

#include "TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using platform::eventStoreUuidFromMountTable;
using platform::Volumes;

namespace {

// Two boots to compare: an identity that depends on the boot differs between them, the others stay
// equal.
const QByteArray kBoot1 = "11111111-1111-1111-1111-111111111111";
const QByteArray kBoot2 = "22222222-2222-2222-2222-222222222222";
const QString kExt4Uuid = QStringLiteral("0f3c9a52-7d1e-4b8a-9c33-5e2f6a1b7d90");
const QString kBtrfsUuid = QStringLiteral("6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d");

// The volumes of a fixture table and a /dev/disk/by-uuid stand-in: links
// named after UUIDs that lead to device stand-ins (plain files here, matched
// by path).
class EventStoreUuidTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        link(kExt4Uuid, "sda1");
        link(QStringLiteral("ABCD-1234"), "sdc1");
        link(kBtrfsUuid, "sdb1");
        // The third field of a row is the major:minor pair looked up, and the source after the
        // dash is what the by-uuid links lead to. Both btrfs rows name sdb1 under different device
        // numbers, 0:40 for the root and 0:41 for a subvolume. sdd1 gets no link, so 8:49 is a
        // block device whose UUID can't be found.
        mountInfo = "20 1 8:1 / / rw - ext4 " + device("sda1")
                    + " rw\n"
                      "21 20 8:33 / /media/usb rw - vfat "
                    + device("sdc1")
                    + " rw\n"
                      "22 20 0:40 / /data rw - btrfs "
                    + device("sdb1")
                    + " rw\n"
                      "23 20 0:41 /@home /home rw - btrfs "
                    + device("sdb1")
                    + " rw\n"
                      "24 20 0:50 / /net rw - nfs4 server:/export rw\n"
                      "25 20 0:51 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                      "26 20 0:52 / /remote rw - fuse.sshfs ann@host:/ rw\n"
                      "27 20 8:49 / /other rw - ext4 "
                    + device("sdd1") + " rw\n";
    }

    void TearDown() override
    {
        Volumes::setSharedForTesting(nullptr);
        platform::setDeviceEventStoreUuidProvider({});
    }

    QByteArray device(const char *name) const
    {
        return platform::bytesOfPath(tree.path(QStringLiteral("dev/") + name));
    }

    void link(const QString &uuid, const char *deviceName)
    {
        tree.createFile(QStringLiteral("dev/") + deviceName);
        tree.createDir(QStringLiteral("by-uuid"));
        ASSERT_EQ(::symlink(device(deviceName).constData(),
                            platform::bytesOfPath(tree.path(QStringLiteral("by-uuid/") + uuid)).constData()),
                  0);
    }

    std::shared_ptr<const Volumes> volumes() const
    {
        Volumes::Backend backend;
        // The lambda holds its own copy of the text, so the Volumes doesn't refer back to the
        // fixture.
        backend.readMountInfo = [text = mountInfo] { return text; };
        backend.byUuidFolder = tree.path(QStringLiteral("by-uuid"));
        return std::make_shared<const Volumes>(backend);
    }

    std::optional<QUuid> uuidOf(unsigned major, unsigned minor, const QByteArray &boot = kBoot1) const
    {
        // Each call builds a new Volumes, so equal answers from two calls come from the table and
        // the boot, not from something an earlier call stored.
        return eventStoreUuidFromMountTable(quint64(makedev(major, minor)), volumes()->mountTable(), boot);
    }

    testenv::TempTree tree;
    QByteArray mountInfo;
};

} // namespace

TEST_F(EventStoreUuidTest, AFileSystemWithAUuidAnswersIt)
{
    EXPECT_EQ(uuidOf(8, 1), QUuid(kExt4Uuid));
    // 0:40 is not the number of a disk: the UUID is found through the row's source, sdb1, and its
    // link.
    EXPECT_EQ(uuidOf(0, 40), QUuid(kBtrfsUuid));
}

TEST_F(EventStoreUuidTest, EveryKindOfMountGetsAStableIdentityOfItsOwn)
{
    struct Case
    {
        const char *what;
        unsigned major, minor;
        // True where nothing lasting identifies the mount: a tmpfs loses its content at a reboot,
        // and 0:99 has no row in the table at all.
        bool changesWithBoot;
    };
    const Case cases[] = {
        {"vfat serial number", 8, 33, false},
        {"btrfs subvolume", 0, 41, false},
        {"network file system", 0, 50, false},
        {"memory file system", 0, 51, true},
        {"FUSE file system", 0, 52, false},
        {"block device without a UUID link", 8, 49, false},
        {"device missing from the table", 0, 99, true},
    };
    // Starts with the two real UUIDs, so the subvolume 0:41 fails the test if it merely answers
    // the UUID of the btrfs file system it shares with 0:40.
    QList<QUuid> seen = {QUuid(kExt4Uuid), QUuid(kBtrfsUuid)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QUuid> first = uuidOf(c.major, c.minor);
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->isNull());
        EXPECT_EQ(first->toString(QUuid::WithoutBraces).size(), 36);
        EXPECT_EQ(uuidOf(c.major, c.minor), first) << "stable";
        // Compares two truths: for 0:51 the second boot must give another UUID, for 8:49 it must
        // give the same one.
        EXPECT_EQ(uuidOf(c.major, c.minor, kBoot2) != first, c.changesWithBoot);
        EXPECT_FALSE(seen.contains(*first)) << "distinct";
        seen.append(*first);
    }
}

TEST_F(EventStoreUuidTest, TheSharedVolumesAnswerAndTheProviderSeamAnswersInstead)
{
    Volumes::setSharedForTesting(volumes());
    const quint64 ext4 = quint64(makedev(8, 1));
    EXPECT_EQ(platform::deviceEventStoreUuid(ext4), QUuid(kExt4Uuid));
    // uuidOf passes kBoot1 while deviceEventStoreUuid takes no boot. They can still be compared
    // because a subvolume's identity doesn't depend on the boot.
    EXPECT_EQ(platform::deviceEventStoreUuid(quint64(makedev(0, 41))), uuidOf(0, 41));

    const QUuid fixed(QStringLiteral("12345678-1234-4234-8234-123456789abc"));
    platform::setDeviceEventStoreUuidProvider([&](quint64 device) -> std::optional<QUuid> {
        return device == ext4 ? std::optional<QUuid>(fixed) : std::nullopt;
    });
    EXPECT_EQ(platform::deviceEventStoreUuid(ext4), fixed);
    // The provider's empty answer is final. ext4 + 1 is 8:2, which the table would have given an
    // identity even without a row, as it does for 0:99.
    EXPECT_FALSE(platform::deviceEventStoreUuid(ext4 + 1));
    // An empty provider hands the question back to the shared Volumes.
    platform::setDeviceEventStoreUuidProvider({});
    EXPECT_EQ(platform::deviceEventStoreUuid(ext4), QUuid(kExt4Uuid));
}

TEST(DeviceEventStoreUuidTest, TheRealTableAnswersTheSameTwice)
{
    testenv::TempTree tree;
    struct stat st = {};
    ASSERT_EQ(::lstat(platform::bytesOfPath(tree.root()).constData(), &st), 0);
    const std::optional<QUuid> first = platform::deviceEventStoreUuid(quint64(st.st_dev));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isNull());
    EXPECT_EQ(platform::deviceEventStoreUuid(quint64(st.st_dev)), first);
}
