/*
 * Checks how the sources registry passes change batches, index requests and search requests on to
 * the indexer and searcher of a record, and when it holds them back. Most tests launch
 * switched-off sources, post a notification and count kWholeIndexDidStop, which marks the end of
 * an indexer job. Work for a busy source waits on its record or in the registry's itemsToIndex(),
 * and a batch that arrives before there is a list waits in itemsToChange(). The jobs of one source
 * run one at a time, so a job that blocks on a latch holds back those queued after it. Further
 * tests cover reindexing, stopping, quitting and the badge.
 */
#include "SourcesWatchingSupport.h"

#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/threads/Latch.h"
#include "platform/threads/TerminateRequest.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QElapsedTimer>
#include <QThread>

#include <thread>

using namespace std::chrono_literals;
using namespace sourcetest;
using sourcekeys::kBothTablesTag;
using storetest::RawDb;

namespace {

const QString kBatch = watcherkeys::kUpdateStatusOfWatchedFolder;
// Despite the name, incremental jobs end with this post as well as full ones. The expected counts
// below include both kinds.
const QString kWholeIndexDidStop{indexerkeys::kWholeIndexDidStop};
const QString kStopIndexingAndQuit = sourcekeys::kStopIndexingAndQuit;
const QString kCellView = sourcekeys::kUpdateSourceItemCellView;
const QString kHistory = watcherkeys::kUpdatingForTheWhatchedHistory;

// Gives paths the shape they have inside a batch. Each one is marked as not being a folder, so a
// test about changed folders cannot use this helper.
QVariantList changes(const QStringList &paths)
{
    QVariantList list;
    for (const QString &path : paths)
        list << QVariantMap{{searchkeys::kIsDir, false}, {searchkeys::kPath, path}};
    return list;
}

// Several tests look at waitingItems() or itemsToIndex() straight after a post and rely on the
// observers having run by then.
void post(const QString &name, const QVariantMap &userInfo)
{
    platform::NotificationCenter::defaultCenter().post(name, name, userInfo);
}

class SourcesBatchesTest : public SourcesWatchingFixture
{
protected:
    void TearDown() override
    {
        // The handler belongs to the process, and the quit test's handler refers to variables on
        // that test's stack. Clearing it here covers the case where an ASSERT left that test
        // early.
        platform::setTerminateHandler({});
        SourcesWatchingFixture::TearDown();
    }

    // Switched-off sources with complete (empty) indexes: no watcher runs
    // unless a test starts one.
    QStringList launchSources(const QStringList &names)
    {
        // The folders come back in the order of the names. Stored in that order, they also have it
        // in the list, so index i in the result is row i.
        QStringList folders;
        QVariantList entries;
        for (const QString &name : names) {
            folders << tree.createDir(name);
            entries << entryWithIndex(folders.last(), Index::Complete);
        }
        launch(entries);
        return folders;
    }

    // The folder's URL is the address by which the registry finds the record. The changed info
    // maps a kind of change to its list, and a batch may hold several kinds.
    static void postBatch(const QString &folder, const QVariantMap &changedInfo)
    {
        post(kBatch, {{watcherkeys::kUrl, QUrl::fromLocalFile(folder)}, {watcherkeys::kChangedInfo, changedInfo}});
    }

    // Counts the ended jobs of one source. The posts of all sources share a name and differ in
    // their object, which is derived from the source's URL, so a count by name alone would mix
    // them. Each match adds 1 through the conversion from bool.
    static qsizetype jobsEnded(const NotificationRecorder &posts, const std::shared_ptr<QVSourceItem> &item)
    {
        const QString object = QVIndexerCntrl::wholeIndexDidStopObject(item->url());
        qsizetype n = 0;
        for (const Posted &p : posts.posts(kWholeIndexDidStop))
            n += p.object == platform::NotificationObject(object);
        return n;
    }

