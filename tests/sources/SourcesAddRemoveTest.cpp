/*
 * Drives the sources registry through the notification centre and checks what comes out: stored
 * settings, listed records, follow-up notifications and alerts. A test creates folders in the
 * fixture's tree, launches the registry with stored entries, posts an add, set-up or remove
 * notification, and waits with waitFor for the result. The settle() that often follows gives
 * surplus work a chance to show before counts are compared. The alert presenter and the open panel
 * factory outlive a single test, so the fixture puts both back when a test ends.
 */
#include "SourcesWatchingSupport.h"

#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/ScriptedOpenPanel.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/volumes/Volumes.h"

#include <QDir>
#include <QThread>
#include <QWidget>

#include <atomic>

using namespace sourcetest;

namespace {

// Adds a window to the recording interface so that a test can choose between a modal panel and a
// sheet. The pointer is borrowed: the open panel test aims it at a widget on its own stack and
// clears it before that widget is destroyed.
class InterfaceWithWindow : public RecordingInterfaceCntrl
{
public:
    QWidget *detachableWindow() const override { return window; }
    QWidget *window = nullptr;
};

class SourcesAddRemoveTest : public SourcesWatchingFixture
{
protected:
    void SetUp() override
    {
        SourcesWatchingFixture::SetUp();
        // The call returns the presenter that was in force, and TearDown needs it. Without the
        // restore, later tests in the same process would report their alerts to this fixture's
        // recorder.
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
    }
    void TearDown() override
    {
        // The shared control outlives the test, so a scripted factory left on it would answer for
        // the next test too. An empty factory is set even when the test installed none.
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory({});
        SourcesWatchingFixture::TearDown();
        // Comes after the base tear-down, so an alert raised while the base fixture shuts down
        // still goes to the recorder.
        platform::setCurrentAlertPresenter(previousAlerts);
    }
    // The settings are written before the registry is created, because the registry picks up its
    // folders from them at launch. The interface is converted to its base pointer type first, so
    // the variant is made from that type and not from InterfaceWithWindow.
    void launchWithInterface(const QVariantList &entries)
    {
        writeStoredSettings({{kFoldersToObserve, entries}});
        registry = QVSourcesCntrl::initWithDictionary(
            {{sourcekeys::kInterfaceCntrl,
              platform::variantFromPointer(std::shared_ptr<QVInterfaceCntrlInterface>(interface))}});
        registry->setWatcherLatency(0.02);
    }
    // The name doubles as the notification's object. The remove test reads the registry's state
    // right after this call, so it counts on the observers having run by the time post() returns.
    void post(const QString &name, const QVariantMap &userInfo = {})
    {
        platform::NotificationCenter::defaultCenter().post(name, name, userInfo);
    }
    static QVariantList urls(const QStringList &paths)
    {
        QVariantList list;
        for (const QString &path : paths)
            list << QUrl::fromLocalFile(path);
        return list;
    }
    // Goes by the settings and not by the registry: each entry's bookmark is turned back into a
    // path, in stored order. Comparing this with listedPaths() shows whether the store and the
    // list agree.
    QStringList storedPaths()
    {
        QStringList paths;
        for (const QVariant &entry : storedValue(kFoldersToObserve).toList())
            paths << platform::pathFromBookmarkData(entry.toMap().value(sourcekeys::kBookmark).toByteArray());
        return paths;
    }
    // A registry without a list and one with an empty list both give an empty result here. A test
    // that has to tell them apart asks sourceItems() itself.
    QStringList listedPaths() const
    {
        QStringList paths;
        for (const auto &item : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()))
            paths << item->path();
        return paths;
    }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const platform::AlertRequest &request : alerts->requests())
            titles << request.title;
        return titles;
    }
    // Builds the expected text from the errors table in the same way for titles and informative
    // texts, so the tests depend on keys and names and not on the wording of one language.
    static QString error(const char *key, const QStringList &names = {})
    {
        return platform::fillPlaceholders(
            platform::localizedString(QString::fromLatin1(key), QString::fromLatin1(platform::kErrorsTable)), names);
    }

    // GoogleTest builds a new fixture object for each test, so the recorded calls and alerts start
    // out empty.
    std::shared_ptr<InterfaceWithWindow> interface = std::make_shared<InterfaceWithWindow>();
    std::shared_ptr<platform::RecordingAlertPresenter> alerts = std::make_shared<platform::RecordingAlertPresenter>();
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

