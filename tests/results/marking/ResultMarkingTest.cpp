// The mark menu's rules through the result controller: counters and summary
// line, the one-level mark undo, the folder panel of rule 5, marks by hand.
#include "Gate.h"
#include "MarkingTestSupport.h"
#include "ThreadMeeting.h"

#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/ScriptedOpenPanel.h"
#include "platform/settings/UserDefaults.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include <thread>

using namespace resulttest;

namespace {

// Each test starts with the five default copies listed and unmarked, so a pattern such as "xx-x-"
// means a1, a2 and b1 marked, with a3 and b2 kept.
class ResultMarkingTest : public MarkingTest
{
protected:
    void SetUp() override
    {
        MarkingTest::SetUp();
        makeMarkingController();
    }

    void TearDown() override
    {
        // The shared interface control outlives a single test, so the panel factory is emptied for
        // the next one.
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory({});
        MarkingTest::TearDown();
    }

    // Gives the opacity the summary line is heading for, so a test need not wait for the fade: the
    // end value while the animation exists, otherwise the opacity already reached. Without an
    // effect it gives -1, which no real opacity equals.
    double fadeTarget() const
    {
        const auto *fade = summary->findChild<QPropertyAnimation *>(QStringLiteral("markedInfoFade"));
        if (fade)
            return fade->endValue().toDouble();
        const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(summary->graphicsEffect());
        return effect ? effect->opacity() : -1;
    }
};

TEST_F(ResultMarkingTest, ARuleCountsItsMarksAndFadesTheSummaryInAndOut)
{
    choose(6);
    settle();
    EXPECT_EQ(marks(), "xx-x-");
    EXPECT_EQ(cntrl->markedCount(), 3u);
    EXPECT_EQ(cntrl->markedSize(), sizeOf("xx-x-"));
    // The check column has to be redrawn as well; changing the items' flags alone would leave the
    // old marks on screen.
    EXPECT_GT(list->reloadCheckColumnCount, 0);
    EXPECT_FALSE(summary->text().isEmpty());
    EXPECT_EQ(summary->text(), cntrl->markedInfoText());
    EXPECT_TRUE(summary->text().contains(QLatin1String("3"))) << qPrintable(summary->text());
    EXPECT_EQ(fadeTarget(), 1.0);

    // Tag 10 takes all marks away. The summary text must then be empty and not speak of zero
    // copies, and the line fades out.
    choose(10);
    settle();
    EXPECT_EQ(marks(), "-----");
    EXPECT_EQ(cntrl->markedCount(), 0u);
    EXPECT_EQ(cntrl->markedSize(), 0u);
    EXPECT_TRUE(summary->text().isEmpty());
    EXPECT_EQ(fadeTarget(), 0.0);
}

TEST_F(ResultMarkingTest, APausedSourceThatShowsItsCopiesRedrawsTheirMarks)
{
    source->setSwitchIsOn(false);
    // Setting up the list may already have redrawn the column, so only reloads after this point
    // count for the rule.
    const int reloadsBefore = list->reloadCheckColumnCount;
    choose(6);
    settle();
    EXPECT_EQ(marks(), "xx-x-");
    EXPECT_GT(list->reloadCheckColumnCount, reloadsBefore);
    EXPECT_EQ(summary->text(), cntrl->markedInfoText());
    EXPECT_TRUE(summary->text().contains(QLatin1String("3"))) << qPrintable(summary->text());
}

TEST_F(ResultMarkingTest, UnmarkingShowsTheUndoNoticeOncePerController)
{
    const QString notice = platform::localizedString(QStringLiteral("undo_mark_available"));
    choose(10);
    settle();
    // Tag 10 is now chosen a second time, with marks to take away and without waiting in between.
    // Both uses together may give one notice only.
    choose(6);
    choose(10);
    settle();
    EXPECT_EQ(alertTitles().count(notice), 1) << qPrintable(alertTitles().join(", "));
}

TEST_F(ResultMarkingTest, UndoRestoresTheMarksAndTheMenuAndRedoAppliesTheRuleAgain)
{
    setMarks("x----");
    choose(1); // lastMenuItemTag becomes 1
    settle();
    // No dates are set here, so the test keeps whatever rule 1 gave and compares with that later,
    // instead of fixing a pattern for equal dates.
    const std::string afterDefault = marks();
    choose(6);
    settle();
    ASSERT_EQ(marks(), "xx-x-");
    ASSERT_TRUE(undo()->canUndo());
    // The step's name carries the text of the menu item, which the fixture builds from the tag.
    EXPECT_EQ(undo()->undoActionName(),
              platform::fillPlaceholders(platform::localizedString(QStringLiteral("undo_mark")), {"Rule 6"}));

    ASSERT_TRUE(undo()->undo());
    settle();
    EXPECT_EQ(marks(), afterDefault);
    // The menu and the remembered tag must go back together with the marks; otherwise the next
    // refresh would run rule 6 again over the restored marks.
    EXPECT_EQ(markMenu->currentData().toLongLong(), 1);
    EXPECT_EQ(cntrl->lastMenuItemTag(), 1);
    EXPECT_EQ(cntrl->markedCount(), quint64(std::count(afterDefault.begin(), afterDefault.end(), 'x')));
    ASSERT_TRUE(undo()->canRedo());
    // One level: the rule before is not undoable.
    EXPECT_FALSE(undo()->canUndo());

    ASSERT_TRUE(undo()->redo());
    settle();
    EXPECT_EQ(marks(), "xx-x-");
    EXPECT_EQ(markMenu->currentData().toLongLong(), 6);
    EXPECT_EQ(cntrl->markedCount(), 3u);
    // Redo has to register a fresh undo step that leads back to the same marks as the first one
    // did.
    ASSERT_TRUE(undo()->undo());
    settle();
    EXPECT_EQ(marks(), afterDefault);
}

TEST_F(ResultMarkingTest, RulesAskedForQuicklyApplyInTheirOrderAndUndoGoesBackOneStep)
{
    // Many rounds give the main thread and the result queue the chance to meet in different
    // orders. The first round starts with no marks and the later ones with all five, but the
    // result must be the same.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        choose(6);
        choose(10);
        choose(0);
        // An undo asked for before the rules ran still takes back the last one.
        ASSERT_TRUE(undo()->undo());
        // Undo takes back rule 0 only, so the marks are those after tag 10: "-----". Had it run
        // ahead of the waiting rules, rule 0 would have marked all five afterwards.
        settle();
        EXPECT_EQ(marks(), "-----");
        ASSERT_TRUE(undo()->redo());
        settle();
        EXPECT_EQ(marks(), "xxxxx");
        EXPECT_EQ(cntrl->markedCount(), 5u);
    }
}

