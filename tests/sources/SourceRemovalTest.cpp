/*
 * Runs QVSourceRemoval against a registry loaded from stored settings, with a recording table
 * view, a recording alert presenter and an undo manager in place of the window. Each test builds
 * its entries, removes rows directly or by posting a notification, and then compares four things:
 * the registry's list, the settings file, the posts and the calls the view received. The undo
 * tests go on to undo the removal and compare the same state again. The registry has to be
 * launched before the removal object is built on it, and recorders are created after the setup
 * whose posts should not count.
 */
#include "SourceListTestSupport.h"
#include "SourcesWatchingSupport.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/settings/StringTables.h"
#include "platform/undo/UndoManager.h"
#include "sources/list/QVSourceRemoval.h"

#include <QDir>

using namespace sourcetest;

namespace {

const QString kRemoveItem = sourcekeys::kRemoveItem;
const QString kSetupSources = sourcekeys::kSetupSources;
const QString kUndoRemoved = sourcekeys::kUndoRemoved;
const QString kSetupWindow = sourcekeys::kSetupWindow;
const QString kInserted = sourcekeys::kSourceItemsInserted;

class SourceRemovalTest : public SourcesWatchingFixture
{
protected:
    // The base fixture is set up first. The presenter that was current is kept so TearDown can put
    // it back, and the view is given the fixture's undo manager because RecordingListView answers
    // null until one is set.
    void SetUp() override
    {
        SourcesWatchingFixture::SetUp();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        view.undo = &undo;
    }
    // The removal object goes first, while the registry it was built on is still up. The hash hook
    // and the alert presenter are process-wide, so leaving either in place would carry this test's
    // fakes into the next one.
    void TearDown() override
    {
        removal.reset();
        QVIndexerCntrl::setContentHashForTesting({});
        SourcesWatchingFixture::TearDown();
        platform::setCurrentAlertPresenter(previousAlerts);
    }
    // The stored sources, listed; the window's table removes from them.
    void launchList(const QVariantList &entries)
    {
        launch(entries);
        // Built after launch because it takes the registry. The table identifier is the same one
        // the unavailable-sources test posts with as the notification's object.
        removal = std::make_unique<QVSourceRemoval>(registry, &view, QString(sourcekeys::kWindowTableView));
    }
    QStringList names() const
    {
        QStringList names;
        // An absent list is read as an empty one, so a comparison with QStringList() does not tell
        // the two apart.
        for (const auto &item : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()))
            names << item->name();
        return names;
    }
    // Reads the order on disk, not in memory: storedValue flushes the defaults and opens the file
    // with a fresh reader. Each bookmark is resolved to a path and cut to its last component, so
    // folders named A and B give "A", "B".
    QStringList storedNames()
    {
        QStringList names;
        for (const QVariant &entry : storedValue(kFoldersToObserve).toList())
            names << QFileInfo(platform::pathFromBookmarkData(entry.toMap().value(sourcekeys::kBookmark).toByteArray()))
                         .fileName();
        return names;
    }
    QVariantList toRemove() { return storedValue(sourcekeys::kDatabasePathToRemove).toList(); }
    // Flattens the row lists in the order of the posts. A post with row 3 followed by one with row
    // 1 gives "3", "1", and so does a single post carrying both, so this checks the order of rows
    // and not the number of posts.
    static QStringList rowsOf(const std::vector<Posted> &posts)
    {
        QStringList rows;
        for (const Posted &p : posts)
            for (const QVariant &row : p.userInfo.value(sourcekeys::kIndexes).toList())
                rows << row.toString();
        return rows;
    }
    // Undoes, then lets the next turn of the event loop run, as the Edit menu would.
    void undoOnce()
    {
        // A failed assertion here returns from this helper only; the calling test carries on with
        // its own checks.
        ASSERT_TRUE(undo.canUndo());
        ASSERT_TRUE(undo.undo());
        QCoreApplication::processEvents();
        settle();
    }

