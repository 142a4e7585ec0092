/*
 * Checks the values read for file URLs (kind flags, names, sizes, dates and volume facts) against
 * real items made in a temporary tree. Most checks go through value(), which turns a path into a
 * file URL and returns an optional, so "no answer" stays distinct from an answer of false. The
 * volume tests replace the process-wide Volumes object with one built on a written mount table,
 * and TearDown takes it out again so that one test's table cannot reach the next. The conversion
 * between file times and seconds since 2001 is tested apart, on plain numbers, and then through a
 * file's real date.
 */
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/files/ResourceValues.h"
#include "platform/volumes/Volumes.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ResourceKey;
using platform::ResourceValues;

namespace {

QUrl urlOf(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// An empty optional means the key has no answer for this item. EXPECT_FALSE(value(...)) therefore
// tests for absence: an optional that holds QVariant(false) counts as true, so a known "no" has to
// be compared with QVariant(false) instead.
std::optional<QVariant> value(const QString &path, ResourceKey key)
{
    return ResourceValues::resourceValue(urlOf(path), key);
}

// The target text is stored in the link as given. A relative target is resolved from the folder
// that holds the link, and it need not exist, which is how the dangling links are made. ASSERT_EQ
// needs a function that returns void, and it leaves only this helper, not the test that called it.
void makeLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(platform::bytesOfPath(target).constData(), platform::bytesOfPath(link).constData()), 0);
}

// Uses lstat, so for a link this is the link's own date and not that of its target.
struct timespec lstatModified(const QString &path)
{
    struct stat st = {};
    ::lstat(platform::bytesOfPath(path).constData(), &st);
    return st.st_mtim;
}

