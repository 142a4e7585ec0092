/*
 * Checks how QVFilesUtilities judges volumes, source folders, trashes, applications and icons,
 * mostly against disks the machine does not have. The first fixture makes real folders, then
 * installs shared Volumes and Trash objects whose mount table and answers declare some of them to
 * be mount points. Later fixtures point the desktop entry search at temporary folders, compare
 * drawn images, and repeat the mount point checks on real mounts. The shared objects, the message
 * handler and the environment belong to the whole process, so a fixture that changes them restores
 * them in TearDown.
 */
#include "library/QVFilesUtilities.h"
#include "platform/PathBytes.h"
#include "platform/files/Trash.h"
#include "platform/settings/AppPaths.h"
#include "platform/volumes/Volumes.h"

#include "NoIconTheme.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/statvfs.h>
#include <unistd.h>

using platform::Trash;
using platform::Volumes;

namespace {

QUrl urlOf(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Writes one line in the layout of /proc/self/mountinfo: id, parent, device, root, mount point,
// options, a lone dash, then type, source and super options. The id doubles as the minor device
// number, so lines with different ids are different devices. Id 2 with type "ext4" and source
// "/dev/sdb1" on "/a b" gives "2 1 8:2 / /a\040b rw - ext4 /dev/sdb1 rw".
QByteArray mountLine(int id, const QString &point, const char *type, const char *source)
{
    QByteArray p = platform::bytesOfPath(point);
    // Spaces separate the fields, so one inside a path is written as its octal escape, as the
    // kernel does.
    p.replace(" ", "\\040");
    return QByteArray::number(id) + " 1 8:" + QByteArray::number(id) + " / " + p + " rw - " + type + ' ' + source
           + " rw\n";
}

// Log lines written while a test runs.
QStringList &capturedLog()
{
    // A Qt message handler is a plain function pointer and can carry no state, so the lines go to
    // a static list. It outlives each test, which is why SetUp empties it.
    static QStringList lines;
    return lines;
}

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The message type is ignored, so a line of any severity that reaches the handler is kept.
    capturedLog().append(message);
}

// A tree whose folders "vol", "ro" and "broken" are mounted volumes of their
// own ("ro" read-only), over a root "/"; the Trash gives "vol" and "broken"
// their volume trashes and everything else the home trash.
class FilesUtilitiesVolumesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary folder may itself be reached through a link. The resolved path is used for
        // the mount table and for the test URLs alike, so both spell a mount point the same way.
        base = QDir(tree.root()).canonicalPath();
        for (const char *dir : {"vol", "ro", "broken", "home"})
            QDir().mkpath(at(dir));
        // The tree's volumes lie where disks are mounted; the mounts of
        // `elsewhere` do not, as a partition on ~/Pictures does not.
        platform::MountTable::setRemovableRootsForTesting(
            {base, QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")});
        outside = QDir(elsewhere.root()).canonicalPath();
        for (const char *dir : {"Pictures/2019", "Bound", "Home"})
            QDir().mkpath(outside + QLatin1Char('/') + QLatin1String(dir));
        // Has to follow the two canonical paths above, since the table is built from base and
        // outside.
        serveMounts(QByteArray());
        Trash::Backend trash;
        // Captures the fixture itself, so this Trash must not be used after the fixture is gone;
        // TearDown takes it out of service.
        trash.topDirForPath = [this](const QString &path) -> QString {
            for (const char *volume : {"vol", "broken"}) {
                // The slash is added before comparing so that a neighbour such as "volume" is not
                // taken for something inside "vol".
                if (path == at(volume) || path.startsWith(at(volume) + QLatin1Char('/')))
                    return at(volume);
            }
            return QString();
        };
        Trash::setSharedForTesting(std::make_shared<const Trash>(trash));
        capturedLog().clear();
    }

    void TearDown() override
    {
        // A test that stops at a failed assertion may leave its handler installed, so it is
        // removed here whatever happened.
        qInstallMessageHandler(nullptr);
        Volumes::setSharedForTesting(nullptr);
        Trash::setSharedForTesting(nullptr);
        platform::MountTable::setRemovableRootsForTesting({});
        setDefaultVolumeNameForTesting(QString());
    }

    // "/" and the tree's volumes, then the extra lines.
    void serveMounts(const QByteArray &extra)
    {
        Volumes::Backend backend;
        // Ids 5 and 6 are left free for the lines a test adds. "Bound" names the same source as
        // "/", as a bind mount does. The finished table is copied into the reader, so a later call
        // with other lines builds a new table and does not alter this one.
        const QByteArray table =
            mountLine(1, QStringLiteral("/"), "ext4", "/dev/sda1") + mountLine(2, at("vol"), "ext4", "/dev/sdb1")
            + mountLine(3, at("ro"), "vfat", "/dev/sdc1") + mountLine(4, at("broken"), "ext4", "/dev/sdd1")
            + mountLine(7, outside + QStringLiteral("/Pictures"), "ext4", "/dev/sdf1")
            + mountLine(8, outside + QStringLiteral("/Bound"), "ext4", "/dev/sda1")
            + mountLine(9, outside + QStringLiteral("/Home"), "ecryptfs", "/home/.ecryptfs/a") + extra;
        backend.readMountInfo = [table] { return table; };
        const QString readOnly = at("ro");
        // Gives every path the same size: 1000 blocks of 4096 bytes, 4,096,000 in all, with 250
        // blocks or 1,024,000 bytes free. "ro" and what lies below it differ by the read-only flag
        // alone; the real folder stays writable, so tests can still put files there.
        backend.statVfs = [readOnly](const QString &path, struct statvfs *out) {
            *out = {};
            out->f_blocks = 1000;
            out->f_bavail = 250;
            out->f_frsize = 4096;
            if (path == readOnly || path.startsWith(readOnly + QLatin1Char('/')))
                out->f_flag = ST_RDONLY;
            return 0;
        };
        Volumes::setSharedForTesting(std::make_shared<const Volumes>(backend));
    }

    QString at(const char *relative) const { return base + QLatin1Char('/') + QString::fromUtf8(relative); }
    QString makeDir(const char *relative) const
    {
        QDir().mkpath(at(relative));
        return at(relative);
    }
    // Creates the missing parent folders and leaves an empty file, closed when the QFile goes out
    // of scope. A failed open is reported as a test failure, but the path is returned all the
    // same.
    QString makeFile(const char *relative) const
    {
        const QString path = at(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }
    // Takes its arguments in the order of symlink(2), target first. The target is stored as
    // written, so a relative one counts from the folder that holds the link and not from the tree.
    QString makeLink(const char *target, const char *relative) const
    {
        EXPECT_EQ(::symlink(target, platform::bytesOfPath(at(relative)).constData()), 0) << relative;
        return at(relative);
    }

    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    testenv::TempTree tree;
    testenv::TempTree elsewhere;
    QString base;
    QString outside;
};

} // namespace

// ---- Volumes and folders -----------------------------------------------------

TEST_F(FilesUtilitiesVolumesTest, VolumeOfPathIsMountedMatchesWholeComponents)
{
    serveMounts(mountLine(5, QStringLiteral("/media/ann/USB"), "vfat", "/dev/sde1")
                + mountLine(6, QStringLiteral("/run"), "tmpfs", "tmpfs"));
    struct Case
    {
        const char *path;
        bool mounted;
    };
    // "/" holds every path, so it cannot serve as proof below a removable root:
    // "/media/ann/Backup/Photos" would fall to it and counts as unplugged. "/home/ann/Pictures" is
    // under no such root, so there "/" is a good answer. The tmpfs on "/run" does not make
    // "/run/media/ann/Disk/x" mounted either.
    const Case cases[] =
        {
            {"/media/ann/USB/Photos", true},     {"/media/ann/USB", true},
            {"/media/ann/USB2/Photos", false},   // ".../USB" is a prefix of it, not its volume
            {"/media/ann/Backup/Photos", false}, // unplugged: only "/" would hold it
            {"/run/media/ann/Disk/x", false},    {"/mnt/disk/x", false},
            {"/home/ann/Pictures", true},        {"/", true},
        };
    for (const Case &c : cases) {
        const QString plain = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        // Asked in both spellings, since callers may hold either the stored key or the plain path.
        EXPECT_EQ(fu->volumeOfPathIsMounted(fu->setAbsolutePath(plain)), c.mounted) << "key form";
        EXPECT_EQ(fu->volumeOfPathIsMounted(plain), c.mounted) << "plain";
    }
    EXPECT_FALSE(fu->volumeOfPathIsMounted(QString()));

    // Another startup volume name changes the key, not the answer.
    setDefaultVolumeNameForTesting(QStringLiteral("Macintosh HD"));
    // With that startup name the leading "/Volumes/Macintosh HD" stands for "/", so the rest is
    // read as "/media/ann/USB/a", which is on the mounted disk.
    EXPECT_TRUE(fu->volumeOfPathIsMounted(QStringLiteral("/Volumes/Macintosh HD/media/ann/USB/a")));
    EXPECT_FALSE(fu->volumeOfPathIsMounted(QStringLiteral("/Volumes/Macintosh HD/media/ann/USB2/a")));
}

TEST_F(FilesUtilitiesVolumesTest, VolumesLocationArrayListsMountedUserVolumes)
{
    // The disk below /media is not there on this machine, and tmpfs is no user volume.
    platform::MountTable::setRemovableRootsForTesting({}); // nor are the tree's volumes
    serveMounts(mountLine(5, QStringLiteral("/media/ann/Gone"), "vfat", "/dev/sde1")
                + mountLine(6, QStringLiteral("/run"), "tmpfs", "tmpfs"));
    const QVariantList volumes = fu->volumesLocationArray();
    // Stops here on another count, because the entry is taken with first() below.
    ASSERT_EQ(volumes.size(), 1);
    const QVariantMap root = volumes.first().toMap();
    EXPECT_EQ(root.value(QStringLiteral("url")).toUrl(), urlOf(QStringLiteral("/")));
    EXPECT_EQ(root.value(QStringLiteral("path")).toString(), QStringLiteral("/"));
    EXPECT_EQ(root.value(QStringLiteral("name")).toString(), QStringLiteral("Root"));
    EXPECT_EQ(root.value(QStringLiteral("isDisk")), QVariant(true));
    EXPECT_EQ(root.value(QStringLiteral("isLocked")), QVariant(false));
    EXPECT_EQ(root.value(QStringLiteral("totSize")).toULongLong(), 1000u * 4096u);
    EXPECT_EQ(root.value(QStringLiteral("freeSize")).toULongLong(), 250u * 4096u);
    // A disk is described by its sizes and has no such key; an ordinary folder has the key and no
    // sizes. The next test checks the folder's side of this.
    EXPECT_FALSE(root.contains(QStringLiteral("isPhotosLib")));
}

TEST_F(FilesUtilitiesVolumesTest, DescriptionsOfGivenFoldersKeepTheirOrder)
{
    makeDir("Photos");
    makeDir("home/sub");
    makeDir("Tool.app");
    makeDir("Lib.photoslibrary");
    makeLink("../Photos", "home/linkToPhotos"); // relative: from the link's folder
    makeLink("missing", "dangling");

    // Nine URLs go in. The missing folder, the application, the dangling link, the null URL and
    // the one without a scheme are left out; the other four come back in the order given, so index
    // 1 is "vol" and index 2 the link.
    const QVariantList list = fu->volumesLocationArray(QList<QUrl>{
        urlOf(at("Photos")), urlOf(at("gone")), urlOf(at("vol")), urlOf(at("home/linkToPhotos")), urlOf(at("Tool.app")),
        urlOf(at("Lib.photoslibrary")), urlOf(at("dangling")), QUrl(), QUrl(QStringLiteral("Photos"))});
    ASSERT_EQ(list.size(), 4);

    const QVariantMap photos = list[0].toMap();
    EXPECT_EQ(photos.value(QStringLiteral("url")).toUrl(), urlOf(at("Photos")));
    EXPECT_EQ(photos.value(QStringLiteral("name")).toString(), QStringLiteral("Photos"));
    EXPECT_EQ(photos.value(QStringLiteral("isDisk")), QVariant(false));
    EXPECT_EQ(photos.value(QStringLiteral("isPhotosLib")), QVariant(false));
    EXPECT_FALSE(photos.contains(QStringLiteral("totSize")));

    const QVariantMap volume = list[1].toMap();
    // The same list can hold folders and disks: "vol" is found in the mount table and gets the
    // disk's keys and sizes.
    EXPECT_EQ(volume.value(QStringLiteral("isDisk")), QVariant(true));
    EXPECT_EQ(volume.value(QStringLiteral("totSize")).toULongLong(), 1000u * 4096u);
    EXPECT_FALSE(volume.contains(QStringLiteral("isPhotosLib")));

    const QVariantMap link = list[2].toMap();
    EXPECT_EQ(link.value(QStringLiteral("url")).toUrl(), urlOf(at("Photos")))
        << "the destination, from the link's folder";
    EXPECT_EQ(link.value(QStringLiteral("path")).toString(), at("home/linkToPhotos")) << "the path as given";

    EXPECT_EQ(list[3].toMap().value(QStringLiteral("url")).toUrl(), urlOf(at("Lib.photoslibrary")));
    EXPECT_EQ(list[3].toMap().value(QStringLiteral("isPhotosLib")), QVariant(false));

    // The list is passed explicitly because the call without an argument does something else: it
    // lists the mounted volumes.
    EXPECT_EQ(fu->volumesLocationArray(QList<QUrl>()).size(), 0) << "an empty array is not nil";
}

TEST_F(FilesUtilitiesVolumesTest, SupportedPackagesByExtensionNameOrLibraryFile)
{
    makeDir("iPhoto Library");
    // Nothing about the name "music" is special; the folder is accepted for the library file
    // inside it. The same kind of file at the top of "vol" does not help, as the volume root is
    // ruled out.
    makeFile("music/iTunes Music Library.xml");
    makeFile("vol/iTunes Library.xml"); // a volume root is no library
    makeDir("plain");
    struct Case
    {
        QString path;
        bool supported;
    };
    // The extension rows go by the text of the path, and none of those items is created. "iPhoto
    // Library" is accepted by its whole name, which has no extension.
    const Case cases[] = {
        {at("x.photoslibrary"), true}, // need not exist
        {at("x.lrcat"), true},
        {at("x.aplibrary"), true},
        {at("x.migratedphotolibrary"), true},
        {at("x.photolibrary"), true},
        {at("X.PHOTOSLIBRARY"), false}, // extensions compare exactly
        {at("iPhoto Library"), true},
        {at("music"), true},
        {at("vol"), false},
        {at("plain"), false},
        {at("x.app"), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(fu->isASupportedPackage(c.path), c.supported);
    }
}

// ---- Choosing and dropping sources ---------------------------------------------

TEST_F(FilesUtilitiesVolumesTest, FoldersWithItemsArrayFollowsLinksAndKeepsFoldersAndLibraries)
{
    makeDir("Photos");
    makeFile("file.txt");
    makeFile("iPhoto Library");
    makeFile("Catalog.lrcat");
    makeFile("Old.photolibrary"); // a plain file passes by its name alone
    makeDir("Folder.lrcat");
    makeDir("Lib.photoslibrary");
    makeDir("home/links");
    makeLink("../../Photos", "home/links/photos"); // relative: from the link's folder
    makeLink("../../file.txt", "home/links/file");
    makeLink("nowhere.photoslibrary", "home/links/dangling.photoslibrary");

    // Covers folders, files, packages, disks, links and missing items in one call, so the order
    // and the duplicates of the answer can be checked together.
    const QList<QUrl> dropped = {urlOf(at("Photos")),
                                 urlOf(at("file.txt")),
                                 urlOf(at("iPhoto Library")),
                                 urlOf(at("Catalog.lrcat")),
                                 urlOf(at("Folder.lrcat")),
                                 urlOf(at("Lib.photoslibrary")),
                                 urlOf(at("vol")),
                                 urlOf(QStringLiteral("/")),
                                 urlOf(at("home/links/photos")),
                                 urlOf(at("home/links/file")),
                                 urlOf(at("home/links/dangling.photoslibrary")),
                                 urlOf(at("missing")),
                                 urlOf(at("Old.photolibrary")),
                                 urlOf(at("file.txt/"))};
    // "Photos" appears twice, once for itself and once as the destination of the link, so equal
    // results are not merged. Both .lrcat items, the two disks and the file with a trailing slash
    // are gone. A library name does not save the dangling link, because its target is missing.
    const QList<QUrl> expected = {urlOf(at("Photos")), urlOf(at("iPhoto Library")), urlOf(at("Lib.photoslibrary")),
                                  urlOf(at("Photos")), urlOf(at("Old.photolibrary"))};
    EXPECT_EQ(fu->foldersWithItemsArray(dropped), expected);

    // Relative targets never depend on the working directory.
    const QString saved = QDir::currentPath();
    // Taken from "vol", the stored target "../../Photos" would climb out of the tree, so the
    // expected folder is reached only when the target is read from the link's own folder.
    ASSERT_TRUE(QDir::setCurrent(at("vol")));
    EXPECT_EQ(fu->foldersWithItemsArray({urlOf(at("home/links/photos"))}), QList<QUrl>{urlOf(at("Photos"))});
    // The working directory belongs to the process, so later tests would inherit the change.
    QDir::setCurrent(saved);
}

TEST_F(FilesUtilitiesVolumesTest, SuitableURLsRefuseSystemFoldersOnlyAtAVolumeRoot)
{
    struct Case
    {
        const char *relative; // below the tree; an absolute path is used as it is
        bool folder;
        bool suitable;
    };
    // A system name counts only directly below a volume root. "home/Library" is one level further
    // down and passes, "vol/Library" is refused. Names found on the running system only, such as
    // "lib64", are refused below "/" but pass on a user's disk. Trash folders are refused together
    // with their contents, however deep: "vol/.Trash/1000/files/kept" lies four levels down.
    const Case cases[] = {
        // ordinary folders of a home, whatever their names
        {"home/dev", true, true},
        {"home/bin", true, true},
        {"home/tmp", true, true},
        {"home/Library", true, true},
        {"home/System", true, true},
        {"home/lost+found", true, true},
        {"home/Network", true, true},
        // the same names at a volume root
        {"vol/Library", true, false},
        {"vol/System", true, false},
        {"vol/System Folder", true, false},
        {"vol/Volumes", true, false},
        {"vol/private", true, false},
        {"vol/.Trashes", true, false},
        {"vol/lost+found", true, false},
        {"vol/lib64", true, true}, // a folder on a user's disk: only / holds the system
        {"vol/home", true, true},
        {"vol/library", true, true}, // lower case is not the system's
        {"vol/libraries", true, true},
        {"vol/Photos", true, true},
        // the system's own root, as the machine has it
        {"/proc", true, false},
        {"/sys", true, false},
        {"/usr", true, false},
        {"/opt", true, false},
        {"/etc", true, false},
        {"/media", true, false},
        {"/home", true, true}, // users' data
        {"/srv", true, true},
        // files, packages and catalogs as for dropped items
        {"home/file.txt", false, false},
        {"home/Lib.photoslibrary", true, true},
        {"home/Folder.lrcat", true, false},
        // the trash folders and what they hold
        {"vol/.Trash-1000", true, false},
        {"vol/.Trash/1000/files/kept", true, false},
    };
    QList<QUrl> items;
    QList<QUrl> expected;
    for (const Case &c : cases) {
        const QString path = c.relative[0] == '/' ? QString::fromUtf8(c.relative) : at(c.relative);
        // Relative rows are created in the tree as a folder or an empty file; absolute rows name
        // the machine's own folders and are left alone.
        if (c.relative[0] != '/')
            c.folder ? makeDir(c.relative) : makeFile(c.relative);
        items.append(urlOf(path));
        if (c.suitable)
            expected.append(urlOf(path));
    }
    EXPECT_EQ(fu->suitableURLsWithArray(items), expected);
    // Asks again one by one, so that a wrong row is named and an answer cannot depend on its
    // neighbours in the list. Each row added exactly one item, which keeps the indexes of items
    // and cases in step.
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].toLocalFile().toStdString());
        EXPECT_EQ(fu->suitableURLsWithArray({items[i]}).size(), cases[i].suitable ? 1 : 0);
    }
}

