/*
 * Builds small SQLite libraries in a temporary folder and checks what the photo readers make of
 * them: which albums come back, in what order, and when a read counts as failed. A test usually
 * writes rows with makeDatabase(), calls read(), and compares the text that describe() makes of
 * the albums. snapshot() is taken before and after a read to show that the library stayed as it
 * was, and WriterProcess holds a lock from a second process to imitate a write in progress. Some
 * tests go below the album reader to QVReadOnlySQLite, others above it to QVPhotosSupport, where a
 * recording alert presenter is put in place of the current one. The fixture fixes the database
 * path but creates no file there, so a test that skips makeDatabase() runs without a database.
 */
#include "library/QVReadOnlySQLite.h"
#include "library/libraries/QVBRPhotosSupport.h"
#include "library/libraries/QVPhotosSupport.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/settings/StringTables.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Album = QVPhotosSupport::Album;

// The inserts in the tests leave modelId out, so SQLite numbers the rows in the order they are
// written; that makes "first version" and the order of memberships follow the order of the SQL
// text. The statements have no IF NOT EXISTS, so running them twice on one file fails, and a test
// that loops must remove the old file first.
const char *const kSchema =
    "CREATE TABLE RKVersion (modelId INTEGER PRIMARY KEY, uuid TEXT, masterUuid TEXT, isInTrash INTEGER);"
    "CREATE TABLE RKMaster (modelId INTEGER PRIMARY KEY, uuid TEXT, imagePath TEXT, isInTrash INTEGER);"
    "CREATE TABLE RKAlbum (modelId INTEGER PRIMARY KEY, uuid TEXT, name TEXT, albumType INTEGER);"
    "CREATE TABLE RKCustomSortOrder (modelId INTEGER PRIMARY KEY, containerUuid TEXT, objectUuid TEXT);";

// A Photos library package made by the test: database/Photos.db with the
// four tables the reader reads (plus a column it does not), and Masters.
class PhotosDatabaseReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        library = tree.createDir(QStringLiteral("Photos Library.photoslibrary"));
        tree.createDir(QStringLiteral("Photos Library.photoslibrary/Masters"));
        tree.createDir(QStringLiteral("Photos Library.photoslibrary/database"));
        // This is just a path: the database folder exists after SetUp, the file does not until
        // exec() creates it.
        database = library + QStringLiteral("/database/Photos.db");
    }

    // Runs sql on the library's database (created when missing); SQLite's code.
    int exec(const QString &sql, const QString &path = QString())
    {
        sqlite3 *db = nullptr;
        // The tests' SQL goes through SQLite directly and not through the readers, so that a fault
        // in the readers cannot hide in the data they are tested on.
        int rc = sqlite3_open_v2(platform::bytesOfPath(path.isEmpty() ? database : path).constData(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // The SQL runs only on a successful open, and rc then holds the error of the first
        // statement that failed; statements after it are not run.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        // SQLite can hand out a handle even when the open fails, so the close is unconditional;
        // closing a null handle does nothing. Closing before returning also leaves no connection
        // of the test's own when a reader is called next.
        sqlite3_close(db);
        return rc;
    }

    // Schema and rows run as one script. An ASSERT in a helper returns from the helper alone: the
    // test is marked as failed but carries on after the call.
    void makeDatabase(const QString &rows) { ASSERT_EQ(exec(QString::fromLatin1(kSchema) + rows), SQLITE_OK); }

    // The empty second argument is the stop test, so these reads run to their end. A null failed
    // pointer is for tests that look at the albums alone.
    std::vector<Album> read(bool *failed = nullptr)
    {
        return QVBRPhotosSupport::sharedControl()->albumsWithPath(library, {}, failed);
    }

    testenv::TempTree tree;
    QString library;
    QString database;
};

// "name: uuid uuid ..." per album, the children's uuids in order.
QStringList describe(const std::vector<Album> &albums)
{
    // Comparing text keeps the expected values short and makes a mismatch readable. Order counts
    // on both levels, that of the albums and that of the photos in each.
    QStringList out;
    for (const Album &album : albums) {
        QStringList uuids;
        for (const auto &photo : album.children)
            uuids << photo.uuid;
        // An album without children would show as "uuid name: " with nothing after the space, so
        // an empty album that was listed by mistake would still appear in the comparison.
        out << album.uuid + QStringLiteral(" ") + album.name + QStringLiteral(": ") + uuids.join(QLatin1Char(' '));
    }
    return out;
}

// Names and times of everything in a folder tree, to show that a read changed nothing.
QStringList snapshot(const QString &folder)
{
    QStringList out;
    // Hidden and system entries are asked for so that a stray dot file or a dangling link is seen
    // too. Sorting by name makes two snapshots comparable entry by entry.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries) {
        struct stat st = testenv::statOf(info.filePath());
        // The change time is included because a write followed by setting the modification time
        // back still moves it. The access time is left out, since merely reading a file may update
        // it.
        out << QStringLiteral("%1 %2 %3.%4 %5.%6")
                   .arg(info.fileName())
                   .arg(qint64(st.st_size))
                   .arg(qint64(st.st_mtim.tv_sec))
                   .arg(qint64(st.st_mtim.tv_nsec))
                   .arg(qint64(st.st_ctim.tv_sec))
                   .arg(qint64(st.st_ctim.tv_nsec));
        // Links to folders are listed but not entered, which keeps the recursion inside the tree
        // and free of loops. Inner entries get the folder's name as a prefix, so equal names in
        // different folders stay distinct.
        if (info.isDir() && !info.isSymLink())
            for (const QString &inner : snapshot(info.filePath()))
                out << info.fileName() + QLatin1Char('/') + inner;
    }
    return out;
}

} // namespace

