/*
 * Checks what a new result controller makes of the group numbers an index already holds. Each test
 * first puts files, rows and flags in place, and only then calls makeController, which builds the
 * controller and waits until its stored load has ended. The outcome is read from the held items,
 * the source's flags and counters, the recording pane and list, the receiver of gone files, and
 * the index itself. Later changes, such as a posted notification or a changed user default, act on
 * that same controller, so the tests wait again before they look.
 */
#include "ResultTestSupport.h"

#include "platform/settings/UserDefaults.h"

using namespace resulttest;

namespace {

class ResultStoredLoadTest : public ResultTest
{
protected:
    // Writes the number straight into the index, past the controller, so it has to run before
    // makeController. The path is the partial one with its leading slash, as in "/a1".
    void group(const QString &partial, qint64 number)
    {
        execute(
            QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = %1 WHERE partial_path = '%2'").arg(number).arg(partial));
    }
};

TEST_F(ResultStoredLoadTest, StoredGroupsLoadLoneItemsGoAndTheSummaryIsWritten)
{
    // The contents differ ("xa1", "xa2" and so on), so only the stored numbers can bring these
    // files together.
    for (const char *name : {"a1", "a2", "b1", "b2", "c1", "c2"})
        addFile(QString::fromLatin1(name), QByteArray("x") + name);
    group("/a1", 1);
    group("/a2", 1);
    group("/b1", 2); // its copy b2 is no longer grouped
    group("/c1", 3);
    group("/c2", 3);
    QFile::remove(folder + "/c2"); // gone while the program was not running

    makeController();
    // Group 2 has only b1, and group 3 is down to c1 once c2 is gone. A group of one is no
    // duplicate, which leaves group 1.
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2"}));
    EXPECT_TRUE(source->savedDupesWereRead());
    EXPECT_FALSE(source->needsSearch());
    // b1 and c1 leave the list too, but their files exist, so c2 alone is reported as gone.
    EXPECT_EQ(gone->paths(), QStringList{QVFilesUtilities::sharedControl()->setAbsolutePath(folder + "/c2")});
    EXPECT_EQ(source->dupesCount(), 2u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT duplicate_count_to_show FROM QVVinfo")).toLongLong(), 2);
    EXPECT_FALSE(source->isLoadingStored());
    EXPECT_FALSE(pane->isLoadingItemsToShow);
    // The flag ending as false would also fit a pane that was never told anything; two calls or
    // more rule that out.
    EXPECT_GE(pane->loadingChanges, 2);
}

TEST_F(ResultStoredLoadTest, AnIndexWithoutGroupsAsksForASearch)
{
    addFile("a1", "x");
    makeController();
    EXPECT_TRUE(cntrl->allItems().empty());
    EXPECT_TRUE(source->needsSearch());
    // Finding no groups still counts as having read them; needsSearch is what tells this case from
    // a stored result.
    EXPECT_TRUE(source->savedDupesWereRead());
}

// A launch over an index without groups: from the stored load on, the row
// says the source searches and the list that it is being prepared, until
// the search it owes ends, whatever it brings; a first index is told by its
// own row.
TEST_F(ResultStoredLoadTest, AnIndexWithoutGroupsShowsTheListBeingPreparedUntilTheSearchDueEnds)
{
    addFile("a1", "same");
    addFile("a2", "same");
    const auto preparing = [&] {
        return source->isAwaitingSearch() && source->isLoadingStored() && pane->isLoadingItemsToShow;
    };
    // Not the negation of preparing: all three flags must be off here, while one being off is
    // enough to make preparing false.
    const auto idle = [&] {
        return !source->isAwaitingSearch() && !source->isLoadingStored() && !pane->isLoadingItemsToShow;
    };
    const auto searchEnds = [&] {
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(source.get()),
                                                           searchkeys::SearchDidEnd{});
    };
    struct Ending
    {
        const char *what;
        std::function<void()> end;
    };
    // The result comes last: its groups are written back and stored then.
    const Ending endings[] = {
        {"a search that found nothing, stopped or failed", searchEnds},
        {"the source paused", [&] { source->setSwitchIsOn(false); }},
        {"the search's result listed",
         [&] {
             deliver(foundList({{1, {"/a1", "/a2"}}}));
         }},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.what);
        // The pause case leaves the switch off, so each round turns it on again before its
        // controller is built.
        source->setSwitchIsOn(true);
        makeController();
        ASSERT_TRUE(source->needsSearch());
        EXPECT_TRUE(preparing());
        ending.end();
        settle();
        EXPECT_TRUE(testenv::waitFor([&] {
            testenv::runQueuedMainCalls();
            return idle();
        }));
        // Dropping the controller makes the next round a launch of its own over the same index.
        cntrl.reset();
    }
    EXPECT_EQ(source->dupesCount(), 2u);

    // Stored groups now: a launch shows them and owes no search.
    makeController();
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2"}));
    EXPECT_TRUE(idle());