    static qint64 rowCount(const std::shared_ptr<QVSourceItem> &item)
    {
        // Opened for reading only, so a missing index is not created by the check itself and a row
        // count cannot change what it measures.
        RawDb db(item->databasePath(), SQLITE_OPEN_READONLY);
        return db.scalar(QStringLiteral("SELECT count(*) FROM QVVfiles")).toLongLong();
    }
};

TEST_F(SourcesBatchesTest, ABatchForABusySourceIsParkedAndAllBatchesOfTheBusyTimeAreReplayedInOnePost)
{
    enum class Busy { Searching, Indexing };
    const QStringList folders = launchSources({QStringLiteral("S"), QStringLiteral("I")});
    for (const Busy busy : {Busy::Searching, Busy::Indexing}) {
        SCOPED_TRACE(busy == Busy::Searching ? "searching" : "indexing");
        // Each kind of being busy gets its own source, so the second round starts with a record
        // that has no batch waiting and no job behind it.
        const QString folder = folders.at(busy == Busy::Searching ? 0 : 1);
        const auto item = record(folder);
        ASSERT_NE(item, nullptr);
        // A new recorder in each round, so both rounds count from zero.
        NotificationRecorder posts({kBatch, kWholeIndexDidStop});
        const auto setBusy = [&](bool on) {
            if (busy == Busy::Searching)
                item->setIsSearching(on);
            else
                item->setIsIndexing(on);
        };

        setBusy(true);
        const QString one = folder + QStringLiteral("/one"), two = folder + QStringLiteral("/two"),
                      three = folder + QStringLiteral("/three");
        // The waiting batches are merged kind by kind, in order of arrival. Created /one, then
        // modified /two with created /three, becomes created [/one, /three] and modified [/two].
        postBatch(folder, {{watcherkeys::kItemCreated, changes({one})}});
        postBatch(folder, {{watcherkeys::kItemModified, changes({two})}, {watcherkeys::kItemCreated, changes({three})}});
        const QVariantMap merged{{watcherkeys::kItemCreated, changes({one, three})},
                                 {watcherkeys::kItemModified, changes({two})}};
        EXPECT_EQ(item->waitingItems(), std::optional<QVariantMap>(merged));
        settle();
        // These two are the test's own posts, so a count of 3 at this point would mean a replay.
        EXPECT_EQ(posts.count(kBatch), 2) << "nothing is replayed while the source is busy";
        EXPECT_EQ(jobsEnded(posts, item), 0) << "nothing reaches the indexer while the source is busy";

        setBusy(false);
        // Two posts by the test and one replay make three. The replay is an ordinary batch
        // notification and takes the same way through the registry as a new one.
        ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kBatch) == 3; }, kTimeout));
        const Posted replay = posts.posts(kBatch).back();
        EXPECT_EQ(replay.userInfo.value(watcherkeys::kChangedInfo).toMap(), merged);
        EXPECT_EQ(replay.userInfo.value(watcherkeys::kUrl).toUrl(), item->url());
        EXPECT_FALSE(item->waitingItems().has_value());
        // One job per kind: created and modified.
        EXPECT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == 2; }, kTimeout));
        settle();
        EXPECT_EQ(posts.count(kBatch), 3) << "one wait, one replay";
        EXPECT_EQ(jobsEnded(posts, item), 2);
    }
}

TEST_F(SourcesBatchesTest, ARunningIncrementalJobDoesNotParkABatch)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);
    NotificationRecorder posts({kBatch, kWholeIndexDidStop});
    // Only this flag is set. Searching and indexing make a batch wait, but an incremental update
    // does not, since the next job simply queues behind the running one.
    item->setIsUpadingIndex(true);
    postBatch(folder, {{watcherkeys::kItemRemoved, changes({folder + QStringLiteral("/gone")})}});
    EXPECT_FALSE(item->waitingItems().has_value());
    EXPECT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == 1; }, kTimeout));
}

