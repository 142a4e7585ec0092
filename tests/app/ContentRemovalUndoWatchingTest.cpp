// Edit > Undo of a removal with everything real: the source listed by the
// registry with its folder watcher running, the removal engine, the content
// pane that registers the undo, and the undo and restore controller. The
// watcher stands still while the files go back, and the source is indexed in
// full afterwards, once.
#include "../removal/RemovalTestSupport.h"
#include "../sources/SourcesWatchingSupport.h"

#include "app/content/QVMainContentViewCntrl.h"
#include "app/content/QVRemovalUndoTarget.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/undo/UndoManager.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "results/QVResultCntrl.h"
#include "sources/model/QVSourceKeys.h"

#include <QAction>
#include <QWidget>

#include <atomic>

using namespace removaltest;

namespace {

using namespace std::chrono_literals;

// Performs a move and its undo against a live registry, indexer and folder watcher, and counts
// what the undo makes them do. The files must exist before listAndWatch() brings up the registry,
// the source, its watcher and then the pane. The recorder and the observer start only once the
// removal has settled, so what they count belongs to the undo. TearDown works backwards: pane,
// registry, shared queues, then the process-wide providers.
class ContentRemovalUndoWatchingTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        QVAnimationFactor::setFactor(0);
        QCoreApplication::processEvents();
        // These three replace process-wide answers about mounts, volumes and device stores, so the
        // result does not depend on the machine's own disks. TearDown must clear each of them, or
        // the next test would inherit them.
        platform::setMountedFileSystemsProvider([] { return QList<platform::MountedFileSystem>(); });
        platform::Volumes::setSharedForTesting(sourcetest::volumesWithMounts({QStringLiteral("/")}));
        platform::setDeviceEventStoreUuidProvider([](quint64) { return sourcetest::kDeviceUuid; });
        folder = tree.root();
    }
    void TearDown() override
    {
        host.reset();
        // A merge thread still running would outlive the test's objects.
        EXPECT_TRUE(testenv::waitFor([] { return QVResultCntrl::mergesRunning() == 0; }, sourcetest::kTimeout));
        // Null when the test ended before listAndWatch() made the registry; then there is nothing
        // to stop.
        if (registry) {
            // Read before termination and kept: the list's shared pointers hold the watchers, so
            // each can still be waited for after the registry has been told to stop.
            const QList<QVSourcesCntrl::ObservedLocation> running = registry->observedLocations();
            registry->applicationWillTerminate();
            for (const auto &location : running)
                if (location.watcher) {
                    EXPECT_TRUE(location.watcher->waitUntilFinished(sourcetest::kTimeout));
                }
            if (QVIndexerCntrl *indexer = source->indexerCntrl()) {
                EXPECT_TRUE(indexer->waitUntilIdle(sourcetest::kTimeout));
            }
            if (QVSearchCntrl *searcher = source->searcherCntrl()) {
                EXPECT_TRUE(testenv::waitFor([searcher] { return !searcher->isRunning(); }, sourcetest::kTimeout));
            }
            // The first wait ran while the indexer and the searcher could still be busy, so merges
            // are waited for again now that both are idle.
            EXPECT_TRUE(testenv::waitFor([] { return QVResultCntrl::mergesRunning() == 0; }, sourcetest::kTimeout));
            QCoreApplication::processEvents();
            registry.reset();
        }
        sourcesOperationQueue().waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(testenv::waitFor([] { return resultOperationQueue().operationCount() == 0; }));
        // Runs what is still queued for the main thread once both queues are empty, while the
        // providers above are still in place.
        testenv::runQueuedMainCalls();
        QVBRAppsSupport::sharedControl()->resetForTesting();
        platform::Volumes::setSharedForTesting(nullptr);
        platform::setMountedFileSystemsProvider({});
        platform::setDeviceEventStoreUuidProvider({});
        QVAnimationFactor::setFactor(1);
        RemovalTest::TearDown();
    }

    // The folder listed as a switched-on source, watched and indexed, with
    // its pane in the content host.
    void listAndWatch()
    {
        // The registry below is given an empty dictionary, so the folder is listed through the
        // stored settings, which have to be written first.
        sourcetest::writeStoredSettings(
            {{sourcetest::kFoldersToObserve, QVariantList{sourcetest::newEntry(folder, true)}}});
        registerRemovalDefaults();
        registry = QVSourcesCntrl::initWithDictionary({});
        registry->setWatcherLatency(0.02);
        source = registry->sourceItemWithPath(folder);
        ASSERT_NE(source, nullptr);
        source->setSwitchIsOn(true);
        // False marks an ordinary start; the start that follows an undo carries true.
        post(sourcekeys::kStartObservation, false);
        ASSERT_NE(watcher(), nullptr);
        ASSERT_TRUE(watcher()->waitUntilWatching(sourcetest::kTimeout));
        // Lets the first index finish, so that the pane is made over a source at rest.
        sourcetest::settleSources(registry.get());

        // The host must exist before the post: it answers by making the pane, which the record
        // then returns as contentCntrl().
        host = std::make_unique<QVMainContentViewCntrl>(&window);
        platform::NotificationCenter::defaultCenter().post(
            sourcekeys::kCreateView, QString(sourcekeys::kCreateView),
            {{sourcekeys::kSourceItem, platform::variantFromPointer(source)}});
        ASSERT_TRUE(testenv::runQueuedMainCalls());
        ASSERT_NE(source->contentCntrl(), nullptr);
    }

    void post(const QString &name, bool pauseForRemotion)
    {
        // The name is passed twice, as the notification's name and as its object.
        platform::NotificationCenter::defaultCenter().post(
            name, name,
            {{sourcekeys::kSourceItem, platform::variantFromPointer(source)},
             {sourcekeys::kPauseForRemotion, pauseForRemotion}});
    }

    std::shared_ptr<QVDirectoryWatcher> watcher() const
    {
        // Looked up afresh on every call, so after a pause and a restart the caller gets the
        // watcher now listed, or null while the folder is not observed.
        for (const auto &location : registry->observedLocations())
            if (location.url.toLocalFile() == folder)
                return location.watcher;
        return nullptr;
    }

    // Posts of name about this source, each with its "pauseForRemotion".
    QList<bool> requestsFor(const sourcetest::NotificationRecorder &posts, const QString &name) const
    {
        // One entry per post about this very record, in the order recorded. A result of {true}
        // thus proves two things: there was exactly one post, and its flag was set. A post without
        // the flag would read as false.
        QList<bool> found;
        for (const sourcetest::Posted &posted : posts.posts(name))
            if (sourcetest::recordOf(posted) == source.get())
                found.append(posted.userInfo.value(sourcekeys::kPauseForRemotion).toBool());
        return found;
    }

    QString folder;
    QWidget window;
    std::shared_ptr<QVSourcesCntrl> registry;
    std::unique_ptr<QVMainContentViewCntrl> host;
};

