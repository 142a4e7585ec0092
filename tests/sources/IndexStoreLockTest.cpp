// sqlLock: one thread at a time on a source's database; the shared instance
// takes no lock.
#include "StoreTestSupport.h"
#include "sources/store/QVSQLiteStatement.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <chrono>
#include <thread>

using namespace qvvdb;
using namespace std::chrono_literals;
using storetest::infoRow;

namespace {

// Asks from another thread, without waiting, whether a job holds the store's
// lock: a wait that times out could pass only because the other thread was slow.
bool heldForAnotherThread(QVVelmoraSQLite *store)
{
    bool busy = false;
    std::thread prober([&] { busy = store->isHeldByAnotherThread(); });
    prober.join();
    return busy;
}

class IndexStoreLockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        path = tree.path(QStringLiteral("lock.vdb"));
        ASSERT_TRUE(store.createDatabaseWithFilePath(path));
        sqlite3 *db = store.openDatabaseAtPath(path);
        ASSERT_EQ(store.addInfoData(infoRow(kFolder, 0, 0, 1, false), db), SQLITE_OK);
        store.closeDatabase(db);
    }

    const QString kFolder = QStringLiteral("/Volumes/Root/home/me/Pictures");
    testenv::TempTree tree;
    QVVelmoraSQLite store;
    QString path;
};

} // namespace

// Each thread reads the count and writes it back one higher, between open and
// close. Serialised, no increment is lost and no two threads are ever inside.
TEST_F(IndexStoreLockTest, TwoThreadsOnOneInstanceAreSerialised)
{
    constexpr int kRounds = 40;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> failures{0};
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            sqlite3 *db = store.openDatabaseAtPath(path);
            if (!db) {
                ++failures;
                continue;
            }
            const int now = ++inside;
            int seen = mostInside.load();
            while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {}
            const auto info = store.infoOfDatabase(db, kFolder);
            const qint64 count = info ? info->value(kItemsCount).toLongLong() : -1000;
            std::this_thread::yield(); // give the other thread every chance to interleave
            if (store.addInfoData(infoRow(kFolder, 0, count + 1, 1, false), db) != SQLITE_OK)
                ++failures;
            --inside;
            store.closeDatabase(db);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mostInside.load(), 1);
    const auto info = store.infoOfDatabaseAtPath(path, kFolder);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(kItemsCount).toLongLong(), 2 * kRounds);
}

TEST_F(IndexStoreLockTest, FilePathOperationsWaitForTheOpenConnection)
{
    sqlite3 *db = store.openDatabaseAtPath(path);
    ASSERT_NE(db, nullptr);
    // The holder's own thread may still use them: the lock is recursive.
    EXPECT_TRUE(store.infoOfDatabaseAtPath(path, kFolder));

    std::atomic<bool> done{false};
    std::thread reader([&] {
        store.infoOfDatabaseAtPath(path, kFolder);
        done = true;
    });
    EXPECT_TRUE(heldForAnotherThread(&store));
    EXPECT_FALSE(done.load()) << "read while the connection was held";
    store.closeDatabase(db);
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }, 5s));
    reader.join();
}

TEST_F(IndexStoreLockTest, SharedInstanceTakesNoLock)
{
    QVVelmoraSQLite *shared = QVVelmoraSQLite::sharedControl();
    EXPECT_TRUE(shared->isShared());
    EXPECT_FALSE(store.isShared());
    EXPECT_EQ(shared, QVVelmoraSQLite::sharedControl());

    sqlite3 *db = shared->openDatabaseAtPath(path);
    ASSERT_NE(db, nullptr);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        const auto info = shared->infoOfDatabaseAtPath(path, kFolder);
        done = info.has_value();
    });
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }, 5s));
    reader.join();
    shared->closeDatabase(db);
}

TEST_F(IndexStoreLockTest, CloseOnAnotherThreadIsCaughtInDebugBuilds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sqlite3 *db = nullptr;
    EXPECT_DEBUG_DEATH(
        {
            db = store.openDatabaseAtPath(path);
            std::thread other([&] { store.closeDatabase(db); });
            other.join();
        },
        "closeDatabase");
    // Without assertions the wrong close is refused: the opening thread still
    // owns the connection and the lock, and closes them.
    if (db)
        store.closeDatabase(db);
    bool opened = false;
    std::thread next([&] {
        sqlite3 *again = store.openDatabaseAtPath(path);
        opened = again != nullptr;
        store.closeDatabase(again);
    });
    next.join();
    EXPECT_TRUE(opened);
}

// ---- Handle and transaction guard ------------------------------------------------

