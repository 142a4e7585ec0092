/*
 * Checks how a delivered search result settles which copies are accepted, hidden by the system or
 * listed, both in the controller and in the stored rows. Cases write flags straight into the index
 * with accept() and hide(), make the controller and deliver groups of paths. They then compare the
 * listed paths, the stored flags and the source's hidden counters. Flags have to be in the index
 * before the delivery, since the merge decides from them.
 */
#include "ResultTestSupport.h"

using namespace resulttest;

namespace {

class ResultHiddenRuleTest : public ResultTest
{
protected:
    void SetUp() override
    {
        ResultTest::SetUp();
        // The files get no stored group number; their groups come from the result each case
        // delivers.
        for (const char *name : {"a1", "a2", "a3"})
            addFile(QString::fromLatin1(name), "same content");
    }

    // Partial paths start with a slash: the file added as "a1" is found in the table as "/a1". A
    // date of 0 leaves the copy accepted but undated.
    void accept(const QString &partial, double date)
    {
        execute(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 1, duplicate_accepted_date = %1 "
                               "WHERE partial_path = '%2'")
                    .arg(date)
                    .arg(partial));
    }
    void hide(const QString &partial)
    {
        execute(QStringLiteral("UPDATE QVVfiles SET hidden_by_the_system = 1 WHERE partial_path = '%1'").arg(partial));
    }
};

TEST_F(ResultHiddenRuleTest, TheOneVisibleCopyNextToAcceptedOnesIsHiddenBySystem)
{
    accept("/a1", 10);
    accept("/a2", 20);
    makeController();
    deliver(foundList({{1, {"/a1", "/a2", "/a3"}}}));
    const QVFoundItemPtr a3 = itemAt("/a3");
    ASSERT_TRUE(a3);
    // With a1 and a2 accepted, a3 is the one copy still visible and has no visible partner left,
    // so the merge hides it.
    EXPECT_TRUE(a3->hiddenBySystem());
    EXPECT_EQ(heldPaths(), QStringList{"/a3"}) << "the copy stays in the list for its switch to be refreshed";
    EXPECT_TRUE(cntrl->itemsToUpdatesUI().contains(a3->keyPath()));
    // Taking the list empties it in the same step: nothing added meanwhile is lost.
    EXPECT_TRUE(cntrl->takeItemsToUpdatesUI().contains(a3->keyPath()));
    EXPECT_TRUE(cntrl->itemsToUpdatesUI().isEmpty());
    const auto files = stored();
    EXPECT_TRUE(files.at("/a3").hidden);
    EXPECT_FALSE(files.at("/a1").hidden);
    // The count covers both kinds: two accepted copies and the one hidden by the system make 3,
    // although a single row has the hidden flag.
    EXPECT_EQ(source->hiddenDupesCount(), 3u);
}

TEST_F(ResultHiddenRuleTest, AnAllAcceptedGroupTakesBackTheLatestAcceptedCopyAsHidden)
{
    accept("/a1", 10);
    accept("/a2", 20);
    makeController();
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    const auto files = stored();
    // The later date decides: 20 against 10 makes a2 lose its accepted flag and become hidden,
    // while a1 stays accepted.
    EXPECT_FALSE(files.at("/a2").accepted);
    EXPECT_TRUE(files.at("/a2").hidden);
    EXPECT_TRUE(files.at("/a1").accepted);
    EXPECT_FALSE(files.at("/a1").hidden);
    // Unlike a3 in the case above, the copy hidden here is not kept in the list.
    EXPECT_TRUE(cntrl->allItems().empty());
}

TEST_F(ResultHiddenRuleTest, AnAllAcceptedGroupWithoutAcceptedDatesStaysAsItIs)
{
    // Without dates there is no latest copy to pick, so neither flag changes.
    accept("/a1", 0);
    accept("/a2", 0);
    makeController();
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    const auto files = stored();
    EXPECT_TRUE(files.at("/a1").accepted);
    EXPECT_TRUE(files.at("/a2").accepted);
    EXPECT_FALSE(files.at("/a1").hidden || files.at("/a2").hidden);
    // The group number is stored even though the group's flags were left alone.
    EXPECT_EQ(files.at("/a1").group, 1);
}