TEST_F(SourcesBatchesTest, EachNonEmptyKindOfABatchGoesToItsOwnJobAndTheIndexFollows)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);
    NotificationRecorder posts({kWholeIndexDidStop});
    const QString file = tree.createFile(QStringLiteral("A/new.txt"), "content");

    // The removed list is present but empty. One job is expected for the created file, where a job
    // for each key would give two.
    postBatch(folder, {{watcherkeys::kItemCreated, changes({file})}, {watcherkeys::kItemRemoved, QVariantList()}});
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == 1; }, kTimeout));
    EXPECT_EQ(rowCount(item), 1);

    // The file goes from the disk before its removal is reported, so the report agrees with what
    // the job finds. The row count then falls from 1 to 0.
    QFile::remove(file);
    postBatch(folder, {{watcherkeys::kItemRemoved, changes({file})}, {watcherkeys::kItemModified, QVariantList()}});
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == 2; }, kTimeout));
    EXPECT_EQ(rowCount(item), 0);
    settle();
    EXPECT_EQ(jobsEnded(posts, item), 2) << "empty lists start no job";
}

TEST_F(SourcesBatchesTest, ABatchThatCannotBeWrittenEndsInAFullIndexOfItsSource)
{
    auto alerts = std::make_shared<platform::RecordingAlertPresenter>();
    const auto previous = platform::setCurrentAlertPresenter(alerts);
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);
    // Runs each retry at once instead of after its delay, so the test need not sit through the
    // waiting time between the tries.
    item->indexer()->setRetrySchedulerForTesting([](std::chrono::milliseconds, std::function<void()> retry) { retry(); });
    NotificationRecorder posts({kWholeIndexDidStop});
    // Takes the index away after the launch, so that the created job has nothing to write to. The
    // check for 0 makes sure that there was a file to delete.
    ASSERT_EQ(::unlink(platform::bytesOfPath(item->databasePath()).constData()), 0);
    const QString file = tree.createFile(QStringLiteral("A/new.txt"), "content");

    postBatch(folder, {{watcherkeys::kItemCreated, changes({file})}});
    // Every try of the created job, then the full index the registry starts.
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == QVIndexerCntrl::kUpdateTries + 1; }, kTimeout));
    ASSERT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
    // The full index walks the folder and finds the file on the disk. What the failed batch
    // contained is therefore not lost.
    EXPECT_EQ(rowCount(item), 1) << "the new file reached the index";
    EXPECT_TRUE(testenv::waitFor([&] { return alerts->requestCount() == 1; }, kTimeout));
    // The alert presenter belongs to the process, and this fixture has no tear-down step for it,
    // so the test puts the earlier one back itself.
    platform::setCurrentAlertPresenter(previous);
}

TEST_F(SourcesBatchesTest, ABatchOfAFolderThatIsNotListedIsDropped)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);
    NotificationRecorder posts({kWholeIndexDidStop});
    postBatch(tree.createDir(QStringLiteral("Other")),
              {{watcherkeys::kItemCreated, changes({tree.path(QStringLiteral("Other/x"))})}});
    // A folder whose name starts like a listed one is another folder.
    postBatch(folder + QStringLiteral("2"), {{watcherkeys::kItemCreated, changes({folder + QStringLiteral("2/x")})}});
    // A dropped batch leaves nothing to wait for, so settle() gives a job that was started by
    // mistake time to show itself.
    settle();
    EXPECT_EQ(posts.count(kWholeIndexDidStop), 0);
    EXPECT_FALSE(item->waitingItems().has_value());
}