TEST_F(FilesUtilitiesVolumesTest, AMountPointThatIsNoDiskIsAnOrdinaryFolder)
{
    // A partition on ~/Pictures, a bind mount, an encrypted home.
    QList<QUrl> mounts;
    // These three are in the mount table just like "vol". What sets them apart is their place,
    // outside the removable roots set in SetUp.
    for (const char *folder : {"Pictures", "Bound", "Home"})
        mounts.append(urlOf(outside + QLatin1Char('/') + QLatin1String(folder)));
    // Both ways of choosing sources return the mount points unchanged and in order.
    EXPECT_EQ(fu->suitableURLsWithArray(mounts), mounts);
    EXPECT_EQ(fu->foldersWithItemsArray(mounts), mounts);
    for (const QUrl &url : mounts) {
        SCOPED_TRACE(url.toLocalFile().toStdString());
        EXPECT_FALSE(fu->isVolumeWithURL(url));
        const QVariantMap info = fu->directoryInfoForURL(url);
        EXPECT_EQ(info.value(QStringLiteral("isDisk")), QVariant(false));
        EXPECT_EQ(info.value(QStringLiteral("isPhotosLib")), QVariant(false));
    }
    // A folder inside such a mount is accepted as well, though it sits directly at the top of a
    // file system; its name is not a reserved one.
    EXPECT_EQ(fu->suitableURLsWithArray({urlOf(outside + QStringLiteral("/Pictures/2019"))}).size(), 1);

    // The disks themselves are still no sources, and what a file system keeps
    // at its top is refused at any mount point.
    EXPECT_TRUE(fu->suitableURLsWithArray({urlOf(at("vol")), urlOf(QStringLiteral("/"))}).isEmpty());
    // These names are refused although the mount point that holds them is itself accepted as an
    // ordinary folder.
    for (const char *kept : {"Pictures/lost+found", "Pictures/.Trash-1000", "Pictures/.Trash"}) {
        const QString path = outside + QLatin1Char('/') + QLatin1String(kept);
        QDir().mkpath(path);
        EXPECT_TRUE(fu->suitableURLsWithArray({urlOf(path)}).isEmpty()) << kept;
    }
}