namespace {

// Opens a handle on another thread: true once it got one within the timeout,
// i.e. nobody holds the lock. A prober still blocked is left to run on.
bool anotherThreadCanOpen(QVVelmoraSQLite *store, const QString &path)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread prober([store, path, done] {
        QVVelmoraSQLite::Handle handle = store->openHandleAtPath(path);
        *done = bool(handle);
    });
    if (!testenv::waitFor([&] { return done->load(); }, 5s)) {
        prober.detach();
        return false;
    }
    prober.join();
    return true;
}

enum class Exit { Return, EarlyReturn, Exception, Closed, MovedAway };

struct ExitCase
{
    const char *name;
    Exit exit;
};

void useHandle(QVVelmoraSQLite *store, const QString &path, Exit exit, QVVelmoraSQLite::Handle *movedTo)
{
    QVVelmoraSQLite::Handle handle = store->openHandleAtPath(path);
    if (!handle)
        throw std::runtime_error("no handle");
    if (exit == Exit::EarlyReturn && handle.get())
        return;
    if (exit == Exit::Exception)
        throw std::runtime_error("the job failed half-way");
    if (exit == Exit::Closed) {
        handle.close();
        handle.close(); // twice is harmless
    }
    if (exit == Exit::MovedAway)
        *movedTo = std::move(handle);
}

} // namespace

TEST_F(IndexStoreLockTest, HandleReleasesTheLockOnEveryExit)
{
    // Leaked when a case fails, so that a prober blocked on it stays valid.
    auto owned = std::make_unique<QVVelmoraSQLite>();
    QVVelmoraSQLite *own = owned.get();
    ASSERT_TRUE(own->infoOfDatabaseAtPath(path, kFolder));
    const ExitCase cases[] = {
        {"end of scope", Exit::Return},   {"early return", Exit::EarlyReturn},          {"exception", Exit::Exception},
        {"explicit close", Exit::Closed}, {"moved to another handle", Exit::MovedAway},
    };
    bool allReleased = true;
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        QVVelmoraSQLite::Handle movedTo;
        try {
            useHandle(own, path, c.exit, &movedTo);
            EXPECT_NE(c.exit, Exit::Exception);
        } catch (const std::runtime_error &) {
            EXPECT_EQ(c.exit, Exit::Exception);
        }
        if (c.exit == Exit::MovedAway) {
            // The lock went with the connection to the new owner.
            ASSERT_TRUE(movedTo);
            EXPECT_TRUE(own->infoOfDatabase(movedTo.get(), kFolder));
            std::atomic<bool> opened{false};
            std::thread other([&] {
                QVVelmoraSQLite::Handle handle = own->openHandleAtPath(path);
                opened = bool(handle);
            });
            EXPECT_TRUE(heldForAnotherThread(own));
            EXPECT_FALSE(opened.load()) << "opened beside a held handle";
            movedTo = QVVelmoraSQLite::Handle();
            other.join();
            EXPECT_TRUE(opened.load());
        }
        const bool released = anotherThreadCanOpen(own, path);
        EXPECT_TRUE(released) << "the lock stayed held";
        allReleased = allReleased && released;
    }
    if (!allReleased)
        owned.release();
}

TEST_F(IndexStoreLockTest, HandleOfTheWrappersAndOfTheSharedInstance)
{
    // The wrappers still hand the lock from open to close.
    sqlite3 *db = store.openDatabaseAtPath(path);
    ASSERT_NE(db, nullptr);
    {
        // Recursive on the holder's thread.
        QVVelmoraSQLite::Handle inner = store.openHandleAtPath(path);
        EXPECT_TRUE(inner);
    }
    std::atomic<bool> opened{false};
    std::thread other([&] { opened = bool(store.openHandleAtPath(path)); });
    EXPECT_TRUE(heldForAnotherThread(&store));
    EXPECT_FALSE(opened.load());
    store.closeDatabase(db);
    other.join();
    EXPECT_TRUE(opened.load());

    // No file: an empty handle, and the lock is free again.
    EXPECT_FALSE(store.openHandleAtPath(tree.path(QStringLiteral("missing.vdb"))));
    EXPECT_FALSE(store.openHandleAtPath(QString()));
    EXPECT_TRUE(anotherThreadCanOpen(&store, path));

    QVVelmoraSQLite::Handle shared = QVVelmoraSQLite::sharedControl()->openHandleAtPath(path);
    ASSERT_TRUE(shared);
    QVVelmoraSQLite::Handle second = QVVelmoraSQLite::sharedControl()->openHandleAtPath(path);
    EXPECT_TRUE(second);
}

