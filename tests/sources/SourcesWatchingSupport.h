#pragma once

// The registry with real watchers over a temporary tree: stored entries with
// an index as a previous run left them, and the registry's running watchers.
#include "SourceTestSupport.h"
#include "StoreTestSupport.h"

#include "platform/events/DeviceEventStoreUuid.h"
#include "platform/threads/OperationQueue.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/MountWatcher.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceContentPane.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "sources/watcher/QVDirectoryWatcher.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QDir>
#include <QFile>

namespace sourcetest {

using namespace std::chrono_literals;

inline const QString kNeedToBeReindexed{indexerkeys::kNeedToBeReindexed};
inline const QString kNeedSearching = watcherkeys::kNeedSearching;
inline const QString kStartFirst = sourcekeys::kStartFirstObservation;
inline const QString kStart = sourcekeys::kStartObservation;
inline const QString kPause = sourcekeys::kPauseObservation;
inline const QString kFreeDupesMemory = searchkeys::kFreeDupesMemory;
inline const QString kRemoveUnavailable = sourcekeys::kRemoveUnavailableSources;
inline const QString kUpdateExcluded = sourcekeys::kUpdateExcluded;
inline const QString kAddBadgeImage = sourcekeys::kAddBadgeImage;
inline const QUuid kDeviceUuid = QUuid::fromString(QStringLiteral("5b1d2c3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e"));
inline constexpr auto kTimeout = 10s;

// A barrier before a check that nothing (more) happened: no record has a
// job queued or running, no search runs, the sources' and the searches'
// queues are empty, and every call queued to the main thread so far has
// run. Repeated until two rounds in a row find everything idle before and
// after the main thread's calls, so that work those calls start is waited
// for too.
inline void settleSources(const QVSourcesCntrl *registry, std::chrono::milliseconds timeout = kTimeout)
{
    const auto idleNow = [registry] {
        if (sourcesOperationQueue().operationCount() != 0 || searchOperationQueue().operationCount() != 0)
            return false;
        if (!registry)
            return true;
        for (const auto &item : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems())) {
            const QVIndexerCntrl *indexer = item->indexerCntrl();
            const QVSearchCntrl *searcher = item->searcherCntrl();
            if ((indexer && !indexer->waitUntilIdle(0ms)) || (searcher && searcher->isRunning()))
                return false;
        }
        return true;
    };
    for (int quiet = 0, round = 0; quiet < 2; ++round) {
        ASSERT_LT(round, 50) << "the sources never became idle";
        const bool wasIdle = idleNow();
        // The event loop runs meanwhile: a job may wait on the main thread.
        ASSERT_TRUE(testenv::waitFor(idleNow, timeout)) << "the sources never became idle";
        ASSERT_TRUE(testenv::runQueuedMainCalls(timeout));
        quiet = wasIdle && idleNow() ? quiet + 1 : 0;
    }
}

class RecordingContentPane : public QVSourceContentPane
{
public:
    void loadSavedDupes() override { ++calls; }
    std::atomic<int> calls{0};
};

enum class Index { None, NoSummaryRow, Stopped, Complete };

