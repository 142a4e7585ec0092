/*
 * Launches the sources registry on settings written beforehand and checks what it lists, posts,
 * watches and writes back. Each launch reads the stored folder entries and sorts them: a reachable
 * folder becomes a record, an unreachable one stays stored but unlisted, and one proven deleted is
 * dropped. Settings and recorders must therefore be in place before launch() is called, while the
 * log, notifications and stored values are read afterwards. Later tests drive the running registry
 * through row removal, threaded entry updates, quitting, and real mounts that come and go.
 */
#include "SourceTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "platform/PathBytes.h"
#include "platform/files/SecurityScope.h"
#include "platform/volumes/MountTable.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "sources/watcher/QVDirectoryWatcher.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QDir>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace sourcetest;

namespace {

// Developer log lines of the launch load, caught while a test runs.
class LogCapture
{
public:
    // Starts from an empty list, because the lines are kept in a static that outlives the single
    // capture. While the capture lives, messages go into the list and are not passed on to the
    // handler that was installed before.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Counts lines, not occurrences: a line that contains the text twice adds one.
    qsizetype count(const QString &text) const
    {
        return std::count_if(s_lines.cbegin(), s_lines.cend(), [&](const QString &l) { return l.contains(text); });
    }

private:
    // Static because qInstallMessageHandler takes a plain function pointer, so the lambda can
    // capture no object. Two captures alive at once would share this list, and the newer one would
    // empty it.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// What the recorders listen for during a launch. A check that nothing was posted covers just these
// five names, so a new launch notification has to be added here to be seen.
const QStringList kLaunchNotices = {sourcekeys::kCreateView, sourcekeys::kShowItems, sourcekeys::kUpdateProgress,
                                    sourcekeys::kAskForHomeFolder, watcherkeys::kUpdateStatusOfWatchedFolder};

// Holds the collaborators that are handed to each registry. Two launches in one test give two
// registries with the same interface controller and the same window view object.
class SourcesLaunchLoadTest : public SourcesTest
{
protected:
    // The stored entries are loaded inside this call, so settings have to be written first; the
    // returned registry can be examined at once. The window view controller goes in as a raw
    // pointer to a fixture member, which has to outlive the registry's use of it.
    std::shared_ptr<QVSourcesCntrl> launch()
    {
        return QVSourcesCntrl::initWithDictionary(
            {{sourcekeys::kInterfaceCntrl,
              platform::variantFromPointer(std::shared_ptr<QVInterfaceCntrlInterface>(interface))},
             {sourcekeys::kMainWindowViewCntrl, QVariant::fromValue(&windowViewCntrl)}});
    }

    // Gives an empty result both for a registry without a list and for one whose list is empty.
    // Tests that need to tell these apart ask sourceItems().has_value().
    QStringList listedPaths(const std::shared_ptr<QVSourcesCntrl> &registry)
    {
        QStringList paths;
        for (const auto &record : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()))
            paths << record->path();
        return paths;
    }

    // An index with its summary row for the folder, as a finished full index leaves it.
    QString indexFor(const QString &folder, qint64 size, qint64 count)
    {
        // The file is named after the last folder component, so a folder called Good gets
        // Databases/Good.vdb. Two folders of the same name in one test would end up with the same
        // database path.
        const QString path =
            tree.path(QStringLiteral("Databases/") + QFileInfo(folder).fileName() + QStringLiteral(".vdb"));
        tree.createDir(QStringLiteral("Databases"));
        QVVelmoraSQLite store;
        // The order matters: the file is created, then opened, then given its info table, and only
        // then can the summary row be inserted. Zero is the success value of both table calls.
        EXPECT_TRUE(store.createDatabaseWithFilePath(path));
        sqlite3 *db = store.openDatabaseAtPath(path);
        EXPECT_NE(db, nullptr);
        EXPECT_EQ(store.createInfoTableToDatabase(db), 0);
        // The row is what a launch reads its summary from. With size 123456 and count 42, the
        // record later reports 123456 bytes, 42 items and 4 duplicates, the last being the fixed
        // number written here.
        EXPECT_EQ(store.addInfoData({{qvvdb::kFolderPath, QVFilesUtilities::sharedControl()->setAbsolutePath(folder)},
                                     {qvvdb::kTotSize, size},
                                     {qvvdb::kItemsCount, count},
                                     {qvvdb::kLastFileID, count},
                                     {qvvdb::kIndexStopped, false},
                                     {qvvdb::kDuplicateCountToShow, 4}},
                                    db),
                  0);
        // Closed before the path is handed out, so that a registry launched on this index does not
        // meet a connection the test still holds.
        store.closeDatabase(db);
        return path;
    }

    // The fixture is the owner. The registry keeps a weak reference, so resetting this member ends
    // the controller's life even while a registry is running.
    std::shared_ptr<RecordingInterfaceCntrl> interface = std::make_shared<RecordingInterfaceCntrl>();
    QObject windowViewCntrl;
};

} // namespace

