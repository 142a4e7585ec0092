/*
 * Checks the path, URL, attribute and text helpers of QVFilesUtilities against real items in a
 * temporary tree, with the expected answers written out by hand. A test builds its items, turns
 * their paths into file URLs and compares the answers, often row by row from a table. Finder
 * information and the immutable flag come from readers that a test installs in place of the
 * system's. Those readers and the startup volume name are set through static or free functions,
 * outside the fixture, so TearDown puts them back before another test runs.
 */
#include "library/QVFilesUtilities.h"
#include "platform/files/ExtendedAttributes.h"
#include "platform/files/FileFlags.h"

#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

using platform::ResourceKey;

namespace {

QUrl urlOf(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

class FilesUtilitiesPathsTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // A reader left installed would go on answering in later tests. TearDown also runs after a
        // failed assertion, so the tests need no clean-up of their own.
        platform::ExtendedAttributes::setReaderForTesting({});
        platform::FileFlags::setReaderForTesting({});
        setDefaultVolumeNameForTesting(QString());
    }
    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    testenv::TempTree tree;
};

// 32 bytes of Finder information: type, creator, flags, vertical, horizontal, the rest zero.
QByteArray finderInfo(const char type[5], const char creator[5], quint16 flags, qint16 v, qint16 h)
{
    QByteArray data(32, '\0');
    // Four characters are copied and the terminating zero of the five-byte literal is left out;
    // the creator follows straight after, at offset 4.
    memcpy(data.data(), type, 4);
    memcpy(data.data() + 4, creator, 4);
    // Each 16-bit value is stored high byte first. The signed coordinates are cast to quint16
    // before the shift so that their bits are taken as they stand: -5 is 0xFFFB and lands as 0xFF
    // at offset 10 and 0xFB at offset 11.
    data[8] = char(flags >> 8);
    data[9] = char(flags & 0xff);
    data[10] = char(quint16(v) >> 8);
    data[11] = char(quint16(v) & 0xff);
    data[12] = char(quint16(h) >> 8);
    data[13] = char(quint16(h) & 0xff);
    return data;
}

// Makes one path carry the given Finder information. The reader holds copies of both arguments, so
// callers may pass temporaries. Any other path or attribute name answers nullopt, which means no
// attribute at all; an empty byte array is different, an attribute that is there with nothing in
// it.
void serveFinderInfo(const QString &path, const QByteArray &data)
{
    platform::ExtendedAttributes::setReaderForTesting([path, data](const QString &p, const QByteArray &name) {
        if (p == path && name == "user.com.apple.FinderInfo")
            return std::optional<QByteArray>(data);
        return std::optional<QByteArray>();
    });
}

} // namespace

TEST_F(FilesUtilitiesPathsTest, RemoveFirstPathComponentStripsOnlyALeadingMatch)
{
    struct Case
    {
        const char *path;
        const char *match; // nullptr: the default "/Volumes/"
        const char *result;
    };
    // The match has to stand at the very start, and its closing slash stays in the result:
    // "/Volumes/Backup/Photos" loses "/Volumes" and keeps "/Backup/Photos". "/Volumes" lacks that
    // slash, so it is no match and comes back whole.
    const Case cases[] = {
        {"/Volumes/Backup/Photos", nullptr, "/Backup/Photos"},
        {"/Volumes/Root/home/ann", nullptr, "/Root/home/ann"},
        {"/Users/ann/Pictures", nullptr, "/Users/ann/Pictures"},
        // A match further in is left alone, so these two keep apart.
        {"/Users/ann/Volumes/Photos", nullptr, "/Users/ann/Volumes/Photos"},
        {"/Users/bnn/Volumes/Photos", nullptr, "/Users/bnn/Volumes/Photos"},
        {"/Volumes/", nullptr, "/"},
        {"/Volumes", nullptr, "/Volumes"},
        {"", nullptr, ""},
        {"/data/x/y", "/data/", "/x/y"},
        {"/srv/data/x", "/data/", "/srv/data/x"},
    };
    for (const Case &c : cases) {
        const QString match = c.match ? QString::fromUtf8(c.match) : QString();
        EXPECT_EQ(fu->removeFirstPathComponent(QString::fromUtf8(c.path), match), QString::fromUtf8(c.result)) << c.path;
    }
}