// Differs from foldersWithItemsArray, which replaces a link by its destination. Here the link's
// own URL is kept or refused.
TEST_F(FilesUtilitiesVolumesTest, SuitableURLsJudgeLinksThemselvesAndKeepDuplicates)
{
    makeDir("Photos");
    makeDir("home/links");
    makeLink("../../Photos", "home/links/photos");
    makeLink("../../Photos", "home/links/named.photoslibrary");
    makeLink("nowhere", "home/links/dangling.photoslibrary");
    // The three links differ in name and target: a plain name on an existing folder, a library
    // name on an existing folder, and a library name on nothing. Only the second passes, so the
    // name counts but the target has to exist. "Photos" is given twice and stays twice.
    const QList<QUrl> items = {urlOf(at("home/links/photos")), urlOf(at("home/links/named.photoslibrary")),
                               urlOf(at("home/links/dangling.photoslibrary")), urlOf(at("Photos")), urlOf(at("Photos"))};
    // A link is no folder; one with a library's name passes, unchanged.
    const QList<QUrl> expected = {urlOf(at("home/links/named.photoslibrary")), urlOf(at("Photos")), urlOf(at("Photos"))};
    EXPECT_EQ(fu->suitableURLsWithArray(items), expected);
}

TEST_F(FilesUtilitiesVolumesTest, SuitableURLsRefuseTheHomeTrashAndItsItems)
{
    const QUrl trash = fu->startupTrashURL();
    // With an empty URL the path built below would be "/Old Photos", at the root of the real
    // system, so the test stops first.
    ASSERT_FALSE(trash.isEmpty());
    const QString trashed = trash.toLocalFile() + QStringLiteral("/Old Photos");
    QDir().mkpath(trashed);
    // The trash URL names the "files" folder; its parent is the trash folder proper.
    const QString trashRoot = QFileInfo(trash.toLocalFile()).absolutePath();
    // Refused at all three levels: the folder of trashed items, an item in it, and the trash
    // folder around both.
    EXPECT_TRUE(fu->suitableURLsWithArray({trash, urlOf(trashed), urlOf(trashRoot)}).isEmpty());
}

