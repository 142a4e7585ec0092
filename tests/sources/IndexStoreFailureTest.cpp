// What the store answers when SQLite says no: failed inserts, transactions that
// end badly, damaged files, a busy database, and other applications' files.
#include "StoreTestSupport.h"
#include "sources/store/QVVIndexSchema.h"

#include "platform/threads/Latch.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qvvdb;
using namespace std::chrono_literals;
using storetest::column;
using storetest::fileRow;
using storetest::infoRow;
using storetest::RawDb;

namespace {

using IndexStoreFailureTest = storetest::IndexFileTest;

// Reads through a separate connection, so it sees what is committed in the file and not what the
// store's own connection still holds open. The path is pasted into the SQL between single quotes:
// an apostrophe in it would end the literal early, so pass plain paths such as "/a".
qint64 idOf(const RawDb &raw, const char *partialPath)
{
    return raw
        .scalar(
            QStringLiteral("SELECT file_ID FROM QVVfiles WHERE partial_path = '%1'").arg(QString::fromUtf8(partialPath)))
        .toLongLong();
}

} // namespace

// Replacing "/a" with an identifier that "/b" already has: the insert fails, and
// the delete before it must not stay done either.
TEST_F(IndexStoreFailureTest, FailedInsertIsReportedAndKeepsTheOldRow)
{
    // Both passes expect the same rows at the end. With each statement alone, the store has to
    // undo its own delete; inside a transaction it has to do so without giving up the caller's
    // earlier rows.
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "each statement alone");
        // The second pass reuses the identifiers 2, 3 and 4 and the same paths, so rows left by
        // the first pass would make these inserts collide.
        ASSERT_EQ(store.removeFilesAllRows(db), SQLITE_OK);
        ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/a")), db), SQLITE_OK);
        ASSERT_EQ(store.addFileData(fileRow(3, QStringLiteral("/b")), db), SQLITE_OK);
        if (inTransaction) {
            ASSERT_EQ(store.beginTransaction(db), SQLITE_OK);
        }

        EXPECT_EQ(store.addFileData(fileRow(3, QStringLiteral("/a")), db), SQLITE_CONSTRAINT);
        // A new path with a taken identifier changes nothing either.
        EXPECT_EQ(store.addFileData(fileRow(2, QStringLiteral("/c")), db), SQLITE_CONSTRAINT);
        // The job goes on: a constraint error ends only its own statement.
        EXPECT_EQ(store.addFileData(fileRow(4, QStringLiteral("/d")), db), SQLITE_OK);
        if (inTransaction) {
            // The failed statements must leave the caller's transaction open. Without the commit
            // that follows, the connection opened below would not see the rows.
            EXPECT_TRUE(store.isInTransaction(db));
            ASSERT_EQ(store.commitTransaction(db), SQLITE_OK);
        }

        RawDb raw(path);
        // Three rows stand: "/a" with 2, "/b" with 3 and "/d" with 4. Had the delete of "/a"
        // stayed done, the count would be 2; had "/c" got in, it would be 4.
        EXPECT_EQ(raw.count(qvvdb::kFilesTable), 3);
        EXPECT_EQ(idOf(raw, "/a"), 2);
        EXPECT_EQ(idOf(raw, "/b"), 3);
        EXPECT_EQ(idOf(raw, "/d"), 4);
        EXPECT_FALSE(store.isInTransaction(db));
    }
}

