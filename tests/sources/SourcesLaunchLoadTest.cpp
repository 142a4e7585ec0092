#include "SourceTestSupport.h"

#include "platform/files/SecurityScope.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "sources/watcher/QVDirectoryWatcher.h"

#include <QDir>

#include <atomic>
#include <thread>

using namespace sourcetest;

namespace {

// Developer log lines of the launch load, caught while a test runs.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            s_lines << message;
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    qsizetype count(const QString &text) const
    {
        return std::count_if(s_lines.cbegin(), s_lines.cend(), [&](const QString &l) { return l.contains(text); });
    }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

const QStringList kLaunchNotices = {QStringLiteral("createView"), QStringLiteral("showItems"),
                                    QStringLiteral("updateProgress"), QStringLiteral("askForHomeFolder"),
                                    QStringLiteral("updateStatusOfWatchedFolder")};

class SourcesLaunchLoadTest : public SourcesTest
{
protected:
    std::shared_ptr<QVSourcesCntrl> launch()
    {
        return QVSourcesCntrl::initWithDictionary(
            {{QStringLiteral("interfaceCntrl"), platform::variantFromPointer(std::shared_ptr<QVInterfaceCntrlInterface>(interface))},
             {QStringLiteral("mainWindowViewCntrl"), QVariant::fromValue(&windowViewCntrl)}});
    }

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
        const QString path = tree.path(QStringLiteral("Databases/") + QFileInfo(folder).fileName() + QStringLiteral(".vdb"));
        tree.createDir(QStringLiteral("Databases"));
        QVVelmoraSQLite store;
        EXPECT_TRUE(store.createDatabaseWithFilePath(path));
        sqlite3 *db = store.openDatabaseAtPath(path);
        EXPECT_NE(db, nullptr);
        EXPECT_EQ(store.createInfoTableToDatabase(db), 0);
        EXPECT_EQ(store.addInfoData({{QStringLiteral("folder_path"), QVFilesUtilities::sharedControl()->setAbsolutePath(folder)},
                                     {QStringLiteral("tot_size"), size},
                                     {QStringLiteral("items_count"), count},
                                     {QStringLiteral("last_file_id"), count},
                                     {QStringLiteral("index_stopped"), false},
                                     {QStringLiteral("duplicate_count_to_show"), 4}},
                                    db),
                  0);
        store.closeDatabase(db);
        return path;
    }

    std::shared_ptr<RecordingInterfaceCntrl> interface = std::make_shared<RecordingInterfaceCntrl>();
    QObject windowViewCntrl;
};

} // namespace