TEST_F(ResultMarkingTest, CountersAlwaysSayWhatIsMarkedAmongTheListedCopies)
{
    // Swapping leaves fully marked groups alone; they still count.
    choose(0);
    settle();
    ASSERT_EQ(marks(), "xxxxx");
    // Tag 9 changes nothing here, so a counter that added up only the changes of this rule would
    // say 0 instead of 5.
    choose(9);
    settle();
    EXPECT_EQ(marks(), "xxxxx");
    EXPECT_EQ(cntrl->markedCount(), 5u);
    EXPECT_EQ(cntrl->markedSize(), sizeOf("xxxxx"));

    // Undoing a toggle of one selected row counts every marked copy.
    choose(6);
    settle();
    // Lists the same copies again with a1 selected, because tag 7 toggles only the selected rows.
    // "xx-x-" becomes "-x-x-", and undoing that one change must bring the count back to 3, not to
    // 1.
    listAll({listed("a1")});
    choose(7);
    settle();
    EXPECT_EQ(marks(), "-x-x-");
    EXPECT_EQ(cntrl->markedCount(), 2u);
    ASSERT_TRUE(undo()->undo());
    settle();
    EXPECT_EQ(marks(), "xx-x-");
    EXPECT_EQ(cntrl->markedCount(), 3u);
}

TEST_F(ResultMarkingTest, UndoLeavesTheMarkOfACopyNoLongerListed)
{
    choose(6);
    settle();
    // The pointer is kept because listed() finds only copies that are still in the list.
    const QVFoundItemPtr a1 = listed("a1");
    std::vector<QVFoundItemPtr> rest = list->foundItems();
    std::erase(rest, a1);
    list->setListed(rest);
    // Tells the controller which copies remain. The undo step was made with five copies and must
    // now act on four of them.
    cntrl->checkforUndoRemovedItems(rest);
    ASSERT_TRUE(undo()->undo());
    settle();
    // Undoing rule 6 would have cleared a1 too, had it still been listed. Its mark stays but is
    // not counted, since the counters cover listed copies only.
    EXPECT_TRUE(a1->isMarked());
    EXPECT_EQ(marks(), "----");
    EXPECT_EQ(cntrl->markedCount(), 0u);
}