TEST_F(IndexStoreFailureTest, WritesRefusedByTheDatabaseAreFailures)
{
    // One row of each table goes in before writing is switched off, so that a refused replacement
    // has an old row to lose.
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/a")), db), SQLITE_OK);
    ASSERT_EQ(store.addInfoData(infoRow(QStringLiteral("/Volumes/Root/s"), 100, 1, 2, false), db), SQLITE_OK);
    // A connection that may not write (independent of file permissions, which root ignores).
    ASSERT_EQ(store.updateDb(db, QStringLiteral("PRAGMA query_only = 1")), SQLITE_OK);

    EXPECT_EQ(store.addFileData(fileRow(5, QStringLiteral("/new")), db), SQLITE_READONLY);
    // "/a" exists with identifier 2, so this is a replacement and not a plain insert. The check
    // for 2 below shows that neither its delete nor its insert took effect.
    EXPECT_EQ(store.addFileData(fileRow(6, QStringLiteral("/a")), db), SQLITE_READONLY);
    EXPECT_EQ(store.addInfoData(infoRow(QStringLiteral("/Volumes/Root/s"), 0, 0, 0, true), db), SQLITE_READONLY);
    EXPECT_EQ(store.updateDatabase(db, QStringLiteral("UPDATE QVVfiles SET hash = ?"), QStringLiteral("x")),
              SQLITE_READONLY);
    EXPECT_EQ(store.removeFilesAllRows(db), SQLITE_READONLY);

    // query_only belongs to the connection it was set on, so this second connection reads the file
    // as usual.
    RawDb raw(path);
    EXPECT_EQ(raw.count(qvvdb::kFilesTable), 1);
    EXPECT_EQ(idOf(raw, "/a"), 2);
    // The stored info row has an items count of 1 and the refused one has 0, so 1 means that the
    // old row was kept.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT items_count FROM QVVinfo")).toLongLong(), 1);
}

TEST_F(IndexStoreFailureTest, RolledBackTransactionLeavesNoRows)
{
    ASSERT_EQ(store.beginTransaction(db), SQLITE_OK);
    // Identifiers run from 2 to 21 for the paths "/f0" to "/f19", so no insert here fails on a
    // duplicate and the rollback has 20 rows to take away.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(store.addFileData(fileRow(i + 2, QStringLiteral("/f%1").arg(i)), db), SQLITE_OK);
    EXPECT_EQ(store.rollbackTransaction(db), SQLITE_OK);
    EXPECT_FALSE(store.isInTransaction(db));
    RawDb raw(path);
    EXPECT_EQ(raw.count(qvvdb::kFilesTable), 0);

    // Committed rows are there for other connections, and no WAL appears.
    ASSERT_EQ(store.beginTransaction(db), SQLITE_OK);
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/kept")), db), SQLITE_OK);
    // Three rows go three ways within one transaction: "/kept" is written outside both savepoints,
    // "/undone" is taken back with the first, and "/released" joins the outer transaction when the
    // second is released. Undoing a savepoint must not end the transaction around it, or the later
    // steps would fail.
    ASSERT_EQ(store.beginSavepoint(db, QStringLiteral("one_file")), SQLITE_OK);
    ASSERT_EQ(store.addFileData(fileRow(3, QStringLiteral("/undone")), db), SQLITE_OK);
    ASSERT_EQ(store.rollbackToSavepoint(db, QStringLiteral("one_file")), SQLITE_OK);
    ASSERT_EQ(store.beginSavepoint(db, QStringLiteral("two")), SQLITE_OK);
    ASSERT_EQ(store.addFileData(fileRow(4, QStringLiteral("/released")), db), SQLITE_OK);
    ASSERT_EQ(store.releaseSavepoint(db, QStringLiteral("two")), SQLITE_OK);
    // In SQLite's "delete" journal mode the journal file stands beside the database while a write
    // transaction is open and is removed by the commit. Its presence here and its absence below
    // therefore mark the two sides of the commit.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-journal")));
    ASSERT_EQ(store.commitTransaction(db), SQLITE_OK);
    EXPECT_EQ(column(allFiles(raw.handle()), kPartialPath),
              (QStringList{QStringLiteral("/kept"), QStringLiteral("/released")}));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));

    // A savepoint name is never SQL.
    EXPECT_EQ(store.beginSavepoint(db, QStringLiteral("x; DELETE FROM QVVfiles")), SQLITE_MISUSE);
    // A name that starts with a digit is not a plain SQL identifier, so it is refused like the one
    // with a semicolon.
    EXPECT_EQ(store.beginSavepoint(db, QStringLiteral("1st")), SQLITE_MISUSE);
    // "/kept" and "/released" are still there, so the DELETE inside the first refused name did not
    // run.
    EXPECT_EQ(raw.count(qvvdb::kFilesTable), 2);
}