TEST_F(SourcesBatchesTest, AFullIndexRequestForAnIndexingSourceWaitsOnceAndRunsWhenTheSourceIsIdle)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);
    NotificationRecorder posts({kWholeIndexDidStop});

    // The flag is set by hand and no job is running. Any job that ends from here on was therefore
    // started by the requests below.
    item->setIsIndexing(true);
    post(kNeedToBeReindexed, {{searchkeys::kPath, folder}});
    post(kNeedToBeReindexed, {{searchkeys::kPath, folder}});
    // The list holds a path once however often it is asked for. Two entries would mean two walks
    // through the same folder later.
    EXPECT_EQ(registry->itemsToIndex(), QStringList{folder}) << "parked once";
    EXPECT_FALSE(item->indexer()->isWholeIndexPending());
    settle();
    EXPECT_EQ(jobsEnded(posts, item), 0);

    // Clearing the flag is the only trigger here: no new request and no new listing follows.
    item->setIsIndexing(false);
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == 1; }, kTimeout))
        << "handed over when the source is idle, not only at the next listing";
    EXPECT_TRUE(registry->itemsToIndex().isEmpty());
    EXPECT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
    settle();
    // Checked again after the indexer went idle, because a second run for the second request would
    // end only after the first.
    EXPECT_EQ(jobsEnded(posts, item), 1);

    post(kNeedToBeReindexed, {{searchkeys::kPath, tree.createDir(QStringLiteral("NotASource"))}});
    EXPECT_TRUE(registry->itemsToIndex().isEmpty()) << "a path no record has is dropped";
}

// A watcher that starts while a full index runs compares its tree with that
// index when it ends; only a request for another reason (a lost history) walks
// the folder once more afterwards.
TEST_F(SourcesBatchesTest, AWatcherStartsRequestIsAnsweredByTheRunningFullIndexOtherRequestsWaitForIt)
{
    struct Case
    {
        const char *name;
        QVariantMap extra;
        // Full index jobs expected in addition to the one already running: none for a watcher's
        // start, one for a lost history.
        qsizetype jobsAfterTheRunningOne;
    };
    const Case cases[] = {
        {"a watcher's start", {{watcherkeys::kAtWatchStart, true}}, 0},
        {"a lost history", {}, 1},
    };
    const QStringList folders = launchSources({QStringLiteral("A"), QStringLiteral("B")});
    for (qsizetype i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        const auto item = record(folders.at(i));
        NotificationRecorder posts({kWholeIndexDidStop});
        // Two latches fix the order. The job opens "entered" once it is running, and "release"
        // keeps it there until the request has been posted.
        platform::Latch entered;
        platform::Latch release;
        item->indexer()->addIndexJob(item, QVIndexerCntrl::JobKind::WholeIndex, "running full index", [&] {
            entered.countDown();
            release.wait();
        });
        // Without this wait the request could arrive while the index is still queued, and a queued
        // index is a different case from a running one.
        ASSERT_TRUE(entered.waitFor(kTimeout)) << c.name;
        ASSERT_TRUE(item->indexer()->isWholeIndexRunning()) << c.name;
        QVariantMap request = c.extra;
        request.insert(searchkeys::kPath, folders.at(i));
        post(kNeedToBeReindexed, request);
        release.countDown();

        ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == 1 + c.jobsAfterTheRunningOne; }, kTimeout))
            << c.name;
        // The wait and the settle() are done twice. A follow-up index can be handed over from the
        // event loop after the indexer first went idle, and the second pass gives that one time to
        // end too.
        EXPECT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
        settle();
        EXPECT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
        settle();
        EXPECT_EQ(jobsEnded(posts, item), 1 + c.jobsAfterTheRunningOne) << c.name;
        EXPECT_TRUE(registry->itemsToIndex().isEmpty()) << c.name;
    }
}

TEST_F(SourcesBatchesTest, ManyFullIndexRequestsBeforeTheIndexStartsGiveOneFullIndex)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    tree.createFile(QStringLiteral("A/file"), "x");
    const auto item = record(folder);
    NotificationRecorder posts({kWholeIndexDidStop});

    // The source's jobs run one at a time: the full index waits behind this one.
    platform::Latch release;
    // Entered as an update and not as a full index, so that the pending full index seen below can
    // come only from the requests.
    item->indexer()->addIndexJob(item, QVIndexerCntrl::JobKind::Update, "blocker", [&release] { release.wait(); });
    for (int i = 0; i < 5; ++i)
        post(kNeedToBeReindexed, {{searchkeys::kPath, folder}});
    // The source is not marked as indexing, so the first request goes to the indexer and waits
    // there. The other four find it pending, and nothing has to be parked in the registry.
    EXPECT_TRUE(item->indexer()->isWholeIndexPending());
    EXPECT_TRUE(registry->itemsToIndex().isEmpty());
    release.countDown();

    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) == 2; }, kTimeout));
    EXPECT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
    settle();
    EXPECT_EQ(jobsEnded(posts, item), 2) << "the blocker and one full index";
    EXPECT_EQ(rowCount(item), 1);
}

