/*
 * Exercises trashing, listing, restoring and deleting items with real files in temporary trees.
 * The main fixture builds its Trash from a backend that declares one tree to be another volume, so
 * the home trash and a volume's own trash can both be tried without mounts. An item goes in
 * through moveToTrash, and the tests then compare the item in files/, its record in info/ and what
 * entries() reads from the two. Failure cases look at the error code and at what was left on disk.
 * The last fixture uses the default backend on prepared mounts instead.
 */
#include "platform/files/Trash.h"

#include "platform/PathComponents.h"
#include "platform/Utf8.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"
#include "ByteNames.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileError;
using platform::FileOps;
using platform::Trash;
using platform::TrashEntry;
using platform::TrashLocation;

using testenv::contents;
using testenv::exists;
using testenv::namesIn;

namespace {

// Gives the whole st_mode, file type included, so callers mask it for permissions or pass it to
// S_ISLNK. Those link checks depend on statOf describing the link itself and not its target.
mode_t modeOf(const QString &path)
{
    return testenv::statOf(path).st_mode;
}

// Qt answers an empty string for a path that does not exist, so this is for existing paths.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// A user's folders, and the top folder of "another partition": the trash is
// told that everything below `volume` lies on that other volume.
class TrashTest : public ::testing::Test
{
protected:
    // The roots are made canonical because the trash records an item at its real place. With a
    // temporary folder reached through a link, the expected paths would otherwise differ from the
    // recorded ones.
    TrashTest() : m_user(canonical(m_userTree.root())), m_volume(canonical(m_volumeTree.root())) {}

    // The lambdas capture local copies, so a Backend does not depend on the fixture's members
    // later. It also means that m_readOnly counts as it stands at this call: a test has to fill it
    // before it asks for a Trash.
    Trash::Backend backend() const
    {
        Trash::Backend b;
        const QString volume = m_volume;
        const QStringList readOnly = m_readOnly;
        // An empty answer says that the path is not on the other volume, which sends items of the
        // user tree to the home trash.
        b.topDirForPath = [volume](const QString &path) {
            return platform::isPathInsideFolder(path, volume) ? volume : QString();
        };
        b.isReadOnlyVolume = [readOnly](const QString &path) {
            return std::any_of(readOnly.begin(), readOnly.end(),
                               [&](const QString &r) { return platform::isPathInsideFolder(path, r); });
        };
        // The real user id, since the volume trash folders expected below carry it in their names.
        b.uid = ::getuid();
        return b;
    }
    // Builds a new object at each call, so a later step finds earlier results through the disk and
    // picks up the present m_readOnly.
    Trash trash() const { return Trash(backend()); }

    QString user(const QString &relative) const { return m_user + QLatin1Char('/') + relative; }
    QString onVolume(const QString &relative) const { return m_volume + QLatin1Char('/') + relative; }
    QString userFile(const QString &relative, const QByteArray &data = "data")
    {
        return m_userTree.createFile(relative, data);
    }
    QString volumeFile(const QString &relative, const QByteArray &data = "data")
    {
        return m_volumeTree.createFile(relative, data);
    }