TEST_F(SourcesAddRemoveTest, TwoNewFoldersAreStoredInOrderListedOnBothTablesAndTheFirstIsSelected)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    const QString b = tree.createDir(QStringLiteral("B"));
    const QString c = tree.createDir(QStringLiteral("C"));
    launchWithInterface({newEntry(a)});
    // Recording begins after the launch, so that what the registry posts while it is created does
    // not enter the counts.
    NotificationRecorder posts(
        {sourcekeys::kShowItems, sourcekeys::kCreateView, sourcekeys::kSourcesDidAdd, sourcekeys::kSetupSources});

    // B is named twice, with C in between. Stored behind the existing A, the three items become A,
    // B, C: the first mention decides the place and the second one is dropped.
    post(sourcekeys::kAddFoldersAction, {{sourcekeys::kItems, urls({b, c, b})}});
    // One listing is expected for the window's table and one for the popover's. The assertion also
    // protects the reads of elements 0 and 1 below.
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(sourcekeys::kShowItems) == 2; }, kTimeout));
    settle();
    EXPECT_EQ(storedPaths(), QStringList({a, b, c})) << "a folder named twice is stored once";
    EXPECT_EQ(listedPaths(), QStringList({a, b, c}));
    EXPECT_EQ(posts.count(sourcekeys::kCreateView), 2);
    const Posted window = posts.posts(sourcekeys::kShowItems)[0];
    EXPECT_EQ(window.object, platform::NotificationObject(QString(sourcekeys::kWindowTableView)));
    // A already holds row 0, so B, the first of the new folders, is row 1.
    EXPECT_EQ(window.userInfo.value(sourcekeys::kSelectRow), QVariant(qint64(1))) << "the first new one";
    EXPECT_EQ(posts.posts(sourcekeys::kShowItems)[1].object,
              platform::NotificationObject(QString(sourcekeys::kPopoverTableView)));
    ASSERT_EQ(posts.count(sourcekeys::kSourcesDidAdd), 1);
    EXPECT_EQ(posts.posts(sourcekeys::kSourcesDidAdd)[0].object,
              platform::NotificationObject(QString::fromLatin1(platform::kBundleIdentifier)));
    EXPECT_TRUE(posts.posts(sourcekeys::kSetupSources)[0].onMainThread);
    EXPECT_TRUE(interface->calls.isEmpty()) << "a source was listed already";
    // A new entry as the store keeps it: off, never started, no index.
    const QVariantMap entry = storedValue(kFoldersToObserve).toList().at(1).toMap();
    EXPECT_EQ(entry.value(sourcekeys::kObservingIsOn), QVariant(false));
    EXPECT_EQ(entry.value(sourcekeys::kObservingHasStarted), QVariant(false));
    EXPECT_EQ(entry.value(sourcekeys::kDatabasePath), QVariant(QStringLiteral("")));
    EXPECT_EQ(entry.value(sourcekeys::kExcludedByUser), QVariant(QVariantList()));
    EXPECT_EQ(entry.value(sourcekeys::kRawExcludedExtensions), QVariant(QVariantList{QStringLiteral("")}));
    // The saved watcher position has to be missing altogether. Reading it as a number would not
    // show this, since a missing key also converts to zero.
    EXPECT_FALSE(entry.contains(sourcekeys::kSinceWhen));
    EXPECT_EQ(alerts->requestCount(), 0);
    EXPECT_TRUE(registry->isConsistent());
}