    // The removal object holds a pointer to the view, so view and undo are declared before it and
    // outlive it even without the reset in TearDown.
    RecordingListView view;
    platform::UndoManager undo;
    std::unique_ptr<QVSourceRemoval> removal;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts = std::make_shared<platform::RecordingAlertPresenter>();
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

// Three questions are asked and two answers queued. The third removal relies on the presenter's
// answer to a question with nothing queued, which has to let the source go for the list to end up
// empty.
TEST_F(SourceRemovalTest, TheQuestionDecidesAndTheOnlySourceGetsItsOwnMessage)
{
    launchList({newEntry(tree.createDir(QStringLiteral("A"))), newEntry(tree.createDir(QStringLiteral("B")))});
    NotificationRecorder posts({kRemoveItem, kSetupWindow});

    // Queued before the call, because the question is asked and answered inside removeItemWithRow:
    // the list is compared straight after it.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    removal->removeItemWithRow({1});
    EXPECT_EQ(names(), QStringList({"A", "B"})) << "answered no";
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    removal->removeItemWithRow({1});
    EXPECT_EQ(names(), QStringList({"A"}));
    // The recording view starts with -1, so a different value is set here to make the -1 expected
    // at the end the work of the removal.
    view.last = 0;
    removal->removeItemWithRow({0});
    EXPECT_EQ(names(), QStringList());
    settle();

    const QList<platform::AlertRequest> asked = alerts->requests();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].title, platform::localizedString(QStringLiteral("remove_folder")));
    EXPECT_EQ(asked[0].informativeText, platform::localizedString(QStringLiteral("remove_folder_mess")));
    ASSERT_GE(asked[0].buttons.size(), 2);
    EXPECT_EQ(asked[0].buttons.mid(0, 2), QStringList({platform::localizedString(QStringLiteral("remove_button")),
                                                       platform::localizedString(QStringLiteral("dont_remove_button"))}));
    // Joining what follows the first two titles accepts both a list of two buttons and one with a
    // third, empty title.
    EXPECT_TRUE(asked[0].buttons.mid(2).join(QString()).isEmpty()) << "no third button";
    EXPECT_FALSE(asked[0].checkBoxTitle.isEmpty()) << "the don't-ask-again box";
    EXPECT_EQ(asked[2].informativeText, platform::localizedString(QStringLiteral("remove_folder_no_undo_mess")));
    // The refused removal posts nothing: three questions less one refusal leaves two posts.
    EXPECT_EQ(posts.count(kRemoveItem), 2);
    EXPECT_EQ(posts.count(kSetupWindow), 1) << "the list became empty";
    EXPECT_EQ(view.last, -1);
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().size(), 0);
    EXPECT_TRUE(registry->isConsistent());
}