// Four stored entries meet four fates: Good is listed unchanged, the unplugged one is kept but not
// listed, Deleted is dropped, and Stale is listed with a new bookmark. Four entries thus become
// three stored and two listed. The later part stops the watcher and compares the settings key by
// key.
TEST_F(SourcesLaunchLoadTest, LaunchLoadListsTheReachableSourcesAndRewritesOnlyWhatChanged)
{
    const QString good = tree.createDir(QStringLiteral("Good"));
    const QString deleted = tree.createDir(QStringLiteral("Deleted"));
    const QString stale = tree.createDir(QStringLiteral("Stale"));
    const QString unmounted = QStringLiteral("/media/velmora-test/USB/Photos"); // on a disk that is not plugged in
    // Put together by hand, since there is no folder at that path from which a bookmark could be
    // taken.
    platform::Bookmark unplugged;
    unplugged.setPath(unmounted);
    unplugged.setDevice(2049);
    unplugged.setInode(12);
    unplugged.setSecurityScoped(true);

    QVariantMap goodEntry = newEntry(good, true);
    goodEntry.insert(sourcekeys::kDatabasePath, indexFor(good, 123456, 42));
    // A position from an earlier run. The watcher saves its own when it stops, which is why this
    // key is left out of the comparison further down.
    goodEntry.insert(sourcekeys::kSinceWhen, quint64(999));
    QVariantMap unmountedEntry = newEntry(good);
    unmountedEntry.insert(sourcekeys::kBookmark, unplugged.data());
    // Switched on deliberately: the single watcher expected below then shows that a folder must be
    // reachable as well as switched on to be watched.
    unmountedEntry.insert(sourcekeys::kObservingIsOn, true);
    const QVariantMap deletedEntry = newEntry(deleted, true);
    QVariantMap staleEntry = newEntry(stale);
    // A damaged index: the source counts as never indexed.
    staleEntry.insert(sourcekeys::kDatabasePath,
                      tree.createFile(QStringLiteral("Databases/Stale.vdb"), "not a database"));
    const QVariantList stored = {goodEntry, unmountedEntry, deletedEntry, staleEntry};
    writeStoredSettings({{kFoldersToObserve, stored}});

    // The stale bookmark: another folder now stands at the same path. It is made
    // before anything is deleted, so it cannot take over a freed inode number.
    ASSERT_TRUE(QDir().rename(stale, tree.path(QStringLiteral("Stale.old"))));
    tree.createDir(QStringLiteral("Stale"));
    QDir(deleted).removeRecursively();
    QDir(tree.path(QStringLiteral("Stale.old"))).removeRecursively();

    // Has to exist before the launch, because the notifications are posted while the registry is
    // being set up.
    NotificationRecorder posts(kLaunchNotices);
    // Clears what earlier work left in the counters, so the balances below show the accesses
    // started by this launch alone.
    platform::resetSecurityScopeCountsForTesting();
    const std::shared_ptr<QVSourcesCntrl> registry = launch();

    // Records, in stored order, with their summaries.
    EXPECT_EQ(listedPaths(registry), QStringList({good, stale}));
    EXPECT_TRUE(registry->isConsistent());
    const QVSourcesCntrl::SourceItems records = registry->sourceItems().value();
    EXPECT_TRUE(records[0]->switchIsOn());
    EXPECT_EQ(records[0]->size(), 123456u);
    EXPECT_EQ(records[0]->itemsCount(), 42u);
    EXPECT_EQ(records[0]->dupesCount(), 4u);
    EXPECT_EQ(records[0]->sourcesCntrl(), registry);
    // The unreadable index yields zero items and no stopped flag, but the source itself is still
    // listed: a damaged database costs the summary, not the entry.
    EXPECT_EQ(records[1]->itemsCount(), 0u);
    EXPECT_FALSE(records[1]->indexWasStopped());
    EXPECT_TRUE(registry->canIShowWorkView());
    // One access has been started for each listed folder and is still held, as the registry goes
    // on reading it.
    EXPECT_EQ(platform::securityScopeBalance(QUrl::fromLocalFile(good)), 1);
    EXPECT_EQ(platform::securityScopeBalance(QUrl::fromLocalFile(stale)), 1);

    // Notifications.
    const auto created = posts.posts(sourcekeys::kCreateView);
    // One view is asked for per listed record, in list order, so the i-th post must carry the i-th
    // record. The kept and the dropped entries cause none.
    ASSERT_EQ(created.size(), 2u);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(created[i].object, platform::NotificationObject(QString(sourcekeys::kCreateView)));
        EXPECT_EQ(recordOf(created[i]), records[i].get());
        EXPECT_EQ(created[i].userInfo.value(sourcekeys::kMainWindowViewCntrl).value<QObject *>(), &windowViewCntrl);
    }
    const auto shown = posts.posts(sourcekeys::kShowItems);
    // The load tells only the window's table, not the popover's. No row has been selected yet, and
    // the post says so with -1.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].object, platform::NotificationObject(QString(sourcekeys::kWindowTableView)));
    EXPECT_EQ(shown[0].userInfo.value(sourcekeys::kSelectRow).toLongLong(), -1);
    const QVariantList shownItems = shown[0].userInfo.value(sourcekeys::kSourceItems).toList();
    ASSERT_EQ(shownItems.size(), 2);
    EXPECT_EQ(platform::sharedFromVariant<QVSourceItem>(shownItems[1]), records[1]);
    // The load itself sets the summaries silently. The switched-on source's
    // watcher may already have started its full index, whose progress is
    // posted: only the switched-off source, which runs no job, is counted.
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    qsizetype progressOfTheLoad = 0;
    // The comparison adds 1 for a post about the switched-off record and 0 for any other.
    for (const Posted &p : posts.posts(sourcekeys::kUpdateProgress))
        progressOfTheLoad += recordOf(p) == records[1].get();
    EXPECT_EQ(progressOfTheLoad, 0);

    // One watcher for the switched-on source that is there (not for the unplugged one).
    const QList<QVSourcesCntrl::ObservedLocation> watched = registry->observedLocations();
    ASSERT_EQ(watched.size(), 1);
    EXPECT_EQ(watched[0].url, QUrl::fromLocalFile(good));
    ASSERT_NE(watched[0].watcher, nullptr);
    // Asks the watchers to stop, which is not the same as having stopped. The wait is needed
    // because the position checked below is written on the way out.
    registry->applicationWillTerminate();
    EXPECT_TRUE(watched[0].watcher->waitUntilFinished(std::chrono::seconds(10)));
    // Without a stored volume identity the watcher asked for a full index,
    // which places the database anew.
    if (QVIndexerCntrl *indexer = records[0]->indexerCntrl()) {
        EXPECT_TRUE(indexer->waitUntilIdle(std::chrono::seconds(10)));
    }
    // Runs what the watcher and the indexer left in this thread's event queue, so that the
    // settings are read after their last changes.
    QCoreApplication::processEvents();
    // Its stop saved a position; the rest of the entry is as it was.
    QVariantList afterStop = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(afterStop.size(), 3);
    QVariantMap goodAfterStop = afterStop[0].toMap();
    // Position, identity and database path are the keys that the watcher and its full index may
    // rewrite. They are taken out on both sides, so the comparison holds every other key to its
    // stored value.
    goodAfterStop.remove(sourcekeys::kSinceWhen);
    goodAfterStop.remove(sourcekeys::kUUIDString);
    EXPECT_EQ(goodAfterStop.take(sourcekeys::kDatabasePath).toString(), records[0]->databasePath());
    QVariantMap goodWithoutPosition = goodEntry;
    goodWithoutPosition.remove(sourcekeys::kSinceWhen);
    goodWithoutPosition.remove(sourcekeys::kDatabasePath);
    EXPECT_EQ(goodAfterStop, goodWithoutPosition);

    // The settings: the deleted source is gone, the stale bookmark renewed, the rest untouched.
    const QVariantList rewritten = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(rewritten.size(), 3);
    EXPECT_EQ(rewritten[1].toMap(), unmountedEntry);
    QVariantMap renewed = rewritten[2].toMap();
    // Taking the bookmark out lets the rest of the entry be compared as a whole. The bookmark has
    // to differ from the stored one and still lead to the same path, now as the new folder there.
    const QByteArray freshBookmark = renewed.take(sourcekeys::kBookmark).toByteArray();
    QVariantMap staleWithoutBookmark = staleEntry;
    staleWithoutBookmark.remove(sourcekeys::kBookmark);
    EXPECT_EQ(renewed, staleWithoutBookmark);
    EXPECT_NE(freshBookmark, staleEntry.value(sourcekeys::kBookmark).toByteArray());
    // Starts as true so that the expected false can only have been written by the call.
    bool stillStale = true;
    EXPECT_EQ(QVFilesUtilities::sharedControl()->urlWithDataAlias(freshBookmark, &stillStale),
              QUrl::fromLocalFile(stale));
    EXPECT_FALSE(stillStale);
}