TEST_F(SourcesBatchesTest, WhatArrivesBeforeTheListExistsIsHandedOverWhenRecordsAreListed)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    // Takes the list away altogether, which is not the same as an empty list. The stored entry
    // stays, so its index can be used again below.
    registry->setSourceItems(std::nullopt);
    NotificationRecorder posts({kBatch, kWholeIndexDidStop});

    const QString file = tree.createFile(QStringLiteral("A/late.txt"), "late");
    postBatch(folder, {{watcherkeys::kItemModified, changes({folder + QStringLiteral("/first")})}});
    postBatch(folder, {{watcherkeys::kItemCreated, changes({file})}});
    post(kNeedToBeReindexed, {{searchkeys::kPath, folder}});
    post(kNeedSearching, {{watcherkeys::kUrl, QUrl::fromLocalFile(folder)}});
    ASSERT_TRUE(registry->itemsToChange().has_value());
    // Before there is a list the registry keeps a single batch, so the created one pushes out the
    // modified one. On a busy record the two would have been merged.
    EXPECT_EQ(registry->itemsToChange()->value(watcherkeys::kChangedInfo).toMap(),
              (QVariantMap{{watcherkeys::kItemCreated, changes({file})}}))
        << "a later batch replaces an earlier one";
    EXPECT_EQ(registry->itemsToIndex(), QStringList{folder});

    // The new record gets the index path from the stored entry, so that it works on the index made
    // at the launch.
    const QString database =
        storedValue(kFoldersToObserve).toList().at(0).toMap().value(sourcekeys::kDatabasePath).toString();
    registry->addItemsToList({itemFor(folder, {{sourcekeys::kDatabasePath, database}})}, kBothTablesTag);
    const auto item = record(folder);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(registry->itemsToIndex().isEmpty());
    EXPECT_FALSE(registry->itemsToChange().has_value());
    // Two posts by the test and one by the registry, which sends the kept batch again now that a
    // record can take it.
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kBatch) == 3; }, kTimeout)) << "the kept batch is posted again";
    // The full index, then the created job (which finds the row and hands it to a modified job).
    EXPECT_TRUE(testenv::waitFor([&] { return jobsEnded(posts, item) >= 2; }, kTimeout));
    EXPECT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
    // The full index and the created job both come across the same file, and the result still has
    // to be one row.
    EXPECT_EQ(rowCount(item), 1);
}

TEST_F(SourcesBatchesTest, ASearchRequestStartsASearchOnlyForAListedSwitchedOnSource)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);
    // Set so that the test can show that this option does not stand in for the switch.
    item->setShowAcceptedDupes(true);
    item->setSwitchIsOn(false);
    post(kNeedSearching, {{watcherkeys::kUrl, QUrl::fromLocalFile(folder)}});
    EXPECT_EQ(item->searcher()->searchCount(), 0u) << "switched off, even when it shows accepted duplicates";

    post(kNeedSearching, {{watcherkeys::kUrl, QUrl::fromLocalFile(tree.createDir(QStringLiteral("B")))}});
    EXPECT_EQ(item->searcher()->searchCount(), 0u);

    item->setSwitchIsOn(true);
    post(kNeedSearching, {{watcherkeys::kUrl, QUrl::fromLocalFile(folder)}});
    // At least one and not exactly one, so that a search started by switching the source on does
    // not fail the test.
    EXPECT_GE(item->searcher()->searchCount(), 1u);
    EXPECT_TRUE(testenv::waitFor([&] { return !item->searcher()->isRunning(); }, kTimeout));

    // After the quit's stop nothing would wait for the search or its merge.
    const quint64 before = item->searcher()->searchCount();
    EXPECT_TRUE(registry->quiesceSources(kTimeout));
    post(kNeedSearching, {{watcherkeys::kUrl, QUrl::fromLocalFile(folder)}});
    EXPECT_EQ(item->searcher()->searchCount(), before) << "no search once the sources are stopped";
}

