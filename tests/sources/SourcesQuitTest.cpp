// The quit brings every thread of the sources to its end: a search pass that
// runs over a large index, a watcher, the index jobs and the queues.
#include "SourcesWatchingSupport.h"

#include "platform/threads/Latch.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <sys/stat.h>

using namespace sourcetest;

namespace {

constexpr qint64 kRows = 40000;
constexpr qint64 kRowSize = 100;

class SourcesQuitTest : public SourcesWatchingFixture
{
protected:
    // An index of many files; none is on disk: the search's file test answers for them.
    QString largeIndexFor(const QString &folder)
    {
        const QString path = indexFor(folder, Index::Complete);
        QVVelmoraSQLite store;
        sqlite3 *db = store.openDatabaseAtPath(path);
        EXPECT_NE(db, nullptr);
        EXPECT_EQ(store.beginTransaction(db), SQLITE_OK);
        for (qint64 id = 2; id < kRows + 2; ++id) {
            // Pairs of equal hashes: a pass that ran to its end would find groups.
            const QString hash = QStringLiteral("%1").arg(id / 2, 32, 16, QLatin1Char('0'));
            EXPECT_EQ(store.addFileData(
                          storetest::fileRow(id, QStringLiteral("/f%1.bin").arg(id), kRowSize, 600000000.5, hash), db),
                      SQLITE_OK);
        }
        EXPECT_EQ(store.commitTransaction(db), SQLITE_OK);
        store.closeDatabase(db);
        return path;
    }
};

TEST_F(SourcesQuitTest, AQuitDuringASearchPassOverALargeIndexEndsEveryThreadOfTheSources)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString big = tree.createDir(QStringLiteral("Big%1").arg(round));
        const QString watched = tree.createDir(QStringLiteral("Watched%1").arg(round));
        QVariantMap bigEntry = newEntry(big, false);
        bigEntry.insert(sourcekeys::kDatabasePath, largeIndexFor(big));
        bigEntry.insert(sourcekeys::kShowAcceptedDupes, true); // searched though not watched
        launch({bigEntry, entryWithIndex(watched, Index::Complete, true)});
        std::shared_ptr<QVSourceItem> bigRecord = record(big);
        ASSERT_NE(bigRecord, nullptr);
        const std::shared_ptr<QVDirectoryWatcher> watcher = watcherOf(watched);
        ASSERT_NE(watcher, nullptr);

        // The pass waits at its first file until the quit has begun, then goes on.
        platform::Latch passRunning;
        QVIndexerCntrl *indexer = bigRecord->indexer();
        QVSearchCntrl *searcher = bigRecord->searcher();
        std::atomic<bool> first{true};
        searcher->setFileStatusForTesting([&, indexer](const char *, struct stat *status) {
            if (first.exchange(false)) {
                passRunning.countDown();
                EXPECT_TRUE(testenv::waitFor([indexer] { return indexer->stopIndexing(); }, kTimeout));
            }
            *status = {};
            status->st_mode = S_IFREG | 0644;
            status->st_size = kRowSize;
            return 0;
        });
        searcher->searchDupesWithSourceItem();
        ASSERT_TRUE(passRunning.waitFor(kTimeout));

        EXPECT_TRUE(registry->quiesceSources(kTimeout));
        EXPECT_FALSE(searcher->isRunning());
        const QVSearchCntrl::PassSummary pass = searcher->lastPassSummary();
        EXPECT_TRUE(pass.started);
        EXPECT_TRUE(pass.stopped) << "the quit stopped the pass";
        EXPECT_FALSE(pass.handedOn);
        EXPECT_TRUE(watcher->waitUntilThreadEnded(0ms));
        EXPECT_TRUE(indexer->waitUntilIdle(0ms));
        EXPECT_EQ(indexingOperationQueue().operationCount(), 0);
        EXPECT_EQ(searchOperationQueue().operationCount(), 0);
        EXPECT_EQ(sourcesOperationQueue().operationCount(), 0);

        // Nothing starts after the quit.
        searcher->searchDupesWithSourceItem();
        EXPECT_FALSE(searcher->isRunning());
        request(kStart, record(watched));
        EXPECT_TRUE(registry->observedLocations().isEmpty());

        // No thread holds a record any more: they go with the registry.
        std::vector<std::weak_ptr<QVSourceItem>> records;
        for (const auto &item : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()))
            records.push_back(item);
        searcher->setFileStatusForTesting({});
        registry.reset();
        EXPECT_EQ(bigRecord.use_count(), 1) << "only the test holds it";
        bigRecord.reset();
        for (const auto &weak : records)
            EXPECT_TRUE(weak.expired());
    }
}

} // namespace