TEST_F(FilesUtilitiesPathsTest, PathWithUrlReportsWhyNothingIsThere)
{
    // Quotes, %@ and %1 are legal in a file name but mean something to format strings. A path
    // passed through one would come back altered.
    const QString file = tree.createFile(QStringLiteral("it's \"%@\" %1.txt"), "x");
    platform::Error error;
    EXPECT_EQ(fu->pathWithURL(urlOf(file), &error), file);
    EXPECT_TRUE(error.isNull());

    struct Case
    {
        QUrl url;
        int code;
    };
    tree.createFile(QStringLiteral("deleted.txt"));
    tree.removeFile(QStringLiteral("deleted.txt"));
    ::symlink("missing", platform::bytesOfPath(tree.path(QStringLiteral("dangling"))).constData());
    // The codes differ by where the look-up ends. A name that is absent from an existing folder,
    // or a link whose target is absent, gives ENOENT; a step below a regular file gives ENOTDIR,
    // because its parent is no folder.
    const Case cases[] = {
        {urlOf(tree.path(QStringLiteral("deleted.txt"))), ENOENT},
        {urlOf(tree.path(QStringLiteral("dangling"))), ENOENT},
        {urlOf(file + QStringLiteral("/child")), ENOTDIR},
        {QUrl(), EFAULT}, // a nil URL: nil, and an error the caller can read
    };
    for (const Case &c : cases) {
        // A fresh error for each row, so a code left by the row before cannot satisfy the checks.
        platform::Error failure;
        EXPECT_TRUE(fu->pathWithURL(c.url, &failure).isNull()) << c.url.toString().toStdString();
        EXPECT_EQ(failure.domain, QStringLiteral("NSPOSIXErrorDomain"));
        EXPECT_EQ(failure.code, c.code) << c.url.toString().toStdString();
        // strerror answers bytes in the encoding of the locale, hence fromLocal8Bit for the
        // expected text.
        EXPECT_EQ(failure.userInfo.value(QStringLiteral("errorString")).toString(),
                  QString::fromLocal8Bit(strerror(c.code)));
    }
    // Without an error out-parameter it only answers none.
    EXPECT_TRUE(fu->pathWithURL(urlOf(tree.path(QStringLiteral("deleted.txt")))).isNull());
    // A web address has no local path. The check asks for some error here and leaves its code
    // open.
    platform::Error notFile;
    EXPECT_TRUE(fu->pathWithURL(QUrl(QStringLiteral("https://example.org/x")), &notFile).isNull());
    EXPECT_FALSE(notFile.isNull());
}

TEST_F(FilesUtilitiesPathsTest, ItemAtPathExistsTreatsDanglingLinksAsMissing)
{
    const QString file = tree.createFile(QStringLiteral("r\u00e9sum\u00e9.txt"));
    ::symlink(platform::bytesOfPath(file).constData(),
              platform::bytesOfPath(tree.path(QStringLiteral("good"))).constData());
    ::symlink("missing", platform::bytesOfPath(tree.path(QStringLiteral("dangling"))).constData());
    // Existence is that of the link's target: "good" leads to the file and counts, while
    // "dangling" is present in the folder and still does not.
    EXPECT_TRUE(fu->itemAtPathExists(file));
    EXPECT_TRUE(fu->itemAtPathExists(tree.root()));
    EXPECT_TRUE(fu->itemAtPathExists(tree.path(QStringLiteral("good"))));
    EXPECT_FALSE(fu->itemAtPathExists(tree.path(QStringLiteral("dangling"))));
    EXPECT_FALSE(fu->itemAtPathExists(tree.path(QStringLiteral("gone"))));
    EXPECT_FALSE(fu->itemAtPathExists(QString()));
    EXPECT_FALSE(fu->itemAtPathExists(QStringLiteral("")));
}