TEST_F(SourcesBatchesTest, TheHistoryNoticeSetsTheRecordsFlagOnTheMainThread)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);
    std::atomic<bool> onMain{false};
    const auto token = item->addObserver(
        watcherkeys::kIsUpdatingWatchedFolder,
        [&](const platform::KeyValueObserving::Change &) { onMain = QThread::currentThread() == qApp->thread(); }, this);
    for (const bool updating : {true, false}) {
        // Posts from a second thread and joins it at once. The change must not be made on that
        // thread, so it can only arrive while the main thread is in waitFor.
        std::thread watcherThread([&] {
            post(kHistory,
                 {{watcherkeys::kUrl, QUrl::fromLocalFile(folder)}, {watcherkeys::kIsUpdatingWatchedFolder, updating}});
        });
        watcherThread.join();
        EXPECT_TRUE(testenv::waitFor([&] { return item->isUpdatingWatchedFolder() == updating; }, kTimeout));
        // Each change overwrites the value, so in the second round this is about the change to
        // false and not a leftover from the first.
        EXPECT_TRUE(onMain.load());
    }
    // The observer refers to a variable on this stack and would outlive it if it stayed on the
    // record.
    item->removeObserver(token);
}

TEST_F(SourcesBatchesTest, AReindexForgetsThePositionSwitchesOnAndLeavesOneWatcherThatIndexesInFull)
{
    const QString folder = tree.createDir(QStringLiteral("A"));
    launch({entryWithIndex(folder, Index::Complete, true)});
    const auto item = record(folder);
    ASSERT_NE(item, nullptr);
    // Kept for the whole test. As long as this pointer exists, a new watcher cannot have the same
    // address, so the later comparison really tells the two apart.
    const auto first = watcherOf(folder);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->waitUntilWatching(kTimeout));
    NotificationRecorder posts({kStart, kCellView, kNeedToBeReindexed});

    // Switched off first, so that the check of the switch further down shows what the reindex does
    // and not how the source was launched.
    item->setSwitchIsOn(false);
    registry->reindexDatabaseSourceItem(item);

    const QVariantMap entry = storedValue(kFoldersToObserve).toList().at(0).toMap();
    // Zero is also what a missing key reads as, so either way of forgetting the position passes.
    EXPECT_EQ(entry.value(sourcekeys::kSinceWhen).toULongLong(), 0u);
    EXPECT_EQ(entry.value(sourcekeys::kUUIDString), QVariant(QString()));
    EXPECT_TRUE(item->switchIsOn());
    ASSERT_EQ(posts.count(kStart), 1);
    EXPECT_EQ(recordOf(posts.posts(kStart).front()), item.get());
    EXPECT_EQ(posts.posts(kStart).front().userInfo.value(sourcekeys::kPauseForRemotion), QVariant(false));
    ASSERT_EQ(posts.count(kCellView), 1);
    EXPECT_EQ(posts.posts(kCellView).front().object, platform::NotificationObject(sourcekeys::kWindowTableView));
    EXPECT_EQ(posts.posts(kCellView).front().userInfo.value(sourcekeys::kRow).toLongLong(), 0);

    // Counts the watchers on this folder. A reindex that started a new watcher without stopping
    // the old one would give two, and each change would be reported twice.
    qsizetype watchers = 0;
    for (const auto &location : registry->observedLocations())
        watchers += location.url.toLocalFile() == folder;
    EXPECT_EQ(watchers, 1) << "the running watcher was stopped first";
    EXPECT_NE(watcherOf(folder), first);
    EXPECT_TRUE(first->waitUntilFinished(kTimeout));
    EXPECT_TRUE(testenv::waitFor([&] { return posts.count(kNeedToBeReindexed) == 1; }, kTimeout))
        << "without a stored position the new watcher asks for a full index";
    EXPECT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
}