// Listing a dropped folder asks its volume and package facts; that reads the
// mount table, which must happen on the sources' queue, not the GUI thread.
TEST_F(SourcesAddRemoveTest, AddedFoldersAreCheckedAgainstTheMountTableOffTheGuiThread)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    const QString b = tree.createDir(QStringLiteral("B"));
    launchWithInterface({});
    // Atomic because the wrapper below increments them on whichever thread happens to read the
    // mount table.
    std::atomic<int> readsOnGui{0};
    std::atomic<int> readsElsewhere{0};
    platform::Volumes::Backend backend = platform::Volumes::systemBackend();
    // Taken before the member is replaced and captured by value. If the wrapper called
    // backend.readMountInfo instead, it would call itself without end.
    const auto readSystem = backend.readMountInfo;
    backend.readMountInfo = [&, readSystem] {
        // The conditional picks one of the two counters itself, not a copy of its value, and the
        // increment then applies to that counter.
        ++(QThread::currentThread() == qApp->thread() ? readsOnGui : readsElsewhere);
        return readSystem();
    };
    // Installed after the launch, so the counters cover the adding of the folders and not the
    // start of the registry.
    platform::Volumes::setSharedForTesting(std::make_shared<const platform::Volumes>(backend));

    post(sourcekeys::kAddFoldersAction, {{sourcekeys::kItems, urls({a, b})}});
    // The result is kept and asserted later. An ASSERT here would leave the test at once, with the
    // shared Volumes still holding a wrapper that refers to counters on this stack.
    const bool listed = testenv::waitFor([&] { return listedPaths() == QStringList({a, b}); }, kTimeout);
    settle();
    platform::Volumes::setSharedForTesting(nullptr);
    ASSERT_TRUE(listed);
    EXPECT_GT(readsElsewhere.load(), 0) << "the facts are asked at all";
    EXPECT_EQ(readsOnGui.load(), 0);
    EXPECT_TRUE(registry->isConsistent());
}

TEST_F(SourcesAddRemoveTest, TheFirstSourceSwitchesToTheWorkingLayoutBeforeItIsListed)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    launchWithInterface({});
    // A copy of the calls made up to the moment of the listing. Looking at interface->calls after
    // the wait would show that the layout was switched, but not that this came before the listing.
    QStringList callsWhenListed;
    platform::NotificationCenter::defaultCenter().addObserver(
        sourcekeys::kShowItems, nullptr, [&](const platform::Notification &) { callsWhenListed = interface->calls; },
        this);
    post(sourcekeys::kAddFoldersAction, {{sourcekeys::kItems, urls({a})}});
    ASSERT_TRUE(testenv::waitFor([&] { return listedPaths() == QStringList{a}; }, kTimeout));
    EXPECT_EQ(callsWhenListed, QStringList({"setupWindow:1", "resizeWindow:1"}));
    // The observer writes to callsWhenListed on this stack, so it is removed before that variable
    // goes out of scope.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(SourcesAddRemoveTest, NothingSuitableGivesOneAlertOnTheMainThreadAndStoresNothing)
{
    const QString folder = tree.createDir(QStringLiteral("Folder"));
    const QString file = tree.createFile(QStringLiteral("plain.txt"), "x");
    const QString link = tree.path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(folder, link));
    const QString catalog = tree.createDir(QStringLiteral("Photos.lrcat"));
    tree.createDir(QStringLiteral("data/Trash/files"));
    launchWithInterface({});

    // Each item fails for a reason of its own: a plain file, a link, a catalog folder, the root,
    // the trash and, added below, two URLs that are not local files. One suitable item among them
    // would be stored and spoil the test.
    QVariantList items = urls(
        {file, link, catalog, QStringLiteral("/"), QVFilesUtilities::sharedControl()->startupTrashURL().toLocalFile()});
    items << QUrl(QStringLiteral("sftp://host/home/u/Folder")) << QUrl(QStringLiteral("trash:/"));
    post(sourcekeys::kAddFoldersAction, {{sourcekeys::kItems, items}});
    // Seven refused items have to give one alert, not seven. After settle() the comparison of the
    // whole title list catches any further one.
    ASSERT_TRUE(testenv::waitFor([&] { return alerts->requestCount() == 1; }, kTimeout));
    settle();
    // A link to a folder is refused here: the filter does not follow links.
    EXPECT_EQ(alertTitles(), QStringList{error("no_folder_to_add")});
    EXPECT_TRUE(alerts->allOnMainThread());
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().size(), 0);
    // The list stays absent and does not become an empty one: a refused add must not look like the
    // first listing.
    EXPECT_FALSE(registry->sourceItems().has_value());
    EXPECT_TRUE(interface->calls.isEmpty());
}