// None of the four folders can be listed, so the point is which entries stay stored. Only Gone is
// dropped, because the volume that held it is there and the folder is not; the other three leave
// room for doubt and are kept as they were.
TEST_F(SourcesLaunchLoadTest, AnUnpluggedDiskKeepsItsSourceAndAMountedOneThatLostItDropsIt)
{
    // Whole path components decide the volume: "USB2" is not on "USB".
    platform::Volumes::setSharedForTesting(
        volumesWithMounts({QStringLiteral("/"), QStringLiteral("/media/velmora-test/USB")}));
    auto entryFor = [](const QString &path, quint64 device) {
        platform::Bookmark bookmark;
        bookmark.setPath(path);
        bookmark.setDevice(device);
        bookmark.setInode(7);
        return QVariant(QVariantMap{{sourcekeys::kBookmark, bookmark.data()}});
    };
    // A bookmark that does not resolve while a folder stands at its path (its
    // file system is not the recorded one) is no proof that the source is gone.
    platform::Bookmark otherFileSystem;
    otherFileSystem.setPath(tree.createDir(QStringLiteral("Present")));
    otherFileSystem.setFileSystemUUID(QStringLiteral("0b3c5e2a-0000-4f1e-9d55-2f0a1c3b4d5e"));
    // Gone from the file system that holds it: the folder was deleted.
    const QString gone = tree.createDir(QStringLiteral("Gone"));
    // Built while the folder still exists, so that the bookmark records a real place on the
    // volume. No database file is made, as only the path is expected to be handed to the clean-up.
    QVariantMap goneEntry = newEntry(gone);
    goneEntry.insert(sourcekeys::kDatabasePath, tree.path(QStringLiteral("Databases/Gone.vdb")));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // The mount table names a disk at "USB", but the place of "Photos" lies on
    // another file system than the recorded one: an empty mount point.
    const QVariantList stored = {goneEntry, entryFor(QStringLiteral("/media/velmora-test/USB2/Away"), 0),
                                 QVariantMap{{sourcekeys::kBookmark, otherFileSystem.data()}},
                                 entryFor(QStringLiteral("/media/velmora-test/USB/Photos"), 0xfeedu)};
    writeStoredSettings({{kFoldersToObserve, stored}});

    LogCapture log;
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    EXPECT_EQ(listedPaths(registry), QStringList());
    EXPECT_FALSE(registry->canIShowWorkView());
    // The three survivors must be equal to what was stored and in the same order, so keeping an
    // entry also means not rewriting it.
    EXPECT_EQ(storedValue(kFoldersToObserve).toList(), QVariantList({stored[1], stored[2], stored[3]}));
    // One warning for the one dropped source; the kept ones must not be reported as gone.
    EXPECT_EQ(log.count(QStringLiteral("is gone from its volume")), 1);
    EXPECT_EQ(storedValue(sourcekeys::kDatabasePathToRemove).toList(),
              QVariantList{goneEntry.value(sourcekeys::kDatabasePath)})
        << "the index of the dropped source is left to the clean-up";
}