// When SQLite rolls the whole transaction back by itself (full disk, I/O error,
// busy, no memory), later statements must not quietly commit one by one.
TEST_F(IndexStoreFailureTest, TransactionLostBySQLiteStopsWorkUntilRolledBack)
{
    // The store is told of the start of the transaction but not of its end: the raw ROLLBACK below
    // goes past it. From then on SQLite is in autocommit mode while the caller still believes in a
    // batch, and the store has to notice the difference by itself.
    ASSERT_EQ(store.beginTransaction(db), SQLITE_OK);
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/first")), db), SQLITE_OK);
    // What SQLite does to the transaction on such an error, done from outside the store.
    ASSERT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_EQ(store.addFileData(fileRow(3, QStringLiteral("/second")), db), SQLITE_ABORT);
    EXPECT_EQ(store.addInfoData(infoRow(QStringLiteral("/Volumes/Root/s"), 1, 1, 3, false), db), SQLITE_ABORT);
    EXPECT_EQ(store.updateDb(db, QStringLiteral("DELETE FROM QVVinfo")), SQLITE_ABORT);
    EXPECT_EQ(store.updateBatchDatabase(db, {QStringList{QStringLiteral("x")}},
                                        QStringLiteral("UPDATE QVVfiles SET hash = ?")),
              SQLITE_ABORT);
    // Reads are refused too: a caller in the middle of a batch would otherwise get a table without
    // the rows it had just written.
    EXPECT_FALSE(store.dataFromDatabase(db, QStringLiteral("SELECT hash FROM QVVfiles"), qvvdb::kHash));
    // A new transaction is no way out either. It would hide the loss of "/first" from the caller,
    // whose next commit would then succeed.
    EXPECT_EQ(store.beginTransaction(db), SQLITE_ABORT);
    EXPECT_EQ(store.commitTransaction(db), SQLITE_ABORT) << "the batch was lost: no success";

    // After the failed commit the connection is usable again, in autocommit mode.
    EXPECT_EQ(store.addFileData(fileRow(4, QStringLiteral("/after")), db), SQLITE_OK);
    RawDb raw(path);
    // "/first" went with the rollback and "/second" was refused, so the row added after the failed
    // commit stands alone.
    EXPECT_EQ(column(allFiles(raw.handle()), kPartialPath), QStringList{QStringLiteral("/after")});

    // The same with an explicit rollback as the way out.
    ASSERT_EQ(store.beginTransaction(db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(store.addFileData(fileRow(5, QStringLiteral("/refused")), db), SQLITE_ABORT);
    // Here the caller gives the batch up itself, so the answer is SQLITE_OK although SQLite has no
    // transaction left to roll back. A commit in the same state has to fail, because it would
    // promise rows that are gone.
    EXPECT_EQ(store.rollbackTransaction(db), SQLITE_OK);
    EXPECT_EQ(store.addFileData(fileRow(6, QStringLiteral("/again")), db), SQLITE_OK);
    // The two rows are "/after" from the first round and "/again"; "/refused" left nothing.
    EXPECT_EQ(raw.count(qvvdb::kFilesTable), 2);
}

TEST_F(IndexStoreFailureTest, FullDatabaseIsReportedAndCommittedRowsStay)
{
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/before")), db), SQLITE_OK);
    const qint64 pages = RawDb(path).scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
    // The limit holds for this connection and leaves room for two more pages than the file has
    // now, which brings about SQLITE_FULL without filling a real disk.
    ASSERT_EQ(store.updateDb(db, QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2)), SQLITE_OK);

    ASSERT_EQ(store.beginTransaction(db), SQLITE_OK);
    int rc = SQLITE_OK;
    int written = 0;
    // Long values make the limit come soon: 50 rows of 3,000 characters are about 150,000 bytes,
    // against two new pages. The loop ends at the first error, and written counts the inserts that
    // succeeded before it.
    const QString bigHash(3000, QLatin1Char('f'));
    for (int i = 0; i < 50 && rc == SQLITE_OK; ++i) {
        rc = store.addFileData(fileRow(i + 3, QStringLiteral("/f%1").arg(i), 1, 1, bigHash), db);
        if (rc == SQLITE_OK)
            ++written;
    }
    EXPECT_EQ(rc, SQLITE_FULL);
    // Either SQLite kept the transaction (then the rows before the failure commit),
    // or it rolled it back (then the store refuses to go on until the caller ends it).
    if (store.isInTransaction(db)) {
        EXPECT_EQ(store.commitTransaction(db), SQLITE_OK);
        // The 1 is "/before", committed ahead of the transaction. The insert that failed is not in
        // written and must not have left a row.
        EXPECT_EQ(RawDb(path).count(qvvdb::kFilesTable), 1 + written);
    } else {
        EXPECT_EQ(store.addFileData(fileRow(99, QStringLiteral("/x")), db), SQLITE_ABORT);
        // The commit has to fail here, since the rows counted in written are gone and "/before" is
        // what remains.
        EXPECT_NE(store.commitTransaction(db), SQLITE_OK);
        EXPECT_EQ(RawDb(path).count(qvvdb::kFilesTable), 1);
    }
    EXPECT_EQ(idOf(RawDb(path), "/before"), 2);
}

// ---- Damaged files --------------------------------------------------------------

TEST(IndexStoreDamagedFileTest, DamagedFilesFailCleanly)
{
    testenv::TempTree tree;
    // A real index with enough rows for several pages, to damage in copies.
    const QString good = tree.path(QStringLiteral("good.vdb"));
    {
        QVVelmoraSQLite maker;
        ASSERT_TRUE(maker.createDatabaseWithFilePath(good));
        sqlite3 *db = maker.openDatabaseAtPath(good);
        ASSERT_EQ(maker.createFileTableIntoDatabase(db), SQLITE_OK);
        ASSERT_EQ(maker.beginTransaction(db), SQLITE_OK);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(maker.addFileData(fileRow(i + 2, QStringLiteral("/folder/file%1.jpg").arg(i)), db), SQLITE_OK);
        ASSERT_EQ(maker.addInfoData(infoRow(QStringLiteral("/Volumes/Root/s"), 1, 3000, 3001, false), db), SQLITE_OK);
        ASSERT_EQ(maker.commitTransaction(db), SQLITE_OK);
        // The index is committed and closed before its bytes are read, so the copies below are
        // damaged by this test alone and not by a half-finished write.
        maker.closeDatabase(db);
    }
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();
    // More than 40 pages make sure that the damage meets table data: the truncated copy keeps 8
    // pages, or 32,768 bytes, out of more than 163,840.
    ASSERT_GT(bytes.size(), 40 * 4096);

    struct Case
    {
        const char *name;
        QByteArray content;
    };
    QByteArray badHeader = bytes;
    // An SQLite file starts with a fixed 16-byte signature. Overwriting it leaves every page after
    // it intact, yet the file is no longer taken for a database.
    badHeader.replace(0, 16, QByteArray(16, 'x'));
    QByteArray scribbled = bytes;
    // The first page keeps the file header and the start of the schema, so this copy still looks
    // like a database when opened. The damage shows up when a table's pages are read, since each
    // page begins with the header that describes its content.
    for (qsizetype at = 4096; at < scribbled.size(); at += 4096) // every page but the first
        scribbled.replace(at, 64, QByteArray(64, '\xa5'));
    const Case cases[] = {
        {"text", "Just some text that happens to end in .vdb\n"},
        {"bad header", badHeader},
        {"truncated", bytes.left(8 * 4096)},
        {"half a header", bytes.left(50)},
        {"scribbled pages", scribbled},
    };
    const QString select = QStringLiteral("SELECT partial_path, hash FROM QVVfiles");
    const QString fields = QStringLiteral("partial_path, hash");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the steps matters: the shared instance and the create call leave the file
        // in place, while the source's own store further down moves it away.
        const QString path = tree.createFile(QStringLiteral("%1.vdb").arg(QString::fromUtf8(c.name)), c.content);
        // The shared instance reads other applications' files: it leaves them where they are.
        EXPECT_FALSE(QVVelmoraSQLite::sharedControl()->dataFromSQLDatabase(path, select, fields));
        EXPECT_TRUE(QFileInfo::exists(path));
        if (qstrcmp(c.name, "text") == 0) {
            EXPECT_FALSE(QVVelmoraSQLite().createDatabaseWithFilePath(path));
            EXPECT_TRUE(QFileInfo::exists(path));
        }
        {
            // A read beside the first check changes nothing of what becomes of the file.
            const QString beside =
                tree.createFile(QStringLiteral("%1-beside.vdb").arg(QString::fromUtf8(c.name)), c.content);
            // A new instance and a second copy keep this check apart from the one on path. The
            // callback must run although the open fails, and the damaged bytes must still end up
            // whole under the new name.
            QVVelmoraSQLite store;
            bool read = false;
            EXPECT_FALSE(store.openHandleAtPath(beside, [&](sqlite3 *) { read = true; }));
            EXPECT_TRUE(read);
            EXPECT_FALSE(QFileInfo::exists(beside));
            QFile aside(beside + QStringLiteral(".damaged"));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), c.content);
        }
        QVVelmoraSQLite store;
        EXPECT_FALSE(store.dataFromSQLDatabase(path, select, fields)) << "no partial table passed off as whole";
        // A source's own store puts the damaged file aside, whole.
        EXPECT_FALSE(QFileInfo::exists(path));
        QFile aside(path + QStringLiteral(".damaged"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.content);
        // Starts as SQLITE_OK so that the check below proves the call reported an error and did
        // not merely return nothing.
        int error = SQLITE_OK;
        EXPECT_FALSE(store.infoOfDatabaseAtPath(path, QStringLiteral("/Volumes/Root/s"), &error));
        EXPECT_NE(error, SQLITE_OK);
        // The open may or may not give a connection, and both are accepted. When it does, the read
        // must still fail, and the connection has to be closed before the next case.
        if (sqlite3 *db = store.openDatabaseAtPath(path)) {
            EXPECT_FALSE(store.dataFromDatabase(db, select, fields));
            // Writes may or may not meet a damaged page; they must not crash.
            store.addFileData(fileRow(1, QStringLiteral("/new")), db);
            store.removeFilesAllRows(db);
            store.closeDatabase(db);
        }
    }
}