TEST_F(PhotosDatabaseReaderTest, JoinsVersionsMastersAlbumsAndMemberships)
{
    // Traced for album aB, the memberships in written order are V4, v1, v6, v7, v8. v4 goes to aA,
    // because "AA" sorts before "aB", and the remaining four are reversed to v8 v7 v6 v1. v5 and
    // v9 end up in the pseudo-album, where they keep the order of the version rows.
    makeDatabase(QStringLiteral(
        // m1: two versions, the first wins.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', '2020/a.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0), ('v1b', 'm1', 0);"
        // m2: in the trash itself.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m2', '2020/b.jpg', 1);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v2', 'm2', 0);"
        // m3: its first version in the trash, a later one not: no photo.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m3', '2020/c.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v3', 'm3', 1), ('v3b', 'm3', 0);"
        // m4: uuids that differ in case only join; held by two albums: the lower container wins.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('M4', '2020/d.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v4', 'm4', 0);"
        // m5: in no album.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m5', '/elsewhere/e.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v5', 'm5', 0);"
        // m6: held by a type-0 album (lower uuid) and a listed one: in the listed one.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m6', '2020/f.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v6', 'm6', 0);"
        // m7, m8: two more photos of album B, for the order within it.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m7', '2020/g.jpg', 0), ('m8', '2020/h.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v7', 'm7', 0), ('v8', 'm8', 0);"
        // m9: held only by the type-0 album and by an album the table lacks: in no album.
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m9', '2020/i.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v9', 'm9', 0);"
        "INSERT INTO RKAlbum (uuid, name, albumType) VALUES ('aB', 'beach', 1), ('aA', 'Autumn', 1), "
        "('a0', 'Hidden', 0), ('aC', 'Empty', 1), ('aD', '', 1);"
        "INSERT INTO RKCustomSortOrder (containerUuid, objectUuid) VALUES "
        "('aB', 'V4'), ('AA', 'v4'), ('aB', 'v1'), ('a0', 'v6'), ('aB', 'v6'), ('aB', 'v7'), ('aB', 'v8'),"
        " ('a0', 'v9'), ('0gone', 'v9');"));
    // It starts as true so that the check for false proves that the reader wrote to it.
    bool failed = true;
    const std::vector<Album> albums = read(&failed);
    EXPECT_FALSE(failed);
    // By name, case folded; the pseudo-album by its name; the empty, unnamed
    // and type-0 albums are not listed; an album's photos in reverse order.
    EXPECT_EQ(describe(albums), (QStringList{QStringLiteral("aA Autumn: v4"), QStringLiteral("aB beach: v8 v7 v6 v1"),
                                             QStringLiteral("ImagesWithoutAlbum Photos in No Album: v5 v9")}));
    // The lines below index into the list, so a wrong number of albums has to end the test here.
    ASSERT_EQ(albums.size(), 3u);
    // The album's own uuid is "aA", from the album table, while the photo carries "AA", the
    // spelling in the membership row that joined it.
    EXPECT_EQ(albums[0].children[0].projectUuid, QStringLiteral("AA")) << "as stored in the membership";
    // Index 3 is v1, the first membership of aB, which the reversal puts last. Its path comes back
    // relative, as stored, without the Masters folder in front.
    EXPECT_EQ(albums[1].children[3].imagePath, QStringLiteral("2020/a.jpg"));
    // A photo of the pseudo-album has no container, and its projectUuid tests as false instead of
    // naming the pseudo-album.
    EXPECT_FALSE(albums[2].children[0].projectUuid);
    EXPECT_EQ(albums[2].children[0].imagePath, QStringLiteral("/elsewhere/e.jpg"));
}