TEST_F(FilesUtilitiesVolumesTest, PasteboardGivesLocalFileURLsOnly)
{
    QMimeData data;
    data.setUrls({urlOf(QStringLiteral("/home/ann/a b.jpg")), QUrl(QStringLiteral("https://example.org/x")),
                  urlOf(QStringLiteral("/media/ann/USB/%@ %1"))});
    // The web address is left out, the order of the others is kept, and the space and the percent
    // signs in the names come back unchanged.
    EXPECT_EQ(fu->pasteboardItemsWithPasterboard(&data),
              (QList<QUrl>{urlOf(QStringLiteral("/home/ann/a b.jpg")), urlOf(QStringLiteral("/media/ann/USB/%@ %1"))}));
    // Text that looks like a path is not read as a dropped file: the mime data holds no URLs.
    QMimeData text;
    text.setText(QStringLiteral("/home/ann/a.jpg"));
    EXPECT_TRUE(fu->pasteboardItemsWithPasterboard(&text).isEmpty());
    EXPECT_TRUE(fu->pasteboardItemsWithPasterboard(nullptr).isEmpty());
}

// ---- Trash -------------------------------------------------------------------------

TEST_F(FilesUtilitiesVolumesTest, TrashURLIsTheHomeTrashOrTheVolumesOwn)
{
    const QString homeItem = makeFile("home/a.jpg");
    const QString volumeItem = makeFile("vol/Photos/b.jpg");
    const QString homeFiles = platform::dataHome() + QStringLiteral("/Trash/files");

    EXPECT_EQ(fu->startupTrashURL(), urlOf(homeFiles));
    EXPECT_EQ(fu->trashURLForItemURL(urlOf(homeItem)), urlOf(homeFiles));
    // A volume keeps its trash at its own top, in a folder named after the user's id: for user
    // 1000 that is "vol/.Trash-1000/files".
    const QString volumeFiles =
        at("vol") + QStringLiteral("/.Trash-") + QString::number(::getuid()) + QStringLiteral("/files");
    EXPECT_EQ(fu->trashURLForItemURL(urlOf(volumeItem)), urlOf(volumeFiles));
    EXPECT_EQ(fu->trashURLForItemURL(urlOf(at("vol"))), urlOf(volumeFiles)) << "a volume's own root";
    EXPECT_TRUE(QFileInfo(volumeFiles).isDir()) << "created when needed";
    EXPECT_TRUE(fu->trashURLForItemURL(QUrl()).isEmpty());
    EXPECT_TRUE(capturedLog().isEmpty());
}