// The refusal says why, for the first item refused: "There is no folder to
// add." alone read as a fault when the folder was the system's.
TEST_F(SourcesAddRemoveTest, TheRefusalSaysWhyTheFirstItemCannotBeAdded)
{
    const QString file = tree.createFile(QStringLiteral("plain.txt"), "x");
    tree.createDir(QStringLiteral("data/Trash/files"));
    launchWithInterface({});
    const QString trashed = QVFilesUtilities::sharedControl()->startupTrashURL().toLocalFile();
    struct Case
    {
        QString chosen;
        const char *infoKey;
    };
    const QList<Case> cases{
        {QStringLiteral("/usr"), "no_folder_system_info"},
        {QStringLiteral("/etc"), "no_folder_system_info"},
        {QStringLiteral("/mnt"), "no_folder_volume_holder_info"},
        {file, "no_folder_not_a_folder_info"},
        {trashed, "no_folder_trash_info"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        // The cases share one presenter, so the count so far is also the index of the next alert.
        // In the third case two alerts exist already and the new one is at index 2.
        const qsizetype before = alerts->requestCount();
        post(sourcekeys::kAddFoldersAction, {{sourcekeys::kItems, urls({c.chosen})}});
        ASSERT_TRUE(testenv::waitFor([&] { return alerts->requestCount() > before; }, kTimeout));
        settle();
        const platform::AlertRequest alert = alerts->requests().at(before);
        EXPECT_EQ(alert.title, error("no_folder_to_add"));
        EXPECT_EQ(alert.informativeText, error(c.infoKey, {c.chosen}));
        // The expected text goes through the same placeholder filling as the real one. If that
        // left the mark in both, the comparison above would still hold, so the mark is looked for
        // separately.
        EXPECT_FALSE(alert.informativeText.contains(QStringLiteral("%@")));
    }
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().size(), 0);
}

TEST_F(SourcesAddRemoveTest, AKnownFolderIsNeverStoredTwiceAndOnlyOneStartedBeforeIsResumed)
{
    const QString started = tree.createDir(QStringLiteral("Started"));
    const QString fresh = tree.createDir(QStringLiteral("Fresh"));
    const QString added = tree.createDir(QStringLiteral("Added"));
    QVariantMap startedEntry = newEntry(started);
    // Marks the folder as observed at some time before. This flag is the one difference between
    // the two known folders, and it decides which of them is resumed.
    startedEntry.insert(sourcekeys::kObservingHasStarted, true);
    launchWithInterface({startedEntry, newEntry(fresh)});
    NotificationRecorder posts({sourcekeys::kUpdatedPausedItem, sourcekeys::kCreateView, sourcekeys::kShowItems});

    // The folders are named in another order than they are stored. The known ones keep their
    // places and only Added goes to the end, so the result is Started, Fresh, Added.
    post(sourcekeys::kAddFoldersAction, {{sourcekeys::kItems, urls({fresh, started, added})}});
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(sourcekeys::kUpdatedPausedItem) == 1; }, kTimeout));
    settle();
    EXPECT_EQ(storedPaths(), QStringList({started, fresh, added}));
    const Posted resumed = posts.posts(sourcekeys::kUpdatedPausedItem)[0];
    EXPECT_EQ(resumed.userInfo.value(searchkeys::kPath).toString(), started);
    EXPECT_EQ(resumed.userInfo.value(sourcekeys::kObservingIsOn), QVariant(true));
    EXPECT_TRUE(resumed.onMainThread);
    // Listed after the new record: the list's answer finds the row.
    EXPECT_EQ(posts.posts().back().name, QString(sourcekeys::kUpdatedPausedItem));
    // One view for Added, and none for the two folders that had a record already.
    EXPECT_EQ(posts.count(sourcekeys::kCreateView), 1);
    // Adding a folder does not switch it on, even when the same request resumes another one.
    EXPECT_FALSE(record(added)->switchIsOn());
    EXPECT_TRUE(registry->isConsistent());
}