// Eleven stored elements give three records and eight log lines: one is no map, six have a value
// or bookmark that cannot be used, and one repeats a folder. An unusable entry is passed over
// without stopping the load and without being removed from the settings.
TEST_F(SourcesLaunchLoadTest, EntriesThatCannotBeUsedAreKeptAsTheyAreAndTheRestLoads)
{
    const QString first = tree.createDir(QStringLiteral("First"));
    const QString second = tree.createDir(QStringLiteral("Second"));
    const QString sparse = tree.createDir(QStringLiteral("Sparse"));
    QVariantMap wrongCriteria = newEntry(tree.createDir(QStringLiteral("WrongCriteria")));
    wrongCriteria.insert(sourcekeys::kCriteria, QStringLiteral("isSize"));
    QVariantMap wrongSwitch = newEntry(tree.createDir(QStringLiteral("WrongSwitch")));
    wrongSwitch.insert(sourcekeys::kObservingIsOn, QStringLiteral("sometimes"));
    QVariantMap wrongList = newEntry(tree.createDir(QStringLiteral("WrongList")));
    // One element of the wrong type makes the whole entry unusable; the list is not loaded with
    // the number left out.
    wrongList.insert(sourcekeys::kExcludedByLocation, QVariantList{QStringLiteral("/a"), 5});
    QVariantMap bookmarkAsText = newEntry(tree.createDir(QStringLiteral("Text")));
    bookmarkAsText.insert(sourcekeys::kBookmark, QStringLiteral("/home/u/Text"));
    QVariantMap noBookmark = newEntry(tree.createDir(QStringLiteral("NoBookmark")));
    noBookmark.remove(sourcekeys::kBookmark);
    QVariantMap undecodable = newEntry(tree.createDir(QStringLiteral("Garbled")));
    undecodable.insert(sourcekeys::kBookmark, QByteArray("\x01\x02garbage\xff", 11));
    // The same folder as the first usable entry, but switched on and with another database.
    // Because the two differ, the checks on the switch and on the watchers reveal which of them
    // was taken.
    QVariantMap twice = newEntry(first, true);
    twice.insert(sourcekeys::kDatabasePath, QStringLiteral("/elsewhere.vdb"));
    // Only the bookmark: the values of a new entry stand in for the rest.
    const QVariantMap onlyBookmark{{sourcekeys::kBookmark, bookmarkOf(sparse)}};

    const QVariantList stored = {QStringLiteral("not an entry"),
                                 newEntry(first),
                                 wrongCriteria,
                                 wrongSwitch,
                                 wrongList,
                                 bookmarkAsText,
                                 noBookmark,
                                 undecodable,
                                 twice,
                                 onlyBookmark,
                                 newEntry(second)};
    writeStoredSettings({{kFoldersToObserve, stored}});

    LogCapture log;
    const std::shared_ptr<QVSourcesCntrl> registry = launch();

    EXPECT_EQ(listedPaths(registry), QStringList({first, sparse, second}));
    EXPECT_TRUE(registry->isConsistent()) << "a second entry of one folder is not listed";
    EXPECT_FALSE(registry->sourceItems()->at(0)->switchIsOn()) << "the first entry of a folder is its entry";
    EXPECT_TRUE(registry->observedLocations().isEmpty());
    const auto &sparseRecord = registry->sourceItems()->at(1);
    EXPECT_TRUE(sparseRecord->criteria().value(criteriakeys::kIsSize).toBool());
    EXPECT_EQ(sparseRecord->rawExtensionsToExclude(), QStringList{QStringLiteral("")});
    EXPECT_EQ(sparseRecord->databasePath(), QStringLiteral(""));
    // Equality with the whole input also shows that the defaults used for the sparse entry stay in
    // its record and are not written back by the load.
    EXPECT_EQ(storedValue(kFoldersToObserve).toList(), stored) << "nothing the user stored is lost";
    EXPECT_EQ(log.count(QStringLiteral("setupFoldersToMonitor")), 8);

    // A later edit of one source writes its own entry only.
    sparseRecord->addCriterion(criteriakeys::kIsName, criteriakeys::kNameStruct, {});
    QVariantList edited = storedValue(kFoldersToObserve).toList();
    EXPECT_TRUE(edited[9].toMap().value(sourcekeys::kCriteria).toMap().value(criteriakeys::kIsName).toBool());
    // Puts the original entry back in the one place that may have changed. If the arrays are then
    // equal, the edit touched none of the other ten.
    edited[9] = onlyBookmark;
    EXPECT_EQ(edited, stored);
}

// With a stored value of the wrong type the registry has no list at all, which differs from an
// empty one. Showing items then posts nothing, and an entry update reports false instead of
// replacing the damaged value with a fresh list.
TEST_F(SourcesLaunchLoadTest, AStoredListThatIsNotAListLoadsNothingAndIsKept)
{
    writeStoredSettings({{kFoldersToObserve, QStringLiteral("damaged")}});
    NotificationRecorder posts(kLaunchNotices);
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    EXPECT_FALSE(registry->sourceItems().has_value());
    EXPECT_FALSE(registry->canIShowWorkView());
    registry->showItemsForTableView(0);
    EXPECT_TRUE(posts.posts().empty());
    EXPECT_FALSE(registry->updatePreferencesForItemWithURL(QUrl::fromLocalFile(tree.root()), QStringLiteral("x"), 1));
    EXPECT_EQ(storedValue(kFoldersToObserve), QVariant(QStringLiteral("damaged")));
}

// Tag 2 addresses the window's table, 1 the popover's, and 0 both, window first.
TEST_F(SourcesLaunchLoadTest, ShowItemsGoesToTheTablesTheTagNames)
{
    writeStoredSettings({{kFoldersToObserve, QVariantList{newEntry(tree.createDir(QStringLiteral("S")))}}});
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    registry->setSelectRow(0);
    struct Case
    {
        qint64 tag;
        QStringList tables;
    };
    const Case cases[] = {{2, {sourcekeys::kWindowTableView}},
                          {1, {sourcekeys::kPopoverTableView}},
                          {0, {sourcekeys::kWindowTableView, sourcekeys::kPopoverTableView}}};
    for (const Case &c : cases) {
        // A new recorder for each case, so the posts of one tag are not counted for the next.
        NotificationRecorder posts({sourcekeys::kShowItems});
        registry->showItemsForTableView(c.tag);
        QStringList tables;
        for (const Posted &p : posts.posts()) {
            tables << p.object.string();
            EXPECT_EQ(p.userInfo.value(sourcekeys::kSourceItems).toList().size(), 1);
            // The selected row travels only with the window's post; the popover's has no such key,
            // not even with a placeholder value.
            EXPECT_EQ(p.userInfo.contains(sourcekeys::kSelectRow), p.object.string() == sourcekeys::kWindowTableView);
        }
        EXPECT_EQ(tables, c.tables) << c.tag;
    }
}