TEST_F(FilesUtilitiesVolumesTest, ALockedVolumeHasNoTrashAndNoLogLine)
{
    // This works because "ro" is read-only in the served answer alone. The real folder could take
    // a trash, so its absence at the end shows that none was attempted.
    const QString item = makeFile("ro/photo.jpg");
    // Installed just around the calls under test, so messages from the set-up do not reach the
    // list.
    qInstallMessageHandler(captureMessage);
    EXPECT_TRUE(fu->trashURLForItemURL(urlOf(item)).isEmpty());
    EXPECT_TRUE(fu->trashURLForItemURL(urlOf(at("ro"))).isEmpty());
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(capturedLog().isEmpty()) << capturedLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("ro/.Trash-") + QString::number(::getuid())));
}

TEST_F(FilesUtilitiesVolumesTest, AnUnusableTrashIsLogged)
{
    const QString item = makeFile("broken/photo.jpg");
    makeFile(QStringLiteral("broken/.Trash-%1").arg(::getuid()).toUtf8().constData()); // a file where the folder belongs
    qInstallMessageHandler(captureMessage);
    platform::Error error;
    EXPECT_TRUE(fu->trashURLForItemURL(urlOf(item), &error).isEmpty());
    qInstallMessageHandler(nullptr);
    // Stops on any other count, since first() is used right after and needs an element.
    ASSERT_EQ(capturedLog().size(), 1);
    EXPECT_TRUE(capturedLog().first().startsWith(QStringLiteral("NSTrashDirectory error: ")))
        << capturedLog().first().toStdString();

    // The caller is told, in words it can show.
    EXPECT_EQ(error.domain, QLatin1String(platform::kPOSIXErrorDomain));
    // The exact code is left open; the text below is what names the volume.
    EXPECT_NE(error.code, 0);
    const QString text = error.userInfo.value(QLatin1String(platform::kErrorStringKey)).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The volume \u201C") + at("broken") + QStringLiteral("\u201D has no Trash")))
        << text.toStdString();

    // A locked volume is no error to log, but the caller still learns why.
    error = platform::Error();
    EXPECT_TRUE(fu->trashURLForItemURL(urlOf(makeFile("ro/photo.jpg")), &error).isEmpty());
    // EROFS is the system's code for a read-only file system, which is what the served flag
    // declares "ro" to be.
    EXPECT_EQ(error.code, EROFS);
    EXPECT_EQ(capturedLog().size(), 1);
}

TEST_F(FilesUtilitiesVolumesTest, ItemsInATrashAreRecognised)
{
    const QString homeItem = makeFile("home/a.jpg");
    const QString volumeItem = makeFile("vol/b.jpg");
    QString trashedHome, trashedVolume;
    // Really moves the file, and the second argument receives the place where it landed. Without
    // success that path would stay empty and the checks below would mean nothing.
    ASSERT_TRUE(Trash::shared()->moveToTrash(homeItem, &trashedHome));
    ASSERT_TRUE(Trash::shared()->moveToTrash(volumeItem, &trashedVolume));

    EXPECT_TRUE(fu->itemURLIsInTheTrash(urlOf(trashedHome)));
    EXPECT_TRUE(fu->itemURLIsInTheTrash(urlOf(trashedVolume)));
    EXPECT_FALSE(fu->itemURLIsInTheTrash(urlOf(at("home"))));
    // The trash keeps its items in a folder called "files"; this row shows that the name alone
    // does not make a folder a trash.
    EXPECT_FALSE(fu->itemURLIsInTheTrash(urlOf(makeFile("home/files/c.jpg"))));
    EXPECT_FALSE(fu->itemURLIsInTheTrash(QUrl()));
}