TEST_F(FilesUtilitiesPathsTest, ResourceValueFamilyOverRealItems)
{
    // The three bytes of content are what the TotalFileSize check near the end expects.
    const QString file = tree.createFile(QStringLiteral("%@ %1 \u00e9.txt"), "abc");
    const QString folder = tree.createDir(QStringLiteral("folder"));
    const QString package = tree.createDir(QStringLiteral("x.photoslibrary"));
    const QString fakeApp = tree.createFile(QStringLiteral("x.app"));
    const QString hidden = tree.createFile(QStringLiteral(".DS_Store"));
    const QString link = tree.path(QStringLiteral("link"));
    ::symlink("folder", platform::bytesOfPath(link).constData());
    const QString gone = tree.path(QStringLiteral("gone.app"));

    struct Case
    {
        QString path;
        bool directory, alias, package, hidden;
        const char *name;
    };
    // A package needs both the extension and a folder behind it: the folder "x.photoslibrary" is
    // one, the regular file "x.app" and the absent "gone.app" are not. The link points at a folder
    // yet is an alias and no directory, so links are judged themselves. The name is answered even
    // for the missing item.
    const Case cases[] = {
        {file, false, false, false, false, "%@ %1 \u00e9.txt"}, {folder, true, false, false, false, "folder"},
        {package, true, false, true, false, "x.photoslibrary"}, {fakeApp, false, false, false, false, "x.app"},
        {hidden, false, false, false, true, ".DS_Store"},       {link, false, true, false, false, "link"},
        {gone, false, false, false, false, "gone.app"},
    };
    for (const Case &c : cases) {
        const QUrl url = urlOf(c.path);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fu->isDirectoryWithURL(url), c.directory);
        EXPECT_EQ(fu->isAliasWithURL(url), c.alias);
        EXPECT_EQ(fu->isPackageWithURL(url), c.package);
        EXPECT_EQ(fu->isHiddenWithURL(url), c.hidden);
        EXPECT_EQ(fu->itemNameWithURL(url), QString::fromUtf8(c.name));
        EXPECT_FALSE(fu->isVolumeWithURL(url));
        EXPECT_EQ(fu->finderTagWithURL(url), 0);
        EXPECT_EQ(fu->systemLabelNumberWithURL(url), 0);
    }

    // The identifier depends on the machine, so it is compared between two items of one tree and
    // not with a fixed value.
    const QVariant volume = fu->volumeIDWithItemURL(urlOf(file));
    EXPECT_TRUE(volume.isValid());
    EXPECT_EQ(fu->volumeIDWithItemURL(urlOf(folder)), volume);
    EXPECT_FALSE(fu->volumeIDWithItemURL(urlOf(gone)).isValid());
    EXPECT_GT(fu->volumeCapacityWithURL(urlOf(file)), 0u);
    EXPECT_LE(fu->volumeFreeCapacityWithURL(urlOf(file)), fu->volumeCapacityWithURL(urlOf(file)));
    // For a missing item the numbers are 0, the variants invalid and the UUID null, so a caller
    // can tell failure from an answer by the type's own empty value.
    EXPECT_EQ(fu->volumeCapacityWithURL(urlOf(gone)), 0u);
    EXPECT_EQ(fu->volumeFreeCapacityWithURL(urlOf(gone)), 0u);
    EXPECT_TRUE(fu->volumeUUIDWithItemURL(urlOf(gone)).isNull());
    EXPECT_EQ(fu->attributeWithURL(urlOf(file), ResourceKey::TotalFileSize), QVariant(quint64(3)));
    EXPECT_FALSE(fu->attributeWithURL(urlOf(gone), ResourceKey::TotalFileSize).isValid());
    EXPECT_FALSE(fu->attributeWithURL(QUrl(), ResourceKey::Path).isValid());
}

TEST_F(FilesUtilitiesPathsTest, NilAndSchemelessUrlsAnswerTheFailureValues)
{
    // The name starts with a dot, so the "not hidden" answer shows that a URL without a scheme is
    // refused before its name is looked at.
    const QUrl schemeless(QStringLiteral("relative/.hidden"));
    for (const QUrl &url : {QUrl(), schemeless}) {
        EXPECT_FALSE(fu->isDirectoryWithURL(url));
        EXPECT_FALSE(fu->isHiddenWithURL(url));
        EXPECT_FALSE(fu->isPackageWithURL(url));
        EXPECT_FALSE(fu->isLockedWithURL(url));
        EXPECT_TRUE(fu->itemNameWithURL(url).isNull());
        EXPECT_EQ(fu->OSTypeWithURL(url), 0u);
        EXPECT_EQ(fu->systemLabelNumberWithURL(url), 0);
    }
    EXPECT_FALSE(fu->isVolumeLockedWithURL(QUrl()));
    EXPECT_EQ(fu->itemDisplayNameWithURL(QUrl()), QStringLiteral(""));
}

TEST_F(FilesUtilitiesPathsTest, AVolumeThatCannotBeAskedCountsAsLocked)
{
    EXPECT_FALSE(fu->isVolumeLockedWithURL(urlOf(tree.root())));
    // Neither "deeper" nor its parent exists, so no volume can be asked and the answer is the
    // cautious one, locked. A null URL is the exception and counts as not locked, as the test
    // above expects.
    EXPECT_TRUE(fu->isVolumeLockedWithURL(urlOf(tree.path(QStringLiteral("gone/deeper")))));
    EXPECT_TRUE(fu->isVolumeLockedWithURL(QUrl(QStringLiteral("https://example.org/"))));
}