TEST_F(ContentRemovalUndoWatchingTest, EditUndoPausesTheWatcherOnceMovesTheFilesBackAndIndexesTheSourceOnceInFull)
{
    // Two pairs of equal content, one copy of each under keep/ and one under copies/. Only the
    // copies, made with true, are moved, so the index should count 2 + 2 = 4 files after the undo.
    file("keep/a.txt", "same bytes", 1, false);
    file("keep/b.txt", "other bytes", 2, false);
    const QStringList oldPaths{file("copies/a.txt", "same bytes", 1, true)->urlField().toLocalFile(),
                               file("copies/b.txt", "other bytes", 2, true)->urlField().toLocalFile()};
    // A failed ASSERT inside the helper only leaves the helper; the wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(listAndWatch());
    // A separate tree, so the files leave the watched folder altogether.
    testenv::TempTree elsewhere;
    const QString dest = elsewhere.createDir(QStringLiteral("moved"));

    undoRecordsInUse = QVRestoreRemovedFiles::sharedControl();
    run(moveTo(dest));
    for (const QString &path : oldPaths)
        ASSERT_FALSE(testenv::exists(path));
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    platform::UndoManager *manager = platform::UndoManager::forWindow(&window);
    ASSERT_TRUE(manager->canUndo());
    // The removal touches the watched folder too. Its effects must be over before recording
    // begins, or they would be counted as the undo's.
    sourcetest::settleSources(registry.get());

    sourcetest::NotificationRecorder posts({sourcetest::kPause, sourcetest::kStart, sourcetest::kNeedToBeReindexed});
    // Atomic because the observer may be called off the main thread.
    std::atomic<int> wholeIndexes{0};
    source->addObserver(
        QStringLiteral("isWholeIndexing"),
        [&](const platform::KeyValueObserving::Change &change) {
            // Counts only the change from false to true, so one index adds 1 however often the
            // value is reported, and its end adds nothing.
            if (change.newValue.toBool() && !change.oldValue.toBool())
                ++wholeIndexes;
        },
        this);

    manager->createUndoAction(&window)->trigger();
    const auto restorer = QVRestoreRemovedFiles::sharedControl();
    // Not working is also true before the restore has begun, so the files themselves must be back
    // as well.
    ASSERT_TRUE(testenv::waitFor(
        [&] { return !restorer->isWorking() && std::all_of(oldPaths.begin(), oldPaths.end(), testenv::exists); }, 20s));
    // The watcher asks for the index from its own thread once it runs again.
    const auto reindexRequests = [&] {
        // Only requests for the source's root count: a post whose path is the folder adds 1, one
        // for copies/ inside it adds 0.
        qsizetype n = 0;
        for (const sourcetest::Posted &posted : posts.posts(sourcetest::kNeedToBeReindexed))
            n += posted.userInfo.value(searchkeys::kPath).toString() == folder;
        return n;
    };
    EXPECT_TRUE(testenv::waitFor([&] { return reindexRequests() > 0 && wholeIndexes.load() > 0; }, 20s));
    // The wait above ends at the first request and the first index. Settling gives a surplus
    // second one time to show up, so that the checks for exactly 1 mean something.
    sourcetest::settleSources(registry.get());
    // The observer refers to a local counter and must go before that leaves scope, as the source
    // lives on into TearDown.
    source->removeObserver(this);

    EXPECT_EQ(testenv::contents(oldPaths[0]), "same bytes");
    EXPECT_EQ(testenv::contents(oldPaths[1]), "other bytes");
    // Empty, so the files were moved back and not copied.
    EXPECT_TRUE(QDir(dest).isEmpty());
    EXPECT_EQ(requestsFor(posts, sourcetest::kPause), QList<bool>{true}) << "one pause, the source left switched on";
    EXPECT_EQ(requestsFor(posts, sourcetest::kStart), QList<bool>{true});
    EXPECT_TRUE(source->switchIsOn());
    EXPECT_EQ(reindexRequests(), 1);
    EXPECT_EQ(wholeIndexes.load(), 1) << "one full index after the undo";
    EXPECT_FALSE(source->indexWasStopped());
    EXPECT_EQ(source->itemsCount(), 4u) << "the index holds the files put back";
    ASSERT_NE(watcher(), nullptr) << "watched again";
    EXPECT_TRUE(watcher()->waitUntilWatching(sourcetest::kTimeout));
    ASSERT_TRUE(testenv::waitFor([] { return !QVRestoreRemovedFiles::isProgressOpen(); }));
}

} // namespace