TEST_F(SourcesLaunchLoadTest, LaunchLoadListsTheReachableSourcesAndRewritesOnlyWhatChanged)
{
    const QString good = tree.createDir(QStringLiteral("Good"));
    const QString deleted = tree.createDir(QStringLiteral("Deleted"));
    const QString stale = tree.createDir(QStringLiteral("Stale"));
    const QString unmounted = QStringLiteral("/media/velmora-test/USB/Photos"); // on a disk that is not plugged in
    platform::Bookmark unplugged;
    unplugged.setPath(unmounted);
    unplugged.setDevice(2049);
    unplugged.setInode(12);
    unplugged.setSecurityScoped(true);

    QVariantMap goodEntry = newEntry(good, true);
    goodEntry.insert(QStringLiteral("database_path"), indexFor(good, 123456, 42));
    goodEntry.insert(QStringLiteral("since_when"), quint64(999));
    QVariantMap unmountedEntry = newEntry(good);
    unmountedEntry.insert(QStringLiteral("bookmark"), unplugged.data());
    unmountedEntry.insert(QStringLiteral("observing_is_on"), true);
    const QVariantMap deletedEntry = newEntry(deleted, true);
    QVariantMap staleEntry = newEntry(stale);
    // A damaged index: the source counts as never indexed.
    staleEntry.insert(QStringLiteral("database_path"), tree.createFile(QStringLiteral("Databases/Stale.vdb"), "not a database"));
    const QVariantList stored = {goodEntry, unmountedEntry, deletedEntry, staleEntry};
    writeStoredSettings({{kFoldersToObserve, stored}});

    // The stale bookmark: another folder now stands at the same path. It is made
    // before anything is deleted, so it cannot take over a freed inode number.
    ASSERT_TRUE(QDir().rename(stale, tree.path(QStringLiteral("Stale.old"))));
    tree.createDir(QStringLiteral("Stale"));
    QDir(deleted).removeRecursively();
    QDir(tree.path(QStringLiteral("Stale.old"))).removeRecursively();

    NotificationRecorder posts(kLaunchNotices);
    platform::resetSecurityScopeCountsForTesting();
    const std::shared_ptr<QVSourcesCntrl> registry = launch();

    // Records, in stored order, with their summaries.
    EXPECT_EQ(listedPaths(registry), QStringList({good, stale}));
    const QVSourcesCntrl::SourceItems records = registry->sourceItems().value();
    EXPECT_TRUE(records[0]->switchIsOn());
    EXPECT_EQ(records[0]->size(), 123456u);
    EXPECT_EQ(records[0]->itemsCount(), 42u);
    EXPECT_EQ(records[0]->dupesCount(), 4u);
    EXPECT_EQ(records[0]->sourcesCntrl(), registry);
    EXPECT_EQ(records[1]->itemsCount(), 0u);
    EXPECT_FALSE(records[1]->indexWasStopped());
    EXPECT_TRUE(registry->canIShowWorkView());
    EXPECT_EQ(platform::securityScopeBalance(QUrl::fromLocalFile(good)), 1);
    EXPECT_EQ(platform::securityScopeBalance(QUrl::fromLocalFile(stale)), 1);

    // Notifications.
    const auto created = posts.posts(QStringLiteral("createView"));
    ASSERT_EQ(created.size(), 2u);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(created[i].object, platform::NotificationObject("createView"));
        EXPECT_EQ(recordOf(created[i]), records[i].get());
        EXPECT_EQ(created[i].userInfo.value(QStringLiteral("mainWindowViewCntrl")).value<QObject *>(), &windowViewCntrl);
    }
    const auto shown = posts.posts(QStringLiteral("showItems"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].object, platform::NotificationObject("windowTableView"));
    EXPECT_EQ(shown[0].userInfo.value(QStringLiteral("selectRow")).toLongLong(), -1);
    const QVariantList shownItems = shown[0].userInfo.value(QStringLiteral("sourceItems")).toList();
    ASSERT_EQ(shownItems.size(), 2);
    EXPECT_EQ(platform::sharedFromVariant<QVSourceItem>(shownItems[1]), records[1]);
    QCoreApplication::processEvents();
    EXPECT_EQ(posts.count(QStringLiteral("updateProgress")), 0);

    // One watcher for the switched-on source that is there (not for the unplugged one).
    const QList<QVSourcesCntrl::ObservedLocation> watched = registry->observedLocations();
    ASSERT_EQ(watched.size(), 1);
    EXPECT_EQ(watched[0].url, QUrl::fromLocalFile(good));
    ASSERT_NE(watched[0].watcher, nullptr);
    registry->applicationWillTerminate();
    EXPECT_TRUE(watched[0].watcher->waitUntilFinished(std::chrono::seconds(10)));
    // Without a stored volume identity the watcher asked for a full index,
    // which places the database anew.
    if (QVIndexerCntrl *indexer = records[0]->indexerCntrl()) {
        EXPECT_TRUE(indexer->waitUntilIdle(std::chrono::seconds(10)));
    }
    QCoreApplication::processEvents();
    // Its stop saved a position; the rest of the entry is as it was.
    QVariantList afterStop = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(afterStop.size(), 3);
    QVariantMap goodAfterStop = afterStop[0].toMap();
    goodAfterStop.remove(QStringLiteral("since_when"));
    goodAfterStop.remove(QStringLiteral("uuid_string"));
    EXPECT_EQ(goodAfterStop.take(QStringLiteral("database_path")).toString(), records[0]->databasePath());
    QVariantMap goodWithoutPosition = goodEntry;
    goodWithoutPosition.remove(QStringLiteral("since_when"));
    goodWithoutPosition.remove(QStringLiteral("database_path"));
    EXPECT_EQ(goodAfterStop, goodWithoutPosition);

    // The settings: the deleted source is gone, the stale bookmark renewed, the rest untouched.
    const QVariantList rewritten = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(rewritten.size(), 3);
    EXPECT_EQ(rewritten[1].toMap(), unmountedEntry);
    QVariantMap renewed = rewritten[2].toMap();
    const QByteArray freshBookmark = renewed.take(QStringLiteral("bookmark")).toByteArray();
    QVariantMap staleWithoutBookmark = staleEntry;
    staleWithoutBookmark.remove(QStringLiteral("bookmark"));
    EXPECT_EQ(renewed, staleWithoutBookmark);
    EXPECT_NE(freshBookmark, staleEntry.value(QStringLiteral("bookmark")).toByteArray());
    bool stillStale = true;
    EXPECT_EQ(QVFilesUtilities::sharedControl()->urlWithDataAlias(freshBookmark, &stillStale), QUrl::fromLocalFile(stale));
    EXPECT_FALSE(stillStale);
}