// With nothing listed, the explicit check calls the controller with 1, while the notification
// leads to a call with 0. In both cases the window is set up first and resized after.
TEST_F(SourcesLaunchLoadTest, TheWindowFollowsTheListThroughTheInterfaceController)
{
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    EXPECT_TRUE(interface->calls.isEmpty());
    registry->checkForSetupWorkWindow();
    EXPECT_EQ(interface->calls, QStringList({QStringLiteral("setupWindow:1"), QStringLiteral("resizeWindow:1")}));

    interface->calls.clear();
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kSetupWindow, QString(sourcekeys::kSetupWindow));
    // Sent under the same name but with another object. The calls expected below come from the
    // first post alone, so the registry must listen for its own object.
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kSetupWindow, QStringLiteral("other object"));
    EXPECT_EQ(interface->calls, QStringList({QStringLiteral("setupWindow:0"), QStringLiteral("resizeWindow:0")}));

    // The registry holds the controller weakly.
    std::weak_ptr<RecordingInterfaceCntrl> weak = interface;
    // This was the last strong reference. If the registry, or anything left from its launch
    // dictionary, held another, the weak pointer would not expire.
    interface.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(registry->interfaceCntrl(), nullptr);
    registry->setupWindow(true); // nothing to call, nothing breaks
}

// A batch set while nothing is listed waits in the registry. The first successful add posts it
// with its content unchanged and then clears it, so a later add cannot post it again.
TEST_F(SourcesLaunchLoadTest, AChangeBatchThatArrivedBeforeTheListIsPostedOnceListed)
{
    writeStoredSettings({});
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    const QVariantMap batch{
        {watcherkeys::kItemRemoved,
         QVariantList{QVariantMap{{searchkeys::kIsDir, false}, {searchkeys::kPath, QStringLiteral("/x")}}}}};
    registry->setItemsToChange(batch);
    NotificationRecorder posts(kLaunchNotices);
    registry->addItemsToList({itemFor(tree.createDir(QStringLiteral("Later")))}, 2);
    const auto changed = posts.posts(watcherkeys::kUpdateStatusOfWatchedFolder);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].object, platform::NotificationObject(QString(watcherkeys::kUpdateStatusOfWatchedFolder)));
    EXPECT_EQ(changed[0].userInfo, batch);
    EXPECT_FALSE(registry->itemsToChange().has_value());

    // An item whose folder is gone by now is not listed, and its access is stopped again.
    const QString gone = tree.createDir(QStringLiteral("GoneSoon"));
    // Brings the balance for this folder to 1 by hand. The add that refuses the vanished folder
    // has to give that access back, which makes it 0; otherwise the access would stay open with no
    // record to close it.
    platform::startAccessingSecurityScopedResource(QUrl::fromLocalFile(gone));
    QDir(gone).removeRecursively();
    registry->addItemsToList({itemFor(gone)}, 2);
    EXPECT_EQ(registry->sourceItems()->size(), 1);
    EXPECT_EQ(platform::securityScopeBalance(QUrl::fromLocalFile(gone)), 0);
    // Still the one post from the first add, now that a second add has been made after the batch
    // was cleared.
    EXPECT_EQ(posts.count(watcherkeys::kUpdateStatusOfWatchedFolder), 1);
}

// Records are looked up by path, in the registry's own form or as a plain path, and give null when
// there is no match. Entries are looked up by the folder behind a URL and give their index in the
// stored array.
TEST_F(SourcesLaunchLoadTest, RecordsAreFoundByPathAndEntriesByIdentity)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    const QString b = tree.createDir(QStringLiteral("B"));
    writeStoredSettings({{kFoldersToObserve, QVariantList{newEntry(a), newEntry(b)}}});
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();

    EXPECT_EQ(registry->sourceItemWithPath(fu->setAbsolutePath(b)), registry->sourceItems()->at(1));
    EXPECT_EQ(registry->sourceItemWithPath(b), registry->sourceItems()->at(1)) << "a plain path is brought into the form";
    EXPECT_EQ(registry->sourceItemWithPath(tree.path(QStringLiteral("C"))), nullptr);
    EXPECT_EQ(registry->indexPrefWithUrl(QUrl::fromLocalFile(b)), 1);
    // The folder is created here so that the lookup fails for lack of an entry and not for lack of
    // a folder. INT64_MAX stands for not found, so the result must be checked before it is used as
    // an index.
    EXPECT_EQ(registry->indexPrefWithUrl(QUrl::fromLocalFile(tree.createDir(QStringLiteral("C")))), INT64_MAX);
    EXPECT_FALSE(registry->excludedByUsers(QUrl::fromLocalFile(tree.path(QStringLiteral("C")))).has_value());
}

// Six threads make 15 rounds of two updates each, 180 in all, and every one changes an entry
// inside the same stored list. Unless reading, changing and writing back happen as one step, a
// thread would put back an old copy and undo what another had just saved.
TEST_F(SourcesLaunchLoadTest, EntryUpdatesFromManyThreadsAreAllKept)
{
    constexpr int kSources = 6;
    constexpr int kRounds = 15;
    QVariantList entries;
    QList<QUrl> urls;
    for (int i = 0; i < kSources; ++i) {
        const QString folder = tree.createDir(QStringLiteral("S%1").arg(i));
        entries << newEntry(folder);
        urls << QUrl::fromLocalFile(folder);
    }
    writeStoredSettings({{kFoldersToObserve, entries}});
    const std::shared_ptr<QVSourcesCntrl> registry = launch();

    std::vector<std::thread> writers;
    for (int i = 0; i < kSources; ++i)
        writers.emplace_back([&, i] {
            for (int round = 1; round <= kRounds; ++round) {
                registry->updatePreferencesForItemWithURL(urls[i], sourcekeys::kSinceWhen, quint64(round));
                registry->updatePreferencesForItemWithURL(urls[i], sourcekeys::kUUIDString,
                                                          QStringLiteral("u%1-%2").arg(i).arg(round));
            }
        });
    // All writers must be done before the settings are read, and a std::thread that is destroyed
    // while still joinable ends the program.
    for (std::thread &writer : writers)
        writer.join();

    const QVariantList stored = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(stored.size(), kSources);
    for (int i = 0; i < kSources; ++i) {
        const QVariantMap entry = stored[i].toMap();
        // Each thread writes its rounds in order, so the last must win: source 3 ends with
        // position 15 and "u3-15". The bookmark check then confirms that the values went to the
        // right folder's entry.
        EXPECT_EQ(entry.value(sourcekeys::kSinceWhen).toULongLong(), quint64(kRounds)) << i;
        EXPECT_EQ(entry.value(sourcekeys::kUUIDString).toString(), QStringLiteral("u%1-%2").arg(i).arg(kRounds));
        EXPECT_EQ(QVFilesUtilities::sharedControl()->urlWithDataAlias(entry.value(sourcekeys::kBookmark).toByteArray()),
                  urls[i]);
    }
}