// ---- Applications --------------------------------------------------------------------

namespace {

class DesktopEntriesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv answers an empty array both for an unset variable and for an empty one, so
        // whether it was set is kept separately. TearDown needs this to choose between restoring
        // and removing.
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        m_hadDataDirs = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
        // A colon-separated list in order of precedence: "share1" is searched before "share2".
        qputenv("XDG_DATA_DIRS", platform::bytesOfPath(tree.path(QStringLiteral("share1")) + QLatin1Char(':')
                                                       + tree.path(QStringLiteral("share2"))));
    }
    void TearDown() override
    {
        if (m_hadDataDirs)
            qputenv("XDG_DATA_DIRS", m_savedDataDirs);
        else
            qunsetenv("XDG_DATA_DIRS");
    }
    // Stores a desktop entry where the search expects it, below "applications", with the
    // identifier as its file name, and returns that path. The data folder need not exist
    // beforehand.
    QString writeEntry(const QString &folder, const QString &identifier, const QByteArray &text)
    {
        const QString path = folder + QStringLiteral("/applications/") + identifier + QStringLiteral(".desktop");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The text is flushed when the QFile is destroyed on return, so a caller reads the
        // finished entry.
        f.write(text);
        return path;
    }

    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    testenv::TempTree tree;

private:
    QByteArray m_savedDataDirs;
    bool m_hadDataDirs = false;
};

} // namespace

TEST_F(DesktopEntriesTest, EntriesAreFoundInTheDataFoldersAndOnlyRead)
{
    // The entry's Exec line would create this file, so it shows whether the command was run.
    const QString marker = tree.path(QStringLiteral("ran"));
    // Holds several things a careless reader would trip over: a comment before the group, a
    // translated name ahead of the plain one, spaces around the equals sign, the escape \s for a
    // space, and a second Name in a later group. The expected answer is "Viewer Pro".
    const QString viewer = writeEntry(platform::dataHome(), QStringLiteral("org.example.Viewer"),
                                      "# comment\n[Desktop Entry]\nType=Application\nName[de]=Betrachter\n"
                                      "Name = Viewer\\sPro\nX-AppVersion=2.5.1\nExec=touch "
                                          + platform::bytesOfPath(marker) + "\n[Desktop Action x]\nName=Other\n");
    // Here the other group comes first, so taking the first Name in the file would give "Not
    // this".
    const QString shared = writeEntry(tree.path(QStringLiteral("share2")), QStringLiteral("org.example.Shared"),
                                      "[Desktop Action x]\nName=Not this\n[Desktop Entry]\nName=Shared Tool\n");
    // One identifier in both folders: the entry of the earlier folder, "First", has to win.
    writeEntry(tree.path(QStringLiteral("share1")), QStringLiteral("org.example.Both"), "[Desktop Entry]\nName=First\n");
    writeEntry(tree.path(QStringLiteral("share2")), QStringLiteral("org.example.Both"), "[Desktop Entry]\nName=Second\n");

    EXPECT_EQ(fu->appURLWithIdentifier(QStringLiteral("org.example.Viewer")), urlOf(viewer));
    EXPECT_EQ(fu->appNameWithIdentifier(QStringLiteral("org.example.Viewer")), QStringLiteral("Viewer Pro"));
    EXPECT_EQ(fu->appVersionWithURL(urlOf(viewer)), QStringLiteral("2.5.1"));
    EXPECT_TRUE(fu->appWithIdentifierExists(QStringLiteral("org.example.Viewer")));

    EXPECT_EQ(fu->appURLWithIdentifier(QStringLiteral("org.example.Shared")), urlOf(shared));
    EXPECT_EQ(fu->appNameWithIdentifier(QStringLiteral("org.example.Shared")), QStringLiteral("Shared Tool"));
    // An entry without a version key answers null, although the application itself is found.
    EXPECT_TRUE(fu->appVersionWithURL(urlOf(shared)).isNull());
    EXPECT_EQ(fu->appNameWithIdentifier(QStringLiteral("org.example.Both")), QStringLiteral("First"));

    EXPECT_FALSE(QFileInfo::exists(marker)) << "Exec= is never run";
}

TEST_F(DesktopEntriesTest, MissingApplicationsAnswerNone)
{
    writeEntry(platform::dataHome(), QStringLiteral("org.example.NoName"), "[Desktop Entry]\nType=Application\n");
    // A real entry, placed so that "share1/applications/../../share1/applications/x.desktop" leads
    // to it. An identifier used as a relative path would therefore find it; the expected answer is
    // none.
    writeEntry(tree.path(QStringLiteral("share1")), QStringLiteral("x"), "[Desktop Entry]\nName=Outside\n");
    for (const QString &identifier :
         {QStringLiteral("com.apple.Photos"), QString(), QStringLiteral("../../share1/applications/x")}) {
        SCOPED_TRACE(identifier.toStdString());
        EXPECT_TRUE(fu->appURLWithIdentifier(identifier).isEmpty());
        EXPECT_FALSE(fu->appWithIdentifierExists(identifier));
        const QString name = fu->appNameWithIdentifier(identifier);
        // Comparing with an empty QString would accept a null one too, so the two are checked
        // apart.
        EXPECT_TRUE(name.isEmpty() && !name.isNull()) << "the empty text";
    }
    // Existence depends on the entry file and not on its content: without a Name the application
    // exists and its name is empty.
    EXPECT_TRUE(fu->appWithIdentifierExists(QStringLiteral("org.example.NoName")));
    EXPECT_EQ(fu->appNameWithIdentifier(QStringLiteral("org.example.NoName")), QString());
    EXPECT_TRUE(fu->appVersionWithURL(urlOf(tree.path(QStringLiteral("gone.desktop")))).isNull());
    EXPECT_TRUE(fu->appVersionWithURL(QUrl()).isNull());
}

// ---- Icons ---------------------------------------------------------------------------

namespace {

class IconsTest : public testing::Test
{
protected:
    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    testenv::TempTree tree;
};

// Makes an image in which every pixel has one colour, so a test can tell from a few samples where
// the picture was drawn.
QImage solid(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size has undefined pixels until it is filled.
    image.fill(colour);
    return image;
}

} // namespace