TEST_F(ResultMarkingTest, MarksByHandChangeTheCountersStepByStepAndNeverBelowZero)
{
    const QVFoundItemPtr a1 = listed("a1");
    // Does what a click on a check box does: the item's flag changes first, then the list posts
    // the item. The checks follow without settle(), so the controller has to update its counters
    // within the post.
    auto click = [&](bool mark) {
        a1->setIsMarked(mark);
        platform::NotificationCenter::defaultCenter().post(
            QString(QVResultCntrl::kCheckBtnInListDidClick),
            platform::NotificationObject(static_cast<const void *>(list.get())),
            {{QString(QVResultCntrl::kFoundItem), platform::variantFromPointer(a1)}});
    };
    click(true);
    EXPECT_EQ(cntrl->markedCount(), 1u);
    EXPECT_EQ(cntrl->markedSize(), a1->size());
    EXPECT_EQ(summary->text(), cntrl->markedInfoText());
    click(false);
    EXPECT_EQ(cntrl->markedCount(), 0u);
    // The mark is already off. Subtracting this copy a second time would take the count and the
    // size below zero.
    click(false);
    EXPECT_EQ(cntrl->markedCount(), 0u);
    EXPECT_EQ(cntrl->markedSize(), 0u);
    EXPECT_TRUE(summary->text().isEmpty());
}