    // Puts the path together and creates nothing. Tests that place files in the home trash by hand
    // first call the homeTrash() of a Trash object, which makes the folders.
    static QString homeTrash() { return platform::dataHome() + QStringLiteral("/Trash"); }
    // Without a name this is the files folder itself, with no slash at the end, so it can be
    // compared with paths the trash returns.
    static QString homeFiles(const QString &name = QString())
    {
        return homeTrash() + QStringLiteral("/files") + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    // The suffix is added to the whole item name: `a.jpg` has the record `a.jpg.trashinfo`.
    static QString homeInfo(const QString &name)
    {
        return homeTrash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
    }
    QString volumeTrash() const { return m_volume + QStringLiteral("/.Trash-") + QString::number(::getuid()); }

    // For moves that must succeed. It has a return value, which ASSERT does not allow, so a
    // failure is noted and the test goes on with whatever `into` holds.
    QString trashed(const QString &path)
    {
        QString into;
        FileError error;
        EXPECT_TRUE(trash().moveToTrash(path, &into, &error)) << path.toStdString() << ": " << error.text.toStdString();
        return into;
    }

    // The two trees must stay declared before m_user and m_volume. Members are built in
    // declaration order, and the constructor reads the trees' roots to fill the two paths.
    testenv::TempTree m_userTree;
    testenv::TempTree m_volumeTree;
    QString m_user;
    QString m_volume;
    // Folders whose content counts as lying on a read-only volume; empty unless a test adds one.
    QStringList m_readOnly;
};

// Cases that mean something only for an ordinary user (root writes into any folder).
class TrashAsUserTest : public TrashTest
{
};

// Matches the whole line in the form `2024-02-29T07:05:09`, with no zone and no fraction of a
// second. It checks the shape and not the ranges, so a month 99 would pass.
const QRegularExpression kDeletionDate(QStringLiteral("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));

} // namespace

TEST_F(TrashTest, TrashesIntoTheHomeTrashWithInfoFirst)
{
    const QString file = userFile(QStringLiteral("Photos/a.jpg"), "jpeg");
    // The info file holds whole seconds. An item trashed at 12:00:00.7 reads back as 12:00:00,
    // which would lie before an exact start time, hence the second of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString into = trashed(file);

    EXPECT_EQ(into, homeFiles(QStringLiteral("a.jpg")));
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(contents(into), QByteArray("jpeg"));
    for (const QString &folder : {homeTrash(), homeFiles(), homeTrash() + QStringLiteral("/info")})
        EXPECT_EQ(modeOf(folder) & 0777, 0700u) << folder.toStdString();

    const QList<QByteArray> lines = contents(homeInfo(QStringLiteral("a.jpg"))).split('\n');
    // Must stop the test when it fails, because the next lines index into the list. The line break
    // at the end of the file gives one more, empty piece.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray("[Trash Info]"));
    // Compared without encoding, which holds while the temporary root has no character that
    // percent-encoding would change.
    EXPECT_EQ(lines[1], "Path=" + platform::bytesOfPath(file));
    EXPECT_TRUE(kDeletionDate.match(QString::fromLatin1(lines[2])).hasMatch()) << lines[2].toStdString();

    const QList<TrashEntry> entries = trash().entries(*trash().homeTrash());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, QStringLiteral("a.jpg"));
    EXPECT_EQ(entries[0].trashedPath, into);
    EXPECT_EQ(entries[0].originalPath, file);
    EXPECT_GE(entries[0].deletionDate, before);
    EXPECT_LE(entries[0].deletionDate, QDateTime::currentDateTime().addSecs(1));
}

// Each row is trashed from the same folder, its record is compared byte for byte, and at the end
// the records are decoded again through entries(). Encoding and decoding are thus checked against
// fixed text as well as against each other.
TEST_F(TrashTest, InfoPathIsPercentEncoded)
{
    struct Row
    {
        QString name;
        QByteArray encodedName;
    };
    // The percent sign has to be encoded too, or a name that holds `%25` could not be told from an
    // encoded `%`. The two spellings of one word differ in bytes, C3 BC against 75 CC 88, and lie
    // in one folder, so normalising names would make them collide.
    const Row rows[] = {
        {QStringLiteral("100% sure.txt"), "100%25%20sure.txt"},
        {QStringLiteral("Grüße.txt"), "Gr%C3%BC%C3%9Fe.txt"},             // precomposed
        {QStringLiteral("Gru\u0308\u00DFe.txt"), "Gru%CC%88%C3%9Fe.txt"}, // decomposed: another name
        {QStringLiteral("日本語.txt"), "%E6%97%A5%E6%9C%AC%E8%AA%9E.txt"},
        {QStringLiteral("a#b?c&d=e;f.txt"), "a%23b%3Fc%26d%3De%3Bf.txt"},
        {QStringLiteral("line\nbreak"), "line%0Abreak"},
        {QStringLiteral("%@ and %1"), "%25%40%20and%20%251"},
    };
    for (const Row &r : rows) {
        // The file's content is its own name, so the loop at the end can tell that item and record
        // still belong together.
        const QString file = userFile(QStringLiteral("in folder/") + r.name, r.name.toUtf8());
        const QString into = trashed(file);
        EXPECT_EQ(into, homeFiles(r.name));
        const QByteArray info = contents(homeInfo(r.name));
        // The line breaks on both sides pin the whole Path line, so extra text before or after the
        // expected value fails. Slashes stay unencoded.
        EXPECT_TRUE(info.contains("\nPath=" + platform::bytesOfPath(m_user).replace(" ", "%20") + "/in%20folder/"
                                  + r.encodedName + "\n"))
            << info.toStdString();
    }
    // Read back, every name gives its own original path.
    const QList<TrashEntry> entries = trash().entries(*trash().homeTrash());
    // Equal counts show that no two names were merged and that no record was refused.
    ASSERT_EQ(entries.size(), qsizetype(std::size(rows)));
    for (const TrashEntry &e : entries) {
        EXPECT_EQ(e.originalPath, user(QStringLiteral("in folder/") + e.name));
        EXPECT_EQ(contents(e.trashedPath), e.name.toUtf8());
    }
}

// Works with byte arrays throughout and goes through QString just where the interface asks for it,
// since a plain conversion to text would lose bytes that are not UTF-8. Each round trashes the
// names, restores them from the listing, then trashes two of them again and empties the trash.
TEST_F(TrashTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    using namespace bytenames;
    // On both kinds of trash: the home trash keeps an absolute Path, a
    // volume's trash one relative to its top folder.
    for (const bool onOtherVolume : {false, true}) {
        SCOPED_TRACE(onOtherVolume ? "volume trash" : "home trash");
        const QByteArray base = platform::bytesOfPath(onOtherVolume ? m_volume : m_user) + "/names";
        const QByteArray files =
            platform::bytesOfPath(onOtherVolume ? volumeTrash() + QStringLiteral("/files") : homeFiles());
        const QByteArray infos = platform::bytesOfPath(onOtherVolume ? volumeTrash() + QStringLiteral("/info")
                                                                     : homeTrash() + QStringLiteral("/info"));
        // In the home trash the prefix is the encoded absolute base. On the volume the top folder
        // is cut off, so just `names/` is left, and a file is recorded as, for instance,
        // `names/caf%E9.bin`.
        const QByteArray pathPrefix = onOtherVolume ? QByteArray("names/") : base.toPercentEncoding("/") + '/';
        for (const Name &n : issueNames()) {
            SCOPED_TRACE(n.what);
            const QByteArray original = base + '/' + n.relative;
            // The content is the relative name, which later shows which original ended up at which
            // place.
            ASSERT_TRUE(makeFileAt(original, n.relative));
            // Without a slash lastIndexOf gives -1, so mid(0) takes the whole name.
            QByteArray name = n.relative.mid(n.relative.lastIndexOf('/') + 1);
            // Predicts the name the trash will choose: `caf\xe9.bin` becomes `caf\xe9.2.bin`. This
            // works for a second item of one name; a third in the list would need `.3` and fail
            // here.
            if (existsAt(files + '/' + name)) // taken: numbered, the bytes kept
                name.insert(name.lastIndexOf('.'), ".2");
            const QString into = trashed(platform::pathFromBytes(original));
            EXPECT_FALSE(existsAt(original));
            // files/ holds the item under its own name; the info file's Path
            // is its bytes, percent-encoded as the standard asks.
            EXPECT_EQ(platform::bytesOfPath(into), files + '/' + name);
            EXPECT_EQ(contentsAt(files + '/' + name), n.relative);
            const QByteArray info = contentsAt(infos + '/' + name + ".trashinfo");
            EXPECT_TRUE(info.contains("\nPath=" + pathPrefix + n.relative.toPercentEncoding("/") + '\n'))
                << info.toStdString();
            // EF BF BD is U+FFFD in UTF-8, the mark a lossy conversion to text leaves in place of
            // a bad byte.
            EXPECT_FALSE(info.contains("%EF%BF%BD")) << "no replacement character";
        }
        // Written out by hand, so the check does not rest on toPercentEncoding as the one in the
        // loop does.
        const QByteArray latin1Info = contentsAt(infos + "/caf\xe9-latin1.bin.trashinfo");
        EXPECT_TRUE(latin1Info.contains("\nPath=" + pathPrefix + "caf%E9-latin1.bin\n")) << latin1Info.toStdString();
        // The number belongs to the name inside the trash. Path still ends in the item's original
        // name, without `.2`, or a restore would bring it back renamed.
        EXPECT_TRUE(contentsAt(infos + "/caf\xe9.2.bin.trashinfo").contains("dir-%E9/caf%E9.bin\n"))
            << "the second of one name gets a number";

        const auto location = trash().trashForPath(platform::pathFromBytes(base));
        ASSERT_TRUE(location);
        // The list is complete before the loop starts, so restoring items while walking it does
        // not disturb the iteration.
        const QList<TrashEntry> entries = trash().entries(*location);
        ASSERT_EQ(entries.size(), issueNames().size());
        for (const TrashEntry &e : entries) {
            SCOPED_TRACE(e.name.toStdString());
            ASSERT_TRUE(existsAt(platform::bytesOfPath(e.trashedPath)));
            EXPECT_TRUE(platform::bytesOfPath(e.originalPath).startsWith(base + '/'));
            // The text form must lead back to exactly the bytes that were read from the info file.
            EXPECT_EQ(platform::bytesOfPath(e.originalPath), e.originalPathBytes);
            // Put back under its bytes, its folder made again where it went.
            FileError error;
            ASSERT_TRUE(trash().restore(e.trashedPath, QString(), &error)) << error.text.toStdString();
            // Cutting off the base and its slash gives the relative name, which was written as the
            // content. Two files of one name that had swapped folders would be caught here.
            EXPECT_EQ(contentsAt(e.originalPathBytes), e.originalPathBytes.mid(base.size() + 1));
        }
        EXPECT_TRUE(namesAt(files).isEmpty());
        EXPECT_TRUE(namesAt(infos).isEmpty());
        // The expected order is by byte value: `-` (2D) sorts before `.` (2E), and C3 before E9. A
        // hex escape in a literal swallows following hex digits, so each one here is followed by a
        // character that is not a hex digit.
        EXPECT_EQ(namesAt(base), (QList<QByteArray>{"bad-\xff\xfe-name.bin", "caf\xc3\xa9.bin", "caf\xe9-latin1.bin",
                                                    "caf\xe9.bin", "dir-\xe9"}));
        EXPECT_EQ(namesAt(base + "/dir-\xe9"), (QList<QByteArray>{"caf\xe9.bin", "inside.bin"}));

        // A folder whose name is not UTF-8, with what it holds, and emptying
        // the Trash takes it with the rest.
        const QString folder = trashed(platform::pathFromBytes(base + "/dir-\xe9"));
        EXPECT_EQ(namesAt(platform::bytesOfPath(folder)), (QList<QByteArray>{"caf\xe9.bin", "inside.bin"}));
        trashed(platform::pathFromBytes(base + "/bad-\xff\xfe-name.bin"));
        FileError error;
        // The location fetched before the restores is used again; it still names the right
        // folders, since restoring took out the items and left files/ and info/ in place.
        ASSERT_TRUE(trash().empty(*location, &error)) << error.text.toStdString();
        EXPECT_TRUE(namesAt(files).isEmpty());
        EXPECT_TRUE(namesAt(infos).isEmpty());
    }
}

TEST_F(TrashTest, AFolderNotUtf8IsNeverTakenForItsReplacedTwin)
{
    using namespace bytenames;
    // The lossy form of "dir-\xe9" is a valid name of its own: another folder.
    const QByteArray base = platform::bytesOfPath(m_user);
    ASSERT_TRUE(makeFileAt(base + "/dir-\xe9/a.bin", "mine"));
    // If the path were turned into text with replacement and back, `dir-\xe9` would become this
    // folder and the wrong a.bin would be moved. The different contents show which of the two
    // went.
    ASSERT_TRUE(makeFileAt(base + "/dir-\xef\xbf\xbd/a.bin", "the twin's"));
    const QString into = trashed(platform::pathFromBytes(base + "/dir-\xe9/a.bin"));
    EXPECT_EQ(contentsAt(platform::bytesOfPath(into)), "mine");
    EXPECT_FALSE(existsAt(base + "/dir-\xe9/a.bin"));
    EXPECT_EQ(contentsAt(base + "/dir-\xef\xbf\xbd/a.bin"), "the twin's");
    EXPECT_TRUE(contentsAt(platform::bytesOfPath(homeInfo(QStringLiteral("a.bin")))).contains("/dir-%E9/a.bin\n"));
}

// Trashes three files of one name from three folders, each holding its folder's name as content,
// so the item under each number can be traced to its source.
TEST_F(TrashTest, TakenNamesGetNumbers)
{
    struct Row
    {
        const char *name;
        QStringList expected;
    };
    // The number goes before the last suffix and starts at 2 for the second item. A leading dot
    // does not begin a suffix, so `.profile` gets its number at the end, and `archive.tar.gz` is
    // split at its last dot.
    const Row rows[] = {
        {"a.jpg", {"a.jpg", "a.2.jpg", "a.3.jpg"}},
        {"README", {"README", "README.2", "README.3"}},
        {".profile", {".profile", ".profile.2", ".profile.3"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar.2.gz", "archive.tar.3.gz"}},
    };
    for (const Row &r : rows) {
        const QString name = QString::fromUtf8(r.name);
        QStringList got;
        for (const char *folder : {"one", "two", "three"}) {
            const QString file = userFile(QString::fromLatin1(folder) + QLatin1Char('/') + name, folder);
            got << QFileInfo(trashed(file)).fileName();
        }
        EXPECT_EQ(got, r.expected) << r.name;
        EXPECT_EQ(contents(homeFiles(r.expected[0])), QByteArray("one")) << "the first is never overwritten";
        EXPECT_EQ(contents(homeFiles(r.expected[2])), QByteArray("three"));
        for (const QString &n : r.expected)
            EXPECT_TRUE(exists(homeInfo(n))) << n.toStdString();
    }
}

// A Trash that already holds more files of one name than there are tries
// still takes another, under a free name, and overwrites none.
TEST_F(TrashTest, ATrashFullOfOneNameStillTakesAnother)
{
    // Makes the trash folders; opening the info files below would fail without them.
    ASSERT_TRUE(trash().homeTrash());
    constexpr int kTaken = 12000;
    for (int n = 1; n <= kTaken; ++n) {
        // Gives `a.txt`, `a.2.txt` and so on up to `a.12000.txt`, the same scheme the trash itself
        // uses.
        const QString name = n == 1 ? QStringLiteral("a.txt") : QStringLiteral("a.%1.txt").arg(n);
        QFile info(homeInfo(name));
        // Opening for writing is enough to create an empty info file. No items are made: a name
        // counts as taken through its info file alone.
        ASSERT_TRUE(info.open(QIODevice::WriteOnly)) << n;
    }
    QStringList names;
    for (const char *folder : {"one", "two", "three"}) {
        const QString into = trashed(userFile(QString::fromLatin1(folder) + QStringLiteral("/a.txt"), folder));
        ASSERT_FALSE(into.isEmpty()) << folder;
        EXPECT_EQ(contents(into), QByteArray(folder));
        names << QFileInfo(into).fileName();
    }
    // Asks for three different names without fixing them, so the trash is free in how it finds a
    // name once the low numbers are used up.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3) << names.join(u',').toStdString();
    // One new record for each new item: none of the existing ones was reused, and no attempt left
    // a record behind.
    EXPECT_EQ(QDir(trash().homeTrash()->infoFolder()).entryList(QDir::Files).size(), kTaken + 3);
}

TEST_F(TrashTest, StaleOrMissingInfoNeverBlocksNorOverwrites)
{
    ASSERT_TRUE(trash().homeTrash());
    // An info file whose item is gone, and an item without an info file.
    QFile stale(homeInfo(QStringLiteral("a.txt")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[Trash Info]\nPath=/old/a.txt\nDeletionDate=2001-01-01T00:00:00\n");
    stale.close();
    QFile orphan(homeFiles(QStringLiteral("a.2.txt")));
    ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
    orphan.write("orphan");
    orphan.close();

    const QString into = trashed(userFile(QStringLiteral("a.txt"), "new"));
    // The name `a.txt` is blocked by the stale info file and `a.2.txt` by the orphan item, so
    // `a.3.txt` is the first name free in both folders. A check of just one folder would overwrite
    // something or pair the new item with a foreign record.
    EXPECT_EQ(into, homeFiles(QStringLiteral("a.3.txt")));
    EXPECT_EQ(contents(homeFiles(QStringLiteral("a.2.txt"))), QByteArray("orphan"));
    EXPECT_FALSE(exists(homeInfo(QStringLiteral("a.2.txt")))) << "the attempt at a.2 left no info file";
    // The old record is kept as it was, still with its own path.
    EXPECT_TRUE(contents(homeInfo(QStringLiteral("a.txt"))).contains("/old/a.txt"));

    const QList<TrashEntry> entries = trash().entries(*trash().homeTrash());
    ASSERT_EQ(entries.size(), 1) << "neither the stale info nor the orphan is an entry";
    EXPECT_EQ(entries[0].name, QStringLiteral("a.3.txt"));
}

// Covers a link to a file, a link to a folder and an item reached through a linked folder. The
// last part of a path is taken as it is, while the folders before it are resolved.
TEST_F(TrashTest, LinksAreTrashedThemselves)
{
    const QString target = userFile(QStringLiteral("real/target.txt"), "target");
    const QString link = user(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString into = trashed(link);
    EXPECT_TRUE(S_ISLNK(modeOf(into)));
    // The link must still lead to the same target after the move, which holds because the target
    // was given as an absolute path.
    EXPECT_EQ(QFileInfo(into).symLinkTarget(), target);
    EXPECT_EQ(contents(target), QByteArray("target"));
    EXPECT_TRUE(contents(homeInfo(QStringLiteral("link.txt"))).contains("Path=" + platform::bytesOfPath(link) + "\n"));

    // A link to a folder: the folder is not emptied into the Trash.
    userFile(QStringLiteral("real/folder/inner"), "inner");
    ASSERT_TRUE(QFile::link(user(QStringLiteral("real/folder")), user(QStringLiteral("folder link"))));
    // Were the link followed, the item in the trash would be a folder and `inner` would be gone
    // from its place.
    EXPECT_TRUE(S_ISLNK(modeOf(trashed(user(QStringLiteral("folder link"))))));
    EXPECT_EQ(contents(user(QStringLiteral("real/folder/inner"))), QByteArray("inner"));

    // An item reached through a linked folder is recorded at its real place.
    ASSERT_TRUE(QFile::link(user(QStringLiteral("real")), user(QStringLiteral("via"))));
    userFile(QStringLiteral("real/deep.txt"));
    // `via` leads to `real`, so the record says `real/deep.txt`. A restore then still works when
    // the link `via` has been removed.
    trashed(user(QStringLiteral("via/deep.txt")));
    EXPECT_TRUE(contents(homeInfo(QStringLiteral("deep.txt")))
                    .contains("Path=" + platform::bytesOfPath(user(QStringLiteral("real/deep.txt"))) + "\n"));
}

TEST_F(TrashTest, AnotherPartitionUsesItsTopDirTrash)
{
    // The folder name holds a percent sign and a space, so the encoding is checked for the folders
    // in Path and not just for the file name.
    const QString file = volumeFile(QStringLiteral("DCIM/100% ok/IMG_1.JPG"), "img");
    const QString into = trashed(file);
    EXPECT_EQ(into, volumeTrash() + QStringLiteral("/files/IMG_1.JPG"));
    EXPECT_EQ(contents(into), QByteArray("img"));
    // Must come before anything in this test asks for the home trash, since such a call would
    // create it.
    EXPECT_FALSE(exists(homeTrash())) << "the home trash is not touched";
    for (const QString &folder :
         {volumeTrash(), volumeTrash() + QStringLiteral("/files"), volumeTrash() + QStringLiteral("/info")})
        EXPECT_EQ(modeOf(folder) & 0777, 0700u) << folder.toStdString();

    // The path is relative to the top folder.
    const QByteArray info = contents(volumeTrash() + QStringLiteral("/info/IMG_1.JPG.trashinfo"));
    EXPECT_TRUE(info.contains("\nPath=DCIM/100%25%20ok/IMG_1.JPG\n")) << info.toStdString();

    // The location is worked out from the item's path alone. Its topDir is what turns the relative
    // Path back into a full one, as the listing below shows.
    const auto location = trash().locationOfTrashedItem(into);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->root, volumeTrash());
    EXPECT_EQ(location->topDir, m_volume);
    const QList<TrashEntry> entries = trash().entries(*location);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].originalPath, file);

    // A broken link on that partition goes to that trash as a link.
    ASSERT_TRUE(QFile::link(QStringLiteral("gone/nowhere"), onVolume(QStringLiteral("broken"))));
    // QFileInfo::exists() is false for a link without a target, so testing the item that way would
    // report it as absent. The link itself has to be looked at.
    const QString link = trashed(onVolume(QStringLiteral("broken")));
    EXPECT_EQ(link, volumeTrash() + QStringLiteral("/files/broken"));
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
}

TEST_F(TrashTest, SharedTrashOnlyWhenRealFolderWithStickyBit)
{
    const QString uid = QString::number(::getuid());
    // This folder gets mode 01777 as well, so the row with the link can be turned down for being a
    // link and for no other reason.
    const QString elsewhere = m_userTree.createDir(QStringLiteral("elsewhere"));
    ::chmod(platform::bytesOfPath(elsewhere).constData(), 01777);
    struct Row
    {
        const char *name;
        std::function<void()> prepare;
        QString expectedRoot;
    };
    // `.Trash` is used just in the first row, as a real folder with the sticky bit. The others
    // fall back to the user's own `.Trash-` folder on the same volume, so an unsuitable `.Trash`
    // is passed over and is not an error.
    const Row rows[] = {
        {"sticky .Trash",
         [&] {
             m_volumeTree.createDir(QStringLiteral(".Trash"));
             ::chmod(platform::bytesOfPath(onVolume(QStringLiteral(".Trash"))).constData(), 01777);
         },
         onVolume(QStringLiteral(".Trash/")) + uid},
        {"no sticky bit",
         [&] {
             m_volumeTree.createDir(QStringLiteral(".Trash"));
             ::chmod(platform::bytesOfPath(onVolume(QStringLiteral(".Trash"))).constData(), 0777);
         },
         volumeTrash()},
        {"a link to a sticky folder", [&] { QFile::link(elsewhere, onVolume(QStringLiteral(".Trash"))); }, volumeTrash()},
        {"a file", [&] { volumeFile(QStringLiteral(".Trash")); }, volumeTrash()},
    };
    for (const Row &r : rows) {
        // A file or link goes first. Removing recursively through a link to a folder would work on
        // the folder it points to, here `elsewhere`. The volume trash of the previous row is
        // removed too, so that each row has to make its own.
        m_volumeTree.removeFile(QStringLiteral(".Trash"));
        QDir(onVolume(QStringLiteral(".Trash"))).removeRecursively();
        QDir(volumeTrash()).removeRecursively();
        r.prepare();
        const auto location = trash().trashForPath(volumeFile(QStringLiteral("x.txt")));
        ASSERT_TRUE(location.has_value()) << r.name;
        EXPECT_EQ(location->root, r.expectedRoot) << r.name;
        EXPECT_EQ(location->topDir, m_volume) << r.name;
        // Asking for the location is enough to create the folders; nothing has been trashed in
        // this loop.
        EXPECT_TRUE(QFileInfo(location->filesFolder()).isDir()) << r.name;
        EXPECT_EQ(modeOf(location->root) & 0777, 0700u) << r.name;
        EXPECT_TRUE(namesIn(elsewhere).isEmpty()) << r.name << ": nothing made through the link";
    }
    // Trashed through the shared trash, the path is still relative to the top folder.
    m_volumeTree.removeFile(QStringLiteral(".Trash"));
    // The last row left `.Trash` as a plain file. Once that is removed, the first row's step sets
    // up the sticky folder again.
    rows[0].prepare();
    const QString into = trashed(volumeFile(QStringLiteral("sub/y.txt")));
    EXPECT_EQ(into, onVolume(QStringLiteral(".Trash/")) + uid + QStringLiteral("/files/y.txt"));
    EXPECT_TRUE(contents(onVolume(QStringLiteral(".Trash/")) + uid + QStringLiteral("/info/y.txt.trashinfo"))
                    .contains("\nPath=sub/y.txt\n"));
    // With the shared trash the root lies two levels below the top folder. Taking its direct
    // parent would give `.Trash`, and `sub/y.txt` would be restored inside it.
    EXPECT_EQ(trash().locationOfTrashedItem(into)->topDir, m_volume);
    ASSERT_TRUE(trash().restore(into, QString()));
    EXPECT_TRUE(exists(onVolume(QStringLiteral("sub/y.txt"))));
}

// Each row spoils the volume trash in another way and expects a plain refusal: an error is set,
// the item is untouched, nothing is written through a link, and the home trash is not used
// instead.
TEST_F(TrashTest, UnusableVolumeTrashLeavesTheItem)
{
    const QString outside = m_userTree.createDir(QStringLiteral("outside"));
    struct Row
    {
        const char *name;
        std::function<void()> prepare;
    };
    const Row rows[] = {
        {"trash folder is a link", [&] { QFile::link(outside, volumeTrash()); }},
        {"trash folder is a file", [&] { volumeFile(QFileInfo(volumeTrash()).fileName(), "not a folder"); }},
        {"files/ is a link",
         [&] {
             // info/ is made properly, so that files/ alone is the reason for the refusal.
             QDir().mkpath(volumeTrash() + QStringLiteral("/info"));
             QFile::link(outside, volumeTrash() + QStringLiteral("/files"));
         }},
    };
    for (const Row &r : rows) {
        // As a link would lead the recursive removal into `outside`, it is removed by itself
        // first.
        QFile::remove(volumeTrash());
        QDir(volumeTrash()).removeRecursively();
        r.prepare();
        const QString file = volumeFile(QStringLiteral("keep.txt"), "keep");
        // New for each row, so a value left by the previous one cannot satisfy the checks.
        QString into;
        FileError error;
        EXPECT_FALSE(trash().moveToTrash(file, &into, &error)) << r.name;
        EXPECT_NE(error.code, 0) << r.name;
        EXPECT_FALSE(error.text.isEmpty()) << r.name;
        EXPECT_TRUE(into.isEmpty()) << r.name;
        EXPECT_EQ(contents(file), QByteArray("keep")) << r.name;
        EXPECT_TRUE(namesIn(outside).isEmpty()) << r.name;
        EXPECT_FALSE(exists(homeTrash())) << r.name << ": no silent copy into the home trash";
        // The plain question for a folder must agree with the refused move and answer an empty
        // path.
        EXPECT_TRUE(trash().trashFolderForPath(file).isEmpty()) << r.name;
    }
}

TEST_F(TrashTest, ReadOnlyVolumeHasNoTrash)
{
    const QString file = volumeFile(QStringLiteral("locked.txt"), "locked");
    // Has to be set before the next trash(), because backend() copies the list.
    m_readOnly << m_volume;
    FileError error;
    EXPECT_TRUE(trash().trashFolderForPath(file, &error).isEmpty());
    EXPECT_EQ(error.code, EROFS);
    // The path need not exist: its volume is found from the path, so a caller can ask about a
    // place where nothing has been created yet.
    EXPECT_TRUE(trash().trashFolderForPath(onVolume(QStringLiteral("not/there/yet.txt")), &error).isEmpty());
    EXPECT_EQ(error.code, EROFS);
    QString into;
    EXPECT_FALSE(trash().moveToTrash(file, &into, &error));
    EXPECT_EQ(error.code, EROFS);
    EXPECT_EQ(contents(file), QByteArray("locked"));
    EXPECT_FALSE(exists(volumeTrash()));
}

TEST_F(TrashTest, FailedMoveRemovesTheInfoFile)
{
    // The rename into files/ fails (as it would in a read-only folder).
    Trash::Backend b = backend();
    // Stands in for the rename and answers 0 or an errno value. Failing here does not depend on
    // folder modes, so the case holds for root as well.
    b.fileOps = FileOps([](const QByteArray &, const QByteArray &) { return EACCES; });
    const Trash failing(b);
    const QString file = userFile(QStringLiteral("a.txt"), "stay");
    QString into;
    FileError error;
    EXPECT_FALSE(failing.moveToTrash(file, &into, &error));
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(contents(file), QByteArray("stay"));
    // The info file is written before the item moves, so a failed rename has to take it back. A
    // record left behind would keep the name blocked for later items.
    EXPECT_TRUE(namesIn(homeTrash() + QStringLiteral("/info")).isEmpty());
    EXPECT_TRUE(namesIn(homeFiles()).isEmpty());

    // A missing item.
    EXPECT_FALSE(trash().moveToTrash(user(QStringLiteral("missing.txt")), &into, &error));
    // `error` still held EACCES from the move above, so this also shows that a new failure
    // replaces the old code.
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(TrashAsUserTest, ReadOnlyFolderKeepsItsItem)
{
    TESTENV_REQUIRE_ORDINARY_USER();
    // Moving an item out needs write permission on its parent folder, not on the file. The folder
    // loses that bit for the attempt and gets it back at the end, so the temporary tree can be
    // deleted.
    const QString file = userFile(QStringLiteral("locked/a.txt"), "stay");
    ::chmod(platform::bytesOfPath(user(QStringLiteral("locked"))).constData(), 0555);
    QString into;
    FileError error;
    EXPECT_FALSE(trash().moveToTrash(file, &into, &error));
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(contents(file), QByteArray("stay"));
    EXPECT_TRUE(namesIn(homeTrash() + QStringLiteral("/info")).isEmpty());
    ::chmod(platform::bytesOfPath(user(QStringLiteral("locked"))).constData(), 0755);
}

TEST_F(TrashTest, LongNamesStillFit)
{
    // 120 letters of two bytes and `.txt` make 244 bytes. With the ten bytes of `.trashinfo` the
    // record's name has 254 and just fits into 255. The second item's `.2` would make it 256, so
    // that name has to be shortened, by whole characters and with its suffix kept.
    const QString name = QString(120, QChar(0x00FC)) + QStringLiteral(".txt"); // 244 bytes in UTF-8
    const QString file = userFile(name, "long");
    const QString into = trashed(file);
    ASSERT_FALSE(into.isEmpty());
    const QString trashName = QFileInfo(into).fileName();
    EXPECT_TRUE(trashName.endsWith(QStringLiteral(".txt")));
    // The limit of 255 counts bytes and not characters, and the info file's name is the longer of
    // the two.
    EXPECT_LE(platform::bytesOfPath(trashName + QStringLiteral(".trashinfo")).size(), 255);
    const QList<TrashEntry> entries = trash().entries(*trash().homeTrash());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].originalPath, file);
    // A second one of that name is numbered, and fits too.
    const QString again = trashed(userFile(QStringLiteral("two/") + name, "again"));
    EXPECT_NE(again, into);
    EXPECT_TRUE(QFileInfo(again).fileName().endsWith(QStringLiteral(".2.txt")));
}

// Points the data folder at a path of several new levels, which the trash has to create on its
// own, and then tries to trash that very folder.
TEST_F(TrashTest, HomeTrashIsMadeWhereXdgDataHomeSays)
{
    const QString data = testenv::root() + QStringLiteral("/new/data/home");
    qputenv("XDG_DATA_HOME", platform::bytesOfPath(data));
    FileError error;
    EXPECT_EQ(trash().homeTrashFolder(&error), data + QStringLiteral("/Trash/files")) << error.text.toStdString();
    // The data folder is created along the way and must be as private as the trash inside it.
    EXPECT_EQ(modeOf(data) & 0777, 0700u);
    EXPECT_EQ(modeOf(data + QStringLiteral("/Trash")) & 0777, 0700u);
    EXPECT_FALSE(exists(QDir::currentPath() + QStringLiteral("/.Trash"))) << "never a trash in the working folder";

    // Trashing the folder that holds the Trash is refused.
    QString into;
    EXPECT_FALSE(trash().moveToTrash(data, &into, &error));
    // The target would lie inside the item being moved, which no rename can do. The refusal must
    // leave the trash folders standing.
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/Trash/files")).isDir());
}

TEST_F(TrashTest, RestorePutsBackAndRemovesInfo)
{
    const QString file = userFile(QStringLiteral("Photos/2019/a.jpg"), "jpeg");
    const QString into = trashed(file);
    FileError error;
    // The empty destination asks for the path recorded in the info file.
    ASSERT_TRUE(trash().restore(into, QString(), &error)) << error.text.toStdString();
    EXPECT_EQ(contents(file), QByteArray("jpeg"));
    EXPECT_FALSE(exists(into));
    EXPECT_FALSE(exists(homeInfo(QStringLiteral("a.jpg"))));

    // To another place on request.
    const QString again = trashed(file);
    // The folder `Elsewhere` does not exist yet; restoring has to make it for a given destination
    // too.
    const QString other = user(QStringLiteral("Elsewhere/b.jpg"));
    ASSERT_TRUE(trash().restore(again, other, &error));
    EXPECT_EQ(contents(other), QByteArray("jpeg"));
    EXPECT_FALSE(exists(homeInfo(QStringLiteral("a.jpg"))));
}

// Puts a new file at the original place and restores twice, first by a plain rename and then with
// a backend that forbids it. In both cases the two files and the record must stay as they were.
TEST_F(TrashTest, RestoreNeverOverwrites)
{
    const QString file = userFile(QStringLiteral("a.txt"), "trashed");
    const QString into = trashed(file);
    userFile(QStringLiteral("a.txt"), "new one");
    FileError error;
    EXPECT_FALSE(trash().restore(into, QString(), &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(file), QByteArray("new one"));
    EXPECT_EQ(contents(into), QByteArray("trashed"));
    EXPECT_TRUE(exists(homeInfo(QStringLiteral("a.txt")))) << "the info file stays with its item";

    // Also not across devices.
    Trash::Backend b = backend();
    const QByteArray source = platform::bytesOfPath(into);
    // Answers EXDEV just for the trashed item itself, as if it lay on another device, so the
    // restore cannot finish with a direct rename. Other renames are real, and RENAME_NOREPLACE
    // makes the kernel refuse an existing target with EEXIST in one step, with no gap between
    // checking and moving.
    b.fileOps = FileOps([source](const QByteArray &f, const QByteArray &t) {
        if (f == source)
            return EXDEV;
        return ::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    });
    EXPECT_FALSE(Trash(b).restore(into, QString(), &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(file), QByteArray("new one"));
    EXPECT_EQ(contents(into), QByteArray("trashed"));
}

TEST_F(TrashTest, RestoreIntoAFolderDeletedSince)
{
    const QString file = userFile(QStringLiteral("Gone/Deeper/a.txt"), "back");
    const QString into = trashed(file);
    ASSERT_TRUE(QDir(user(QStringLiteral("Gone"))).removeRecursively());
    FileError error;
    // Two folder levels are gone, so both must be made again before the item can go back.
    ASSERT_TRUE(trash().restore(into, QString(), &error)) << error.text.toStdString();
    EXPECT_EQ(contents(file), QByteArray("back"));

    // A file where a folder should be: a clear error, nothing lost.
    const QString second = trashed(file);
    ASSERT_TRUE(QDir(user(QStringLiteral("Gone"))).removeRecursively());
    // A file now has the name of the folder that the record needs. It must not be replaced, and
    // the item stays in the trash together with its record.
    userFile(QStringLiteral("Gone"), "a file now");
    EXPECT_FALSE(trash().restore(second, QString(), &error));
    EXPECT_EQ(error.code, ENOTDIR);
    EXPECT_EQ(contents(second), QByteArray("back"));
    EXPECT_TRUE(exists(homeInfo(QStringLiteral("a.txt"))));
}

// The info file belongs to the whole trashed folder. A part of it can be taken out to a named
// place, but that does not use up the entry.
TEST_F(TrashTest, RestoreFromASubFolder)
{
    userFile(QStringLiteral("Album/sub/one.jpg"), "one");
    userFile(QStringLiteral("Album/two.jpg"), "two");
    const QString into = trashed(user(QStringLiteral("Album")));
    const QString inner = into + QStringLiteral("/sub/one.jpg");
    FileError error;
    // Part of an entry has no info file of its own: it needs a destination.
    EXPECT_FALSE(trash().restore(inner, QString(), &error));
    EXPECT_EQ(error.code, EINVAL);

    ASSERT_TRUE(trash().restore(inner, user(QStringLiteral("Album/sub/one.jpg")), &error)) << error.text.toStdString();
    EXPECT_EQ(contents(user(QStringLiteral("Album/sub/one.jpg"))), QByteArray("one"));
    EXPECT_TRUE(exists(homeInfo(QStringLiteral("Album")))) << "the rest of the folder is still trashed";
    // Had the first restore removed the record of `Album`, the rest of the folder would no longer
    // be listed.
    ASSERT_EQ(trash().entries(*trash().homeTrash()).size(), 1);

    // The rest comes back into the folder that now exists: refused, not merged.
    EXPECT_FALSE(trash().restore(into, QString(), &error));
    // Restoring one.jpg created `Album` again, so the recorded place is taken and the same rule
    // applies as for a file.
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(into + QStringLiteral("/two.jpg")), QByteArray("two"));
}

TEST_F(TrashTest, RestoreFromAnotherPartitionTrash)
{
    const QString file = volumeFile(QStringLiteral("DCIM/IMG_2.JPG"), "img");
    const QString into = trashed(file);
    ASSERT_TRUE(QDir(onVolume(QStringLiteral("DCIM"))).removeRecursively());
    FileError error;
    // Path is relative here, so the full place comes from the volume's top folder, and DCIM has to
    // be created again.
    ASSERT_TRUE(trash().restore(into, QString(), &error)) << error.text.toStdString();
    EXPECT_EQ(contents(file), QByteArray("img"));
    EXPECT_TRUE(namesIn(volumeTrash() + QStringLiteral("/info")).isEmpty());

    // Not something outside any trash, and not into the trash itself.
    EXPECT_FALSE(trash().restore(file, user(QStringLiteral("x")), &error));
    // `file` was restored just before and is an ordinary file now. A given destination does not
    // make up for a source that is in no trash.
    EXPECT_EQ(error.code, EINVAL);
    const QString again = trashed(file);
    // Restoring into files/ would leave the item in the trash under a name for which no record was
    // written.
    EXPECT_FALSE(trash().restore(again, volumeTrash() + QStringLiteral("/files/other"), &error));
    EXPECT_EQ(error.code, EINVAL);
}

// Writes the info files by hand, as another program could have left them. An entry whose path is
// refused still appears in the listing, with an empty original path, so the user can see and
// delete it.
TEST_F(TrashTest, ForgedInfoPathsAreReadSafely)
{
    ASSERT_TRUE(trash().homeTrash());
    struct Row
    {
        const char *name;
        QByteArray info;
        // Empty where the path must be refused.
        QString original;
    };
    // In the dots row the two `..` cancel `a` and `b`, which leaves `/etc/x`. The path is shown in
    // its resolved form, so the listing tells where the item would really go. `%00` would decode
    // to a NUL, which ends a path for the system calls.
    const Row rows[] = {
        {"relative", "[Trash Info]\nPath=relative/x\n", QString()}, // the home trash wants absolute paths
        {"nul", "[Trash Info]\nPath=/tmp/a%00b\n", QString()},
        {"dots", "[Trash Info]\nPath=/a/b/../../etc/x\n", QStringLiteral("/etc/x")},
        {"other group", "[Other]\nPath=/evil\n[Trash Info]\nPath=/good\n", QStringLiteral("/good")},
        {"no group", "Path=/evil\n", QString()},
        {"huge", "[Trash Info]\nPath=/" + QByteArray(200000, 'a') + "\n", QString()},
    };
    for (const Row &r : rows) {
        QFile info(homeInfo(QString::fromLatin1(r.name)));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(r.info);
        info.close();
        // An info file alone is not an entry, so each one needs an item beside it.
        QFile item(homeFiles(QString::fromLatin1(r.name)));
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        item.close();
    }
    const QList<TrashEntry> entries = trash().entries(*trash().homeTrash());
    ASSERT_EQ(entries.size(), qsizetype(std::size(rows)));
    for (const TrashEntry &e : entries) {
        // Rows are found by name, so the test does not rely on the order in which entries() lists
        // them.
        const auto row = std::find_if(std::begin(rows), std::end(rows),
                                      [&](const Row &r) { return e.name == QLatin1String(r.name); });
        ASSERT_NE(row, std::end(rows));
        EXPECT_EQ(e.originalPath, row->original) << row->name;
        // With no recorded place a restore without a destination has nowhere to go. It must fail
        // and leave the item in the trash.
        if (row->original.isEmpty()) {
            FileError error;
            EXPECT_FALSE(trash().restore(e.trashedPath, QString(), &error)) << row->name;
            EXPECT_TRUE(exists(e.trashedPath)) << row->name;
        }
    }
}

TEST_F(TrashTest, InfoPathsAreDecodedExactlyOrRefused)
{
    ASSERT_TRUE(trash().homeTrash());
    // This local hides the fixture's user() for the rest of the test, so paths below are put
    // together from it or from m_user.
    const QByteArray user = platform::bytesOfPath(m_user);
    struct Row
    {
        const char *name;
        QByteArray info;
        QByteArray original;
    };
    // A damaged record is refused as a whole, and its first readable path is not used. In `%4g`
    // the first digit is valid and the second is not; `%4` and `%` end too early. Reading such
    // text literally would name a different file from the one that was trashed.
    const Row rows[] = {
        // a legal Linux name that is not UTF-8: every byte kept
        {"latin1", "[Trash Info]\nPath=" + user + "/caf%E9.jpg\n", user + "/caf\xE9.jpg"},
        {"utf8", "[Trash Info]\nPath=/home/u/caf%C3%A9.jpg\n", "/home/u/caf\xC3\xA9.jpg"},
        {"lower case hex", "[Trash Info]\nPath=/home/u/caf%c3%a9.jpg\n", "/home/u/caf\xC3\xA9.jpg"},
        {"raw bytes", "[Trash Info]\nPath=/home/u/caf\xE9 x.jpg\n", "/home/u/caf\xE9 x.jpg"},
        // damaged: read two ways, or not at all
        {"nul then another path", "[Trash Info]\nPath=/home/u/a%00b\nPath=/home/u/other\n", QByteArray()},
        {"path twice", "[Trash Info]\nPath=/home/u/one\nPath=/home/u/two\n", QByteArray()},
        {"group twice", "[Trash Info]\nPath=/home/u/one\n[Trash Info]\nPath=/home/u/two\n", QByteArray()},
        {"bad escape", "[Trash Info]\nPath=/home/u/%zz.jpg\n", QByteArray()},
        {"half an escape", "[Trash Info]\nPath=/home/u/a%4g\n", QByteArray()},
        {"escape cut at the end", "[Trash Info]\nPath=/home/u/a%4\n", QByteArray()},
        {"percent at the end", "[Trash Info]\nPath=/home/u/a%\n", QByteArray()},
    };
    for (const Row &r : rows) {
        QFile info(homeInfo(QString::fromLatin1(r.name)));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        // The date comes after the path and is valid in each row. A damaged record must still give
        // no date, which the check further down uses to show that nothing is taken from it.
        info.write(r.info + "DeletionDate=2024-01-02T03:04:05\n");
        info.close();
        QFile item(homeFiles(QString::fromLatin1(r.name)));
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        // The item holds the row's name, which makes it different from the items of the other
        // rows.
        item.write(r.name);
        item.close();
    }
    const QList<TrashEntry> entries = trash().entries(*trash().homeTrash());
    ASSERT_EQ(entries.size(), qsizetype(std::size(rows)));
    for (const TrashEntry &e : entries) {
        const auto row = std::find_if(std::begin(rows), std::end(rows),
                                      [&](const Row &r) { return e.name == QLatin1String(r.name); });
        ASSERT_NE(row, std::end(rows));
        SCOPED_TRACE(row->name);
        EXPECT_EQ(e.originalPathBytes, row->original);
        EXPECT_EQ(platform::bytesOfPath(e.originalPath), row->original) << "a text that leads back to the bytes";
        EXPECT_EQ(e.originalPath, platform::pathFromBytes(row->original));
        EXPECT_EQ(e.deletionDate.isValid(), !row->original.isEmpty()) << "a damaged file gives nothing";
        if (row->original.isEmpty()) {
            FileError error;
            EXPECT_FALSE(trash().restore(e.trashedPath, QString(), &error));
            EXPECT_EQ(error.code, EINVAL);
            EXPECT_TRUE(exists(e.trashedPath));
        }
    }

    // Put back under its own name, byte for byte.
    FileError error;
    // This row's path lies inside the test's own tree, so it is the one that can really be put
    // back.
    ASSERT_TRUE(trash().restore(homeFiles(QStringLiteral("latin1")), QString(), &error)) << error.text.toStdString();
    struct stat st;
    // Asks the system with the raw bytes, so that a fault in the conversion to text cannot hide
    // behind the same conversion in the test.
    EXPECT_EQ(::lstat((user + "/caf\xE9.jpg").constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_FALSE(exists(homeFiles(QStringLiteral("latin1"))));
    EXPECT_FALSE(exists(homeInfo(QStringLiteral("latin1"))));
    // Nor may a file have appeared under the name with the replacement character.
    EXPECT_FALSE(exists(m_user + QStringLiteral("/caf\uFFFD.jpg")));
}

// Covers items that reached files/ without moveToTrash and so have no record yet. The caller names
// the item and its original path, and just the info file is written.
TEST_F(TrashTest, InfoForItemsPutIntoTheTrashByOtherMeans)
{
    // The removal's fallback and the restore files land in files/ by a plain rename.
    const QString files = trash().homeTrashFolder();
    const QString restoreFile = files + QStringLiteral("/.Velmora_700000000.5");
    QFile f(restoreFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<plist/>");
    f.close();
    FileError error;
    // The record takes its file name from the item in files/, while Path comes from the second
    // argument; the two need not match.
    ASSERT_TRUE(trash().addInfoForItemAlreadyInTrash(restoreFile, user(QStringLiteral(".Velmora_700000000.5")), &error))
        << error.text.toStdString();
    QList<TrashEntry> entries = trash().entries(*trash().homeTrash());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, QStringLiteral(".Velmora_700000000.5"));
    EXPECT_EQ(entries[0].originalPath, user(QStringLiteral(".Velmora_700000000.5")));
    EXPECT_TRUE(entries[0].deletionDate.isValid());

    // A stale info file of that name is replaced, not kept.
    ASSERT_TRUE(trash().addInfoForItemAlreadyInTrash(restoreFile, user(QStringLiteral("second")), &error));
    entries = trash().entries(*trash().homeTrash());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].originalPath, user(QStringLiteral("second")));
    // Still one file: the second call replaced the record and did not number a new one beside it.
    EXPECT_EQ(namesIn(homeTrash() + QStringLiteral("/info")), QStringList{".Velmora_700000000.5.trashinfo"});

    // On another partition the path is relative to its top folder.
    const QString moved = trashed(volumeFile(QStringLiteral("placeholder")));
    // The item's name in the trash differs from its original name, so a Path built from the
    // trashed name would be caught.
    const QString byRename = volumeTrash() + QStringLiteral("/files/a  1.jpg");
    ASSERT_TRUE(QFile::rename(volumeFile(QStringLiteral("x/a.jpg")), byRename));
    ASSERT_TRUE(trash().addInfoForItemAlreadyInTrash(byRename, onVolume(QStringLiteral("x/a.jpg"))));
    EXPECT_TRUE(contents(volumeTrash() + QStringLiteral("/info/a  1.jpg.trashinfo")).contains("\nPath=x/a.jpg\n"));
    EXPECT_TRUE(exists(moved));

    // Only for a whole entry that exists.
    EXPECT_FALSE(
        trash().addInfoForItemAlreadyInTrash(files + QStringLiteral("/missing"), user(QStringLiteral("m")), &error));
    // The folder is right but the item is absent. The next call names an item outside the trash,
    // and the last one an original path that is not absolute; both are EINVAL.
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(trash().addInfoForItemAlreadyInTrash(user(QStringLiteral("x")), user(QStringLiteral("y")), &error));
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_FALSE(trash().addInfoForItemAlreadyInTrash(restoreFile, QStringLiteral("relative"), &error));
    EXPECT_EQ(error.code, EINVAL);
}

// Decides by the path: apart from the trash folders, nothing these rows name has been created. An
// answer of true therefore does not say that the item exists.
TEST_F(TrashTest, RecognisesItemsInTheTrash)
{
    const QString uid = QString::number(::getuid());
    ASSERT_TRUE(trash().homeTrash());
    struct Row
    {
        QString path;
        bool inTrash;
    };
    // The files folder itself is not an item. `filesX` begins with the same letters, so a
    // comparison without the slash would accept it. A volume trash counts just with the user's own
    // id, in either of its two forms, also directly below the root folder.
    const Row rows[] = {
        {homeFiles(QStringLiteral("a.txt")), true},
        {homeFiles(QStringLiteral("folder/deep/b.txt")), true},
        {homeFiles(), false},
        {homeTrash() + QStringLiteral("/info/a.txt.trashinfo"), false},
        {homeTrash() + QStringLiteral("/filesX/a.txt"), false},
        {user(QStringLiteral("files/a.txt")), false},
        {user(QStringLiteral("Trash/files/a.txt")), false},
        {onVolume(QStringLiteral(".Trash-")) + uid + QStringLiteral("/files/x"), true},
        {onVolume(QStringLiteral(".Trash/")) + uid + QStringLiteral("/files/x"), true},
        {QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/x"), true},
        {onVolume(QStringLiteral(".Trash-99999/files/x")), false}, // another user's
        {onVolume(QStringLiteral(".Trash/99999/files/x")), false},
        {onVolume(QStringLiteral("x.txt")), false},
        {QStringLiteral("relative/files/x"), false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(trash().isInTrash(r.path), r.inTrash) << r.path.toStdString();

    // The top folder here must be `/` and not an empty string, which is how a location without a
    // volume is written.
    EXPECT_EQ(trash().locationOfTrashedItem(QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/x"))->topDir,
              QStringLiteral("/"));

    // Reached through a link to the Trash.
    ASSERT_TRUE(QFile::link(homeFiles(), user(QStringLiteral("trash link"))));
    // The folders of the path are resolved before the comparison; a.txt itself does not exist, so
    // the whole path could not be.
    EXPECT_TRUE(trash().isInTrash(user(QStringLiteral("trash link/a.txt"))));
}

TEST_F(TrashTest, DeletingAndEmpting)
{
    userFile(QStringLiteral("Album/one.jpg"));
    userFile(QStringLiteral("Album/locked/two.jpg"));
    const QString album = trashed(user(QStringLiteral("Album")));
    ::chmod(platform::bytesOfPath(album + QStringLiteral("/locked")).constData(), 0500);
    // The folder `locked` now has mode 0500. An ordinary user cannot remove two.jpg from it
    // without write permission, so emptying has to get past that for its own content.
    const QString single = trashed(userFile(QStringLiteral("single.txt")));
    const QString kept = userFile(QStringLiteral("kept.txt"));

    FileError error;
    ASSERT_TRUE(trash().deleteFromTrash(single, &error)) << error.text.toStdString();
    EXPECT_FALSE(exists(single));
    EXPECT_FALSE(exists(homeInfo(QStringLiteral("single.txt"))));
    EXPECT_FALSE(trash().deleteFromTrash(kept, &error)) << "only what is in the Trash";
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_TRUE(exists(kept));

    // A second entry beside the folder, so that emptying has more than one item to take.
    trashed(userFile(QStringLiteral("another.txt")));
    const auto home = trash().homeTrash();
    ASSERT_TRUE(home.has_value());
    ASSERT_TRUE(trash().empty(*home, &error)) << error.text.toStdString();
    EXPECT_TRUE(namesIn(home->filesFolder()).isEmpty());
    EXPECT_TRUE(namesIn(home->infoFolder()).isEmpty());
    EXPECT_TRUE(trash().entries(*home).isEmpty());
    // Emptying takes the content and leaves the folder itself, ready for the next item.
    EXPECT_TRUE(QFileInfo(home->filesFolder()).isDir());
    EXPECT_TRUE(exists(kept));
}

// Calls the static function that writes the text, so made-up locations can be used and nothing has
// to exist on disk.
TEST_F(TrashTest, InfoFileContentsTable)
{
    // One-digit parts show the padding with zeros, 7:05:09 as `07:05:09`, and the day exists in
    // leap years only.
    const QDateTime when(QDate(2024, 2, 29), QTime(7, 5, 9));
    struct Row
    {
        // Holds the trash root and the top folder; an empty top folder means the home trash, whose
        // paths stay absolute.
        TrashLocation location;
        QString path;
        QByteArray expected;
    };
    // `/media/a/USB2/b` starts with the text `/media/a/USB` but does not lie below it, so it must
    // not become relative. With the top folder `/` a single slash is cut, which leaves `srv/a`.
    const Row rows[] = {
        {{QStringLiteral("/home/a/.local/share/Trash"), QString()},
         QStringLiteral("/home/a/x y.txt"),
         "[Trash Info]\nPath=/home/a/x%20y.txt\nDeletionDate=2024-02-29T07:05:09\n"},
        {{QStringLiteral("/media/a/USB/.Trash-1000"), QStringLiteral("/media/a/USB")},
         QStringLiteral("/media/a/USB/DCIM/ä.jpg"),
         "[Trash Info]\nPath=DCIM/%C3%A4.jpg\nDeletionDate=2024-02-29T07:05:09\n"},
        // a name that is not UTF-8: its bytes, never a replacement character
        {{QStringLiteral("/home/a/.local/share/Trash"), QString()},
         platform::pathFromBytes("/home/a/dir-\xe9/caf\xe9 \xff.bin"),
         "[Trash Info]\nPath=/home/a/dir-%E9/caf%E9%20%FF.bin\nDeletionDate=2024-02-29T07:05:09\n"},
        {{QStringLiteral("/.Trash-0"), QStringLiteral("/")},
         QStringLiteral("/srv/a"),
         "[Trash Info]\nPath=srv/a\nDeletionDate=2024-02-29T07:05:09\n"},
        // not below the top folder (an item put there by hand): absolute
        {{QStringLiteral("/media/a/USB/.Trash-1000"), QStringLiteral("/media/a/USB")},
         QStringLiteral("/media/a/USB2/b"),
         "[Trash Info]\nPath=/media/a/USB2/b\nDeletionDate=2024-02-29T07:05:09\n"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Trash::infoFileContents(r.location, r.path, when), r.expected) << r.path.toStdString();
}

TEST_F(TrashTest, SystemBackendUsesTheHomeTrashForItemsBesideIt)
{
    // XDG_DATA_HOME and the test's tree both lie in the temporary folder, on one mount.
    const Trash system;
    const QString file = testenv::root() + QStringLiteral("/beside.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString into;
    FileError error;
    ASSERT_TRUE(system.moveToTrash(file, &into, &error)) << error.text.toStdString();
    // Both sides are made canonical, since the temporary folder may be reached through a link.
    EXPECT_EQ(canonical(into), canonical(homeFiles(QStringLiteral("beside.txt"))));
    EXPECT_TRUE(system.isInTrash(into));
    ASSERT_TRUE(system.restore(into, QString(), &error)) << error.text.toStdString();
    EXPECT_TRUE(exists(file));
}

namespace {

// The volumes of tests/common/test-mounts.sh: tmpfs mounts whose top folders
// are root's, as a data disk mounted from fstab has it, each with the trash
// folders an administrator may have left there. The Trash is the system's:
// it finds the volumes in the mount table.
class TrashVolumeAsUserTest : public testing::Test
{
protected:
    // The second macro also sets m_mounts, from which the paths of this fixture start, so it has
    // to come before their use.
    void SetUp() override
    {
        TESTENV_REQUIRE_ORDINARY_USER();
        TESTENV_REQUIRE_TEST_MOUNTS(m_mounts);
    }

    QString volume(const char *name) const { return m_mounts + QLatin1Char('/') + QLatin1String(name); }
    // A new file of the user's on a test volume.
    QString fileOn(const char *name) const
    {
        // The mounts outlast a test run, so a random name keeps files of earlier runs from
        // clashing with this one. The folder `mine` must already be there and be writable, since
        // opening a file does not create folders.
        const QString path = volume(name) + QStringLiteral("/mine/")
                             + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("keep");
        return path;
    }
    static QString uid() { return QString::number(::getuid()); }

    QString m_mounts;
};

} // namespace

TEST_F(TrashVolumeAsUserTest, AVolumeTrashIsFoundAsTheStandardSays)
{
    struct Row
    {
        const char *volume;
        // Given below the volume's top folder, which is put in front of it in the loop.
        QString root;
    };
    const Row rows[] = {
        {"shared", QStringLiteral("/.Trash/") + uid()},  // made in the sticky shared trash
        {"premade", QStringLiteral("/.Trash-") + uid()}, // made for the user by the administrator
    };
    const Trash trash;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.volume);
        const QString file = fileOn(r.volume);
        const QString name = QFileInfo(file).fileName();
        QString into;
        FileError error;
        ASSERT_TRUE(trash.moveToTrash(file, &into, &error)) << error.text.toStdString();
        const QString root = volume(r.volume) + r.root;
        EXPECT_EQ(into, root + QStringLiteral("/files/") + name);
        EXPECT_FALSE(exists(file));
        // The mask 07777 takes in the sticky and set-id bits too, so the user's folder must not
        // have the mode of the shared `.Trash` around it.
        EXPECT_EQ(modeOf(root) & 07777, 0700u);
        // The name is made of hex digits, dashes and a suffix, so it reads the same with and
        // without encoding.
        EXPECT_TRUE(contents(root + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"))
                        .contains("\nPath=mine/" + name.toUtf8() + "\n"));

        const auto location = trash.locationOfTrashedItem(into);
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->root, root);
        EXPECT_EQ(location->topDir, volume(r.volume));
        const QList<TrashEntry> entries = trash.entries(*location);
        // Looks for this one item and does not count, because other items may lie in the trash of
        // a lasting mount.
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [&](const TrashEntry &e) { return e.trashedPath == into && e.originalPath == file; }));
        ASSERT_TRUE(trash.restore(into, QString(), &error)) << error.text.toStdString();
        EXPECT_EQ(contents(file), QByteArray("keep"));
    }
}

// The volumes are prepared so that no usable trash can be found or made on them. The refusal must
// name the volume, and neither the item nor the home trash may change.
TEST_F(TrashVolumeAsUserTest, AVolumeWithoutATrashSaysSoAndKeepsTheItem)
{
    struct Row
    {
        const char *volume;
        // A folder that must stay empty, or null where there is none to look at. A slash at the
        // end means that the user's id is added to it.
        const char *untouched;
    };
    const Row rows[] = {
        {"bare", nullptr},        // no .Trash, and no .Trash-$uid can be made
        {"nosticky", "/.Trash/"}, // not even the user's own folder in it
        {"linked", "/elsewhere"}, // nothing made through the link
        {"foreign", nullptr},     // .Trash/$uid is another's
    };
    const Trash trash;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.volume);
        const QString file = fileOn(r.volume);
        QString into;
        FileError error;
        EXPECT_FALSE(trash.moveToTrash(file, &into, &error));
        EXPECT_NE(error.code, 0);
        EXPECT_TRUE(error.text.contains(QStringLiteral("has no Trash"))) << error.text.toStdString();
        EXPECT_TRUE(error.text.contains(volume(r.volume))) << error.text.toStdString();
        EXPECT_TRUE(into.isEmpty());
        EXPECT_EQ(contents(file), QByteArray("keep")) << "the item stays where it is";
        EXPECT_FALSE(exists(platform::dataHome() + QStringLiteral("/Trash/files/") + QFileInfo(file).fileName()))
            << "no silent move into the home trash";
        EXPECT_FALSE(exists(volume(r.volume) + QStringLiteral("/.Trash-") + uid()));

        // Reset so that the message of the failed move cannot pass for the answer of the second
        // call.
        error = FileError();
        EXPECT_FALSE(trash.trashForPath(file, &error).has_value());
        EXPECT_TRUE(error.text.contains(QStringLiteral("has no Trash"))) << error.text.toStdString();
        if (r.untouched) {
            // For `nosticky` this gives `.Trash/` followed by the user's id; for `linked` it is
            // `/elsewhere` as written.
            const QString folder = volume(r.volume) + QLatin1String(r.untouched)
                                   + (QLatin1String(r.untouched).endsWith(QLatin1Char('/')) ? uid() : QString());
            EXPECT_TRUE(namesIn(folder).isEmpty()) << folder.toStdString();
        }
    }
}