    // No index yet: the first index's row tells.
    const Record fresh = makeSource(QDir(testenv::home()).filePath(QStringLiteral("Fresh")), QStringLiteral("Fresh.vdb"));
    // Without a database path the source has no index to load from.
    fresh->setDatabasePath(QString());
    makeController(fresh);
    EXPECT_FALSE(fresh->isAwaitingSearch());
    EXPECT_FALSE(fresh->isLoadingStored());
}

TEST_F(ResultStoredLoadTest, ARowNamingAPlaceOutsideTheSourceIsNeverShown)
{
    addFile("a1", "same");
    // A damaged row that would name a file next to the source's folder.
    createFile("../outside", "same");
    // The first climbs out of the folder, the second lacks the leading slash and the third spells
    // a1 another way. If one were taken, group 1 would have two members and a1 would be listed.
    for (const char *bad : {"/../outside", "outside", "/./a1"})
        addRow(QString::fromLatin1(bad), "same", {{"duplicate_group_id", 1}});
    group("/a1", 1);
    makeController();
    EXPECT_TRUE(cntrl->allItems().empty()) << "a1 is alone in its group once the damaged rows are left out";
    EXPECT_TRUE(gone->calls().empty());
}

TEST_F(ResultStoredLoadTest, AFolderThatWentAwayCostsNoIndexRows)
{
    for (const char *name : {"a1", "a2"})
        addFile(QString::fromLatin1(name), "same", {{"duplicate_group_id", 1}, {"duplicate_is_accepted", 1}});
    // The rows are still read afterwards. With the whole folder missing, no file is reported gone
    // and both rows stay, unlike a single missing file in a folder that exists.
    ASSERT_TRUE(QDir(folder).removeRecursively()); // the volume went away
    makeController();
    EXPECT_TRUE(cntrl->allItems().empty());
    EXPECT_TRUE(gone->calls().empty());
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_TRUE(stored().at("/a1").accepted);
}

TEST_F(ResultStoredLoadTest, APausedSourceShowsItsStoredResultOnlyWhenAskedAndKeepsGoneRows)
{
    for (const char *name : {"a1", "a2", "a3"})
        addFile(QString::fromLatin1(name), "same", {{"duplicate_group_id", 1}});
    QFile::remove(folder + "/a3");
    source->setSwitchIsOn(false);
    makeController();
    EXPECT_TRUE(cntrl->allItems().empty());
    // The stored groups are not even read while paused, rather than read and kept back.
    EXPECT_FALSE(source->savedDupesWereRead());

    // The running controller has to react to the setting; no new one is made.
    platform::standardUserDefaults().setBool(true, QString(sourcekeys::kShowResultWhenPaused));
    ASSERT_TRUE(testenv::waitFor([&] { return source->savedDupesWereRead(); }));
    settle();
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2"}));
    EXPECT_TRUE(gone->calls().empty()) << "a paused source's index is left alone";

    platform::standardUserDefaults().setBool(false, QString(sourcekeys::kShowResultWhenPaused));
    ASSERT_TRUE(testenv::waitFor([&] {
        settle();
        return cntrl->allItems().empty();
    }));
}

TEST_F(ResultStoredLoadTest, AcceptedAndHiddenRowsAreCountedOnceAndAHiddenCopyIsNotAccepted)
{
    source->setShowAcceptedDupes(true);
    addFile("a1", "same", {{"duplicate_group_id", 1}});
    addFile("a2", "same", {{"duplicate_group_id", 1}, {"duplicate_is_accepted", 1}, {"hidden_by_the_system", 1}});
    makeController();
    ASSERT_TRUE(itemAt("/a2"));
    EXPECT_FALSE(itemAt("/a2")->dupeIsAccepted());
    EXPECT_TRUE(itemAt("/a2")->hiddenBySystem());
    // a2 carries both flags. Counted under each it would give 2 items and 8 bytes; counted once it
    // gives 1 and the 4 bytes of "same".
    EXPECT_EQ(source->hiddenDupesCount(), 1u);
    EXPECT_EQ(source->hiddenDupeSize(), 4u);
}

TEST_F(ResultStoredLoadTest, TheHiddenCountersLeaveOutRowsOfGoneFiles)
{
    for (const char *name : {"a1", "a2", "a3"})
        addFile(QString::fromLatin1(name), "same", {{"duplicate_group_id", 1}});
    addFile("a4", "same", {{"duplicate_group_id", 1}, {"duplicate_is_accepted", 1}});
    addFile("a5", "same", {{"duplicate_group_id", 1}, {"duplicate_is_accepted", 1}});
    QFile::remove(folder + "/a5");
    makeController();
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2", "/a3"}));
    // Counting the accepted rows alone would give 2, a4 and a5.
    EXPECT_EQ(source->hiddenDupesCount(), 1u) << "a5 is gone and is not listed either";
}

TEST_F(ResultStoredLoadTest, FreeingTheListEmptiesItOffTheMainThread)
{
    for (const char *name : {"a1", "a2"})
        addFile(QString::fromLatin1(name), "same", {{"duplicate_group_id", 1}});
    makeController();
    ASSERT_EQ(cntrl->allItems().size(), 2u);
    // The count so far, since the load may have shown the list already; only a further call proves
    // the emptied list was shown.
    const int shown = list->showResultCount;
    platform::NotificationCenter::defaultCenter().post(
        searchkeys::kFreeDupesMemory, platform::NotificationObject(static_cast<const void *>(source.get())));
    settle();
    EXPECT_TRUE(cntrl->allItems().empty());
    EXPECT_GT(list->showResultCount, shown);
    EXPECT_EQ(source->allItemsShownCount(), 0u);
}

} // namespace