// A read beside the first check of a file: on a connection of its own, which
// cannot write, on another thread, with the lock held from before it began
// until the handle goes; the handle comes once it is done.
TEST_F(IndexStoreLockTest, AReadBesideTheFirstCheckHasItsOwnReadOnlyConnectionUnderTheLock)
{
    sqlite3 *reader = nullptr;
    std::thread::id readerThread;
    int infoRows = -1;
    int writeCode = SQLITE_OK;
    std::atomic<bool> readDone{false};
    std::atomic<bool> handleClosed{false};
    std::atomic<bool> otherOpenedAfterClose{false};
    std::thread other;
    QVVelmoraSQLite::Handle handle = store.openHandleAtPath(path, [&](sqlite3 *connection) {
        reader = connection;
        readerThread = std::this_thread::get_id();
        QVSQLiteStatement count;
        if (count.prepare(connection, QByteArrayLiteral("SELECT count(*) FROM QVVinfo")) == SQLITE_OK
            && count.step() == SQLITE_ROW)
            infoRows = sqlite3_column_int(count.handle(), 0);
        writeCode = sqlite3_exec(connection, "DELETE FROM QVVinfo", nullptr, nullptr, nullptr);
        // Started while the read runs: it gets the file only after the handle went.
        other = std::thread([&] {
            QVVelmoraSQLite::Handle later = store.openHandleAtPath(path);
            otherOpenedAfterClose = bool(later) && handleClosed.load();
        });
        readDone = true;
    });
    ASSERT_TRUE(handle);
    EXPECT_TRUE(readDone.load());
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(reader, handle.get());
    EXPECT_NE(readerThread, std::this_thread::get_id());
    EXPECT_EQ(infoRows, 1);
    EXPECT_EQ(writeCode & 0xff, SQLITE_READONLY);
    handleClosed = true;
    handle.close();
    other.join();
    EXPECT_TRUE(otherOpenedAfterClose.load());
    EXPECT_TRUE(anotherThreadCanOpen(&store, path));
}

namespace {

enum class End { Commit, Rollback, Destroyed, Exception };

struct TransactionCase
{
    const char *name;
    End end;
    bool rowStays;
};

void writeInTransaction(QVVelmoraSQLite::Handle &handle, End end, const QString &folder)
{
    QVVelmoraSQLite::Transaction transaction(handle);
    ASSERT_EQ(transaction.beginCode(), SQLITE_OK);
    ASSERT_TRUE(transaction.isActive());
    ASSERT_EQ(handle.store()->addInfoData(infoRow(folder, 7, 7, 7, false), handle.get()), SQLITE_OK);
    switch (end) {
    case End::Commit:
        EXPECT_EQ(transaction.commit(), SQLITE_OK);
        EXPECT_FALSE(transaction.isActive());
        break;
    case End::Rollback:
        EXPECT_EQ(transaction.rollback(), SQLITE_OK);
        break;
    case End::Destroyed:
        break;
    case End::Exception:
        throw std::runtime_error("the job failed before its commit");
    }
}

} // namespace

TEST_F(IndexStoreLockTest, TransactionGuardRollsBackUnlessCommitted)
{
    const TransactionCase cases[] = {
        {"committed", End::Commit, true},
        {"rolled back", End::Rollback, false},
        {"left without commit", End::Destroyed, false},
        {"left by an exception", End::Exception, false},
    };
    for (const TransactionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("/Volumes/Root/") + QString::fromLatin1(c.name);
        QVVelmoraSQLite::Handle handle = store.openHandleAtPath(path);
        ASSERT_TRUE(handle);
        try {
            writeInTransaction(handle, c.end, folder);
        } catch (const std::runtime_error &) {
            EXPECT_EQ(c.end, End::Exception);
        }
        EXPECT_FALSE(store.isInTransaction(handle.get()));
        handle.close();
        storetest::RawDb raw(path);
        EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM QVVinfo WHERE folder_path = '%1'").arg(folder)),
                  QVariant(qint64(c.rowStays ? 1 : 0)));
    }

    // A guard that could not begin does nothing at its end.
    QVVelmoraSQLite::Handle handle = store.openHandleAtPath(path);
    ASSERT_EQ(store.beginTransaction(handle.get()), SQLITE_OK);
    {
        QVVelmoraSQLite::Transaction nested(handle);
        EXPECT_NE(nested.beginCode(), SQLITE_OK);
        EXPECT_FALSE(nested.isActive());
    }
    EXPECT_TRUE(store.isInTransaction(handle.get())) << "the outer transaction was ended by the failed guard";
    EXPECT_EQ(store.rollbackTransaction(handle.get()), SQLITE_OK);
}