// Which album a version is listed in, one small library per row: three
// photos v1..v3 (masters m1..m3), the albums aA "Autumn" and aB "beach" of
// type 1, a0 "Hidden" of type 0 and aN without a name; only the memberships
// change. A version whose only containers are not listed goes to the
// pseudo-album: left out, it would never be searched.
TEST_F(PhotosDatabaseReaderTest, EachVersionIsListedInOneAlbumOrInThePseudoAlbum)
{
    // Each row replaces only the memberships, so a difference between two results comes from them
    // alone. In the third row 'AB' and 'ab' both join aB, and the reversed membership order gives
    // "v2 v1"; the pseudo-album's photos are not reversed.
    const struct
    {
        const char *edgeCase;
        const char *memberships; // (containerUuid, objectUuid) rows
        QStringList expected;
    } rows[] = {
        {"no membership at all", "", {QStringLiteral("ImagesWithoutAlbum Photos in No Album: v1 v2 v3")}},
        {"a version held by two listed albums: the lower container uuid",
         "('aB', 'v1'), ('aA', 'v1')",
         {QStringLiteral("aA Autumn: v1"), QStringLiteral("ImagesWithoutAlbum Photos in No Album: v2 v3")}},
        {"uuids that differ in case only join",
         "('AB', 'V1'), ('ab', 'v2')",
         {QStringLiteral("aB beach: v2 v1"), QStringLiteral("ImagesWithoutAlbum Photos in No Album: v3")}},
        {"a version held by a type-0 album with the lower container uuid and by a listed album",
         "('a0', 'v1'), ('aB', 'v1')",
         {QStringLiteral("aB beach: v1"), QStringLiteral("ImagesWithoutAlbum Photos in No Album: v2 v3")}},
        {"a version held only by a type-0 album",
         "('a0', 'v1'), ('a0', 'v2')",
         {QStringLiteral("ImagesWithoutAlbum Photos in No Album: v1 v2 v3")}},
        {"a version held by an unnamed album and a listed one",
         "('aN', 'v2'), ('aA', 'v2')",
         {QStringLiteral("aA Autumn: v2"), QStringLiteral("ImagesWithoutAlbum Photos in No Album: v1 v3")}},
        {"a version held by a container the album table lacks",
         "('0gone', 'v3')",
         {QStringLiteral("ImagesWithoutAlbum Photos in No Album: v1 v2 v3")}},
        {"every version in a listed album: no pseudo-album",
         "('aA', 'v1'), ('aA', 'v2'), ('aB', 'v3')",
         {QStringLiteral("aA Autumn: v2 v1"), QStringLiteral("aB beach: v3")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.edgeCase);
        // Without the removal the second row would fail on CREATE TABLE, as the tables of the
        // first would still be there.
        QFile::remove(database);
        QString memberships = QString::fromLatin1(row.memberships);
        // With no memberships the INSERT would end in a bare VALUES, which is a syntax error, so
        // the statement is left out altogether.
        if (!memberships.isEmpty())
            memberships =
                QStringLiteral("INSERT INTO RKCustomSortOrder (containerUuid, objectUuid) VALUES %1;").arg(memberships);
        makeDatabase(QStringLiteral(
                         "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0),"
                         " ('m2', 'b.jpg', 0), ('m3', 'c.jpg', 0);"
                         "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0), ('v2', 'm2', 0),"
                         " ('v3', 'm3', 0);"
                         "INSERT INTO RKAlbum (uuid, name, albumType) VALUES ('aA', 'Autumn', 1), ('aB', 'beach', 1),"
                         " ('a0', 'Hidden', 0), ('aN', '', 2);")
                     + memberships);
        const QStringList got = describe(read());
        // A mismatch does not end the loop, so one run reports all the rows that differ; the
        // joined text shows the result on a single line.
        EXPECT_EQ(got, row.expected) << got.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST_F(PhotosDatabaseReaderTest, RowsWithNullsOrUnusableUuidsDropOut)
{
    // v1 drops out for its null path and v2 for its null trash flag; v3 holds a line break, and v4
    // a quote, a brace, spaces and an ampersand. The uuid of m5's version shows punctuation that
    // is accepted. m6's flag is written as text, but the INTEGER column stores it as the number 0,
    // so v6 stays. The album with a null name and the membership with a null object add nothing.
    makeDatabase(QStringLiteral(
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', NULL, 0), ('m2', 'b.jpg', NULL), "
        "('m3', 'c.jpg', 0), ('m4', 'd.jpg', 0), ('m5', 'e.jpg', 0), ('m6', 'f.jpg', '0');"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0), ('v2', 'm2', 0), "
        "('v3\nx', 'm3', 0), ('v4\"} & quit', 'm4', 0), ('Ab+c%D-e_f/g=.5', 'm5', 0), ('v6', 'm6', 0);"
        "INSERT INTO RKAlbum (uuid, name, albumType) VALUES ('a1', NULL, 1);"
        "INSERT INTO RKCustomSortOrder (containerUuid, objectUuid) VALUES ('a1', NULL);"));
    EXPECT_EQ(describe(read()), QStringList{QStringLiteral("ImagesWithoutAlbum Photos in No Album: Ab+c%D-e_f/g=.5 v6")});
}

TEST_F(PhotosDatabaseReaderTest, ALibraryWithoutAlbumsGivesThePseudoAlbumAndAnEmptyOneNothing)
{
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    EXPECT_EQ(describe(read()), QStringList{QStringLiteral("ImagesWithoutAlbum Photos in No Album: v1")});
    // The version row stays behind without a master, so the second read also shows that such a row
    // yields no photo.
    ASSERT_EQ(exec(QStringLiteral("DELETE FROM RKMaster")), SQLITE_OK);
    bool failed = true;
    // An empty result alone does not tell an empty library from an unreadable one; the failed flag
    // does, which is why both are checked.
    EXPECT_TRUE(read(&failed).empty());
    EXPECT_FALSE(failed) << "an empty library is no failure";
}

TEST_F(PhotosDatabaseReaderTest, DatabasePathFollowsTheSystemVersion)
{
    QVBRPhotosSupport *reader = QVBRPhotosSupport::sharedControl();
    EXPECT_EQ(reader->databasePathWithPath(library), QString()) << "no file yet";
    EXPECT_EQ(reader->databasePathWithPath(QString()), QString());
    // This system reports 10.15.7: only Photos.db counts.
    tree.createFile(QStringLiteral("Photos Library.photoslibrary/database/Library.apdb"), "x");
    EXPECT_EQ(reader->databasePathWithPath(library), QString());
    // No rows are needed: the path is looked up by the presence of the file. Library.apdb still
    // lies beside it and does not affect the answer.
    makeDatabase(QString());
    EXPECT_EQ(reader->databasePathWithPath(library), database);
    // A trailing slash on the library must not turn into a double slash in the result, as the two
    // paths are compared as text.
    EXPECT_EQ(reader->databasePathWithPath(library + QLatin1Char('/')), database);
}

TEST_F(PhotosDatabaseReaderTest, MastersFolderIsFoundOnlyWhenItIsAFolder)
{
    const QVPhotosSupport *support = QVPhotosSupport::sharedControl();
    EXPECT_EQ(support->mastersPhotosLocationWithPath(library), library + QStringLiteral("/Masters"));
    EXPECT_EQ(support->mastersPhotosLocationWithPath(QString()), QString());
    // rmdir removes only an empty folder, which Masters is, since nothing in the fixture puts
    // files into it.
    QDir(library).rmdir(QStringLiteral("Masters"));
    EXPECT_EQ(support->mastersPhotosLocationWithPath(library), QString());
    // A plain file under the same name separates "exists" from "is a folder".
    tree.createFile(QStringLiteral("Photos Library.photoslibrary/Masters"), "not a folder");
    EXPECT_EQ(support->mastersPhotosLocationWithPath(library), QString());
}

// The library belongs to another application: a read creates, changes and
// locks nothing in it, whatever journal mode its database is in.
TEST_F(PhotosDatabaseReaderTest, AReadCreatesChangesAndLocksNothingInTheLibrary)
{
    for (const char *mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        QFile::remove(database);
        makeDatabase(QStringLiteral("PRAGMA journal_mode=%1;"
                                    "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                    "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);")
                         .arg(QLatin1String(mode)));
        // In WAL mode SQLite removes its -wal and -shm files when the last connection closes.
        // Starting without them means that one found after the read would have been made by the
        // read.
        ASSERT_EQ(snapshot(library).filter(QStringLiteral("Photos.db-")), QStringList()) << "closed cleanly";
        const QStringList before = snapshot(library);
        // A file that is created and removed again leaves no name behind, but it moves the
        // modification time of the folder that held it. Hence the folder's own times are compared
        // as well.
        const struct stat folderBefore = testenv::statOf(library + QStringLiteral("/database"));

        EXPECT_EQ(describe(read()), QStringList{QStringLiteral("ImagesWithoutAlbum Photos in No Album: v1")});
        EXPECT_EQ(snapshot(library), before);
        const struct stat folderAfter = testenv::statOf(library + QStringLiteral("/database"));
        EXPECT_EQ(folderAfter.st_mtim.tv_nsec, folderBefore.st_mtim.tv_nsec);
        EXPECT_EQ(folderAfter.st_mtim.tv_sec, folderBefore.st_mtim.tv_sec);

        // No lock stays behind: a writer gets its exclusive lock at once.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(platform::bytesOfPath(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        // With no waiting time a lock still held shows up as SQLITE_BUSY at once, instead of being
        // hidden by a retry that happens to succeed.
        sqlite3_busy_timeout(db, 0);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
}

TEST_F(PhotosDatabaseReaderTest, ADamagedDatabaseGivesAnEmptyResultAndIsLeftAsItWas)
{
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"
                                "INSERT INTO RKAlbum (uuid, name, albumType) VALUES ('a1', 'A', 1);"));
    // exec() has closed its connection by now, so these bytes are a complete database that each
    // case below can start from.
    const QByteArray good = testenv::contents(database);
    QByteArray scribbled = good;
    // SQLite's file header takes the first 100 bytes. Leaving it intact lets the file pass as a
    // database, so the damage, at offsets 100, 197, 294 and so on, lies in the pages behind it.
    for (qsizetype at = 100; at < scribbled.size(); at += 97)
        scribbled[at] = char(0xa5);
    // The cases fail at different depths. Some files are no database at all; the empty file counts
    // for SQLite as a database without tables; the last two are sound files whose schema lacks
    // something the reader needs.
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *sql; // run on a fresh copy of the good file instead, when set
    } cases[] = {
        {"random bytes", QByteArray(8192, '\x5a'), nullptr},
        {"empty file", QByteArray(), nullptr},
        {"truncated", good.left(good.size() / 2), nullptr},
        {"half a header", good.left(50), nullptr},
        {"scribbled", scribbled, nullptr},
        {"table missing", good, "DROP TABLE RKCustomSortOrder"},
        {"column missing", good, "ALTER TABLE RKMaster DROP COLUMN imagePath"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(database);
        tree.createFile(QStringLiteral("Photos Library.photoslibrary/database/Photos.db"), c.bytes);
        if (c.sql) {
            ASSERT_EQ(exec(QString::fromLatin1(c.sql)), SQLITE_OK);
        }
        // Taken after the case's own SQL has run, so that only changes made by the read can show.
        const QStringList before = snapshot(library);
        // It starts as false here, the opposite of the success tests, so that the check for true
        // proves that the reader reported the failure.
        bool failed = false;
        EXPECT_TRUE(read(&failed).empty());
        EXPECT_TRUE(failed);
        EXPECT_EQ(snapshot(library), before);
    }
}

// Another process in the middle of a write: it holds SQLite's reserved byte
// (as a writer does from its first change to its commit). Made with plain
// fcntl in a child, so that no lock of this process is involved (closing any
// descriptor of a file drops this process's own locks on it).
class WriterProcess
{
public:
    explicit WriterProcess(const QString &path)
    {
        // Two pipes keep the processes in step: the child reports on ready whether it has the
        // lock, and waits on m_release until it may go.
        int ready[2];
        if (::pipe(m_release) != 0 || ::pipe(ready) != 0)
            return;
        // The name is converted before the fork, which leaves the child with little more than
        // system calls to make.
        const QByteArray name = platform::bytesOfPath(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(name.constData(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // The byte lies one past the 1 GiB mark, far beyond the end of a test database. That
            // is allowed: fcntl locks may cover bytes that a file does not have.
            lock.l_start = 0x40000001; // the reserved byte
            lock.l_len = 1;
            // F_SETLK does not wait, so a lock already held elsewhere gives 'n' immediately, as
            // does a failed open.
            const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            // The child sleeps here with the lock held. It then leaves through _exit, which skips
            // the exit handlers and buffered output it inherited from the test program, and the
            // lock ends with the process.
            char c;
            (void)!::read(m_release[0], &c, 1);
            ::_exit(0);
        }
        // The preset 'n' makes a read that brings no byte count as not locked. Waiting for the
        // answer ensures that the lock is in place, or has failed, before the constructor returns.
        char ok = 'n';
        (void)!::read(ready[0], &ok, 1);
        m_locked = ok == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~WriterProcess() { finish(); }
    bool locked() const { return m_locked; }
    // A byte has to be written, since closing the pipe would not wake the child: it holds its own
    // copy of the writing end. Waiting for its exit guarantees that the lock is gone on return.
    void finish()
    {
        if (m_pid <= 0)
            return;
        (void)!::write(m_release[1], "x", 1);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_release[0]);
        ::close(m_release[1]);
        // This makes a second call do nothing, so the destructor may follow an explicit finish().
        m_pid = -1;
    }

private:
    int m_release[2] = {-1, -1};
    // Stays at -1 when the pipes or the fork fail, and finish() then has no child to wait for.
    pid_t m_pid = -1;
    // The outcome of the start; finish() does not reset it.
    bool m_locked = false;
};

TEST_F(PhotosDatabaseReaderTest, ADatabaseBusyInAWriteIsAnsweredEmptyAtOnce)
{
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    WriterProcess writer(database);
    // Without the lock the reads below would succeed and the test would say nothing about a busy
    // database.
    ASSERT_TRUE(writer.locked());
    bool failed = false;
    EXPECT_TRUE(read(&failed).empty()) << "never a half-written file";
    EXPECT_TRUE(failed);
    int code = SQLITE_OK;
    QVReadOnlySQLite::Options foreign;
    foreign.foreignFile = true;
    // The album reader reports just that it failed. Asking one level lower, with the option for
    // another application's file, shows the reason in SQLite's own code.
    EXPECT_FALSE(QVReadOnlySQLite::dataFromSQLDatabase(database, QStringLiteral("select uuid from RKVersion"),
                                                       QStringLiteral("uuid"), foreign, &code));
    EXPECT_EQ(code, SQLITE_BUSY);
    writer.finish();
    // Nothing of the earlier failure is remembered: the same library, once free, gives its one
    // photo in the pseudo-album.
    EXPECT_EQ(read().size(), 1u);
}

TEST_F(PhotosDatabaseReaderTest, AStopTestEndsTheReadWithNothing)
{
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    // The stop test answers false the first time and true the second. A count of exactly 2 shows
    // that the reader asks more than once and stops asking after a yes; the library holds a photo,
    // so the empty result comes from the stop.
    int asked = 0;
    EXPECT_TRUE(QVBRPhotosSupport::sharedControl()->albumsWithPath(library, [&] { return ++asked == 2; }).empty());
    EXPECT_EQ(asked, 2);
}

TEST_F(PhotosDatabaseReaderTest, AnyFileNameReachesTheDatabaseUnchanged)
{
    // "?" and "#" would start a URI's query or fragment; "%" an escape.
    const QString odd = tree.createDir(QStringLiteral("a?immutable=0#x %41 é"));
    const QString path = odd + QStringLiteral("/db?mode=rwc");
    // exec() opens by plain file name without SQLite's URI flag, so the file on disk really
    // carries these characters, and a reader that misread them would look for a different file.
    ASSERT_EQ(exec(QStringLiteral("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('one');"), path), SQLITE_OK);
    QVReadOnlySQLite::Options foreign;
    foreign.foreignFile = true;
    const auto rows =
        QVReadOnlySQLite::dataFromSQLDatabase(path, QStringLiteral("select a from t"), QStringLiteral("a"), foreign);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (QVariantList{QVariantMap{{QStringLiteral("a"), QStringLiteral("one")}}}));
    EXPECT_FALSE(QVReadOnlySQLite::dataFromSQLDatabase(odd + QStringLiteral("/missing"),
                                                       QStringLiteral("select a from t"), QStringLiteral("a"), foreign));
    // A missing database must not be created by trying to read it, which a mode that allows
    // creation would do.
    EXPECT_FALSE(QFileInfo::exists(odd + QStringLiteral("/missing")));
    // SQLite takes an empty file name for a temporary database, in which this query would succeed.
    // The reader must therefore turn the empty path down itself.
    EXPECT_FALSE(QVReadOnlySQLite::dataFromSQLDatabase(QString(), QStringLiteral("select 1 as a"), QStringLiteral("a"),
                                                       foreign));
}

// Our own index holds paths as their bytes, which need not be UTF-8: its text
// is read back as the path. Another application's text that is not UTF-8 is
// damaged, and the row is left out as before.
TEST_F(PhotosDatabaseReaderTest, TextThatIsNotUtf8IsAPathInOurIndexAndDamageInAnotherApplicationsFile)
{
    const QString path = tree.path(QStringLiteral("texts.db"));
    // The blob spells "/caf", the byte E9 and ".bin". E9 followed by a dot is not valid UTF-8, and
    // the cast turns the bytes into TEXT without changing them.
    ASSERT_EQ(exec(QStringLiteral("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('plain');"
                                  "INSERT INTO t VALUES (CAST(X'2F636166E92E62696E' AS TEXT));"),
                   path),
              SQLITE_OK);
    // The fixed order makes index 1 the row with the odd byte.
    const QString sql = QStringLiteral("select a from t order by rowid");
    const auto ours = QVReadOnlySQLite::dataFromSQLDatabase(path, sql, QStringLiteral("a"), {});
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->size(), 2);
    // Turning the text back into path bytes must give the stored bytes exactly; a replacement
    // character in place of E9 would name another file.
    EXPECT_EQ(platform::bytesOfPath(ours->at(1).toMap().value(QStringLiteral("a")).toString()),
              QByteArray("/caf\xe9.bin"));
    QVReadOnlySQLite::Options foreign;
    foreign.foreignFile = true;
    const auto theirs = QVReadOnlySQLite::dataFromSQLDatabase(path, sql, QStringLiteral("a"), foreign);
    ASSERT_TRUE(theirs);
    // Leaving out the damaged row does not fail the query: the result is still set and holds the
    // good row.
    EXPECT_EQ(*theirs, (QVariantList{QVariantMap{{QStringLiteral("a"), QStringLiteral("plain")}}}));
}

// The whole-library reading: the albums of albumsWithPath, with the
// pseudo-album under its own name, the number of photos, "~" expanded, and an
// error alert when nothing was found.
class PhotosAlbumsWithPathTest : public PhotosDatabaseReaderTest
{
protected:
    void SetUp() override
    {
        // The base must run first, because it sets the library paths that the tests use.
        PhotosDatabaseReaderTest::SetUp();
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        // The presenter is shared by the whole process, so the one that was current is kept here
        // and put back in TearDown, which runs after a failed assertion too.
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
    }
    void TearDown() override { platform::setCurrentAlertPresenter(previousAlerts); }

    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

TEST_F(PhotosAlbumsWithPathTest, GivesTheAlbumsWithThePhotosCountAndTheMainAlbumName)
{
    // v1 and v2 belong to the listed album, v3 sits only in the type-0 album and moves to the
    // pseudo-album, and v4 drops out because its master is in the trash. That makes 2 + 1 = 3
    // photos.
    makeDatabase(QStringLiteral(
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0), ('m2', 'b.jpg', 0),"
        " ('m3', 'c.jpg', 0), ('m4', 'd.jpg', 1);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0), ('v2', 'm2', 0), ('v3', 'm3', 0),"
        " ('v4', 'm4', 0);"
        "INSERT INTO RKAlbum (uuid, name, albumType) VALUES ('aA', 'Autumn', 1), ('a0', 'Hidden', 0);"
        "INSERT INTO RKCustomSortOrder (containerUuid, objectUuid) VALUES ('aA', 'v1'), ('aA', 'v2'), ('a0', 'v3');"));
    quint64 count = 99;
    const std::vector<Album> albums = QVPhotosSupport::sharedControl()->photosAlbumsWithPath(library, &count);
    EXPECT_EQ(describe(albums), (QStringList{QStringLiteral("aA Autumn: v2 v1"),
                                             QStringLiteral("ImagesWithoutAlbum ")
                                                 + platform::localizedString(QStringLiteral("main_photos_album"))
                                                 + QStringLiteral(": v3")}));
    // Guards the comparison above: had the lookup given back the key itself, it could hold without
    // any real name being found.
    EXPECT_NE(platform::localizedString(QStringLiteral("main_photos_album")), QStringLiteral("main_photos_album"));
    EXPECT_EQ(count, 3u) << "the photos of every album, the trashed one not";
    EXPECT_EQ(alerts->requestCount(), 0);
    // The same albums as the reader's own, but for the pseudo-album's name.
    EXPECT_EQ(describe(read()), (QStringList{QStringLiteral("aA Autumn: v2 v1"),
                                             QStringLiteral("ImagesWithoutAlbum Photos in No Album: v3")}));
}

TEST_F(PhotosAlbumsWithPathTest, ATildePathIsTheRealHomes)
{
    const QString home = testenv::home();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Pictures/Home.photoslibrary/database")));
    const QString homeDatabase = home + QStringLiteral("/Pictures/Home.photoslibrary/database/Photos.db");
    // makeDatabase() writes to the fixture's own library, so this one, in the home folder, is
    // filled through exec() with an explicit path.
    ASSERT_EQ(exec(QString::fromLatin1(kSchema)
                       + QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"),
                   homeDatabase),
              SQLITE_OK);
    const QString tilde = QStringLiteral("~/Pictures/Home.photoslibrary");
    // The same "~" path goes through both calls: here it must expand to the full path of the
    // database file, and below it must lead to the album and its count.
    EXPECT_EQ(QVPhotosSupport::sharedControl()->sourcePhotosLocationWithPath(tilde), homeDatabase);
    quint64 count = 0;
    EXPECT_EQ(QVPhotosSupport::sharedControl()->photosAlbumsWithPath(tilde, &count).size(), 1u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(alerts->requestCount(), 0);
    // The reader's own path is taken as it stands.
    EXPECT_TRUE(QVBRPhotosSupport::sharedControl()->databasePathWithPath(tilde).isEmpty());
}

namespace {

QStringList warningsDuring(const std::function<void()> &run)
{
    // Qt takes a plain function as message handler, so the lambda below cannot capture anything
    // and reaches the list through this static pointer.
    static QStringList *caught = nullptr;
    QStringList out;
    caught = &out;
    // While run() is going, messages of other types are dropped, not passed on to the previous
    // handler.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtWarningMsg && caught)
                caught->append(message);
        });
    run();
    // The previous handler returns before the pointer is cleared and the local list goes out of
    // scope, so no later message can be added to a list that is gone.
    qInstallMessageHandler(previous);
    caught = nullptr;
    return out;
}

} // namespace