// The rows are passed in ascending order and must be taken from the end. Removing row 1 first
// would move D from row 3 to row 2, and row 3 would then be E. The undo runs the other way: into
// A, C, E it puts B at 1, then D at 3. D first would land behind E and give A, B, C, E, D.
TEST_F(SourceRemovalTest, RowsGoHighestFirstAndAnUndoPutsThemBackAtTheirRowsWithNoRedo)
{
    QVariantList entries;
    for (const char *name : {"A", "B", "C", "D", "E"})
        entries << entryWithIndex(tree.createDir(QString::fromLatin1(name)), Index::Complete);
    launchList(entries);
    const auto b = registry->sourceItems()->at(1);
    const QString bDatabase = b->databasePath();
    // Changed on the live record after launch, so the undo has to write these values into the
    // entry it puts back. The entry is compared with them at the end.
    b->setCriteria(QVariantMap{{QStringLiteral("isSize"), true}});
    b->setExcludedByLocation({tree.path(QStringLiteral("B/skip"))});
    // Row 3 is one of the rows that go, which forces the removal to choose another selection and
    // the undo to restore this one.
    view.selected = {3};
    view.last = 3;
    NotificationRecorder posts({kRemoveItem, kSetupSources, kUndoRemoved, kInserted, sourcekeys::kSourceItemsRemoved});

    removal->removeSource({1, 3});
    EXPECT_EQ(names(), QStringList({"A", "C", "E"}));
    EXPECT_EQ(rowsOf(posts.posts(sourcekeys::kSourceItemsRemoved)), QStringList({"3", "1"}));
    EXPECT_EQ(storedNames(), QStringList({"A", "C", "E"}));
    // Both sources had a complete index, so each adds one database path.
    EXPECT_EQ(toRemove().size(), 2);
    EXPECT_TRUE(toRemove().contains(bDatabase));
    EXPECT_EQ(view.selections, QList<qint64>{0}) << "the selected row went: the first source is shown";
    EXPECT_EQ(undo.undoActionName(),
              platform::fillPlaceholders(platform::localizedString(QStringLiteral("undo_removed_sources")), {"2"}));
    EXPECT_TRUE(registry->isConsistent());

    undoOnce();
    EXPECT_EQ(names(), QStringList({"A", "B", "C", "D", "E"}));
    EXPECT_EQ(rowsOf(posts.posts(kInserted)), QStringList({"1", "3"})) << "lowest row first";
    EXPECT_EQ(storedNames(), QStringList({"A", "B", "C", "D", "E"})) << "each entry at its old position";
    EXPECT_TRUE(toRemove().isEmpty());
    // Removal lists the database for deletion and leaves the file in place, which is what lets the
    // undo give the source its index back.
    EXPECT_TRUE(QFile::exists(bDatabase));
    EXPECT_EQ(view.selections.last(), 3) << "the row that was selected";
    ASSERT_EQ(posts.count(kSetupSources), 1);
    EXPECT_EQ(posts.posts(kSetupSources)[0].userInfo.value(sourcekeys::kAlreadyAdded), QVariant(true));
    EXPECT_EQ(posts.count(kUndoRemoved), 1);
    EXPECT_FALSE(undo.canRedo()) << "an undone removal leaves no redo";
    EXPECT_FALSE(undo.canUndo());
    // The entry is the live record's, with what the removed entry alone knew.
    const QVariantMap entry = storedValue(kFoldersToObserve).toList().at(1).toMap();
    EXPECT_EQ(entry.value(sourcekeys::kCriteria).toMap(), b->criteria());
    EXPECT_EQ(entry.value(sourcekeys::kExcludedByLocation).toList(), QVariantList{tree.path(QStringLiteral("B/skip"))});
    EXPECT_EQ(entry.value(sourcekeys::kDatabasePath).toString(), bDatabase);
    EXPECT_EQ(entry.value(sourcekeys::kSinceWhen).toULongLong(), 1000u);
    EXPECT_TRUE(entry.contains(sourcekeys::kExcludedByUser));
    EXPECT_TRUE(registry->isConsistent());
}

// The first-run view follows the removal of the last source; its undo brings
// the working layout back before the row, as an add does, or the source put
// back would stay behind the first-run view.
TEST_F(SourceRemovalTest, UndoingTheRemovalOfTheOnlySourceShowsTheWorkingLayoutAgain)
{
    // Set up by hand instead of through launchList, because the registry must be given the
    // recording interface when it is created.
    writeStoredSettings({{kFoldersToObserve, QVariantList{newEntry(tree.createDir(QStringLiteral("A")))}}});
    const auto interface = std::make_shared<RecordingInterfaceCntrl>();
    registry = QVSourcesCntrl::initWithDictionary(
        {{sourcekeys::kInterfaceCntrl,
          platform::variantFromPointer(std::shared_ptr<QVInterfaceCntrlInterface>(interface))}});
    removal = std::make_unique<QVSourceRemoval>(registry, &view, QString(sourcekeys::kWindowTableView));
    settle();
    ASSERT_EQ(names(), QStringList({"A"}));
    view.selected = {0};
    view.last = 0;
    // Drops the calls made during launch, so the next comparison sees those of the removal alone.
    interface->calls.clear();

    removal->removeSource({0});
    // The recorder prints the bool as a digit: 0 is the first-run layout, 1 the working layout
    // expected after the undo. Window setup comes before the resize in both directions.
    EXPECT_EQ(interface->calls, QStringList({"setupWindow:0", "resizeWindow:0"}));
    interface->calls.clear();
    undoOnce();
    EXPECT_EQ(names(), QStringList({"A"}));
    EXPECT_EQ(interface->calls, QStringList({"setupWindow:1", "resizeWindow:1"}));
    EXPECT_EQ(view.selections.last(), 0);
    EXPECT_TRUE(registry->isConsistent());
}