TEST_F(FilesUtilitiesPathsTest, HiddenIsALeadingDotOfTheName)
{
    const struct
    {
        const char *name;
        bool hidden;
    } cases[] = {{".DS_Store", true}, {".x.app", true}, {"a.b", false}, {"x.", false}, {"\u00e9.", false}};
    for (const auto &c : cases) {
        const QString path = tree.createFile(QString::fromUtf8(c.name));
        EXPECT_EQ(fu->isHiddenWithURL(urlOf(path)), c.hidden) << c.name;
    }
    // A removed item is still judged by its name (the watcher asks about removals).
    EXPECT_TRUE(fu->isHiddenWithURL(urlOf(tree.path(QStringLiteral(".gone")))));
    // The root has a name, "/", and is not hidden.
    EXPECT_FALSE(fu->isHiddenWithURL(urlOf(QStringLiteral("/"))));
}

TEST_F(FilesUtilitiesPathsTest, LockedFollowsTheImmutableFlagOfAnExistingItem)
{
    const QString locked = tree.createFile(QStringLiteral("locked"));
    const QString plain = tree.createFile(QStringLiteral("plain"));
    // Counts the calls of the reader, to show below that a missing item is turned away before its
    // flags are read.
    std::atomic<int> asked{0};
    platform::FileFlags::setReaderForTesting([&](const QString &path) {
        ++asked;
        return std::optional<bool>(path == locked);
    });
    EXPECT_TRUE(fu->isLockedWithURL(urlOf(locked)));
    EXPECT_FALSE(fu->isLockedWithURL(urlOf(plain)));
    // Taken as a snapshot because the number of reads for one existing item is left open; what
    // matters is that it does not grow.
    const int before = asked;
    EXPECT_FALSE(fu->isLockedWithURL(urlOf(tree.path(QStringLiteral("gone")))));
    EXPECT_EQ(asked, before) << "a missing item is not asked for its flags";

    platform::FileFlags::setReaderForTesting([](const QString &) { return std::optional<bool>(); });
    EXPECT_FALSE(fu->isLockedWithURL(urlOf(locked))); // flags that cannot be read: not locked
}

TEST_F(FilesUtilitiesPathsTest, DisplayNameOfTheRootIsTheStartupVolumeName)
{
    EXPECT_EQ(fu->itemDisplayNameWithURL(urlOf(QStringLiteral("/"))), QStringLiteral("Root"));
    setDefaultVolumeNameForTesting(QStringLiteral("Main"));
    EXPECT_EQ(fu->itemDisplayNameWithURL(urlOf(QStringLiteral("/"))), QStringLiteral("Main"));
    EXPECT_EQ(fu->itemDisplayNameWithURL(urlOf(QStringLiteral("/home/ann/My \"%@\" %1"))),
              QStringLiteral("My \"%@\" %1"));
    // The trailing slash is dropped first; the text after the last slash would otherwise be empty.
    EXPECT_EQ(fu->itemDisplayNameWithURL(urlOf(QStringLiteral("/home/ann/Pictures/"))), QStringLiteral("Pictures"));
}

TEST_F(FilesUtilitiesPathsTest, TypeCodesArePackedBigEndian)
{
    const QString file = tree.createFile(QStringLiteral("photo"));
    // The values expose a wrong byte order or sign: 0x4100 swapped would read 0x0041, -5 read as
    // unsigned would be 65531, and 300 is 0x012C, which needs both of its bytes.
    serveFinderInfo(file, finderInfo("JPEG", "8BIM", 0x4100, -5, 300));

    EXPECT_EQ(fu->OSTypeWithURL(urlOf(file)), (quint32('J') << 24) | (quint32('P') << 16) | (quint32('E') << 8) | 'G');
    // Starts at a value that is neither answer, so the 0 must have been written by the call.
    qint32 failed = 7;
    const QVFilesUtilities::FinderFileInfo info = fu->finderFileInfoWithPath(file, &failed);
    EXPECT_EQ(failed, 0);
    // The four characters in order: J is 0x4A, P 0x50, E 0x45 and G 0x47.
    EXPECT_EQ(info.fileType, 0x4A504547u);
    EXPECT_EQ(info.fileCreator, 0x3842494Du);
    EXPECT_EQ(info.finderFlags, 0x4100);
    EXPECT_EQ(info.locationV, -5);
    EXPECT_EQ(info.locationH, 300);

    // No attribute: no type code.
    EXPECT_EQ(fu->OSTypeWithURL(urlOf(tree.createFile(QStringLiteral("plain")))), 0u);
}