class SourcesWatchingFixture : public SourcesTest
{
protected:
    void SetUp() override
    {
        SourcesTest::SetUp();
        platform::setDeviceEventStoreUuidProvider([](quint64) { return kDeviceUuid; });
        tree.createDir(QStringLiteral("Databases"));
    }
    void TearDown() override
    {
        if (registry) {
            const QList<QVSourcesCntrl::ObservedLocation> running = registry->observedLocations();
            registry->applicationWillTerminate();
            for (const auto &location : running) {
                if (location.watcher) {
                    EXPECT_TRUE(location.watcher->waitUntilFinished(kTimeout));
                }
            }
            // Jobs the registry started end inside the test that caused them.
            for (const auto &item : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems())) {
                if (QVIndexerCntrl *indexer = item->indexerCntrl()) {
                    EXPECT_TRUE(indexer->waitUntilIdle(kTimeout));
                }
                if (QVSearchCntrl *searcher = item->searcherCntrl()) {
                    EXPECT_TRUE(testenv::waitFor([searcher] { return !searcher->isRunning(); }, kTimeout));
                }
            }
            QCoreApplication::processEvents();
            registry->setMountWatcher(nullptr);
            registry.reset();
        }
        sourcesOperationQueue().waitUntilAllOperationsAreFinished();
        platform::MountTable::setRemovableRootsForTesting({});
        platform::setDeviceEventStoreUuidProvider({});
        SourcesTest::TearDown();
    }

    void launch(const QVariantList &entries)
    {
        writeStoredSettings({{kFoldersToObserve, entries}});
        registry = QVSourcesCntrl::initWithDictionary({});
        registry->setWatcherLatency(0.02);
    }

    // An index of an empty folder as a full index leaves it, or a broken one.
    QString indexFor(const QString &folder, Index kind)
    {
        const QString path =
            tree.path(QStringLiteral("Databases/") + QFileInfo(folder).fileName() + QStringLiteral(".vdb"));
        if (kind == Index::None)
            return QString();
        QVVelmoraSQLite store;
        EXPECT_TRUE(store.createDatabaseWithFilePath(path));
        sqlite3 *db = store.openDatabaseAtPath(path);
        EXPECT_NE(db, nullptr);
        EXPECT_EQ(store.createFileTableIntoDatabase(db), 0);
        EXPECT_EQ(store.createInfoTableToDatabase(db), 0);
        if (kind != Index::NoSummaryRow) {
            EXPECT_EQ(store.addInfoData({{qvvdb::kFolderPath, QVFilesUtilities::sharedControl()->setAbsolutePath(folder)},
                                         {qvvdb::kTotSize, 0},
                                         {qvvdb::kItemsCount, 0},
                                         {qvvdb::kLastFileID, 0},
                                         {qvvdb::kIndexStopped, kind == Index::Stopped}},
                                        db),
                      0);
        }
        store.closeDatabase(db);
        return path;
    }

    // A stored entry with its index and the position its last watcher saved.
    QVariantMap entryWithIndex(const QString &folder, Index kind, bool on = false)
    {
        QVariantMap entry = newEntry(folder, on);
        entry.insert(sourcekeys::kObservingHasStarted, true);
        entry.insert(sourcekeys::kDatabasePath, indexFor(folder, kind));
        entry.insert(sourcekeys::kSinceWhen, QVariant::fromValue<quint64>(1000));
        entry.insert(sourcekeys::kUUIDString, kDeviceUuid.toString(QUuid::WithoutBraces));
        return entry;
    }

    std::shared_ptr<QVSourceItem> record(const QString &folder) const { return registry->sourceItemWithPath(folder); }

    std::shared_ptr<QVDirectoryWatcher> watcherOf(const QString &folder) const
    {
        for (const auto &location : registry->observedLocations())
            if (location.url.toLocalFile() == folder)
                return location.watcher;
        return nullptr;
    }

    void request(const QString &name, const std::shared_ptr<QVSourceItem> &item, bool pauseForRemotion = false)
    {
        platform::NotificationCenter::defaultCenter().post(name, name,
                                                           {{sourcekeys::kSourceItem, platform::variantFromPointer(item)},
                                                            {sourcekeys::kPauseForRemotion, pauseForRemotion}});
    }

    static qsizetype countFor(const NotificationRecorder &posts, const QString &name, const QString &key,
                              const QVariant &value, bool mainThreadOnly = false)
    {
        qsizetype n = 0;
        for (const Posted &p : posts.posts(name))
            if (p.userInfo.value(key) == value && (!mainThreadOnly || p.onMainThread))
                ++n;
        return n;
    }

    // A barrier before a check that nothing (more) happened (settleSources).
    void settle() { settleSources(registry.get()); }

    std::shared_ptr<QVSourcesCntrl> registry;
};

} // namespace sourcetest