TEST_F(IconsTest, ItemIconsAreImagesOfTheAskedSize)
{
    const QString file = tree.createFile(QStringLiteral("photo.jpg"), "x");
    const QString folder = tree.createDir(QStringLiteral("Photos"));
    for (const QString &path : {file, folder}) {
        SCOPED_TRACE(path.toStdString());
        const QImage icon = fu->iconOfItemWithURL(urlOf(path), QSize(48, 48));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(48, 48));
        // A placeholder of the same size would pass the checks above, so this is what shows that a
        // real icon was found.
        EXPECT_NE(icon, fu->placeholderImageWithSize(QSize(48, 48)));
        // The look-up by path takes no size and answers 32 by 32.
        EXPECT_EQ(fu->iconForItemPath(path).size(), QSize(32, 32));
    }
    // The two look-ups fail differently: by path a missing item gives a null image, by URL it
    // gives the placeholder in the asked size.
    EXPECT_TRUE(fu->iconForItemPath(tree.path(QStringLiteral("gone"))).isNull());
    EXPECT_EQ(fu->iconOfItemWithURL(QUrl(), QSize(40, 30)), fu->placeholderImageWithSize(QSize(40, 30)));
    EXPECT_EQ(fu->iconOfItemWithURL(urlOf(tree.path(QStringLiteral("gone"))), QSize(24, 24)),
              fu->placeholderImageWithSize(QSize(24, 24)));
}

TEST_F(IconsTest, IconsMadeOffTheMainThreadAreImages)
{
    const QString file = tree.createFile(QStringLiteral("song.mp3"), "x");
    std::atomic<bool> done{false};
    QImage byURL, byPath, placeholder;
    // The worker writes to locals of this thread by reference, so the test may neither read them
    // nor leave before the join.
    std::thread worker([&] {
        byURL = fu->iconOfItemWithURL(urlOf(file), QSize(32, 32));
        byPath = fu->iconForItemPath(file);
        placeholder = fu->iconOfItemWithURL(QUrl(), QSize(16, 16));
        // Set last, so once it is true the three images have been made.
        done = true;
    });
    // The worker's look-up is served by this thread's event loop.
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }, std::chrono::seconds(20)));
    // Has to come after the wait: joined at once, this thread would block and could not serve the
    // worker. The join also makes the worker's writes visible here before the images are read.
    worker.join();
    EXPECT_FALSE(byURL.isNull());
    EXPECT_EQ(byURL.size(), QSize(32, 32));
    EXPECT_NE(byURL, fu->placeholderImageWithSize(QSize(32, 32))) << "the file's own icon";
    EXPECT_EQ(byPath.size(), QSize(32, 32));
    EXPECT_EQ(placeholder.size(), QSize(16, 16));
}