TEST_F(SourcesLaunchLoadTest, AnUnpluggedDiskKeepsItsSourceAndAMountedOneThatLostItDropsIt)
{
    // Whole path components decide the volume: "USB2" is not on "USB".
    platform::Volumes::setSharedForTesting(
        volumesWithMounts({QStringLiteral("/"), QStringLiteral("/media/velmora-test/USB")}));
    auto entryFor = [](const QString &path) {
        platform::Bookmark bookmark;
        bookmark.setPath(path);
        bookmark.setInode(7);
        return QVariant(QVariantMap{{QStringLiteral("bookmark"), bookmark.data()}});
    };
    // A bookmark that does not resolve while a folder stands at its path (its
    // file system is not the recorded one) is no proof that the source is gone.
    platform::Bookmark otherFileSystem;
    otherFileSystem.setPath(tree.createDir(QStringLiteral("Present")));
    otherFileSystem.setFileSystemUUID(QStringLiteral("0b3c5e2a-0000-4f1e-9d55-2f0a1c3b4d5e"));
    const QVariantList stored = {entryFor(QStringLiteral("/media/velmora-test/USB/Gone")),
                                 entryFor(QStringLiteral("/media/velmora-test/USB2/Away")),
                                 QVariantMap{{QStringLiteral("bookmark"), otherFileSystem.data()}}};
    writeStoredSettings({{kFoldersToObserve, stored}});

    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    EXPECT_EQ(listedPaths(registry), QStringList());
    EXPECT_FALSE(registry->canIShowWorkView());
    EXPECT_EQ(storedValue(kFoldersToObserve).toList(), QVariantList({stored[1], stored[2]}));
}