TEST_F(SourcesAddRemoveTest, AFolderGoneBeforeItIsStoredIsNamedInOneAlertThatSaysWhetherOthersWereAdded)
{
    const QString known = tree.createDir(QStringLiteral("Known"));
    launchWithInterface({newEntry(known)});
    struct Case
    {
        const char *what;
        QStringList chosen; // below the tree; "Gone..." do not exist
        QStringList stored; // afterwards
        const char *infoKey;
    };
    // The cases run against one registry and build on each other. The first one stores Kept, which
    // is why the second and third expect Known and Kept although they add nothing.
    const QList<Case> cases{
        {"one kept", {"Gone", "Kept", "Gone too"}, {"Known", "Kept"}, "folders_not_added_info"},
        {"none other", {"Gone 2"}, {"Known", "Kept"}, "folders_not_added_alone_info"},
        {"the other was known", {"Gone 3", "Known"}, {"Known", "Kept"}, "folders_not_added_alone_info"},
    };
    // Made before the loop and after the launch, so the folder exists when the first case asks for
    // it but is not yet a source.
    tree.createDir(QStringLiteral("Kept"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = alerts->requestCount();
        QStringList gone;
        QVariantList chosen;
        // tree.path() only names a place and creates nothing, so the "Gone" folders really are
        // absent. They are collected in the order chosen, which is the order the alert's title has
        // to list them in.
        for (const QString &name : c.chosen) {
            chosen << QUrl::fromLocalFile(tree.path(name));
            if (name.startsWith(QLatin1String("Gone")))
                gone << tree.path(name);
        }
        // As the filter passed them on: the folders went between the drop and the store.
        post(sourcekeys::kSetupSources, {{sourcekeys::kFolderURLs, chosen}, {sourcekeys::kAlreadyAdded, false}});
        ASSERT_TRUE(testenv::waitFor([&] { return alerts->requestCount() > before; }, kTimeout));
        settle();
        QStringList stored;
        for (const QString &name : c.stored)
            stored << tree.path(name);
        EXPECT_EQ(storedPaths(), stored);
        // Two missing folders in one request, as in the first case, still share one alert.
        ASSERT_EQ(alerts->requestCount(), before + 1);
        const platform::AlertRequest alert = alerts->requests().at(before);
        EXPECT_EQ(alert.title, error("folders_not_added", {gone.join(QStringLiteral(", "))}));
        // The text that mentions other folders is expected only when the request stored a new one.
        // A folder that was known before does not count, as the third case shows.
        EXPECT_EQ(alert.informativeText, error(c.infoKey));
    }
}

TEST_F(SourcesAddRemoveTest, TheOpenPanelAsksForSeveralFoldersModalOrAsASheetOfTheVisibleWindow)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    const QString b = tree.createDir(QStringLiteral("B"));
    auto script = std::make_shared<std::deque<ScriptedOpenPanel::Answer>>();
    auto records = std::make_shared<std::vector<ScriptedOpenPanel::Record>>();
    // The cancelled answer carries a folder all the same, so the test fails if the code looks at
    // the chosen URLs without checking the response.
    script->push_back({kOpenPanelCancelResponse, {QUrl::fromLocalFile(a)}});
    script->push_back({kOpenPanelOKResponse, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}});
    // The script and the records are shared pointers, so the test can read the records while the
    // panels made by the factory fill them.
    QVInterfaceUtilities::sharedControl()->setOpenPanelFactory(ScriptedOpenPanel::factory(script, records));
    QWidget window;
    interface->window = &window;
    launchWithInterface({});

    // Hidden window: modal; cancelled, nothing happens.
    post(sourcekeys::kAddFoldersAction);
    // A cancelled panel has no visible result to wait for, so settle() leaves time for a folder
    // that was stored by mistake to appear.
    settle();
    ASSERT_EQ(records->size(), 1u);
    // Refers to an element of the vector. The second panel adds a record, which can move the
    // elements, so this reference must not be used after the next post.
    const ScriptedOpenPanel::Record &first = records->at(0);
    EXPECT_TRUE(first.ranModal);
    EXPECT_TRUE(first.options.multiple);
    EXPECT_TRUE(first.options.chooseDirs);
    EXPECT_FALSE(first.options.createDirs);
    EXPECT_EQ(first.options.message, platform::localizedString(QStringLiteral("ask_add_source")));
    EXPECT_EQ(first.options.allowedTypes,
              QStringList({"aplibrary", "photoslibrary", "photolibrary", "migratedphotolibrary"}));
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().size(), 0);

    window.show();
    post(sourcekeys::kAddFoldersAction);
    ASSERT_TRUE(testenv::waitFor([&] { return listedPaths().size() == 2; }, kTimeout));
    settle();
    ASSERT_EQ(records->size(), 2u);
    EXPECT_TRUE(records->at(1).ranAsSheet);
    EXPECT_EQ(records->at(1).sheetWindow.data(), &window);
    EXPECT_EQ(storedPaths(), QStringList({a, b}));
    // The window is about to be destroyed while the fixture still holds the interface, which would
    // otherwise keep a dangling pointer during tear-down.
    interface->window = nullptr;
}