void setModified(const QString &path, const struct timespec &time)
{
    // utimensat takes the access time first and the modification time second; both are set to the
    // same moment.
    struct timespec times[2] = {time, time};
    // Without AT_SYMLINK_NOFOLLOW, dating a link would change the file it points to and leave the
    // link's own date alone.
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::bytesOfPath(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class ResourceValuesTest : public testing::Test
{
protected:
    void TearDown() override { platform::Volumes::setSharedForTesting(nullptr); }

    // The volume values come from the shared volumes: a mount table text and a UUID folder.
    static void serveVolumes(const QByteArray &mountInfo, const QString &byUuidFolder)
    {
        platform::Volumes::Backend backend;
        // The lambda keeps its own copy of the text, because it can be called long after the
        // argument of serveVolumes is gone.
        backend.readMountInfo = [mountInfo] { return mountInfo; };
        backend.byUuidFolder = byUuidFolder;
        platform::Volumes::setSharedForTesting(std::make_shared<const platform::Volumes>(backend));
    }
    testenv::TempTree tree;
};

// One item and the flags expected of it. Directory, regular and alias exclude one another in the
// rows below, while package and hidden come on top: ".hidden.app" is a directory, a package and
// hidden at once.
struct KindCase
{
    const char *name;
    bool directory;
    bool regular;
    bool alias;
    bool package;
    bool hidden;
};

} // namespace

TEST_F(ResourceValuesTest, KindFlagsDescribeTheItemItselfNotALinkTarget)
{
    tree.createFile(QStringLiteral("plain.txt"), "abc");
    tree.createDir(QStringLiteral("folder"));
    makeLink(QStringLiteral("plain.txt"), tree.path(QStringLiteral("link")));
    makeLink(QStringLiteral("folder"), tree.path(QStringLiteral("linkToFolder")));
    makeLink(QStringLiteral("missing"), tree.path(QStringLiteral("dangling")));
    tree.createDir(QStringLiteral("x.photoslibrary"));
    // The package extension has to match whatever its case, so "Caps.APP" counts as a package.
    tree.createDir(QStringLiteral("Caps.APP"));
    // A package must be a directory: a regular file with a package extension stays a plain file,
    // and so does the link to a package made next, which is an alias only.
    tree.createFile(QStringLiteral("x.app"), "not a package");
    makeLink(QStringLiteral("x.photoslibrary"), tree.path(QStringLiteral("linked.photoslibrary")));
    tree.createFile(QStringLiteral(".hidden"));
    tree.createDir(QStringLiteral(".hidden.app"));
    tree.createFile(QStringLiteral("r\u00e9sum\u00e9 \u65e5\u672c.txt"));
    tree.createFile(QStringLiteral("it's \"quoted\".txt"));
    // Names with percent signs must come back unchanged from the URL, where a percent sign
    // otherwise starts an escape, and from any text formatting on the way.
    tree.createFile(QStringLiteral("%@ and %1.app.txt"));
    tree.createDir(QStringLiteral("%@ %1.bundle"));

    const KindCase cases[] = {
        // name                              dir    reg    alias  pkg    hidden
        {"plain.txt", false, true, false, false, false},
        {"folder", true, false, false, false, false},
        {"link", false, false, true, false, false},
        {"linkToFolder", false, false, true, false, false},
        {"dangling", false, false, true, false, false},
        {"x.photoslibrary", true, false, false, true, false},
        {"Caps.APP", true, false, false, true, false},
        {"x.app", false, true, false, false, false},
        {"linked.photoslibrary", false, false, true, false, false},
        {".hidden", false, true, false, false, true},
        {".hidden.app", true, false, false, true, true},
        {"r\u00e9sum\u00e9 \u65e5\u672c.txt", false, true, false, false, false},
        {"it's \"quoted\".txt", false, true, false, false, false},
        {"%@ and %1.app.txt", false, true, false, false, false},
        {"%@ %1.bundle", true, false, false, true, false},
    };
    for (const KindCase &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString path = tree.path(name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(value(path, ResourceKey::IsDirectory), QVariant(c.directory));
        EXPECT_EQ(value(path, ResourceKey::IsRegularFile), QVariant(c.regular));
        EXPECT_EQ(value(path, ResourceKey::IsAliasFile), QVariant(c.alias));
        EXPECT_EQ(value(path, ResourceKey::IsPackage), QVariant(c.package));
        EXPECT_EQ(value(path, ResourceKey::IsHidden), QVariant(c.hidden));
        EXPECT_EQ(value(path, ResourceKey::Name), QVariant(name));
        EXPECT_EQ(value(path, ResourceKey::Path), QVariant(path));
        // An item that exists has label 0, whereas a missing one has no label value at all, as the
        // next test expects.
        EXPECT_EQ(value(path, ResourceKey::LabelNumber), QVariant(qint16(0)));
    }
}

TEST_F(ResourceValuesTest, MissingItemsAndOtherUrlsAnswerNone)
{
    const QString missing = tree.path(QStringLiteral("gone.txt"));
    // No value is expected here, not false: the questions in this group need an item to look at.
    EXPECT_FALSE(value(missing, ResourceKey::IsDirectory));
    EXPECT_FALSE(value(missing, ResourceKey::VolumeIdentifier));
    EXPECT_FALSE(value(missing, ResourceKey::ContentModificationDate));
    EXPECT_FALSE(value(missing, ResourceKey::LabelNumber));
    // A missing package-named item is not a package, and cannot be stat'ed.
    EXPECT_FALSE(value(tree.path(QStringLiteral("gone.app")), ResourceKey::IsPackage));
    // Path, name and the hidden test need no item: the watcher asks them of removed items.
    EXPECT_EQ(value(missing, ResourceKey::Path), QVariant(missing));
    EXPECT_EQ(value(missing, ResourceKey::Name), QVariant(QStringLiteral("gone.txt")));
    EXPECT_EQ(value(tree.path(QStringLiteral(".gone")), ResourceKey::IsHidden), QVariant(true));

    // An empty URL, a web address and a URL without a scheme name no local file. Even Path, which
    // is answered for a missing item, has no value for the first two.
    EXPECT_FALSE(ResourceValues::resourceValue(QUrl(), ResourceKey::Path));
    EXPECT_FALSE(ResourceValues::resourceValue(QUrl(QStringLiteral("https://example.org/a")), ResourceKey::Path));
    EXPECT_FALSE(ResourceValues::resourceValue(QUrl(QStringLiteral("relative/path")), ResourceKey::IsDirectory));
}

TEST_F(ResourceValuesTest, PathAndNameOfFolderUrlsAndTheRoot)
{
    const QString folder = tree.createDir(QStringLiteral("Photos"));
    // The URL ends in a slash, but the path must come back without it. The name must still be
    // "Photos", although nothing follows the last slash.
    EXPECT_EQ(ResourceValues::resourceValue(QUrl::fromLocalFile(folder + QStringLiteral("/")), ResourceKey::Path),
              QVariant(folder));
    EXPECT_EQ(ResourceValues::resourceValue(QUrl::fromLocalFile(folder + QStringLiteral("/")), ResourceKey::Name),
              QVariant(QStringLiteral("Photos")));
    // The root is the exception to dropping the final slash: without it both path and name would
    // be empty.
    EXPECT_EQ(value(QStringLiteral("/"), ResourceKey::Path), QVariant(QStringLiteral("/")));
    EXPECT_EQ(value(QStringLiteral("/"), ResourceKey::Name), QVariant(QStringLiteral("/")));
    EXPECT_EQ(value(QStringLiteral("/"), ResourceKey::IsHidden), QVariant(false));
}

TEST_F(ResourceValuesTest, SizesVolumeIdentifierAndCapacities)
{
    const QString file = tree.createFile(QStringLiteral("data.bin"), QByteArray(1234, 'x'));
    const QString folder = tree.createDir(QStringLiteral("folder"));
    makeLink(QStringLiteral("nowhere/at/all"), tree.path(QStringLiteral("dangling")));

    // The size is the length of the content, and a folder has none. A link reports the length of
    // its own target text, here 14 bytes for "nowhere/at/all", even though that target does not
    // exist.
    EXPECT_EQ(value(file, ResourceKey::TotalFileSize), QVariant(quint64(1234)));
    EXPECT_FALSE(value(folder, ResourceKey::TotalFileSize));
    EXPECT_EQ(value(tree.path(QStringLiteral("dangling")), ResourceKey::TotalFileSize),
              QVariant(quint64(strlen("nowhere/at/all"))));

    struct stat st = {};
    ASSERT_EQ(::lstat(platform::bytesOfPath(tree.root()).constData(), &st), 0);
    // The expected identifier is the device number of the tree's root, which its items share. The
    // dangling link has it too, so the number must be read from the link and not through it.
    const QVariant device(quint64(st.st_dev));
    EXPECT_EQ(value(file, ResourceKey::VolumeIdentifier), device);
    EXPECT_EQ(value(folder, ResourceKey::VolumeIdentifier), device);
    EXPECT_EQ(value(tree.path(QStringLiteral("dangling")), ResourceKey::VolumeIdentifier), device);

    const auto total = value(file, ResourceKey::VolumeTotalCapacity);
    const auto available = value(file, ResourceKey::VolumeAvailableCapacity);
    ASSERT_TRUE(total && available);
    EXPECT_GT(total->toULongLong(), 0u);
    // Free space can change while the test runs, so it is only held within bounds and not compared
    // with a fixed number.
    EXPECT_LE(available->toULongLong(), total->toULongLong());
    // A dangling link is asked about through its folder.
    EXPECT_EQ(value(tree.path(QStringLiteral("dangling")), ResourceKey::VolumeTotalCapacity), total);
    EXPECT_EQ(value(file, ResourceKey::VolumeIsReadOnly), QVariant(false));
}

// The exact promise is about the stored double: turned into a timespec and back, it must be the
// same double. The timespec may differ slightly from the one started with, because a double has
// fewer digits than seconds plus nanoseconds need.
TEST(FileTimeTest, StoredDatesReadBackExactly)
{
    const struct timespec cases[] = {
        {platform::kReferenceDateUnixOffset, 0},
        {platform::kReferenceDateUnixOffset + 86400, 250000000},
        {1700000000, 123456789},
        {1700000000, 999999999},
        {1700000000, 1},
        {978307201, 7},          // just after 2001: more precision than nanoseconds
        {0, 500},                // 1970, before the reference date
        {4102444800, 987654321}, // 2100
    };
    for (const struct timespec &t : cases) {
        SCOPED_TRACE(std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec));
        const double stored = platform::secondsSince2001(t);
        const struct timespec back = platform::timespecFromSecondsSince2001(stored);
        EXPECT_EQ(platform::secondsSince2001(back), stored);
        // Seconds and nanoseconds are compared together, since rounding can carry into the next
        // second: 999999999 ns may come back as one second more and 0 ns, which is a drift of
        // 1000000000 - 999999999 = 1 ns.
        const qint64 drift = (qint64(back.tv_sec) - qint64(t.tv_sec)) * 1000000000 + (back.tv_nsec - t.tv_nsec);
        EXPECT_LE(std::llabs(drift), 1000); // a double holds a 2020s date to about 0.1 microsecond
        // The nanosecond part has to stay within 0 to 999999999 for dates before 2001 as well,
        // where the stored number is negative; utimensat refuses ordinary values outside that
        // range.
        EXPECT_GE(back.tv_nsec, 0);
        EXPECT_LT(back.tv_nsec, 1000000000);
    }
    EXPECT_EQ(platform::secondsSince2001({platform::kReferenceDateUnixOffset + 86400, 250000000}), 86400.25);
    // One second before the reference date plus half a second is -1 + 0.5 = -0.5.
    EXPECT_EQ(platform::secondsSince2001({platform::kReferenceDateUnixOffset - 1, 500000000}), -0.5);
    // The way back must round the seconds down: -0.5 becomes second -1 with 500000000 ns. Cutting
    // towards zero would give second 0 with a negative nanosecond part.
    const struct timespec half = platform::timespecFromSecondsSince2001(-0.5);
    EXPECT_EQ(half.tv_sec, platform::kReferenceDateUnixOffset - 1);
    EXPECT_EQ(half.tv_nsec, 500000000);
}

TEST_F(ResourceValuesTest, ModificationDateRoundTripsThroughTheFile)
{
    const QString file = tree.createFile(QStringLiteral("dated.txt"), "x");
    makeLink(QStringLiteral("dated.txt"), tree.path(QStringLiteral("link")));
    setModified(file, {1700000000, 123456789});
    // The link gets a different date from its target, so a read that followed the link would show
    // up as the wrong number.
    setModified(tree.path(QStringLiteral("link")), {1600000000, 5});

    const auto read = value(file, ResourceKey::ContentModificationDate);
    ASSERT_TRUE(read);
    // The expected date is read back with lstat and not taken from the numbers set above, because
    // a file system may keep fewer digits than it was given.
    EXPECT_EQ(read->toDouble(), platform::secondsSince2001(lstatModified(file)));
    // The link's own date, not its target's.
    EXPECT_EQ(value(tree.path(QStringLiteral("link")), ResourceKey::ContentModificationDate)->toDouble(),
              platform::secondsSince2001(lstatModified(tree.path(QStringLiteral("link")))));

    // Write the stored value back (as a restore does) and read it again: unchanged.
    setModified(file, platform::timespecFromSecondsSince2001(read->toDouble()));
    EXPECT_EQ(value(file, ResourceKey::ContentModificationDate)->toDouble(), read->toDouble());
}

TEST_F(ResourceValuesTest, CreationDateIsTheBirthTimeWhenTheFileSystemKeepsOne)
{
    const QString file = tree.createFile(QStringLiteral("new.txt"), "x");
    const auto born = value(file, ResourceKey::CreationDate);
    // Not every file system records a birth time, so having no value is a reason to skip and not a
    // failure.
    if (!born)
        GTEST_SKIP() << "this file system keeps no birth time";
    const double now = platform::secondsSince2001({time(nullptr), 0});
    // An hour of slack allows for coarse clocks, yet still catches a wrong starting date: Unix
    // seconds taken for seconds since 2001 would be off by decades.
    EXPECT_NEAR(born->toDouble(), now, 3600.0);
}

namespace {

// A mount table over real folders of the tree, with a fake UUID folder.
class ResourceMountTest : public ResourceValuesTest
{
protected:
    // Folders come first, then the links into them, then the table that names them by full path;
    // the volumes are served last, once everything they refer to is in place.
    void SetUp() override
    {
        // Links in the tree's own path are resolved first, so the mount points written in the
        // table are real paths.
        base = QDir(tree.root()).canonicalPath();
        // "vol one" is a mount point and "vol onex" is not, though its path begins with the same
        // characters: a plain prefix comparison would put it on the wrong volume.
        for (const char *dir : {"vol one/sub", "vol onex", "net", "usb", "stack", "plain", "dev/disk/by-uuid"})
            QDir().mkpath(base + QLatin1Char('/') + QLatin1String(dir));
        makeLink(base + QStringLiteral("/vol one"), base + QStringLiteral("/linkToVolume"));
        uuids = base + QStringLiteral("/dev/disk/by-uuid");
        // Each link's name is the UUID and its target is the device. The second target is
        // relative: from dev/disk/by-uuid, "../../sdy1" leads to dev/sdy1 under base, the device
        // of the "usb" row. That file is never created, so the match cannot depend on it existing.
        makeLink(QStringLiteral("/dev/sdz1"), uuids + QStringLiteral("/AAAA-1111"));
        makeLink(QStringLiteral("../../sdy1"), uuids + QStringLiteral("/bbbb-2222"));
        makeLink(QStringLiteral("/dev/sdx9"), uuids + QStringLiteral("/cccc-3333"));

        const QByteArray b = platform::bytesOfPath(base);
        // The rows vary on purpose. There are none, one or two optional fields before the lone
        // hyphen, so the type and device cannot be found by counting from the start. The space in
        // "vol one" is written as \040. "stack" is mounted twice, the second over the first, and
        // the last line is malformed and must not spoil the others.
        const QByteArray table = "21 1 0:25 / / rw,relatime shared:1 - ext4 /dev/sdz1 rw\n"
                                 "22 21 0:50 / "
                                 + QByteArray(b).replace(" ", "\\040")
                                 + "/vol\\040one rw,nosuid - tmpfs tmpfs rw\n"
                                   "23 21 0:51 / "
                                 + b
                                 + "/net rw shared:7 master:2 - nfs4 server:/export rw\n"
                                   "24 21 0:26 / "
                                 + b + "/usb rw - vfat " + b
                                 + "/dev/sdy1 rw\n"
                                   "25 21 0:27 / "
                                 + b
                                 + "/stack rw - ext4 /dev/sdz1 rw\n"
                                   "26 25 0:28 / "
                                 + b
                                 + "/stack rw - ext4 /dev/sdx9 rw\n"
                                   "garbage line\n";
        serveVolumes(table, uuids);
    }
    // This override replaces the base one, so it has to call it; otherwise the written mount table
    // would stay in place for later tests.
    void TearDown() override
    {
        platform::MountTable::setRemovableRootsForTesting({});
        ResourceValuesTest::TearDown();
    }
    QString at(const char *relative) const { return base + QLatin1Char('/') + QString::fromUtf8(relative); }
    QString base;
    QString uuids;
};

} // namespace

TEST_F(ResourceMountTest, VolumesAreTheDisksTheUserSeesMatchedByWholeComponents)
{
    // The tree's mounts lie where disks are mounted.
    platform::MountTable::setRemovableRootsForTesting({base});
    struct Row
    {
        QString path;
        bool volume;
    };
    // With base as a removable root, a row counts as a volume only when the path is itself a mount
    // point and its file system is a disk or a network share.
    const Row disks[] = {
        {at("usb"), true},
        {at("stack"), true},
        {at("net"), true},      // a network share is a volume too
        {at("vol one"), false}, // a memory file system is no disk
        {at("vol one/sub"), false},
        {at("vol onex"), false},
        {at("linkToVolume"), false}, // the link itself
        {base, false},
        {QStringLiteral("/"), true},
    };
    for (const Row &r : disks)
        EXPECT_EQ(value(r.path, ResourceKey::IsVolume), QVariant(r.volume)) << r.path.toStdString();

    // Elsewhere a mount point is an ordinary folder: a partition mounted on
    // ~/Pictures, a bind mount, an encrypted home. Its volume is its own.
    platform::MountTable::setRemovableRootsForTesting({});
    // With no removable roots the same mounts stop being volumes to the user, yet VolumeURL still
    // names the mount point, and the UUID below is still found.
    for (const char *folder : {"usb", "stack", "net"}) {
        EXPECT_EQ(value(at(folder), ResourceKey::IsVolume), QVariant(false)) << folder;
        EXPECT_EQ(value(at(folder), ResourceKey::VolumeURL), QVariant(urlOf(at(folder)))) << folder;
    }
    EXPECT_EQ(value(at("usb"), ResourceKey::VolumeUUIDString), QVariant(QStringLiteral("bbbb-2222")));
    EXPECT_EQ(value(QStringLiteral("/"), ResourceKey::IsVolume), QVariant(true));

    // The volume is the nearest mount point above the item, compared by whole path parts: "vol
    // one/sub" lies on "vol one", while "vol onex" falls through to the root. The link lies on the
    // root too, since it is not followed.
    EXPECT_EQ(value(at("vol one/sub"), ResourceKey::VolumeURL), QVariant(urlOf(at("vol one"))));
    EXPECT_EQ(value(at("vol one/sub/gone.txt"), ResourceKey::VolumeURL), std::nullopt); // nothing there
    EXPECT_EQ(value(at("vol onex"), ResourceKey::VolumeURL), QVariant(urlOf(QStringLiteral("/"))));
    EXPECT_EQ(value(at("linkToVolume"), ResourceKey::VolumeURL), QVariant(urlOf(QStringLiteral("/"))));
}

TEST_F(ResourceMountTest, UuidsComeFromTheDeviceLinksAndNeverForMemoryOrNetworkMounts)
{
    // "plain" has no mount of its own, so it takes the root row: /dev/sdz1, whose link is named
    // AAAA-1111.
    EXPECT_EQ(value(at("plain"), ResourceKey::VolumeUUIDString), QVariant(QStringLiteral("AAAA-1111")));
    EXPECT_EQ(value(at("usb"), ResourceKey::VolumeUUIDString), QVariant(QStringLiteral("bbbb-2222")));
    // The later row for the same mount point wins. The first "stack" row, on /dev/sdz1, would have
    // given AAAA-1111.
    EXPECT_EQ(value(at("stack"), ResourceKey::VolumeUUIDString), QVariant(QStringLiteral("cccc-3333")));
    EXPECT_FALSE(value(at("vol one/sub"), ResourceKey::VolumeUUIDString));
    EXPECT_FALSE(value(at("net"), ResourceKey::VolumeUUIDString));

    EXPECT_EQ(value(at("net"), ResourceKey::VolumeIsLocal), QVariant(false));
    // Having no UUID does not make a volume remote: the memory file system is local, and only the
    // nfs4 mount is not.
    EXPECT_EQ(value(at("vol one/sub"), ResourceKey::VolumeIsLocal), QVariant(true));
    EXPECT_EQ(value(at("plain"), ResourceKey::VolumeIsLocal), QVariant(true));
}

TEST_F(ResourceMountTest, AnEmptyMountTableKnowsNoVolume)
{
    // Replaces the table served by SetUp and keeps the UUID folder. IsVolume still has a definite
    // answer, false, but the UUID and locality depend on finding a mount row and so have no value.
    serveVolumes(QByteArray(), uuids);
    EXPECT_EQ(value(at("vol one"), ResourceKey::IsVolume), QVariant(false));
    EXPECT_FALSE(value(at("plain"), ResourceKey::VolumeUUIDString));
    EXPECT_FALSE(value(at("plain"), ResourceKey::VolumeIsLocal));
}
