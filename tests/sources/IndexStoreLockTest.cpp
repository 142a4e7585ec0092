// sqlLock: one thread at a time on a source's database; the shared instance
// takes no lock.
#include "StoreTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace qvvdb;
using namespace std::chrono_literals;
using storetest::infoRow;

namespace {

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
            while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
            }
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
    EXPECT_FALSE(testenv::waitFor([&] { return done.load(); }, 200ms)) << "read while the connection was held";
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