// B moves up into the row A had, so the row number stays 0 while the source behind it changes. The
// view still has to be told to select it.
TEST_F(SourceRemovalTest, RemovingTheSelectedFirstRowShowsTheNewFirstSource)
{
    launchList({newEntry(tree.createDir(QStringLiteral("A"))), newEntry(tree.createDir(QStringLiteral("B")))});
    view.selected = {0};
    view.last = 0;
    removal->removeSource({0});
    EXPECT_EQ(view.selections, QList<qint64>{0});
    EXPECT_EQ(view.last, 0) << "reset to -1 first, so the new row 0 is shown";
    EXPECT_EQ(undo.undoActionName(), platform::localizedString(QStringLiteral("undo_removed_source_sing")));
    // Rows outside the list change nothing.
    removal->removeSource({5});
    removal->removeSource({});
    EXPECT_EQ(names(), QStringList{"B"});
}

TEST_F(SourceRemovalTest, AnUndoLeavesOutASourceListedAgainOrGoneAndPostsNothingWhenNoneComesBack)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    const QString b = tree.createDir(QStringLiteral("B"));
    launchList({entryWithIndex(a, Index::Complete), entryWithIndex(b, Index::Complete)});
    // Taken while B is still listed, for the check of the delete list after the undo.
    const QString bDatabase = record(b)->databasePath();
    removal->removeSource({0, 1});
    settle();
    // A is added again; B's folder is deleted.
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kAddFoldersAction,
                                                       QString(sourcekeys::kAddFoldersAction),
                                                       {{sourcekeys::kItems, QVariantList{QUrl::fromLocalFile(a)}}});
    // The add finishes later than its post, so the test waits for A to be listed before it deletes
    // B's folder and undoes.
    ASSERT_TRUE(testenv::waitFor([&] { return names() == QStringList{"A"}; }, kTimeout));
    settle();
    ASSERT_TRUE(QDir(b).removeRecursively());
    // Created after A was added again, since that add's own posts would otherwise be counted as
    // the undo's.
    NotificationRecorder posts({kSetupSources, kUndoRemoved, kInserted});

    undoOnce();
    EXPECT_EQ(names(), QStringList{"A"});
    EXPECT_EQ(posts.count(kSetupSources), 0);
    EXPECT_EQ(posts.count(kUndoRemoved), 0);
    EXPECT_EQ(posts.count(kInserted), 0);
    EXPECT_TRUE(toRemove().contains(bDatabase)) << "its index is still deleted at the next launch";
    EXPECT_EQ(storedNames(), QStringList{"A"});
    EXPECT_FALSE(undo.canRedo());
    EXPECT_TRUE(registry->isConsistent());
}