TEST_F(ResultHiddenRuleTest, AHiddenCopyComesBackWhenItsGroupShowsANewVisibleCopy)
{
    // a3 starts out hidden, but a1 and a2 are both visible, so the reason for hiding it is gone.
    hide("/a3");
    makeController();
    deliver(foundList({{1, {"/a1", "/a2", "/a3"}}}));
    const QVFoundItemPtr a3 = itemAt("/a3");
    ASSERT_TRUE(a3) << "the copy whose flag was cleared is listed again";
    EXPECT_FALSE(a3->hiddenBySystem());
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2", "/a3"}));
    EXPECT_FALSE(stored().at("/a3").hidden);
    // Counted from the final flags: nothing is hidden any more.
    EXPECT_EQ(source->hiddenDupesCount(), 0u);
    EXPECT_EQ(source->hiddenDupeSize(), 0u);
}

TEST_F(ResultHiddenRuleTest, AcceptedCopiesAreListedWhenTheSourceShowsThem)
{
    // Set before the controller exists, so that the first merge already lists accepted copies.
    source->setShowAcceptedDupes(true);
    accept("/a1", 10);
    makeController();
    deliver(foundList({{1, {"/a1", "/a2", "/a3"}}}));
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2", "/a3"}));
    ASSERT_TRUE(itemAt("/a1"));
    EXPECT_TRUE(itemAt("/a1")->dupeIsAccepted());
    // a2 and a3 keep each other visible, so the rule for a single visible copy does not apply.
    EXPECT_FALSE(stored().at("/a2").hidden);
}

TEST_F(ResultHiddenRuleTest, HidingAcceptedCopiesDropsThemAndCountsThem)
{
    source->setShowAcceptedDupes(true);
    accept("/a1", 10);
    makeController();
    deliver(foundList({{1, {"/a1", "/a2", "/a3"}}}));
    source->setShowAcceptedDupes(false);
    // The count is set before the call because showHiddenFiles() goes by it; the next case shows
    // that a count of 0 loads nothing.
    source->setHiddenDupesCount(1);
    cntrl->showHiddenFiles();
    settle();
    EXPECT_EQ(heldPaths(), (QStringList{"/a2", "/a3"}));
    EXPECT_EQ(source->hiddenDupesCount(), 1u);
    EXPECT_EQ(list->lastShowHiddenColumn, false);
    EXPECT_GT(list->showHiddenColumnCount, 0);
    EXPECT_FALSE(pane->isLoadingHiddenItems);

    // Showing loads them again from the index, only those of a group: two
    // accepted files the last search left outside every group stay out.
    addFile("x1", "other", {{"duplicate_is_accepted", 1}});
    addFile("x2", "other", {{"duplicate_is_accepted", 1}});
    source->setShowAcceptedDupes(true);
    cntrl->showHiddenFiles();
    settle();
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2", "/a3"}));
    ASSERT_TRUE(itemAt("/a1"));
    EXPECT_TRUE(itemAt("/a1")->dupeIsAccepted());
    EXPECT_EQ(list->lastShowHiddenColumn, true);
}

TEST_F(ResultHiddenRuleTest, ShowingWithoutHiddenCopiesOnlyShowsTheColumn)
{
    makeController();
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    // With a count of 0 there is nothing to fetch from the index, so the rows stay and just the
    // column changes.
    source->setHiddenDupesCount(0);
    source->setShowAcceptedDupes(true);
    // The delivery has already shown the list, so the number is remembered and a further show
    // would raise it.
    const int shown = list->showResultCount;
    cntrl->showHiddenFiles();
    settle();
    EXPECT_EQ(list->showResultCount, shown);
    EXPECT_TRUE(list->lastShowHiddenColumn);
    EXPECT_EQ(heldPaths(), (QStringList{"/a1", "/a2"}));
}

} // namespace