// Without an icon theme (a bare desktop), each kind of file still has its own
// picture, drawn once per type, from the name alone.
TEST_F(IconsTest, WithoutAnIconThemeEachKindOfFileHasItsOwnIcon)
{
    // Kept in a named variable so that it lives to the end of the test; a temporary would be gone
    // before the first icon was asked for.
    const testenv::NoIconTheme noTheme(tree.createDir(QStringLiteral("no-themes")));
    const QSize size(37, 37); // a size no other test draws: nothing cached yet
    struct Case
    {
        const char *name;
        bool isFolder;
        const char *kind;
    } cases[] = {
        {"Holiday", true, "folder"},      {"beach.JPG", false, "picture"},  {"scan.png", false, "picture"},
        {"song.mp3", false, "sound"},     {"take.flac", false, "sound"},    {"clip.mkv", false, "video"},
        {"notes.txt", false, "document"}, {"paper.pdf", false, "document"}, {"sheet.ods", false, "document"},
        {"backup.zip", false, "archive"}, {"src.tar.gz", false, "archive"}, {"disk.7z", false, "archive"},
        {"blob.qqqz", false, "other"},    {"Makefile", false, "document"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // No file with these names is created, so the kind can come from the name and the folder
        // flag alone. "beach.JPG" shows that case does not matter, "Makefile" that a name without
        // an extension can be known, and "blob.qqqz" that an unknown one falls to "other".
        const QImage icon = fu->iconOfFileName(name, c.isFolder, size);
        ASSERT_EQ(icon.size(), size);
        EXPECT_EQ(icon, QVFilesUtilities::genericIconOfKind(QString::fromLatin1(c.kind), size));
        EXPECT_NE(icon, fu->placeholderImageWithSize(size));
        // The same type answers the same drawing, not a new one.
        EXPECT_EQ(fu->iconOfFileName(name, c.isFolder, size).cacheKey(), icon.cacheKey());
    }
    for (const char *kind : {"folder", "picture", "sound", "video", "document", "archive", "other"}) {
        const QImage icon = QVFilesUtilities::genericIconOfKind(QString::fromLatin1(kind), size);
        ASSERT_FALSE(icon.isNull()) << kind;
        for (const char *other : {"folder", "picture", "sound", "video", "document", "archive", "other"})
            if (qstrcmp(kind, other) != 0) {
                // Each pair is compared, so two kinds drawn by mistake with the same picture are
                // found wherever they stand in the list.
                EXPECT_NE(icon, QVFilesUtilities::genericIconOfKind(QString::fromLatin1(other), size))
                    << kind << " and " << other << " look alike";
            }
    }
    // An unknown kind is answered like "other" and not with a null image; a size that is not valid
    // does give a null one.
    EXPECT_EQ(QVFilesUtilities::genericIconOfKind(QStringLiteral("unheard-of"), size),
              QVFilesUtilities::genericIconOfKind(QStringLiteral("other"), size));
    EXPECT_TRUE(QVFilesUtilities::genericIconOfKind(QStringLiteral("other"), QSize()).isNull());
}

TEST_F(IconsTest, GhostIconIsTheIconAtHalfOpacityFromTheLowerLeft)
{
    const QImage ghost = fu->ghostIconWithIcon(solid(QSize(32, 32), Qt::red), QSize(32, 32));
    ASSERT_EQ(ghost.size(), QSize(32, 32));
    // Half of 255 is 127.5; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(ghost.pixelColor(16, 16).alpha(), 128, 2);
    // pixelColor answers the colour without the alpha multiplied in, so red is back at full
    // strength although the pixel is half transparent.
    EXPECT_EQ(ghost.pixelColor(16, 16).red(), 255);

    // A smaller icon sits in the lower left corner.
    const QImage small = fu->ghostIconWithIcon(solid(QSize(16, 16), Qt::blue), QSize(32, 32));
    // Image rows count downwards, so the lower left corner of 32 by 32 is columns 0 to 15 and rows
    // 16 to 31. (4, 28) lies in it, (4, 4) is above it and (28, 28) to its right.
    EXPECT_NEAR(small.pixelColor(4, 28).alpha(), 128, 2);
    EXPECT_EQ(small.pixelColor(4, 4).alpha(), 0);
    EXPECT_EQ(small.pixelColor(28, 28).alpha(), 0);

    EXPECT_TRUE(fu->ghostIconWithIcon(solid(QSize(8, 8), Qt::red), QSize()).isNull());
    // A null icon still gives an image of the asked size, fully transparent, while a null size
    // above gives no image.
    EXPECT_EQ(fu->ghostIconWithIcon(QImage(), QSize(8, 8)).pixelColor(4, 4).alpha(), 0);
}

TEST_F(IconsTest, PlaceholderIsAFaintRoundedRectangleOfAtLeastTwentyPoints)
{
    const QImage full = fu->placeholderImageWithSize(QSize(80, 80));
    ASSERT_EQ(full.size(), QSize(80, 80));
    const QColor centre = full.pixelColor(40, 40);
    // 0.3 of 255 is 76.5 and 0.7 of 255 is 178.5. Grey has the wider tolerance because a colour
    // stored multiplied by a low alpha loses precision when it is read back.
    EXPECT_NEAR(centre.alpha(), 77, 2); // fill alpha 0.3
    EXPECT_NEAR(centre.red(), 179, 3);  // grey 0.7
    EXPECT_EQ(full.pixelColor(0, 0).alpha(), 0) << "rounded corner";
    EXPECT_EQ(full.pixelColor(79, 79).alpha(), 0) << "rounded corner";
    // Taken in the middle of the top edge, away from the rounded corners, where the outline makes
    // the pixel more opaque than the fill.
    EXPECT_GT(full.pixelColor(40, 0).alpha(), centre.alpha()) << "the outline";

    // Smaller than 20: the lower left part of a 20 x 20 rectangle.
    const QImage small = fu->placeholderImageWithSize(QSize(10, 10));
    ASSERT_EQ(small.size(), QSize(10, 10));
    // The small image shows columns 0 to 9 and rows 10 to 19 of the larger rectangle. (3, 1) is
    // therefore its point (3, 11) and inside, (1, 8) is (1, 18) and cut off by the rounding, and
    // (8, 8) is (8, 18) and inside again.
    EXPECT_GT(small.pixelColor(3, 1).alpha(), 0);
    EXPECT_EQ(small.pixelColor(1, 8).alpha(), 0) << "the rectangle's lower left corner is rounded";
    EXPECT_GT(small.pixelColor(8, 8).alpha(), 0);

    EXPECT_TRUE(fu->placeholderImageWithSize(QSize(0, 10)).isNull());
}

// ---- Mount points as sources, on real mounts -----------------------------------------

namespace {

// The mounts of tests/common/test-mounts.sh, read from the system's own mount
// table: "Pictures", a file system of the user's own (a partition mounted on
// ~/Pictures), and "Bound", a bind mount of its folder "album".
class MountPointSourceAsUserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TESTENV_REQUIRE_ORDINARY_USER();
        TESTENV_REQUIRE_TEST_MOUNTS(m_mounts);
    }
    // Builds on m_mounts, which is empty until SetUp has run, so it is of use in the test bodies
    // only.
    QUrl at(const char *relative) const { return urlOf(m_mounts + QLatin1Char('/') + QLatin1String(relative)); }

    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    QString m_mounts;
};

} // namespace

TEST_F(MountPointSourceAsUserTest, AMountPointIsAcceptedAsASourceOnItsOwnVolume)
{
    // The same two kinds of mount as in the served table, a partition and a bind mount, now as the
    // kernel reports them.
    const QList<QUrl> mounts = {at("Pictures"), at("Bound")};
    EXPECT_EQ(fu->suitableURLsWithArray(mounts), mounts);
    EXPECT_EQ(fu->foldersWithItemsArray(mounts), mounts);
    for (const QUrl &url : mounts) {
        SCOPED_TRACE(url.toLocalFile().toStdString());
        EXPECT_FALSE(fu->isVolumeWithURL(url));
        EXPECT_EQ(fu->directoryInfoForURL(url).value(QStringLiteral("isDisk")), QVariant(false));
        // The volume is the mount's own, not the one of the folder it sits in.
        EXPECT_EQ(fu->attributeWithURL(url, platform::ResourceKey::VolumeURL).toUrl(), url);
        // The folder that holds the mounts is on another file system, so an identifier taken from
        // the parent would be equal here and fail.
        EXPECT_NE(fu->volumeIDWithItemURL(url), fu->volumeIDWithItemURL(urlOf(m_mounts)));
    }
    // The identifier follows the file system and not the mount point: an item two levels down has
    // the one of its mount, and the bind mount shares the one of "Pictures".
    EXPECT_EQ(fu->volumeIDWithItemURL(at("Pictures")), fu->volumeIDWithItemURL(at("Pictures/album/a.jpg")));
    EXPECT_EQ(fu->volumeIDWithItemURL(at("Bound")), fu->volumeIDWithItemURL(at("Pictures"))) << "one file system";

    // Its Trash is on it too, at its own top folder.
    const QString uid = QString::number(::getuid());
    // The item lies in "Pictures/album", but the trash belongs at the top of its file system, so
    // "album" does not appear in the expected path.
    EXPECT_EQ(fu->trashURLForItemURL(at("Pictures/album/a.jpg")),
              urlOf(m_mounts + QStringLiteral("/Pictures/.Trash-") + uid + QStringLiteral("/files")));
}