TEST_F(FilesUtilitiesPathsTest, FinderInfoShorterThanItsFieldsIsAFailure)
{
    const QString file = tree.createFile(QStringLiteral("short"));
    const QByteArray full = finderInfo("TEXT", "ttxt", 1, 2, 3);
    // The last field, the horizontal position, takes bytes 12 and 13, so 14 bytes are enough and
    // 13 are not. At length 4 the type is complete, yet the whole record fails and its fields are
    // zero.
    const struct
    {
        qsizetype length;
        qint32 flag;
    } cases[] = {{0, 1}, {4, 1}, {13, 1}, {14, 0}, {32, 0}};
    for (const auto &c : cases) {
        serveFinderInfo(file, full.left(c.length));
        qint32 failed = -1;
        const QVFilesUtilities::FinderFileInfo info = fu->finderFileInfoWithPath(file, &failed);
        EXPECT_EQ(failed, c.flag) << c.length;
        EXPECT_EQ(info.fileType, c.flag ? 0u : 0x54455854u) << c.length;
        EXPECT_EQ(info.locationH, c.flag ? 0 : 3) << c.length;
        EXPECT_EQ(fu->OSTypeWithURL(urlOf(file)), c.flag ? 0u : 0x54455854u) << c.length;
    }
    platform::ExtendedAttributes::setReaderForTesting(
        [](const QString &, const QByteArray &) { return std::optional<QByteArray>(); });
    qint32 failed = 0;
    fu->finderFileInfoWithPath(file, &failed);
    EXPECT_EQ(failed, 1);
}

TEST_F(FilesUtilitiesPathsTest, NormalizeStringDecomposesCompatibly)
{
    // This is compatibility decomposition (NFKD). The accented letter splits into "e" and U+0301;
    // the ligature and the circled digit turn into plain characters, which canonical decomposition
    // would leave as they are.
    EXPECT_EQ(fu->normalizeString(QStringLiteral("\ufb01le")), QStringLiteral("file"));
    EXPECT_EQ(fu->normalizeString(QStringLiteral("caf\u00e9")), QStringLiteral("cafe\u0301"));
    EXPECT_EQ(fu->normalizeString(QStringLiteral("\u2460")), QStringLiteral("1"));
    EXPECT_EQ(fu->normalizeString(QStringLiteral("plain %@ %1")), QStringLiteral("plain %@ %1"));
    EXPECT_EQ(fu->normalizeString(QString()), QString());
}

TEST_F(FilesUtilitiesPathsTest, IndexOfStringInArrayMatchesTextsOnly)
{
    // The number 1 is there to show that it is not converted to match the text "1", and "Library"
    // that case counts. INT64_MAX is the answer for no match.
    const QVariantList array{QVariant(1), QStringLiteral("Library"), QStringLiteral("library")};
    EXPECT_EQ(fu->indexOfStringInArray(array, QStringLiteral("library")), 2);
    EXPECT_EQ(fu->indexOfStringInArray(array, QStringLiteral("1")), INT64_MAX);
}

// A merge looks keys up in two pieces; joined they are the key itself.
TEST_F(FilesUtilitiesPathsTest, KeyPiecesJoinToTheKeyOfEveryKindOfPath)
{
    const QString prefix = fu->keyPrefix();
    ASSERT_FALSE(prefix.isEmpty());
    // The list includes a null path, a relative one, "/Volumesx/y", which shares letters with
    // "/Volumes" but not the component, and a path that already begins with the prefix.
    for (const QString &path : {QString(), QStringLiteral("/"), QStringLiteral("a"), QStringLiteral("/home/u/x.jpg"),
                                QStringLiteral("/Volumes"), QStringLiteral("/Volumes/Disk/x"),
                                QStringLiteral("/Volumesx/y"), prefix + QStringLiteral("/f")}) {
        // The flag says whether keyPrefix() belongs before the tail; when it is false, the tail
        // alone has to equal the full key.
        const auto [prefixed, tail] = QVFilesUtilities::keyPieces(path);
        EXPECT_EQ((prefixed ? prefix : QString()) + tail.toString(), fu->setAbsolutePath(path)) << qPrintable(path);
    }
}