TEST_F(SourcesBatchesTest, AReindexOfASourceWithoutAStoredEntryDoesNothing)
{
    launchSources({QStringLiteral("A")});
    const QString other = tree.createDir(QStringLiteral("B"));
    // A record made for this registry but neither listed nor stored, so the reindex finds no entry
    // to work on.
    const auto stray = QVSourceItem::initWithDictionary(itemFor(other), registry);
    NotificationRecorder posts({kStart, kCellView});
    registry->reindexDatabaseSourceItem(stray);
    // Neither count can be negative, so a sum of zero means that both are zero.
    EXPECT_EQ(posts.count(kStart) + posts.count(kCellView), 0);
    EXPECT_FALSE(stray->switchIsOn());
}

TEST_F(SourcesBatchesTest, StopIndexingAndQuitStopsTheIndexingSourcesAndQuitsOnlyWhenAsked)
{
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "no quit");
        // Lets go of the previous round's registry before the next is launched, so that two
        // registries do not answer the same notifications.
        registry.reset();
        // The round's flag is part of the names, so the second round works with new folders and
        // new indexes.
        const QStringList folders = launchSources(
            {QStringLiteral("A%1").arg(quit), QStringLiteral("B%1").arg(quit), QStringLiteral("C%1").arg(quit)});
        std::vector<std::shared_ptr<QVSourceItem>> items;
        for (const QString &folder : folders) {
            items.push_back(record(folder));
            items.back()->setSwitchIsOn(true);
        }
        // Two of the three sources index and the third stays idle, so the test sees both what is
        // stopped and what is left alone.
        items[0]->setIsIndexing(true);
        items[1]->setIsIndexing(true);

        std::atomic<int> requests{0};
        std::atomic<const void *> sender{nullptr};
        platform::setTerminateHandler([&](const void *from) {
            sender = from;
            ++requests;
        });
        QElapsedTimer elapsed;
        // Started before the post, so the time measured cannot come out shorter than the real
        // delay.
        elapsed.start();
        post(kStopIndexingAndQuit, {{sourcekeys::kQuit, quit}});

        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(items[i]->indexWasStopped()) << i;
            EXPECT_FALSE(items[i]->switchIsOn()) << i;
            EXPECT_TRUE(items[i]->indexer()->stopIndexing()) << i;
        }
        EXPECT_FALSE(items[2]->indexWasStopped());
        EXPECT_TRUE(items[2]->switchIsOn()) << "a source that does not index is left alone";

        if (quit) {
            ASSERT_TRUE(testenv::waitFor([&] { return requests.load() == 1; }, kTimeout));
            // The request to quit has to come some time after the post and not at once; less than
            // 450 ms counts as too early.
            EXPECT_GE(elapsed.elapsed(), 450);
            EXPECT_EQ(sender.load(), registry.get());
        } else {
            // A request of the test's own, made after the post and for later,
            // is the first and only one to arrive.
            static const int sentinel = 0;
            // Shows that no quit was asked for without waiting blindly. A request by the registry
            // would arrive before this one, which is due after 1000 ms, and would raise the count
            // to 2.
            platform::requestTerminateAfter(1000ms, &sentinel);
            ASSERT_TRUE(testenv::waitFor([&] { return requests.load() >= 1; }, kTimeout));
            EXPECT_EQ(sender.load(), &sentinel);
            EXPECT_EQ(requests.load(), 1);
        }
        // Both flags were set by hand, so no job will ever clear them. They are reset before the
        // next round takes the registry down.
        items[0]->setIsIndexing(false);
        items[1]->setIsIndexing(false);
        // The handler refers to the counter and the sender of this round, which end with the loop
        // body.
        platform::setTerminateHandler({});
    }
}