TEST_F(PhotosAlbumsWithPathTest, NothingFoundIsToldInAnErrorAlert)
{
    const QString title =
        platform::localizedString(QStringLiteral("photos_database_not_found"), QStringLiteral("Errors"));
    const QString message =
        platform::localizedString(QStringLiteral("no_items_found_photos_mess"), QStringLiteral("Errors"));
    // If the lookups gave back their keys, the alert could match them without showing the user any
    // readable text.
    ASSERT_NE(title, QStringLiteral("photos_database_not_found"));
    ASSERT_NE(message, QStringLiteral("no_items_found_photos_mess"));
    const struct
    {
        const char *name;
        // Null and empty differ: null leaves the library without a file, while "" creates a
        // database with the four tables and no rows.
        const char *rows; // none: no database file
        const char *warning;
    } cases[] = {
        {"no database", nullptr, "Photos Library path not found"},
        {"a database without photos", "", ""},
        {"only photos in the trash",
         "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 1);"
         "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(database);
        if (c.rows)
            makeDatabase(QString::fromLatin1(c.rows));
        // The presenter keeps its requests from one case to the next, so each case is measured
        // against the count it started with.
        const qsizetype before = alerts->requestCount();
        quint64 count = 99;
        std::vector<Album> albums;
        const QStringList warnings =
            warningsDuring([&] { albums = QVPhotosSupport::sharedControl()->photosAlbumsWithPath(library, &count); });
        EXPECT_TRUE(albums.empty());
        EXPECT_EQ(count, 0u);
        // Exactly one alert is expected, and the check has to end the test on a mismatch because
        // last() needs a request to return.
        ASSERT_EQ(alerts->requestCount(), before + 1);
        const platform::AlertRequest alert = alerts->requests().last();
        EXPECT_EQ(alert.style, platform::AlertStyle::Warning);
        EXPECT_EQ(alert.title, title);
        EXPECT_EQ(alert.informativeText, message);
        // contains() looks for a whole message, not for a part of one. The right-hand side is true
        // when the case names a warning, that is, when its text has a first character.
        EXPECT_EQ(warnings.contains(QString::fromLatin1(c.warning)), *c.warning != 0)
            << warnings.join(u'|').toStdString();
    }
}

TEST_F(PhotosDatabaseReaderTest, TheReadersKeptForOtherCallersAnswerNothing)
{
    // The library holds a readable photo, so the empty answers below are not owed to a lack of
    // data.
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    const QVPhotosSupport *support = QVPhotosSupport::sharedControl();
    EXPECT_TRUE(support->photosDataWithPath(library, QVariant()).isEmpty());
    EXPECT_TRUE(support->photosDataWithPath(library, QVariantList{QStringLiteral("v1")}).isEmpty());
    EXPECT_TRUE(support->albumsWithChildWithPath(library).isEmpty());
    // The entry put in beforehand shows that the call neither clears the list nor adds to it.
    QStringList paths{QStringLiteral("kept")};
    support->collectPhotosPaths(&paths, library);
    EXPECT_EQ(paths, QStringList{QStringLiteral("kept")});
}

// Meaningful only for an ordinary user (root writes into read-only folders).
class PhotosDatabaseReaderAsUserTest : public PhotosDatabaseReaderTest
{
};

TEST_F(PhotosDatabaseReaderAsUserTest, ALibraryThatCannotBeWrittenIsStillRead)
{
    TESTENV_REQUIRE_ORDINARY_USER();
    // A WAL database, whose ordinary read-only open would need to create its -shm file.
    makeDatabase(QStringLiteral("PRAGMA journal_mode=WAL;"
                                "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', 'a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    const QByteArray folder = platform::bytesOfPath(library + QStringLiteral("/database"));
    // The modes are set from the inside out: first the file, then its folder, then the library.
    // Search permission stays on both folders, so the database can still be reached, but no file
    // can be created beside it.
    ASSERT_EQ(::chmod(platform::bytesOfPath(database).constData(), 0444), 0);
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    ASSERT_EQ(::chmod(platform::bytesOfPath(library).constData(), 0555), 0);
    // The result is kept and the folders are made writable again before it is checked, since
    // entries of a read-only folder cannot be deleted. The file may stay read-only, as deleting it
    // depends on its folder's mode.
    const std::vector<Album> albums = read();
    ::chmod(platform::bytesOfPath(library).constData(), 0755);
    ::chmod(folder.constData(), 0755);
    EXPECT_EQ(describe(albums), QStringList{QStringLiteral("ImagesWithoutAlbum Photos in No Album: v1")});
}