// A source that was on comes back watched from where its watcher stopped: the
// history is replayed, nothing is indexed in full and nothing hashed again.
TEST_F(SourceRemovalTest, AnUndoneSourceThatWasOnIsWatchedAgainFromItsSavedPosition)
{
    const QString a = tree.createDir(QStringLiteral("A"));
    // Two files of equal size and content are what a search for duplicates has to hash, which
    // gives the zero hash count at the end its meaning.
    tree.createFile(QStringLiteral("A/one.txt"), "same");
    tree.createFile(QStringLiteral("A/two.txt"), "same");
    launchList({entryWithIndex(a, Index::Complete, true), newEntry(tree.createDir(QStringLiteral("B")))});
    const auto item = record(a);
    QVariantMap withUserExclusion;
    // Writes the user's exclusion into the stored entry and not into the record. The undo can
    // therefore get it only from the entry kept at removal.
    ASSERT_TRUE(platform::standardUserDefaults().updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        QVariantMap first = entries[0].toMap();
        first.insert(sourcekeys::kExcludedByUser, QVariantList{tree.path(QStringLiteral("A/private"))});
        entries[0] = first;
    }));
    // The removal must stop a watcher that is really running, or there would be no position to
    // save.
    ASSERT_TRUE(watcherOf(a)->waitUntilWatching(kTimeout));
    settle();
    // Shared and atomic because the hook can be called from worker threads and stays installed
    // until TearDown, after this test's locals are gone.
    auto hashed = std::make_shared<std::atomic<int>>(0);
    QVIndexerCntrl::setContentHashForTesting([hashed](const QString &path) {
        ++*hashed;
        return FileMD5HashCreateWithPath(path, kFileMD5HashChunkSize);
    });

    removal->removeSource({0});
    EXPECT_EQ(watcherOf(a), nullptr);
    EXPECT_TRUE(item->switchIsOn()) << "the record keeps its switch for the undo";
    const std::optional<QVariantMap> removed = registry->removedEntryOf(item.get());
    ASSERT_TRUE(removed.has_value());
    // The since-now value would start the new watcher at the present and skip whatever changed
    // while the source was out of the list. Any other value is a point in the history to replay
    // from.
    const quint64 saved = removed->value(sourcekeys::kSinceWhen).toULongLong();
    EXPECT_NE(saved, platform::kFSEventStreamEventIdSinceNow) << "the stop saved its position";
    NotificationRecorder posts({kNeedToBeReindexed, kNeedSearching});
    undoOnce();
    // The watcher is started after the undo returns, so its pointer is waited for before it is
    // used.
    ASSERT_TRUE(testenv::waitFor([&] { return watcherOf(a) != nullptr; }, kTimeout));
    ASSERT_TRUE(watcherOf(a)->waitUntilWatching(kTimeout));
    ASSERT_TRUE(testenv::waitFor([&] { return countFor(posts, kNeedSearching, watcherkeys::kUrl, item->url()) >= 1; },
                                 kTimeout))
        << "the replay of an unchanged folder ends in a search";
    settle();
    EXPECT_EQ(posts.count(kNeedToBeReindexed), 0);
    EXPECT_EQ(hashed->load(), 0);
    EXPECT_EQ(watcherOf(a)->sinceWhen(), saved);
    const QVariantMap entry = storedValue(kFoldersToObserve).toList().at(0).toMap();
    EXPECT_EQ(entry.value(sourcekeys::kObservingIsOn), QVariant(true));
    EXPECT_EQ(entry.value(sourcekeys::kExcludedByUser).toList(), QVariantList{tree.path(QStringLiteral("A/private"))})
        << "the user's exclusions come back with the source";
    EXPECT_TRUE(registry->isConsistent());
}

// Inbox lies inside Work and is held paused on its account. Once Work leaves, nothing would resume
// Inbox, so the removal has to switch it on, end the pause and clear its parent path.
TEST_F(SourceRemovalTest, RemovingAWatchedOuterSourceReleasesTheSourcesInsideItFirst)
{
    const QString work = tree.createDir(QStringLiteral("Work"));
    const QString inbox = tree.createDir(QStringLiteral("Work/Inbox"));
    QVariantMap inboxEntry = newEntry(inbox);
    inboxEntry.insert(sourcekeys::kObservingHasStarted, true);
    launchList({entryWithIndex(work, Index::Complete, true), inboxEntry});
    const auto inner = record(inbox);
    // The paused state is set by hand on the record, and the recorders are created after it, so
    // they hold what the removal posts.
    inner->setWasTicked(true);
    inner->setIsForcePaused(true);
    inner->setParentPath(work);
    RequestLog log;
    NotificationRecorder posts({kRemoveItem, kStart});

    removal->removeSource({0});
    EXPECT_EQ(log.lines(), QStringList{"start Inbox"});
    // One start and one removal. The size is asserted first because the order check indexes into
    // the list.
    ASSERT_EQ(posts.posts().size(), 2u);
    EXPECT_EQ(posts.posts()[0].name, kStart) << "released before the outer source leaves";
    EXPECT_TRUE(inner->switchIsOn());
    EXPECT_FALSE(inner->isForcePaused());
    EXPECT_TRUE(inner->parentPath().isEmpty());
    EXPECT_NE(watcherOf(inbox), nullptr);
    EXPECT_TRUE(QVNestedSourceRule::isConsistent(registry->sourceItems().value()));
}