TEST_F(SourcesAddRemoveTest, RemoveItemStopsTheWatcherDropsTheEntryAndUpdatesTheBadge)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    const QString b = tree.createDir(QStringLiteral("B"));
    // A starts with a complete index and switched on, so it has a running watcher that can be
    // stopped. B has none, and is there to show that the other entry survives.
    launchWithInterface({entryWithIndex(a, Index::Complete, true), newEntry(b)});
    const auto item = record(a);
    // Holding the watcher here keeps the object alive after the registry lets go of it, so that
    // its end can still be waited for.
    const auto watcher = watcherOf(a);
    ASSERT_NE(watcher, nullptr);
    ASSERT_TRUE(watcher->waitUntilWatching(kTimeout));
    NotificationRecorder posts({kAddBadgeImage});

    // Takes the record off the list. The notification that follows deals with the watcher and the
    // stored entry, and needs the record passed along because it is no longer listed.
    registry->removeSourcesAtRows({0});
    post(sourcekeys::kRemoveItem,
         {{sourcekeys::kUrl, item->url()}, {sourcekeys::kSourceItem, platform::variantFromPointer(item)}});
    // The registry drops the watcher before post() returns, but the watcher may still be
    // finishing. That is why the first check is immediate and the second one waits.
    EXPECT_EQ(watcherOf(a), nullptr);
    EXPECT_TRUE(watcher->waitUntilFinished(kTimeout));
    EXPECT_EQ(storedPaths(), QStringList{b});
    EXPECT_EQ(posts.count(kAddBadgeImage), 1);
    // What only the entry knew is kept for an undo: the watcher's saved position.
    const std::optional<QVariantMap> removed = registry->removedEntryOf(item.get());
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(removed->contains(sourcekeys::kSinceWhen));
    EXPECT_TRUE(registry->isConsistent());

    // Without an entry nothing happens.
    post(sourcekeys::kRemoveItem,
         {{sourcekeys::kUrl, item->url()}, {sourcekeys::kSourceItem, platform::variantFromPointer(item)}});
    // The count still stands at 1 from the first removal: a second request for the same record
    // finds no stored entry and does not touch the badge.
    EXPECT_EQ(posts.count(kAddBadgeImage), 1);
    EXPECT_EQ(storedPaths(), QStringList{b});
}

// A full disk, or a settings folder that cannot be written: the new source is
// used, and the user is told that the change is not kept.
TEST_F(SourcesAddRemoveTest, AStoredListThatCannotBeWrittenIsToldToTheUser)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    launchWithInterface({});
    // The settings file's folder becomes a plain file: every write fails, also as root.
    const QString folder = QFileInfo(platform::userDefaultsFile()).absolutePath();
    // The folder has to go first, since a plain file cannot be created under the name of an
    // existing folder.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));

    post(sourcekeys::kAddFoldersAction, {{sourcekeys::kItems, urls({a})}});
    ASSERT_TRUE(testenv::waitFor([&] { return alerts->requestCount() == 1; }, kTimeout));
    EXPECT_EQ(alertTitles(), QStringList{error("sources_not_saved")});
    // The folder is listed although saving failed, so the list must not depend on a successful
    // write.
    ASSERT_TRUE(testenv::waitFor([&] { return listedPaths() == QStringList{a}; }, kTimeout));
    settle();
    // Puts a folder back where the plain file stood, so that settings can be written again after
    // this test.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
}

} // namespace