// Removes rows in several steps and compares the list, the returned records and the notification
// with the state before each step. The second half feeds hand-made lists to the consistency check.
TEST_F(SourcesLaunchLoadTest, RemovingRowsTakesThemOutOfTheListAndTellsBothTables)
{
    QVariantList entries;
    QStringList folders;
    for (const char *name : {"A", "B", "C", "D"}) {
        folders << tree.createDir(QString::fromLatin1(name));
        entries << newEntry(folders.last());
    }
    writeStoredSettings({{kFoldersToObserve, entries}});
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    ASSERT_TRUE(registry->isConsistent());
    // A copy that keeps all four records alive after they are removed, for building lists further
    // down.
    const QVSourcesCntrl::SourceItems launched = registry->sourceItems().value();

    struct Case
    {
        const char *name;
        QList<qint64> rows;
        QStringList left;
        QVariantList removedRows;
    };
    // The cases build on each other and must run in this order. From A, B, C, D, rows {2, 0, 2}
    // count as 0 and 2 and leave B and D. Rows -1, 2 and 7 all lie outside those two and change
    // nothing. Row 1 then removes D, and row 0 removes B.
    const Case cases[] = {
        {"rows out of order, one twice", {2, 0, 2}, {folders[1], folders[3]}, {qint64(0), qint64(2)}},
        {"rows beyond the list", {-1, 2, 7}, {folders[1], folders[3]}, {}},
        {"the last row", {1}, {folders[1]}, {qint64(1)}},
        {"the only row", {0}, {}, {qint64(0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotificationRecorder posts({sourcekeys::kSourceItemsRemoved});
        // Taken before the call, because the posted row numbers refer to the list as it was before
        // the removal.
        const QVSourcesCntrl::SourceItems before = registry->sourceItems().value();
        const QVSourcesCntrl::SourceItems removed = registry->removeSourcesAtRows(c.rows);
        EXPECT_EQ(listedPaths(registry), c.left);
        EXPECT_TRUE(registry->isConsistent());
        EXPECT_EQ(removed.size(), c.removedRows.size());
        // When no row is valid, the registry stays silent instead of posting an empty removal.
        if (c.removedRows.isEmpty()) {
            EXPECT_EQ(posts.count(sourcekeys::kSourceItemsRemoved), 0);
            continue;
        }
        ASSERT_EQ(posts.count(sourcekeys::kSourceItemsRemoved), 1);
        const Posted post = posts.posts(sourcekeys::kSourceItemsRemoved)[0];
        EXPECT_EQ(post.object, platform::NotificationObject(QString(sourcekeys::kSourceItemsRemoved)));
        EXPECT_EQ(post.userInfo.value(sourcekeys::kIndexes).toList(), c.removedRows);
        const QVariantList records = post.userInfo.value(sourcekeys::kSourceItems).toList();
        ASSERT_EQ(records.size(), c.removedRows.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            // Rows and records run in parallel and in ascending order. In the first case rows 0
            // and 2 stand for A and C, although C is at index 1 of the returned list.
            EXPECT_EQ(platform::sharedFromVariant<QVSourceItem>(records[i]), before[c.removedRows[i].toLongLong()]);
            EXPECT_EQ(removed[i], before[c.removedRows[i].toLongLong()]);
        }
    }
    EXPECT_FALSE(registry->canIShowWorkView());
    // Taking a record off the list does not delete its stored entry; all four are still in the
    // settings after the list has become empty.
    EXPECT_TRUE(storedValue(kFoldersToObserve).toList() == entries) << "the stored entries are not the list";

    // What the check catches: a folder listed twice, a record of another registry.
    registry->setSourceItems(QVSourcesCntrl::SourceItems{launched[0], launched[1]});
    EXPECT_TRUE(registry->isConsistent());
    registry->setSourceItems(QVSourcesCntrl::SourceItems{launched[0], launched[1], launched[0]});
    EXPECT_FALSE(registry->isConsistent());
    // Launched on the same settings, so its records name the same folders but belong to the other
    // registry. Equal paths are therefore not enough for the check to pass.
    const std::shared_ptr<QVSourcesCntrl> other = launch();
    registry->setSourceItems(QVSourcesCntrl::SourceItems{other->sourceItems()->at(0)});
    EXPECT_FALSE(registry->isConsistent());
    // A null record must make the check fail without being dereferenced.
    registry->setSourceItems(QVSourcesCntrl::SourceItems{nullptr});
    EXPECT_FALSE(registry->isConsistent());
    // Having no list counts as consistent, unlike a list with a bad record in it.
    registry->setSourceItems(std::nullopt);
    EXPECT_TRUE(registry->isConsistent());
    EXPECT_TRUE(registry->removeSourcesAtRows({0}).isEmpty()) << "no list, nothing to remove";
}

// Two locations are given a stop function that notes its name, and no watcher object. Quitting has
// to call each function once, in the order they were added, and cope with the null watcher.
TEST_F(SourcesLaunchLoadTest, QuitStopsEveryRunningWatcher)
{
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    QStringList stopped;
    registry->addObservedLocation(
        {QUrl::fromLocalFile(QStringLiteral("/a")), [&] { stopped << QStringLiteral("a"); }, nullptr});
    registry->addObservedLocation(
        {QUrl::fromLocalFile(QStringLiteral("/b")), [&] { stopped << QStringLiteral("b"); }, nullptr});
    registry->applicationWillTerminate();
    EXPECT_EQ(stopped, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

namespace {

// A tmpfs the test mounts, and a bind mount of it at a second folder that
// comes and goes: what is on the volume survives while its mount point stands
// empty, as a disk's files do while it is unplugged.
class TmpfsVolume
{
public:
    // Does not throw. When the first mount fails, for instance for lack of privileges, the reason
    // is kept in m_error, no second mount is tried and the device stays 0. The text is fetched
    // right after the failed call, before anything else can change errno.
    TmpfsVolume(const QString &backing, const QString &mountPoint)
        : m_backing(platform::bytesOfPath(backing)), m_mountPoint(platform::bytesOfPath(mountPoint))
    {
        if (::mount("velmora-test", m_backing.constData(), "tmpfs", 0, "size=1m") != 0) {
            m_error = QString::fromLocal8Bit(strerror(errno));
            return;
        }
        m_backingMounted = true;
        // Asked after the mount, so it is the number of the tmpfs and not of the file system
        // beneath it. The bind mount shows the same number, since both are one file system.
        struct stat st;
        if (::stat(m_backing.constData(), &st) == 0)
            m_device = quint64(st.st_dev);
        // A failed bind mount leaves m_error empty, so the caller has to ask isAttached() as well.
        attach();
    }
    // The bind mount goes before the tmpfs itself. MNT_DETACH takes a mount out of the tree even
    // when something on it is still in use, so an open file cannot leave the test folders mounted.
    ~TmpfsVolume()
    {
        detach();
        if (m_backingMounted)
            ::umount2(m_backing.constData(), MNT_DETACH);
    }
    // Why the volume could not be made; empty when it is there.
    QString error() const { return m_error; }
    quint64 device() const { return m_device; }
    // False means either that the volume is already attached or that the mount failed. A bind
    // mount takes no file system type or options, hence the null arguments.
    bool attach()
    {
        if (m_attached || ::mount(m_backing.constData(), m_mountPoint.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        return m_attached = true;
    }
    // After a failed unmount the flag stays set, so the destructor tries once more.
    bool detach()
    {
        if (!m_attached || ::umount2(m_mountPoint.constData(), MNT_DETACH) != 0)
            return false;
        m_attached = false;
        return true;
    }
    bool isAttached() const { return m_attached; }

private:
    QByteArray m_backing;
    QByteArray m_mountPoint;
    QString m_error;
    quint64 m_device = 0;
    bool m_backingMounted = false;
    bool m_attached = false;
};

// Gives each test a real volume at a folder of the tree, already attached when the body starts.
// Where mounting is not possible, the tests are skipped and do not fail.
class SourcesOnAVolumeTest : public SourcesLaunchLoadTest
{
protected:
    void SetUp() override
    {
        SourcesLaunchLoadTest::SetUp();
        mountPoint = tree.createDir(QStringLiteral("Volume"));
        volume = std::make_unique<TmpfsVolume>(tree.createDir(QStringLiteral("backing")), mountPoint);
        if (!volume->error().isEmpty())
            GTEST_SKIP() << "no tmpfs mount here: " << qPrintable(volume->error());
        ASSERT_TRUE(volume->isAttached());
    }
    void TearDown() override
    {
        // Comes before the base class's part, because a folder with a file system mounted on it
        // cannot be removed. The removable roots are a process-wide setting and are put back for
        // the tests that follow.
        volume.reset();
        platform::MountTable::setRemovableRootsForTesting({});
        SourcesLaunchLoadTest::TearDown();
    }
    // The file systems with a UUID the bookmarks see: the volume's while it is attached.
    void recordUUID(bool withUUID)
    {
        // The function looks at the volume each time it is called, so one registration serves a
        // whole round of attaching and detaching. Without the UUID it returns an empty list, and a
        // bookmark then has only the device to go by.
        platform::setMountedFileSystemsProvider([this, withUUID] {
            QList<platform::MountedFileSystem> mounted;
            if (withUUID && volume->isAttached())
                mounted.append({kVolumeUUID, volume->device()});
            return mounted;
        });
    }
    // As a new launch reads them: the settings file, not the store in memory.
    QVariantList relaunchAndRead(std::shared_ptr<QVSourcesCntrl> &registry)
    {
        registry.reset();
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        registry = launch();
        EXPECT_TRUE(registry->isConsistent());
        return storedValue(kFoldersToObserve).toList();
    }

    inline static const QString kVolumeUUID = QStringLiteral("3333-CCCC");
    QString mountPoint;
    std::unique_ptr<TmpfsVolume> volume;
};

} // namespace

// Goes through mounted, unmounted and mounted again, once with bookmarks that record a UUID and
// once with device numbers. Both folders are absent at some launch; what differs is whether their
// volume was there at the time, and only then does absence count as deletion.
TEST_F(SourcesOnAVolumeTest, AnEmptyMountPointKeepsTheSourceAndAFolderGoneFromItsMountedVolumeIsDropped)
{
    for (const bool withUUID : {false, true}) {
        SCOPED_TRACE(withUUID ? "the bookmark recorded the volume's UUID" : "the bookmark recorded its device");
        recordUUID(withUUID);
        ASSERT_TRUE(volume->isAttached());
        const QString photos = tree.createDir(QStringLiteral("Volume/Photos"));
        const QString gone = tree.createDir(QStringLiteral("Volume/Gone"));
        QVariantMap photosEntry = newEntry(photos);
        photosEntry.insert(sourcekeys::kDatabasePath, indexFor(photos, 10, 2));
        // Something the user has set, present so that a loss of the entry's details would show
        // when it is compared.
        photosEntry.insert(sourcekeys::kExcludedByLocation, QVariantList{photos + QStringLiteral("/Raw")});
        QVariantMap goneEntry = newEntry(gone);
        goneEntry.insert(sourcekeys::kDatabasePath, indexFor(gone, 10, 2));
        ASSERT_TRUE(QDir(gone).removeRecursively());
        // The clean-up list is emptied too, so that the second round starts counting from zero as
        // the first did.
        writeStoredSettings({{kFoldersToObserve, QVariantList{photosEntry, goneEntry}},
                             {sourcekeys::kDatabasePathToRemove, QVariantList()}});

        // Mounted: the deleted folder goes, with a warning, and its index with it.
        LogCapture log;
        std::shared_ptr<QVSourcesCntrl> registry = launch();
        EXPECT_TRUE(registry->isConsistent());
        EXPECT_EQ(listedPaths(registry), QStringList{photos});
        EXPECT_EQ(storedValue(kFoldersToObserve).toList(), QVariantList{photosEntry});
        EXPECT_EQ(log.count(QStringLiteral("is gone from its volume")), 1);
        EXPECT_EQ(storedValue(sourcekeys::kDatabasePathToRemove).toList(),
                  QVariantList{goneEntry.value(sourcekeys::kDatabasePath)});

        // Unmounted: the mount point stands empty on the file system that holds it.
        registry.reset();
        ASSERT_TRUE(volume->detach());
        // Confirms that the path now leads into the empty folder beneath the mount, without which
        // the next launch would prove nothing.
        ASSERT_FALSE(QFileInfo::exists(photos));
        EXPECT_EQ(relaunchAndRead(registry), QVariantList{photosEntry}) << "criteria and exclusions are kept";
        EXPECT_EQ(listedPaths(registry), QStringList());
        EXPECT_EQ(log.count(QStringLiteral("is gone from its volume")), 1) << "no second warning";
        EXPECT_EQ(storedValue(sourcekeys::kDatabasePathToRemove).toList().size(), 1)
            << "the index of the unmounted source stays in use";

        // Mounted again: the source is back as it was.
        registry.reset();
        ASSERT_TRUE(volume->attach());
        EXPECT_EQ(relaunchAndRead(registry), QVariantList{photosEntry});
        ASSERT_EQ(listedPaths(registry), QStringList{photos});
        EXPECT_EQ(registry->sourceItems()->at(0)->itemsCount(), 2u);
        EXPECT_EQ(registry->sourceItems()->at(0)->excludedByLocation(), QStringList{photos + QStringLiteral("/Raw")});
        // Leaves things as the next round expects them: the volume attached but without Photos,
        // and no index files, because the second round creates databases under the same names.
        registry.reset();
        ASSERT_TRUE(QDir(photos).removeRecursively());
        QFile::remove(photosEntry.value(sourcekeys::kDatabasePath).toString());
        QFile::remove(goneEntry.value(sourcekeys::kDatabasePath).toString());
    }
}

// Starts with the volume away, so the entry is kept but not listed, then brings it back while the
// registry is running. The real mount and the fake mount table are changed together, because the
// folder is found through the one and its volume identified through the other.
TEST_F(SourcesOnAVolumeTest, ASourceKeptAtLaunchIsListedWhenItsVolumeIsMounted)
{
    // The mount table the registry reads: the real device of the volume, named
    // by a UUID link of the test.
    const QString links = tree.createDir(QStringLiteral("by-uuid"));
    // The link's target does not have to exist. What matters is that its name equals the source
    // column in the table below, which ties the UUID to that mount.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/velmora-test-volume"), links + QStringLiteral("/") + kVolumeUUID));
    FakeMountTable mounts;
    ASSERT_TRUE(mounts.isOpen());
    auto setAttached = [&](bool attached) {
        // Lines in the format of Linux's mountinfo: mount id, parent id, major:minor, root, mount
        // point, options, a dash, then type, source and super options. The root line is always
        // there; the volume's line takes its numbers from the real device, so that the table
        // agrees with what stat reports for the folder.
        QByteArray text = "1 0 8:1 / / rw - ext4 /dev/velmora-test-root rw\n";
        if (attached)
            text += "20 1 " + QByteArray::number(major(volume->device())) + ":"
                    + QByteArray::number(minor(volume->device())) + " / " + platform::bytesOfPath(mountPoint)
                    + " rw - ext4 /dev/velmora-test-volume rw\n";
        mounts.setText(text);
    };
    // The volume list and the mount watcher follow the disks below the removable roots.
    platform::MountTable::setRemovableRootsForTesting({tree.root()});
    const std::shared_ptr<const platform::Volumes> volumes = mounts.volumes(links);
    platform::Volumes::setSharedForTesting(volumes);
    platform::setMountedFileSystemsProvider({}); // the bookmarks read the table above
    setAttached(true);

    // Created while the volume is attached, so the folder is on the tmpfs and not in the mount
    // point beneath it. The table must already name the volume here, or the bookmark could not
    // record its UUID.
    const QString photos = tree.createDir(QStringLiteral("Volume/Photos"));
    QVariantMap entry = newEntry(photos);
    entry.insert(sourcekeys::kVolumeUUID, kVolumeUUID);
    entry.insert(sourcekeys::kDatabasePath, indexFor(photos, 10, 2));
    // A precondition: without a UUID in the bookmark, the return of the volume would be recognised
    // by some other means than the one tested here.
    ASSERT_FALSE(
        platform::Bookmark::fromData(entry.value(sourcekeys::kBookmark).toByteArray())->fileSystemUUID().isEmpty());
    ASSERT_TRUE(volume->detach());
    setAttached(false);
    writeStoredSettings({{kFoldersToObserve, QVariantList{entry}}});

    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    // Fed by the fake table, so announceChange() below reaches this registry.
    registry->setMountWatcher(mounts.watcher(volumes));
    EXPECT_EQ(listedPaths(registry), QStringList());
    EXPECT_EQ(storedValue(kFoldersToObserve).toList(), QVariantList{entry});

    // Made after the launch, so the count below holds only what the mount sets off.
    NotificationRecorder shown({sourcekeys::kShowItems});
    // The folder must be reachable and the table must name the volume before the change is
    // announced; a registry told earlier would look at the old state and list nothing.
    ASSERT_TRUE(volume->attach());
    setAttached(true);
    mounts.announceChange();
    // The listing follows the announcement after a delay, so it is waited for, with ten seconds as
    // the limit.
    ASSERT_TRUE(testenv::waitFor([&] { return listedPaths(registry) == QStringList{photos}; }, std::chrono::seconds(10)));
    EXPECT_TRUE(registry->isConsistent());
    EXPECT_EQ(registry->sourceItems()->at(0)->itemsCount(), 2u);
    // Unlike the load at launch, which tells only the window's table, a source that appears later
    // is shown to both.
    EXPECT_EQ(shown.count(sourcekeys::kShowItems), 2) << "both tables";
    EXPECT_EQ(storedValue(kFoldersToObserve).toList(), QVariantList{entry});
    // Releases the watcher while the fake table and the volume still exist, so that their going
    // away is not taken for another change.
    registry->setMountWatcher(nullptr);
}