TEST_F(SourcesLaunchLoadTest, EntriesThatCannotBeUsedAreKeptAsTheyAreAndTheRestLoads)
{
    const QString first = tree.createDir(QStringLiteral("First"));
    const QString second = tree.createDir(QStringLiteral("Second"));
    const QString sparse = tree.createDir(QStringLiteral("Sparse"));
    QVariantMap wrongCriteria = newEntry(tree.createDir(QStringLiteral("WrongCriteria")));
    wrongCriteria.insert(QStringLiteral("criteria"), QStringLiteral("isSize"));
    QVariantMap wrongSwitch = newEntry(tree.createDir(QStringLiteral("WrongSwitch")));
    wrongSwitch.insert(QStringLiteral("observing_is_on"), QStringLiteral("sometimes"));
    QVariantMap wrongList = newEntry(tree.createDir(QStringLiteral("WrongList")));
    wrongList.insert(QStringLiteral("excluded_by_location"), QVariantList{QStringLiteral("/a"), 5});
    QVariantMap bookmarkAsText = newEntry(tree.createDir(QStringLiteral("Text")));
    bookmarkAsText.insert(QStringLiteral("bookmark"), QStringLiteral("/home/u/Text"));
    QVariantMap noBookmark = newEntry(tree.createDir(QStringLiteral("NoBookmark")));
    noBookmark.remove(QStringLiteral("bookmark"));
    QVariantMap undecodable = newEntry(tree.createDir(QStringLiteral("Garbled")));
    undecodable.insert(QStringLiteral("bookmark"), QByteArray("\x01\x02garbage\xff", 11));
    QVariantMap twice = newEntry(first, true);
    twice.insert(QStringLiteral("database_path"), QStringLiteral("/elsewhere.vdb"));
    // Only the bookmark: the values of a new entry stand in for the rest.
    const QVariantMap onlyBookmark{{QStringLiteral("bookmark"), bookmarkOf(sparse)}};

    const QVariantList stored = {QStringLiteral("not an entry"), newEntry(first), wrongCriteria, wrongSwitch, wrongList,
                                 bookmarkAsText, noBookmark, undecodable, twice, onlyBookmark, newEntry(second)};
    writeStoredSettings({{kFoldersToObserve, stored}});

    LogCapture log;
    const std::shared_ptr<QVSourcesCntrl> registry = launch();

    EXPECT_EQ(listedPaths(registry), QStringList({first, sparse, second}));
    EXPECT_FALSE(registry->sourceItems()->at(0)->switchIsOn()) << "the first entry of a folder is its entry";
    EXPECT_TRUE(registry->observedLocations().isEmpty());
    const auto &sparseRecord = registry->sourceItems()->at(1);
    EXPECT_TRUE(sparseRecord->criteria().value(QStringLiteral("isSize")).toBool());
    EXPECT_EQ(sparseRecord->rawExtensionsToExclude(), QStringList{QStringLiteral("")});
    EXPECT_EQ(sparseRecord->databasePath(), QStringLiteral(""));
    EXPECT_EQ(storedValue(kFoldersToObserve).toList(), stored) << "nothing the user stored is lost";
    EXPECT_EQ(log.count(QStringLiteral("setupFoldersToMonitor")), 8);

    // A later edit of one source writes its own entry only.
    sparseRecord->addCriterion(QStringLiteral("isName"), QStringLiteral("nameStruct"), {});
    QVariantList edited = storedValue(kFoldersToObserve).toList();
    EXPECT_TRUE(edited[9].toMap().value(QStringLiteral("criteria")).toMap().value(QStringLiteral("isName")).toBool());
    edited[9] = onlyBookmark;
    EXPECT_EQ(edited, stored);
}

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
    const Case cases[] = {{2, {QStringLiteral("windowTableView")}},
                          {1, {QStringLiteral("popoverTableView")}},
                          {0, {QStringLiteral("windowTableView"), QStringLiteral("popoverTableView")}}};
    for (const Case &c : cases) {
        NotificationRecorder posts({QStringLiteral("showItems")});
        registry->showItemsForTableView(c.tag);
        QStringList tables;
        for (const Posted &p : posts.posts()) {
            tables << p.object.string();
            EXPECT_EQ(p.userInfo.value(QStringLiteral("sourceItems")).toList().size(), 1);
            EXPECT_EQ(p.userInfo.contains(QStringLiteral("selectRow")), p.object.string() == QStringLiteral("windowTableView"));
        }
        EXPECT_EQ(tables, c.tables) << c.tag;
    }
}