// The rows arrive by notification, as when a volume is unmounted, and are dropped from the list
// alone. The stored entries survive.
TEST_F(SourceRemovalTest, SourcesOfAVolumeThatWentAwayLeaveWithoutQuestionOrUndo)
{
    launchList({newEntry(tree.createDir(QStringLiteral("A"))), newEntry(tree.createDir(QStringLiteral("B"))),
                newEntry(tree.createDir(QStringLiteral("C")))});
    view.selected = {2};
    NotificationRecorder posts({kRemoveItem, kSetupWindow});
    const auto post = [](const QVariantList &rows) {
        platform::NotificationCenter::defaultCenter().post(sourcekeys::kRemoveUnavailableSources,
                                                           QString(sourcekeys::kWindowTableView),
                                                           {{sourcekeys::kIndexes, rows}});
    };
    post({qint64(0), qint64(2)});
    EXPECT_EQ(names(), QStringList{"B"});
    EXPECT_EQ(view.selections, QList<qint64>{0}) << "the selection moved to row 0 first";
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().size(), 3) << "the entries stay";
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(alerts->requestCount(), 0);
    // Rows are counted afresh after the first post: B was row 1 and is now row 0.
    post({qint64(0)});
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(posts.count(kSetupWindow), 1);
    EXPECT_EQ(posts.count(kRemoveItem), 0);
    // Selecting row 0 had set this to 0, so -1 shows that emptying the list reset it.
    EXPECT_EQ(view.last, -1);
}

} // namespace

namespace {

// A first index still running has no database path on the record: the file
// it writes goes on the delete list, and the index stops, marked so that an
// undo indexes the source again.
TEST_F(SourceRemovalTest, RemovingASourceWhoseFirstIndexRunsListsTheFileItWritesAndStopsTheIndex)
{
    launchList({newEntry(tree.createDir(QStringLiteral("A"))), newEntry(tree.createDir(QStringLiteral("B")))});
    const auto item = registry->sourceItems()->at(0);
    // No index really runs. Asking for the indexer and setting the flag by hand puts the record in
    // the state of a first index under way, with a file to write but no database path yet, as the
    // two assertions confirm.
    item->indexer();
    item->setIsIndexing(true);
    ASSERT_TRUE(item->databasePath().isEmpty());
    ASSERT_FALSE(item->databaseFilePath().isEmpty());

    removal->removeSource({0});
    EXPECT_EQ(toRemove(), QVariantList{item->databaseFilePath()});
    EXPECT_TRUE(item->indexWasStopped()) << "the next watcher start indexes it in full";
    // Cleared by hand, since no running index is there to do it before the undo.
    item->setIsIndexing(false);

    undoOnce();
    EXPECT_EQ(names(), QStringList({"A", "B"}));
    EXPECT_TRUE(toRemove().isEmpty());
}

} // namespace

namespace {

// The post only marks the library; the removal waits for the window's table to be shown. A mark
// that outlived the removal would take the source away again at the second showing, after the user
// had put it back.
TEST_F(SourceRemovalTest, ALibraryRefusedItsHomeFolderGoesAfterTheNextShowingWithAnUndo)
{
    launchList({newEntry(tree.createDir(QStringLiteral("A"))), newEntry(tree.createDir(QStringLiteral("B")))});
    // Without a delay the removal still runs later than the showing, so the test waits for it but
    // not for long.
    removal->setAppItemsDelay(0);
    const auto b = registry->sourceItems()->at(1);
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kRemoveAppItem,
                                                       QString::fromLatin1(platform::kBundleIdentifier),
                                                       {{sourcekeys::kSourceItem, platform::variantFromPointer(b)}});
    // Gives a removal that came too early the chance to run before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), QStringList({"A", "B"})) << "not at once";

    registry->showItemsForTableView(sourcekeys::kWindowTableTag);
    ASSERT_TRUE(testenv::waitFor([&] { return names() == QStringList{"A"}; }, kTimeout));
    EXPECT_EQ(alerts->requestCount(), 0) << "no question";
    undoOnce();
    EXPECT_EQ(names(), QStringList({"A", "B"}));
    // Put back by the user, it stays at later showings.
    registry->showItemsForTableView(sourcekeys::kWindowTableTag);
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(names(), QStringList({"A", "B"}));
}

} // namespace