TEST_F(ResultMarkingTest, TheSelectedRuleRunsAgainAfterARefreshWithoutAnUndoStep)
{
    const struct
    {
        qint64 selected;
        qint64 expectedTag;
        std::string expectedMarks;
    } cases[] = {{0, 1, "x-xx-"}, {6, 6, "xx-x-"}, {7, 7, "-----"}, {9, 9, "-----"}};
    // With these dates rule 1 keeps the oldest copy of each group, a2 with 10 and b2 with 10, and
    // marks the others: "x-xx-". Selecting tag 0 must end in the same marks under tag 1, so a
    // refresh does not mark every copy.
    modified = {{"a1", 30}, {"a2", 10}, {"a3", 20}, {"b1", 20}, {"b2", 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        // Each case needs a clean start. Tag 9, for instance, leaves groups without marks alone,
        // but would swap the marks left behind by tag 6.
        setMarks("-----");
        undo()->removeAllActions();
        // Only the menu moves and no action is called, so the rule must be read from the menu by
        // the call below.
        markMenu->setCurrentIndex(markMenu->findData(c.selected));
        cntrl->markWithCurrentMarkTag(list->foundItems());
        settle();
        EXPECT_EQ(marks(), c.expectedMarks);
        EXPECT_EQ(cntrl->lastMenuItemTag(), c.expectedTag);
        EXPECT_EQ(markMenu->currentData().toLongLong(), c.expectedTag);
        // A refresh is not a step of the user's. If it registered one, undo would take back the
        // refresh instead of the user's last choice.
        EXPECT_FALSE(undo()->canUndo());
    }
}

// The list re-applies the selected rule after each refresh; a group the user
// changed by hand keeps the hand's marks, until the user chooses a rule again.
TEST_F(ResultMarkingTest, ARefreshLeavesTheGroupsMarkedByHandAsTheUserLeftThem)
{
    modified = {{"a1", 30}, {"a2", 10}, {"a3", 20}, {"b1", 20}, {"b2", 10}};
    choose(1);
    settle();
    ASSERT_EQ(marks(), "x-xx-");
    // The user keeps a1 instead of a2.
    const QVFoundItemPtr a1 = listed("a1");
    const QVFoundItemPtr a2 = listed("a2");
    auto click = [&](const QVFoundItemPtr &item, bool mark) {
        item->setIsMarked(mark);
        platform::NotificationCenter::defaultCenter().post(
            QString(QVResultCntrl::kCheckBtnInListDidClick),
            platform::NotificationObject(static_cast<const void *>(list.get())),
            {{QString(QVResultCntrl::kFoundItem), platform::variantFromPointer(item)}});
    };
    // Both clicks fall in group 1, so this group now counts as changed by hand and group 2 does
    // not.
    click(a1, false);
    click(a2, true);
    ASSERT_EQ(marks(), "-xxx-");
    // Takes the mark off b1 without a click, as if the refresh had brought fresh items. The rule
    // has to set it again, while group 1 must not return to "x--".
    setMarks("-xx--");

    cntrl->markWithCurrentMarkTag(list->foundItems());
    settle();
    EXPECT_EQ(marks(), "-xxx-") << "group a as the hand left it, group b by the rule";

    // Choosing the rule in the menu drops the memory of the hand's changes, so a1 is marked and a2
    // kept once more.
    choose(1);
    settle();
    EXPECT_EQ(marks(), "x-xx-") << "a rule the user chooses applies to every group again";
}

// Tests the rule that asks for a folder and marks the copies inside it. The panel is scripted: a
// test pushes its answer before the rule runs, and afterwards reads how the panel was opened.
class RuleFiveTest : public MarkingTest
{
protected:
    void SetUp() override
    {
        MarkingTest::SetUp();
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory(ScriptedOpenPanel::factory(script, records));
        // Listed as x/a1, x/a3, y/a2, x/b1, y/b2.
        makeMarkingController({{1, {"/x/a1", "/y/a2", "/x/a3"}}, {2, {"/x/b1", "/y/b2"}}});
    }

    void TearDown() override
    {
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory({});
        MarkingTest::TearDown();
    }

    // Shared with the factory, so answers pushed after SetUp still reach panels that open later.
    std::shared_ptr<std::deque<ScriptedOpenPanel::Answer>> script =
        std::make_shared<std::deque<ScriptedOpenPanel::Answer>>();
    std::shared_ptr<std::vector<ScriptedOpenPanel::Record>> records =
        std::make_shared<std::vector<ScriptedOpenPanel::Record>>();
};

TEST_F(RuleFiveTest, TheFolderPanelIsASheetForOneFolderAndOnlyOKMarksAndRegistersTheUndo)
{
    // Folder x holds a1, a3 and b1, which stand at the places 0, 1 and 3 of this list. That is why
    // choosing it gives "xx-x-".
    const QString folderX = folderOf(source) + QStringLiteral("/x");
    script->push_back({kOpenPanelCancelResponse, {}});
    choose(5);
    settle();
    ASSERT_EQ(records->size(), 1u);
    EXPECT_TRUE(records->at(0).ranAsSheet);
    EXPECT_EQ(records->at(0).sheetWindow, window.get());
    EXPECT_TRUE(records->at(0).options.chooseDirs);
    EXPECT_FALSE(records->at(0).options.multiple);
    EXPECT_FALSE(records->at(0).options.createDirs);
    EXPECT_EQ(records->at(0).options.message, platform::localizedString(QStringLiteral("ask_add_location")));
    EXPECT_EQ(marks(), "-----");
    // A cancelled panel changed nothing, so it must leave no undo step and must not become the
    // last rule either.
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_NE(cntrl->lastMenuItemTag(), 5);

    script->push_back({kOpenPanelOKResponse, {QUrl::fromLocalFile(folderX)}});
    choose(5);
    settle();
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(marks(), "xx-x-");
    EXPECT_EQ(cntrl->markedCount(), 3u);
    EXPECT_EQ(cntrl->lastMenuItemTag(), 5);
    ASSERT_TRUE(undo()->canUndo());
    ASSERT_TRUE(undo()->undo());
    settle();
    EXPECT_EQ(marks(), "-----");
}

TEST_F(RuleFiveTest, ACancelledPanelLeavesTheMenuOnTheRuleInForce)
{
    const auto menuTag = [&] { return markMenu->currentData().toLongLong(); };
    // Puts a rule in force first, so there is a tag to go back to when the panel for rule 5 is
    // cancelled.
    choose(2);
    settle();
    const std::string marked = marks();
    script->push_back({kOpenPanelCancelResponse, {}});
    choose(5);
    settle();
    EXPECT_EQ(menuTag(), 2) << "the menu names the rule whose marks are shown";
    EXPECT_EQ(marks(), marked);

    script->push_back({kOpenPanelOKResponse, {QUrl::fromLocalFile(folderOf(source) + QStringLiteral("/x"))}});
    choose(5);
    settle();
    ASSERT_EQ(menuTag(), 5);
    // A refresh asks for the folder again; cancelled, rule 5 is still the one in force.
    script->push_back({kOpenPanelCancelResponse, {}});
    cntrl->markWithCurrentMarkTag(list->foundItems());
    settle();
    // Three panels in all: the cancelled one, the accepted one and the one the refresh opened.
    EXPECT_EQ(records->size(), 3u);
    EXPECT_EQ(menuTag(), 5);
}

TEST_F(RuleFiveTest, WithRuleFiveSelectedARefreshOpensThePanelAgain)
{
    script->push_back({kOpenPanelOKResponse, {QUrl::fromLocalFile(folderOf(source) + QStringLiteral("/y"))}});
    // Moving the menu opens no panel by itself; the refresh does. Folder y holds a2 and b2, at the
    // places 2 and 4, hence "--x-x".
    markMenu->setCurrentIndex(markMenu->findData(5));
    cntrl->markWithCurrentMarkTag(list->foundItems());
    settle();
    EXPECT_EQ(records->size(), 1u);
    EXPECT_EQ(marks(), "--x-x");
}

TEST_F(ResultMarkingTest, PausingDropsTheMarkUndoAndRestoringBringsItBack)
{
    choose(6);
    settle();
    // Pausing takes the step out of the window's undo manager and keeps it in undoMarkedDict(),
    // from which restoreUndo() registers it again.
    cntrl->pauseUndo();
    EXPECT_FALSE(undo()->canUndo());
    ASSERT_TRUE(cntrl->undoMarkedDict());
    cntrl->restoreUndo();
    ASSERT_TRUE(undo()->canUndo());
    ASSERT_TRUE(undo()->undo());
    settle();
    EXPECT_EQ(marks(), "-----");

    // Paused when there was nothing left to undo: nothing comes back.
    cntrl->pauseUndo();
    EXPECT_FALSE(cntrl->undoMarkedDict());
    cntrl->restoreUndo();
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(ResultMarkingTest, AMarkRuleLeavesAnotherOwnersUndoStepInPlace)
{
    int removalUndone = 0;
    // Only the address of this variable matters: it tells the undo manager whose step this is.
    const int owner = 0;
    undo()->registerUndoWithTarget(&owner, [&] { ++removalUndone; });
    choose(6);
    settle();
    choose(0);
    settle();
    // Rule 0 replaced the step of rule 6 but not the one below it. The first undo therefore goes
    // back to the marks of rule 6, and the second already reaches the other owner's step.
    ASSERT_TRUE(undo()->undo());
    settle();
    EXPECT_EQ(marks(), "xx-x-");
    EXPECT_EQ(removalUndone, 0);
    ASSERT_TRUE(undo()->undo());
    EXPECT_EQ(removalUndone, 1);
    // The step refers to local variables by address, so it has to leave the undo manager before
    // they go out of scope.
    undo()->removeAllActionsWithTarget(&owner);
}

} // namespace

namespace {

TEST_F(ResultMarkingTest, TheUndoNoticeStaysAwayWhenTheUserTurnedItOff)
{
    // True under this key turns the notice off, although the key's name suggests the opposite.
    platform::standardUserDefaults().setBool(true, QStringLiteral("show_undo_available"));
    choose(10);
    settle();
    EXPECT_FALSE(alertTitles().contains(platform::localizedString(QStringLiteral("undo_mark_available"))));
}

// Shown for real: the summary line fades in after a rule (run with -platform
// xcb and VELMORA_HOLD_MS to look at it).
TEST_F(ResultMarkingTest, TheSummaryLineFadesInOnAShownWindow)
{
    window->resize(520, 160);
    window->setWindowTitle(QStringLiteral("Duplicates"));
    window->show();
    choose(6);
    settle();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(summary->graphicsEffect());
    ASSERT_TRUE(effect);
    // Waits for the real fade to end, where the other tests look only at its target.
    ASSERT_TRUE(testenv::waitFor([&] { return effect->opacity() == 1.0; }));
    EXPECT_EQ(summary->text(), cntrl->markedInfoText());
    // Without the variable the value is 0 and the test ends at once. Otherwise a condition that
    // never holds keeps the window up for the given number of milliseconds.
    if (const int hold = qEnvironmentVariableIntValue("VELMORA_HOLD_MS"))
        testenv::waitFor([] { return false; }, std::chrono::milliseconds(hold));
}

} // namespace

namespace {

TEST_F(ResultMarkingTest, UndoOnTheMainThreadNeverWaitsForTheListsLock)
{
    choose(6);
    settle();
    testenv::Gate release;
    // This thread takes the list's lock and then stops at the gate, holding the lock until the
    // main thread opens it.
    std::thread holder([&] {
        std::lock_guard lock(list->resultLock());
        release.pass();
    });
    // The checks up to the join are EXPECT and not ASSERT: leaving the test early would destroy a
    // thread that can still be joined, which ends the whole program.
    EXPECT_TRUE(release.waitUntilReached(std::chrono::seconds(10)));
    // The list's refresh holds its lock: undo and a new rule return at once.
    EXPECT_TRUE(undo()->undo());
    choose(0);
    // Nothing has changed yet, as both the undo and rule 0 still wait for the lock away from the
    // main thread.
    EXPECT_EQ(marks(), "xx-x-");
    release.open();
    holder.join();
    settle();
    // The order of asking is kept: the undo clears the marks first, then rule 0 marks all five.
    // The other way round, the undo would have the last word.
    EXPECT_EQ(marks(), "xxxxx");
}

} // namespace

namespace {

// Enough copies for the dates to be read side by side.
class ManyCopiesMarkingTest : public MarkingTest
{
protected:
    void SetUp() override
    {
        MarkingTest::SetUp();
        std::vector<std::pair<quint64, QStringList>> groups;
        // Two copies per group and ten groups more than half the limit put the list safely past
        // it: a limit of 100 would give 60 groups and 120 copies.
        for (quint64 group = 1; group <= QVMarkRules::kDatesReadSideBySideFrom / 2 + 10; ++group) {
            const QString name = QStringLiteral("/d%1_").arg(group);
            groups.push_back({group, {name + QLatin1Char('0'), name + QLatin1Char('1')}});
            // Only the second copy of a group gets a date; the first reads 0.0 and is therefore
            // the older one.
            modified.insert(QStringLiteral("d%1_1").arg(group), 100.0); // the newer copy
        }
        makeMarkingController(groups);
    }
};

TEST_F(ManyCopiesMarkingTest, ADateRuleReadsOffTheMainThreadOnSeveralThreadsWhileTheMenusSpinnerTurns)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    ThreadMeeting meeting(2);
    testenv::Gate held;
    // Replaces the fixture's dates with a function that notes the reading thread and then stops at
    // the gate, so the reading lasts as long as the test needs to look at the window.
    cntrl->setMarkDates({[&](const QVFoundItem &item) {
                             meeting.arrive();
                             held.pass();
                             return modified.value(nameOf(item), 0.0);
                         },
                         [](const QVFoundItem &) { return 0.0; }});
    choose(2); // Mark Older Copies
    ASSERT_TRUE(testenv::waitFor([&] { return held.reached(); }));
    // The reads wait at the gate; the main thread draws meanwhile.
    EXPECT_TRUE(testenv::waitFor([&] { return spinner->isVisibleTo(window.get()); }));
    EXPECT_EQ(headInfo->text(), platform::localizedString(QStringLiteral("reading_dates")));
    // Until here no read could finish. Opening the gate lets the rule complete, and the spinner
    // must then disappear.
    held.open();
    settle();
    EXPECT_TRUE(testenv::waitFor([&] { return !spinner->isVisibleTo(window.get()); }));
    const std::set<std::thread::id> readers = meeting.threads();
    EXPECT_GE(readers.size(), 2u);
    EXPECT_FALSE(readers.count(mainThread)) << "the main thread reads no date";
    // The older copy comes first in each group, because its name ends in 0 and the list is sorted
    // by path. Each group thus adds "x-", one marked copy out of two.
    std::string expected;
    for (size_t i = 0; i < list->foundItems().size() / 2; ++i)
        expected += "x-";
    EXPECT_EQ(marks(), expected);
    EXPECT_EQ(cntrl->markedCount(), quint64(expected.size() / 2));
}

} // namespace