TEST_F(SourcesLaunchLoadTest, TheWindowFollowsTheListThroughTheInterfaceController)
{
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    EXPECT_TRUE(interface->calls.isEmpty());
    registry->checkForSetupWorkWindow();
    EXPECT_EQ(interface->calls, QStringList({QStringLiteral("setupWindow:1"), QStringLiteral("resizeWindow:1")}));

    interface->calls.clear();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("setupWindow"), QStringLiteral("setupWindow"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("setupWindow"), QStringLiteral("other object"));
    EXPECT_EQ(interface->calls, QStringList({QStringLiteral("setupWindow:0"), QStringLiteral("resizeWindow:0")}));

    // The registry holds the controller weakly.
    std::weak_ptr<RecordingInterfaceCntrl> weak = interface;
    interface.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(registry->interfaceCntrl(), nullptr);
    registry->setupWindow(true); // nothing to call, nothing breaks
}

TEST_F(SourcesLaunchLoadTest, AChangeBatchThatArrivedBeforeTheListIsPostedOnceListed)
{
    writeStoredSettings({});
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    const QVariantMap batch{{QStringLiteral("ItemRemoved"),
                             QVariantList{QVariantMap{{QStringLiteral("isDir"), false}, {QStringLiteral("path"), QStringLiteral("/x")}}}}};
    registry->setItemsToChange(batch);
    NotificationRecorder posts(kLaunchNotices);
    registry->addItemsToList({itemFor(tree.createDir(QStringLiteral("Later")))}, 2);
    const auto changed = posts.posts(QStringLiteral("updateStatusOfWatchedFolder"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].object, platform::NotificationObject("updateStatusOfWatchedFolder"));
    EXPECT_EQ(changed[0].userInfo, batch);
    EXPECT_FALSE(registry->itemsToChange().has_value());

    // An item whose folder is gone by now is not listed, and its access is stopped again.
    const QString gone = tree.createDir(QStringLiteral("GoneSoon"));
    platform::startAccessingSecurityScopedResource(QUrl::fromLocalFile(gone));
    QDir(gone).removeRecursively();
    registry->addItemsToList({itemFor(gone)}, 2);
    EXPECT_EQ(registry->sourceItems()->size(), 1);
    EXPECT_EQ(platform::securityScopeBalance(QUrl::fromLocalFile(gone)), 0);
    EXPECT_EQ(posts.count(QStringLiteral("updateStatusOfWatchedFolder")), 1);
}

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
    EXPECT_EQ(registry->indexPrefWithUrl(QUrl::fromLocalFile(tree.createDir(QStringLiteral("C")))), INT64_MAX);
    EXPECT_FALSE(registry->excludedByUsers(QUrl::fromLocalFile(tree.path(QStringLiteral("C")))).has_value());
}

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
                registry->updatePreferencesForItemWithURL(urls[i], QStringLiteral("since_when"), quint64(round));
                registry->updatePreferencesForItemWithURL(urls[i], QStringLiteral("uuid_string"),
                                                          QStringLiteral("u%1-%2").arg(i).arg(round));
            }
        });
    for (std::thread &writer : writers)
        writer.join();

    const QVariantList stored = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(stored.size(), kSources);
    for (int i = 0; i < kSources; ++i) {
        const QVariantMap entry = stored[i].toMap();
        EXPECT_EQ(entry.value(QStringLiteral("since_when")).toULongLong(), quint64(kRounds)) << i;
        EXPECT_EQ(entry.value(QStringLiteral("uuid_string")).toString(), QStringLiteral("u%1-%2").arg(i).arg(kRounds));
        EXPECT_EQ(QVFilesUtilities::sharedControl()->urlWithDataAlias(entry.value(QStringLiteral("bookmark")).toByteArray()),
                  urls[i]);
    }
}

TEST_F(SourcesLaunchLoadTest, QuitStopsEveryRunningWatcher)
{
    const std::shared_ptr<QVSourcesCntrl> registry = launch();
    QStringList stopped;
    registry->addObservedLocation({QUrl::fromLocalFile(QStringLiteral("/a")), [&] { stopped << QStringLiteral("a"); }, nullptr});
    registry->addObservedLocation({QUrl::fromLocalFile(QStringLiteral("/b")), [&] { stopped << QStringLiteral("b"); }, nullptr});
    registry->applicationWillTerminate();
    EXPECT_EQ(stopped, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}