TEST_F(SourcesBatchesTest, UpdateSourceCellViewStopsTheIndexAndPausesAListedSource)
{
    // Takes the second source on purpose: its row is 1, so an update that sent row 0 regardless
    // would fail below.
    const QString folder = launchSources({QStringLiteral("A"), QStringLiteral("B")}).last();
    const auto item = record(folder);
    item->setSwitchIsOn(true);
    item->setIsIndexing(true);
    NotificationRecorder posts({kPause, kCellView});
    registry->updateSourceCellView(item);
    EXPECT_TRUE(item->indexWasStopped());
    EXPECT_FALSE(item->switchIsOn());
    ASSERT_EQ(posts.count(kPause), 1);
    EXPECT_EQ(recordOf(posts.posts(kPause).front()), item.get());
    ASSERT_EQ(posts.count(kCellView), 1);
    EXPECT_EQ(posts.posts(kCellView).front().userInfo.value(sourcekeys::kRow).toLongLong(), 1);
    item->setIsIndexing(false);

    const auto stray = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("C"))), registry);
    registry->updateSourceCellView(stray);
    // The count stays at 1 from the listed record. The unlisted one has no row that could be
    // updated.
    EXPECT_EQ(posts.count(kPause), 1) << "an unlisted record is left alone";
}

TEST_F(SourcesBatchesTest, QuitWaitsForAStoppedIndexToEndButNotForEver)
{
    const QString folder = launchSources({QStringLiteral("A")}).first();
    const auto item = record(folder);

    struct Case
    {
        // How long the job keeps itself busy when nothing releases it, and next to it whether the
        // quit is expected to outlast it.
        std::chrono::milliseconds jobTime;
        bool waitsForJob;
    };
    for (const Case c : {Case{300ms, true}, Case{20s, false}}) {
        platform::Latch release;
        std::atomic<bool> ended{false};
        item->indexer()->addIndexJob(item, QVIndexerCntrl::JobKind::WholeIndex, "slow", [&, c] {
            // Ends after the job's time or on the release, whichever comes first. The test can
            // thus cut the 20 s job short instead of sitting through it.
            release.waitFor(c.jobTime);
            ended = true;
        });
        // The record's flag follows the start of the job with some delay. Stopping before it is
        // set would try the case of a source that is not indexing.
        ASSERT_TRUE(testenv::waitFor([&] { return item->isIndexing(); }, kTimeout));
        // The job does not look at the stop request, so it goes on regardless. That leaves the
        // quit to wait for it: long enough for 300 ms, but not for 20 s.
        registry->stopIndexing(item);
        registry->applicationWillTerminate();
        // Not for ever: the 20 s job is still running when the quit goes on.
        EXPECT_EQ(ended.load(), c.waitsForJob);
        release.countDown();
        // The job refers to the latch and the flag of this round, so it has to be finished before
        // the loop body ends.
        EXPECT_TRUE(item->indexer()->waitUntilIdle(kTimeout));
        // Lets the record's flag drop before the next round, whose own wait for it would otherwise
        // be met by the old job.
        testenv::waitFor([&] { return !item->isIndexing(); }, kTimeout);
    }
}

TEST_F(SourcesBatchesTest, TheBadgeSumsTheDuplicatesOfTheSwitchedOnSources)
{
    const QStringList folders = launchSources({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    const quint64 counts[] = {5, 7, 11};
    for (int i = 0; i < 3; ++i) {
        record(folders[i])->setDupesCount(counts[i]);
        // Switches off the source at index 1 alone. Its 7 duplicates drop out, and 5 + 11 = 16 is
        // left for the badge.
        record(folders[i])->setSwitchIsOn(i != 1);
    }
    // Created after the counts and switches are set, so that a badge update caused by those
    // changes is not counted and exactly one post remains.
    NotificationRecorder posts({kAddBadgeImage});
    registry->showBadgeImage();
    ASSERT_EQ(posts.count(kAddBadgeImage), 1);
    EXPECT_EQ(posts.posts(kAddBadgeImage).front().object, platform::NotificationObject(kAddBadgeImage));
    EXPECT_EQ(posts.posts(kAddBadgeImage).front().userInfo.value(sourcekeys::kDupesCount).toULongLong(), 16u);
}

} // namespace