// ---- Busy -----------------------------------------------------------------------

namespace {

// Keeps the shared instance's timeout as it was for the other tests.
struct SharedTimeoutGuard
{
    // Runs on every way out of the test, a failed ASSERT included. It sets the default and not a
    // remembered value, so it fits as long as other tests expect the default.
    ~SharedTimeoutGuard() { QVVelmoraSQLite::sharedControl()->setBusyTimeout(QVVelmoraSQLite::kDefaultBusyTimeout); }
};

} // namespace

TEST_F(IndexStoreFailureTest, BusyDatabaseWaitsForTheTimeoutThenSaysSo)
{
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/a")), db), SQLITE_OK);
    // Closed first, so that the lock below is the holder's and nothing else competes for it. The
    // pointer is cleared because the handle may not be used again.
    store.closeDatabase(db);
    db = nullptr;
    EXPECT_EQ(QVVelmoraSQLite::kDefaultBusyTimeout, 5000);

    RawDb holder(path);
    // With a rollback journal an exclusive transaction shuts out readers as well as writers, so
    // even a SELECT has to wait.
    ASSERT_EQ(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")), SQLITE_OK);

    QVVelmoraSQLite fresh;
    fresh.setBusyTimeout(300);
    EXPECT_TRUE(fresh.errString().isEmpty());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(fresh.dataFromSQLDatabase(path, QStringLiteral("SELECT hash FROM QVVfiles"), qvvdb::kHash));
    // The limit is 300 ms; 50 ms of slack keep timer rounding from failing the test, while an
    // immediate refusal would still be caught.
    EXPECT_GE(timer.elapsed(), 250) << "waited for the lock";
    EXPECT_EQ(fresh.errString(), QStringLiteral("database is busy"));

    int error = SQLITE_OK;
    EXPECT_FALSE(fresh.infoOfDatabaseAtPath(path, QStringLiteral("/Volumes/Root/s"), &error));
    // A busy index must be told apart from a missing or damaged one, so the exact code counts
    // here.
    EXPECT_EQ(error, SQLITE_BUSY);

    sqlite3 *conn = fresh.openDatabaseAtPath(path);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(fresh.addFileData(fileRow(3, QStringLiteral("/b")), conn), SQLITE_BUSY);
    // A plain BEGIN takes no lock in SQLite and would succeed here. The busy answer shows that
    // beginTransaction asks for its lock at once, so a job learns of the conflict before it does
    // any work.
    EXPECT_EQ(fresh.beginTransaction(conn), SQLITE_BUSY);
    fresh.closeDatabase(conn);

    // Declared before the timeout changes, so that the default comes back even if a later check
    // ends the test.
    SharedTimeoutGuard guard;
    QVVelmoraSQLite *shared = QVVelmoraSQLite::sharedControl();
    shared->setBusyTimeout(300);
    EXPECT_FALSE(shared->dataFromSQLDatabase(path, QStringLiteral("SELECT hash FROM QVVfiles"), qvvdb::kHash));
    EXPECT_EQ(shared->errString(), QStringLiteral("database is busy"));

    ASSERT_EQ(holder.exec(QStringLiteral("ROLLBACK")), SQLITE_OK);
    // The same instance that was refused before now reads the rows, so a busy answer does not
    // stick to it.
    EXPECT_TRUE(fresh.dataFromSQLDatabase(path, QStringLiteral("SELECT hash FROM QVVfiles"), qvvdb::kHash));
}

TEST_F(IndexStoreFailureTest, ReaderWaitsForAWriterThatFinishesWithinTheTimeout)
{
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/a")), db), SQLITE_OK);
    store.closeDatabase(db);
    db = nullptr;

    // Two signals fix the order: locked says that the changed row is written but not committed,
    // and reading says that the timer runs and the read is next. The commit comes 300 ms after the
    // second signal, well within the default timeout of 5,000 ms.
    std::atomic<bool> locked{false};
    platform::Latch reading;
    std::thread writer([&] {
        RawDb holder(path);
        holder.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        holder.exec(QStringLiteral("UPDATE QVVfiles SET hash = 'new'"));
        locked = true;
        // A commit that takes a while, counted from the moment the read is
        // about to start, so that however late this thread runs the read
        // cannot end before the commit.
        reading.waitFor(std::chrono::seconds(30));
        std::this_thread::sleep_for(300ms);
        holder.exec(QStringLiteral("COMMIT"));
    });
    ASSERT_TRUE(testenv::waitFor([&] { return locked.load(); }));
    QElapsedTimer timer;
    timer.start();
    reading.countDown();
    const auto rows = store.dataFromSQLDatabase(path, QStringLiteral("SELECT hash FROM QVVfiles"), qvvdb::kHash);
    const qint64 waited = timer.elapsed();
    writer.join();
    // "new" can be seen by another connection after the commit alone, so the value proves the wait
    // as much as the elapsed time does.
    EXPECT_EQ(column(rows, kHash), QStringList{QStringLiteral("new")});
    EXPECT_GE(waited, 50) << "the read waited for the commit";
    // Lock conflicts met along the way must not leave an error text behind once the read has
    // succeeded.
    EXPECT_TRUE(store.errString().isEmpty());
}

// ---- Other applications' files --------------------------------------------------

TEST(IndexStoreForeignFileTest, SharedInstanceOpensOtherApplicationsFilesReadOnly)
{
    testenv::TempTree tree;
    const QString path = tree.path(QStringLiteral("Library.photoslibrary/database/photos.db"));
    // SQLite creates a missing file but not missing folders, so this has to come before the maker
    // opens the path.
    tree.createDir(QStringLiteral("Library.photoslibrary/database"));
    {
        RawDb maker(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_EQ(maker.exec(QStringLiteral("CREATE TABLE RKVersion (uuid TEXT, masterUuid TEXT, isInTrash INTEGER);"
                                            "INSERT INTO RKVersion VALUES ('v1', 'm1', 0), ('v2', 'm2', 1);")),
                  SQLITE_OK);
    }
    // The bytes are taken after the maker's scope has ended and before the shared instance first
    // touches the file, so the comparison at the end covers both of its calls.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    QVVelmoraSQLite *shared = QVVelmoraSQLite::sharedControl();
    const auto rows =
        shared->dataFromSQLDatabase(path, QStringLiteral("select uuid, masterUuid, isInTrash from RKVersion"),
                                    QStringLiteral("uuid, masterUuid, isInTrash"));
    EXPECT_EQ(column(rows, QStringLiteral("uuid")), (QStringList{QStringLiteral("v1"), QStringLiteral("v2")}));

    // Whatever the statement, the shared instance's connection cannot write.
    EXPECT_FALSE(shared->dataFromSQLDatabase(path, QStringLiteral("DELETE FROM RKVersion"), QStringLiteral("uuid")));
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    // A journal beside the file would mean that a write transaction had begun, even if the content
    // came out the same.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
}
