/*
 * Drives the result list through its real table, header and controllers and checks the rows, the
 * selection, the counts and what the index holds afterwards. Most tests deliver groups with
 * show(), act by a click, a sort indicator or a posted notification, wait with settleList(), and
 * only then compare. The wait matters because sorts, merges and hide runs finish after the call
 * that starts them. The date tests need no list and call the cell delegate's text function
 * directly. Workspace, alert presenter and notification observers are shared by the process, so
 * tests that replace or add one undo it at the end.
 */
#include "ResultListTestSupport.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/settings/StringTables.h"

#include "platform/workspace/RecordingWorkspace.h"
#include "library/QVDateUtilities.h"
#include "platform/settings/UserDefaults.h"
#include "results/list/QVColumnsWindowCntrl.h"
#include "results/list/QVListMergePlan.h"
#include "results/list/QVListSorting.h"
#include "results/list/QVResultCellDelegate.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVTableHeaderCntrl.h"
#include "results/list/QVTableHeaderView.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QTimeZone>
#include <QFile>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

using namespace resulttest;

namespace {

TEST_F(ResultListTest, RowsComeByGroupWithAlternatingColoursAndSeparators)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}, {3, {"/c1", "/c2"}}});
    EXPECT_EQ(names(), (QStringList{"a1", "a2", "b1", "b2", "b3", "c1", "c2"}));
    // The colour changes with the group and not with the row: a is 1, b is 2, and c is 1 again.
    const std::vector<int> colours = {1, 1, 2, 2, 2, 1, 1};
    for (int row = 0; row < model()->rowCount(); ++row) {
        EXPECT_EQ(model()->index(row, 0).data(QVResultListModel::ColorCodeRole).toInt(), colours[size_t(row)]);
        // A separator belongs to the first row of each group after the first: row 2 starts b and
        // row 5 starts c. Row 0 also starts a group but has nothing above it to be separated from.
        EXPECT_EQ(model()->index(row, 0).data(QVResultListModel::FirstGroupLineRole).toBool(), row == 2 || row == 5);
    }
    EXPECT_EQ(source->allItemsShownCount(), 7u);
    // The second line shows the path on this system, not the key form.
    EXPECT_EQ(model()->index(0, 0).data(QVResultListModel::PathLineRole).toString(), folderOf(source) + "/a1");
}

// Only a change of group ID between neighbouring rows switches the colour; the number itself plays
// no part. Groups 5, 7 and 9 are all odd and still come out as 1, 2, 1. The first-line flag is set
// at i = 2 and not at i = 4, although group 9 starts there.
TEST_F(ResultListTest, BackgroundRecordsOfGroupsFiveFiveSevenSevenNine)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}});
    std::vector<QVFoundItemPtr> items = realList->foundItems();
    ASSERT_EQ(items.size(), 5u);
    const qint64 groups[] = {5, 5, 7, 7, 9};
    // The vector holds pointers to the items the list is showing, so the IDs changed here change
    // in the list as well. They are remembered and put back at the end.
    std::vector<qint64> before;
    for (size_t i = 0; i < items.size(); ++i) {
        before.push_back(items[i]->groupID());
        items[i]->setGroupID(groups[i]);
    }
    const std::vector<QVariantMap> records = QVResultListModel::backgroundColorsInfoWithArray(items);
    const int colours[] = {1, 1, 2, 2, 1};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].value("colorCode").toInt(), colours[i]) << i;
        EXPECT_EQ(records[i].value("isFirstGroupLine").toBool(), i == 2) << i;
    }
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setGroupID(before[i]);
}

TEST_F(ResultListTest, ANewResultIsMergedIntoTheRowsKeepingOtherRowsAndTheSelection)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    selectName("b1");
    // The three signals tell how the model got to its new rows. A reset would show the same names
    // but lose the selection, so the names alone would not prove a merge.
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model(), &QAbstractItemModel::modelReset);

    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}, {3, {"/c1", "/c2"}}});
    EXPECT_EQ(names(), (QStringList{"a1", "a2", "b1", "b2", "b3", "c1", "c2"}));
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(inserted.count(), 1); // one contiguous run: b3, c1, c2
    // rowsInserted carries parent, first and last row, so arguments 1 and 2 are the range: b3 is
    // row 4 and c2 is row 6.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 4);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 6);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(selectedNames(), QStringList{"b1"});

    // Group a vanishes: its rows go, the others stay.
    show({{2, {"/b1", "/b2", "/b3"}}, {3, {"/c1", "/c2"}}});
    EXPECT_EQ(names(), (QStringList{"b1", "b2", "b3", "c1", "c2"}));
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    // Rows 0 and 1 were a1 and a2; they leave as one range.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1);
    EXPECT_EQ(selectedNames(), QStringList{"b1"});
    // Group b had colour 2 while a stood above it. Now that it comes first it must have colour 1,
    // so the looks of rows that stay are worked out again after a removal.
    EXPECT_EQ(model()->index(0, 0).data(QVResultListModel::ColorCodeRole).toInt(), 1);
}

TEST_F(ResultListTest, AnEmptyResultEmptiesTheTable)
{
    show({{1, {"/a1", "/a2"}}});
    selectName("a1");
    // The result is freed on the result operation queue, as an operation with its own copy of the
    // controller pointer. Both waits are needed before the checks, first for the result side and
    // then for the list.
    resultOperationQueue().addOperation([c = cntrl] { c->freeResultMemory(); });
    settle();
    settleList();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_TRUE(model()->isConsistent());
    EXPECT_FALSE(table->hasSelectedRows());
}

TEST_F(ResultListTest, HeaderClicksSortInsideGroupsThenGroupsAndTheSelectionFollows)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}, {3, {"/c1", "/c2"}}});
    selectName("a2");
    selectName("b3");
    const int nameColumn = QVResultListModel::columnWithIdentifier("name_col");
    table->horizontalHeader()->setSortIndicator(nameColumn, Qt::DescendingOrder);
    settleList();
    // Descending order applies inside the groups and to the groups themselves: c before b before
    // a, and within b the copies run b3, b2, b1. No group is split.
    EXPECT_EQ(names(), (QStringList{"c2", "c1", "b3", "b2", "b1", "a2", "a1"}));
    EXPECT_TRUE(model()->isConsistent());
    // Compared by name, because the rows changed: a2 went from row 1 to row 5 and b3 from row 4 to
    // row 2.
    EXPECT_EQ(selectedNames(), (QStringList{"a2", "b3"}));
    // The column sorted last leads the descriptors; false means descending.
    EXPECT_EQ(realList->currSortDescriptors().front(), (QVSortDescriptor{"name_col", false}));

    table->horizontalHeader()->setSortIndicator(nameColumn, Qt::AscendingOrder);
    settleList();
    EXPECT_EQ(names(), (QStringList{"a1", "a2", "b1", "b2", "b3", "c1", "c2"}));
}

TEST_F(ResultListTest, SortingBySizeOrdersGroupsByTheirFilesNotTheirTotal)
{
    // b holds three small files (larger total), a two larger ones.
    for (const char *name : {"/a1", "/a2"})
        createFile(QString::fromLatin1(name).mid(1), QByteArray(400, 'a'));
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}});
    std::vector<QVFoundItemPtr> items = realList->foundItems();
    const QVSortDescriptors bySize = {{"size_col", true}};
    // Calls the sort itself instead of clicking a header, so the result can be checked without the
    // table.
    const std::vector<QVFoundItemPtr> sorted = QVListSorting::sortedGroupWithArray(items, bySize);
    ASSERT_EQ(sorted.size(), 5u);
    EXPECT_EQ(sorted.front()->groupID(),
              sorted.front()->size() <= sorted.back()->size() ? sorted.front()->groupID() : -1);
    EXPECT_LE(sorted.front()->size(), sorted.back()->size());
    // Ordering by size must not mix copies of different groups. The rows' colours and separators
    // are derived from neighbours, so a split group would look like two.
    EXPECT_TRUE(QVListMergePlan::groupsAreContiguous(sorted));
}

TEST_F(ResultListTest, AHeaderClickDuringAHideRunIsKeptAsideAndDoesNotSort)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    // Sets by hand the flag that a hide run holds while it works, so the click meets a busy source
    // without depending on the timing of a real run. It is cleared at the end, before the fixture
    // is taken down.
    source->setToggleVisibilityIsWorking(true);
    table->horizontalHeader()->setSortIndicator(QVResultListModel::columnWithIdentifier("name_col"), Qt::DescendingOrder);
    settleList();
    EXPECT_EQ(names(), (QStringList{"a1", "a2", "b1", "b2"}));
    source->setToggleVisibilityIsWorking(false);
}

TEST_F(ResultListTest, AKeptItemThatChangedGroupMakesTheMergeAReplace)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    std::vector<QVFoundItemPtr> rows = realList->foundItems();
    // a1 now belongs to group 2 and sorts after it: keeping rows would split group 2.
    std::vector<QVFoundItemPtr> sorted = {rows[1], rows[2], rows[3], rows[0]};
    const qint64 old = rows[0]->groupID();
    // The rows now read a1 in group 2, a2 in group 3, b1 and b2 in group 2, so group 2 lies on
    // both sides of a2. The wanted order is a2, b1, b2, a1. Rows that stay keep their relative
    // order in a merge, and a1 would have to pass three of them, so the plan must ask for a
    // replace.
    rows[0]->setGroupID(rows[2]->groupID());
    rows[1]->setGroupID(3);
    const QVListMergePlan plan = QVListMergePlan::planWithRows(rows, sorted);
    EXPECT_TRUE(plan.needsReplace);
    // a1 and a2 came from one group, so the one saved ID restores both.
    rows[0]->setGroupID(old);
    rows[1]->setGroupID(old);
}

TEST_F(ResultListTest, ANewCopyOfAGroupSortedFirstStaysInsideItsGroup)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b2", "/b3"}}});
    const int nameColumn = QVResultListModel::columnWithIdentifier("name_col");
    table->horizontalHeader()->setSortIndicator(nameColumn, Qt::DescendingOrder);
    settleList();
    EXPECT_EQ(names(), (QStringList{"b3", "b2", "a2", "a1"}));
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}});
    // In descending order b1 belongs after b2, at row 2. That is the end of group b and directly
    // before a2, so a wrong insert position would put it in the other group.
    EXPECT_EQ(names(), (QStringList{"b3", "b2", "b1", "a2", "a1"}));
}

TEST_F(ResultListTest, TickingACheckBoxMarksTheItemAndPostsOnce)
{
    show({{1, {"/a1", "/a2"}}});
    int posts = 0;
    // The observer listens only for posts from this list. Its handler refers to the local counter,
    // so it has to be removed before the test returns.
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        QVResultCntrl::kCheckBtnInListDidClick, platform::NotificationObject(listObject()),
        [&](const platform::Notification &) { ++posts; });
    const int checkColumn = QVResultListModel::columnWithIdentifier("check_col");
    const QRect cell = table->visualRect(model()->index(0, checkColumn));
    // The test does not assume whether the row starts marked. It reads the state first and expects
    // the opposite afterwards, with the marked count one lower or one higher to match.
    const bool before = model()->itemAtRow(0)->isMarked();
    const quint64 countBefore = cntrl->markedCount();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(model()->itemAtRow(0)->isMarked(), !before);
    // The result controller counted the change.
    EXPECT_EQ(cntrl->markedCount(), before ? countBefore - 1 : countBefore + 1);
    EXPECT_EQ(posts, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ResultListTest, SpaceWithoutSelectionBeepsAndWithSelectionAsksForQuickLook)
{
    auto workspace = std::make_shared<platform::RecordingWorkspace>();
    // The beep goes through the shared workspace, so a recorder in its place can count it and no
    // sound is made. The previous workspace returns at the end of the test.
    const auto previous = platform::setSharedWorkspace(workspace);
    show({{1, {"/a1", "/a2"}}});
    int quickLooks = 0;
    table->setQuickLookHandler([&] { ++quickLooks; });
    table->setFocus();
    table->clearSelection();
    QTest::keyClick(table.get(), Qt::Key_Space);
    EXPECT_EQ(workspace->count("beep"), 1);
    EXPECT_EQ(quickLooks, 0);
    // The same key now has a selected row to act on, so the handler runs once; the first press
    // must have left it at zero.
    selectName("a1");
    QTest::keyClick(table.get(), Qt::Key_Space);
    EXPECT_EQ(quickLooks, 1);
    platform::setSharedWorkspace(previous);
}

TEST_F(ResultListTest, FolderSourcesHideMusicAndDateTakenColumnsAndTheMenuListsGroups)
{
    show({{1, {"/a1", "/a2"}}});
    QVTableHeaderCntrl *header = realList->headerCntrl();
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->isColumnShown("song_name_col"));
    EXPECT_FALSE(header->isColumnShown("date_taken_col"));
    EXPECT_TRUE(header->isColumnShown("name_col"));
    EXPECT_EQ(table->horizontalHeader()->sectionSize(QVResultListModel::columnWithIdentifier("show_col")),
              header->swtchColumnWIdth());

    auto *headerView = qobject_cast<QVTableHeaderView *>(table->horizontalHeader());
    ASSERT_TRUE(headerView);
    QMenu menu;
    // Fills the menu without opening it, so the entries can be read and triggered directly.
    headerView->menuNeedsUpdate(&menu);
    QStringList identifiers;
    int headings = 0;
    for (QAction *action : menu.actions()) {
        // The group headings are entries that cannot be chosen, so the disabled actions are
        // counted as headings. The enabled ones carry their column identifier as data.
        if (!action->isEnabled())
            ++headings;
        else
            identifiers << action->data().toString();
    }
    EXPECT_EQ(headings, 5);
    // The check box and name columns are not offered, so this menu gives no way to hide them.
    EXPECT_FALSE(identifiers.contains("check_col"));
    EXPECT_FALSE(identifiers.contains("name_col"));

    // Choosing a shown column hides it and stores the choice.
    const bool kindShown = header->isColumnShown("kind_col");
    for (QAction *action : menu.actions())
        if (action->data().toString() == "kind_col")
            action->trigger();
    EXPECT_EQ(header->isColumnShown("kind_col"), !kindShown);
    // The choice is stored as a number per column: 0 when the column was shown and is now hidden,
    // 1 the other way round.
    EXPECT_EQ(platform::standardUserDefaults().dictionaryForKey("result_list_columns").value("kind_col").toInt(),
              kindShown ? 0 : 1);
}

TEST(ResultListCellTest, DateTextFollowsTheColumnWidth)
{
    const double seconds = 700000000;
    auto text = [&](quint64 style, bool time) {
        return QVDateUtilities::sharedControl()->stringWithSeconds(seconds, style, true, time);
    };
    // Zero seconds stands for no date and gives dashes, even in a column wide enough for any
    // style.
    EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(0, 300), "--");
    // The samples go from wide to narrow. The time is dropped before the style gets shorter: full
    // with time at 240, full without at 200, long with time at 180, long without at 120, and short
    // without time at 90.
    EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(seconds, 240), text(QVDateUtilities::StyleFull, true));
    EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(seconds, 200), text(QVDateUtilities::StyleFull, false));
    EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(seconds, 180), text(QVDateUtilities::StyleLong, true));
    EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(seconds, 120), text(QVDateUtilities::StyleLong, false));
    EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(seconds, 90), text(QVDateUtilities::StyleShort, false));
}

// What the cells paint: the longest style whose every date fits the column
// in the font it is painted in, at any font size; never a cut date.
TEST(ResultListCellTest, APaintedDateIsTheLongestStyleThatFitsTheFont)
{
    // A Wednesday in September: a wide weekday and month.
    const double seconds = 717768000;
    for (const qreal points : {9.0, 12.0, 16.0}) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        const QFontMetrics metrics(font);
        // At 10000 px nothing has to be shortened, so this is the longest text. Its measured width
        // in this font is the base for the narrower columns below.
        const QString widest = QVResultCellDelegate::dateTextForWidth(seconds, 10000, font);
        EXPECT_EQ(widest,
                  QVDateUtilities::sharedControl()->stringWithSeconds(seconds, QVDateUtilities::StyleFull, true, true));
        const int full = metrics.horizontalAdvance(widest);
        int previous = full + 1;
        // With a full text of 200 px the widths are 240, 200, 150, 100 and 66. The second is the
        // exact fit, which must still count as fitting. They have to run downwards for the
        // comparison with the previous width to mean anything.
        for (const int width : {full + 40, full, full * 3 / 4, full / 2, full / 3}) {
            const QString shown = QVResultCellDelegate::dateTextForWidth(seconds, width, font);
            const int needed = metrics.horizontalAdvance(shown);
            // Below the width of the shortest style no text can fit, so the fit is only required
            // from there up. The comparison with the previous text is made at every width.
            if (width >= metrics.horizontalAdvance(QVDateUtilities::sharedControl()->stringWithSeconds(
                    seconds, QVDateUtilities::StyleShort, true, false))) {
                EXPECT_LE(needed, width) << points << " pt, " << width << " px: " << shown.toStdString();
            }
            EXPECT_LE(needed, previous) << "a narrower column never shows a longer date";
            previous = needed;
        }
    }
    EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(0, 300, QApplication::font()), "--");
}

// Morning and evening dates of every weekday of every month, at every width
// from the shortest style's up: the chosen text always fits ("AM" is wider
// than "PM" in most fonts, so an afternoon sample alone let morning dates be
// cut; the 28th of each month alone missed "Saturday, December 26").
TEST(ResultListCellTest, MorningAndEveningDatesFitAtEveryWidth)
{
    // Dates are passed as seconds since the start of 2001 in UTC, so each sample is turned into
    // that count before its text is asked for.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QVDateUtilities *dates = QVDateUtilities::sharedControl();
    for (const qreal points : {9.0, 12.0, 16.0}) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        const QFontMetrics metrics(font);
        for (int month = 1; month <= 12; ++month) {
            // Seven days in a row cover every weekday once in each month, all with two-digit day
            // numbers. With three times, twelve months and three font sizes that makes 756
            // samples.
            for (int day = 22; day <= 28; ++day) {
                for (const QTime time : {QTime(10, 58, 58), QTime(22, 58, 58), QTime(1, 0, 0)}) {
                    const double seconds = double(reference.secsTo(QDateTime(QDate(2026, month, day), time)));
                    const int shortest = metrics.horizontalAdvance(
                        dates->stringWithSeconds(seconds, QVDateUtilities::StyleShort, true, false));
                    const int full = metrics.horizontalAdvance(
                        dates->stringWithSeconds(seconds, QVDateUtilities::StyleFull, true, true));
                    // Goes pixel by pixel from the shortest text's width to 4 px beyond the
                    // longest, so the exact points where the style changes are all met.
                    for (int width = shortest; width <= full + 4; ++width) {
                        const QString shown = QVResultCellDelegate::dateTextForWidth(seconds, width, font);
                        // A fatal check, unlike the others here: one wrong limit would otherwise
                        // report a failure for a great many widths and dates.
                        ASSERT_LE(metrics.horizontalAdvance(shown), width)
                            << points << " pt, " << width << " px: " << shown.toStdString();
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// The Group column holds a few digits: as wide as its title needs, not the
// 110 px of the other columns.
TEST_F(ResultListTest, TheGroupColumnIsAsWideAsItsTitle)
{
    show({{1, {"/a1", "/a2"}}});
    const int column = QVResultListModel::columnWithIdentifier("group_id_col");
    ASSERT_GE(column, 0);
    QHeaderView *header = table->horizontalHeader();
    const QString title = model()->headerData(column, Qt::Horizontal).toString();
    // The title needs some room beside it, at least 20 px and at most 40, but a column of up to 70
    // px is accepted for a short title. A title of 20 px allows 40 to 70, one of 50 px allows 70
    // to 90.
    EXPECT_GE(table->columnWidth(column), header->fontMetrics().horizontalAdvance(title) + 20);
    EXPECT_LE(table->columnWidth(column), std::max(70, header->fontMetrics().horizontalAdvance(title) + 40));
}

TEST_F(ResultListTest, TheFirstSortByKindGathersOnceWithTheGatheringTitle)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    const int kindColumn = QVResultListModel::columnWithIdentifier("kind_col");
    const QString title = model()->headerData(kindColumn, Qt::Horizontal).toString();
    table->horizontalHeader()->setSortIndicator(kindColumn, Qt::AscendingOrder);
    // Has to be checked before settleList(): the gathering starts within the click and is over
    // once the list has settled.
    EXPECT_TRUE(realList->isGathering());
    EXPECT_NE(model()->headerData(kindColumn, Qt::Horizontal).toString(), title);
    // The title during the gathering is a longer text around the normal one, so the column can
    // still be recognised. The plain title returns when the sort is done.
    EXPECT_TRUE(model()->headerData(kindColumn, Qt::Horizontal).toString().contains(title));
    settleList();
    EXPECT_FALSE(realList->isGathering());
    EXPECT_TRUE(realList->sortByKindAlreayDone());
    EXPECT_EQ(model()->headerData(kindColumn, Qt::Horizontal).toString(), title);
    EXPECT_FALSE(model()->cellsAtRow(0).kind.isEmpty());
    EXPECT_TRUE(model()->isConsistent());

    // A second sort by kind starts at once.
    table->horizontalHeader()->setSortIndicator(kindColumn, Qt::DescendingOrder);
    // The kinds were kept from the first sort, so this click has nothing to gather, even before
    // the list is given time to work.
    EXPECT_FALSE(realList->isGathering());
    settleList();
}

} // namespace

namespace {

using ResultListVisibilityTest = ResultListTest;

TEST_F(ResultListVisibilityTest, SwitchingOffOneOfTwoCopiesAcceptsItAndHidesTheOtherBySystem)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    const quint64 dupesBefore = source->dupesCount();
    // The items are held from here on, because a1 loses its row and its flags still have to be
    // read afterwards.
    const QVFoundItemPtr a1 = itemAt("/a1");
    const QVFoundItemPtr a2 = itemAt("/a2");
    const int showColumn = QVResultListModel::columnWithIdentifier("show_col");
    const int row = model()->rowOfItem(a1.get());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model()->index(row, showColumn)).center());
    settleList();

    EXPECT_TRUE(a1->dupeIsAccepted());
    EXPECT_GT(a1->dupeAcceptedDate(), 0);
    EXPECT_TRUE(a2->hiddenBySystem());
    EXPECT_FALSE(a2->dupeIsAccepted());
    // Accepted copies are not shown: a1's row went, a2's switch is disabled.
    EXPECT_EQ(names(), (QStringList{"a2", "b1", "b2"}));
    EXPECT_TRUE(model()->isConsistent());
    // a2 is now the only copy of its group not accepted, so its switch must not react; the second
    // click below tries it.
    EXPECT_FALSE(
        model()->index(model()->rowOfItem(a2.get()), showColumn).data(QVResultListModel::SwitchEnabledRole).toBool());
    // Accepting one copy takes one from the duplicates. The hidden count rises by one as well: it
    // counts the accepted a1 and not a2, which the system hid.
    EXPECT_EQ(source->dupesCount(), dupesBefore - 1);
    EXPECT_EQ(source->hiddenDupesCount(), 1u);
    // Read back from the index, where the two flags are kept apart: a1 is accepted but not hidden,
    // a2 is hidden but not accepted.
    const auto files = stored();
    EXPECT_TRUE(files.at("/a1").accepted);
    EXPECT_FALSE(files.at("/a1").hidden);
    EXPECT_TRUE(files.at("/a2").hidden);
    EXPECT_FALSE(files.at("/a2").accepted);

    // The last visible copy of the group cannot be switched off.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(model()->index(model()->rowOfItem(a2.get()), showColumn)).center());
    settleList();
    EXPECT_FALSE(a2->dupeIsAccepted());
    EXPECT_EQ(names(), (QStringList{"a2", "b1", "b2"}));
}

TEST_F(ResultListVisibilityTest, AHideRunOverAFullyMarkedGroupKeepsOneCopyVisible)
{
    show({{1, {"/b1", "/b2", "/b3"}}, {2, {"/a1", "/a2"}}});
    // Removes the marks the rows may already have, so the run acts on exactly the copies marked
    // below.
    unmarkAll();
    for (const char *name : {"/b1", "/b2", "/b3"})
        itemAt(name)->setIsMarked(true);
    // The notification is addressed by its object, the source's address, so it asks for a run over
    // this source's list.
    platform::NotificationCenter::defaultCenter().post(
        QVResultListCntrl::kToggleVisibiltyMarked, platform::NotificationObject(static_cast<const void *>(source.get())));
    // The flag is up as soon as the post returns, before the run has finished. This is what lets a
    // second request be recognised and ignored.
    EXPECT_TRUE(source->toggleVisibilityIsWorking());
    // A second request while the run works is ignored.
    platform::NotificationCenter::defaultCenter().post(
        QVResultListCntrl::kToggleVisibiltyMarked, platform::NotificationObject(static_cast<const void *>(source.get())));
    settleList();
    EXPECT_FALSE(source->toggleVisibilityIsWorking());

    const auto files = stored();
    EXPECT_TRUE(files.at("/b1").accepted);
    EXPECT_TRUE(files.at("/b2").accepted);
    // With all three copies marked, the run accepts b1 and b2 and stops short of the last one. b3
    // is hidden by the system instead and keeps its row, so the group does not disappear from the
    // list.
    EXPECT_FALSE(files.at("/b3").accepted);
    EXPECT_TRUE(files.at("/b3").hidden);
    EXPECT_EQ(names(), (QStringList{"b3", "a1", "a2"}));
    EXPECT_TRUE(model()->isConsistent());
    // The accepted copies have no rows, and still count as accepted.
    EXPECT_EQ(source->hiddenDupesCount(), 2u);
    // The marked count is the listed rows' again: the accepted ones left.
    EXPECT_EQ(cntrl->markedCount(), itemAt("/b3")->isMarked() ? 1u : 0u);
}

// Accept Marked over a long list: the marked copies are scattered, one per
// group, with every row selected; they leave in one run, are all written,
// and the rows, the model's index and the selection agree afterwards.
constexpr int kLongListGroups = 3 * QVResultListModel::kMaxMergeRanges;

// Gives each group two files with content of its own, so a file matches only its partner. The
// number of groups is three times kMaxMergeRanges, which makes one leaving row per group more
// separate ranges than that constant.
class ResultListLongTest : public ResultListTest
{
protected:
    void addFiles() override
    {
        // The number is padded to three digits, so group 7 is g007-a and g007-b and the names sort
        // in the order of the groups.
        for (int group = 1; group <= kLongListGroups; ++group)
            for (const char *copy : {"a", "b"})
                addFile(QStringLiteral("g%1-%2").arg(group, 3, 10, QLatin1Char('0')).arg(QLatin1String(copy)),
                        "content " + QByteArray::number(group));
    }
};

TEST_F(ResultListLongTest, AHideRunOverScatteredMarkedCopiesOfManyGroupsHidesThemAll)
{
    constexpr int kGroups = kLongListGroups;
    std::vector<std::pair<quint64, QStringList>> groups;
    for (int group = 1; group <= kGroups; ++group)
        groups.push_back({quint64(group),
                          {QStringLiteral("/g%1-a").arg(group, 3, 10, QLatin1Char('0')),
                           QStringLiteral("/g%1-b").arg(group, 3, 10, QLatin1Char('0'))}});
    show(groups);
    unmarkAll();
    // Marks the second copy of every group, so no two leaving rows are neighbours: a row that
    // stays lies between each pair.
    for (int group = 1; group <= kGroups; ++group)
        itemAt(QStringLiteral("/g%1-b").arg(group, 3, 10, QLatin1Char('0')))->setIsMarked(true);
    table->selectAll();
    platform::NotificationCenter::defaultCenter().post(
        QVResultListCntrl::kToggleVisibiltyMarked, platform::NotificationObject(static_cast<const void *>(source.get())));
    settleList();

    const auto files = stored();
    QStringList expected;
    for (int group = 1; group <= kGroups; ++group) {
        const QString a = QStringLiteral("/g%1-a").arg(group, 3, 10, QLatin1Char('0'));
        const QString b = QStringLiteral("/g%1-b").arg(group, 3, 10, QLatin1Char('0'));
        EXPECT_TRUE(files.at(b).accepted) << b.toStdString();
        EXPECT_TRUE(files.at(a).hidden) << "the last visible copy: " << a.toStdString();
        EXPECT_FALSE(files.at(a).accepted) << a.toStdString();
        // The list shows names without the leading slash of the stored path, so it is cut off
        // here.
        expected.append(a.mid(1));
    }
    EXPECT_EQ(names(), expected);
    EXPECT_TRUE(model()->isConsistent());
    EXPECT_EQ(source->hiddenDupesCount(), quint64(kGroups));
    // Half of the selected rows left. A selection not updated with them would still name rows
    // behind the new end of the list.
    for (const int row : table->selectedRowsInOrder())
        EXPECT_LT(row, model()->rowCount());
}

} // namespace

namespace {

using ResultListMenuTest = ResultListTest;

TEST_F(ResultListMenuTest, SizeUnitChangesTheSizeTextsAndQuickLookFindsTheIcon)
{
    show({{1, {"/a1", "/a2"}}});
    const int sizeColumn = QVResultListModel::columnWithIdentifier("size_col");
    const QString before = model()->index(0, sizeColumn).data().toString();
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    platform::standardUserDefaults().setInteger(1, "size_unit");
    // Two different values in a row: whatever unit was set before, at least one of the two writes
    // is a real change. A single write could repeat the current value and announce nothing.
    platform::standardUserDefaults().setInteger(3, "size_unit");
    // The change reaches the model through queued calls, so they are run in short rounds until
    // dataChanged has come, for ten seconds at most.
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            testenv::runQueuedMainCalls(std::chrono::milliseconds(50));
            return changed.count() > 0;
        },
        std::chrono::seconds(10)));
    EXPECT_FALSE(before.isEmpty());

    const QVFoundItemPtr a1 = itemAt("/a1");
    EXPECT_TRUE(realList->isItemVisible(a1.get()));
    const QRect icon = realList->rectOfItem(a1.get());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    const QRect row = table->visualRect(model()->index(model()->rowOfItem(a1.get()), 0));
    // The icon's rectangle is in screen coordinates and must be mapped back to the viewport before
    // it can be compared with the row's.
    EXPECT_TRUE(table->viewport()->rect().contains(table->viewport()->mapFromGlobal(icon.center())));
    EXPECT_GE(table->viewport()->mapFromGlobal(icon.topLeft()).y(), row.top());
}

} // namespace

namespace {

TEST_F(ResultListTest, TheItemsToMarkAreTheSelectedRowsForTagSevenElseAllRows)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    // Selected in the opposite order of the rows on purpose: the items must come back in row
    // order, a1 before b2, and not in the order of selection.
    selectName("b2");
    selectName("a1");
    const std::vector<QVFoundItemPtr> selected = realList->itemsToMarkWithTag(7);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0], itemAt("/a1"));
    EXPECT_EQ(selected[1], itemAt("/b2"));
    // Any tag other than the one for the selection is tried here with 1: the two selected rows are
    // ignored and all four come back.
    EXPECT_EQ(realList->itemsToMarkWithTag(1).size(), 4u);
}

} // namespace

namespace {

TEST_F(ResultListTest, TheChooserPostsOnlyTheChangedColumnsAndTheTableAppliesThem)
{
    // The choice is stored before the header is set up again, so the test starts from known
    // columns whatever the defaults held: kind shown, path hidden.
    platform::standardUserDefaults().setDictionary({{"kind_col", 1}, {"path_col", 0}}, "result_list_columns");
    QVTableHeaderCntrl *header = realList->headerCntrl();
    header->setupTableColumn(source);
    show({{1, {"/a1", "/a2"}}});
    ASSERT_TRUE(header->isColumnShown("kind_col"));
    ASSERT_FALSE(header->isColumnShown("path_col"));

    QVColumnsWindowCntrl *chooser = QVColumnsWindowCntrl::sharedControl();
    std::vector<QVariantMap> posts;
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        QVTableHeaderCntrl::kColumnsChoiceDidChange, platform::NotificationObject(static_cast<const void *>(table.get())),
        [&](const platform::Notification &n) { posts.push_back(n.userInfo()); });
    chooser->setupWindow({nullptr, header, table.get()});
    EXPECT_TRUE(chooser->checkBox("kind_col")->isChecked());
    // Done without changes posts nothing.
    chooser->doneAction();
    EXPECT_TRUE(posts.empty());

    // The window is set up anew for the second round, so the boxes start from the columns as they
    // are now.
    chooser->setupWindow({nullptr, header, table.get()});
    chooser->checkBox("kind_col")->setChecked(false);
    chooser->checkBox("path_col")->setChecked(true);
    chooser->doneAction();
    ASSERT_EQ(posts.size(), 1u);
    // The post names just the two columns that changed, each with the value it had before: kind
    // was shown and comes as 1 although its box was cleared, path comes as 0. The stored
    // dictionary checked below holds the new values, 0 and 1.
    EXPECT_EQ(posts[0], (QVariantMap{{"kind_col", 1}, {"path_col", 0}}));
    EXPECT_FALSE(header->isColumnShown("kind_col"));
    EXPECT_TRUE(header->isColumnShown("path_col"));
    const QVariantMap stored = platform::standardUserDefaults().dictionaryForKey("result_list_columns");
    EXPECT_EQ(stored.value("kind_col").toInt(), 0);
    EXPECT_EQ(stored.value("path_col").toInt(), 1);
    // The path column's cells are filled.
    EXPECT_FALSE(model()->index(0, QVResultListModel::columnWithIdentifier("path_col")).data().toString().isEmpty());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ResultListTest, ExtensionColumnShowsForSourcesComparingExtensions)
{
    // The stored choice hides the column, so its appearance after the second setup can only come
    // from the criteria.
    platform::standardUserDefaults().setDictionary({{"extension_col", 0}}, "result_list_columns");
    QVTableHeaderCntrl *header = realList->headerCntrl();
    header->setupTableColumn(source);
    EXPECT_FALSE(header->isColumnShown("extension_col"));
    // A copy is changed and set back, so the source keeps its other criteria.
    QVariantMap criteria = source->criteria();
    criteria.insert("isExtension", true);
    source->setCriteria(criteria);
    header->setupTableColumn(source);
    EXPECT_TRUE(header->isColumnShown("extension_col"));
}

} // namespace

namespace {

TEST_F(ResultListTest, AResultThatGainsAndLosesAsManyCopiesListsTheNewOnes)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    // b2 went away and b3 came: the same number of items.
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b3"}}});
    // The list has four rows before and after. A check that compared only the counts would find
    // nothing to do and leave b2 in place of b3.
    EXPECT_EQ(names(), (QStringList{"a1", "a2", "b1", "b3"}));
    EXPECT_EQ(source->allItemsShownCount(), 4u);
}

} // namespace

namespace {

// With every row selected, the column header would ask for each column
// whether all of its rows are selected, at every paint.
TEST_F(ResultListTest, TheColumnHeaderAsksAnEmptySelectionOfItsOwn)
{
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}});
    table->selectAll();
    QItemSelectionModel *headerSelection = table->horizontalHeader()->selectionModel();
    ASSERT_NE(headerSelection, nullptr);
    EXPECT_NE(headerSelection, table->selectionModel());
    // A header view accepts only a selection model made for the model it shows, so the separate
    // one must still belong to the table's model.
    EXPECT_EQ(headerSelection->model(), table->model());
    EXPECT_FALSE(headerSelection->hasSelection());
    EXPECT_EQ(table->selectedRowsInOrder().size(), 5u);
    // A header click still sorts, and the rows stay selected.
    table->horizontalHeader()->setSortIndicator(QVResultListModel::columnWithIdentifier("name_col"), Qt::DescendingOrder);
    settleList();
    EXPECT_EQ(names(), (QStringList{"b3", "b2", "b1", "a2", "a1"}));
    EXPECT_EQ(table->selectedRowsInOrder().size(), 5u);
    // The sort moves the selected rows of the table; none of that may reach the header's own
    // selection.
    EXPECT_FALSE(table->horizontalHeader()->selectionModel()->hasSelection());
}

} // namespace

namespace {

// The list shows a run before the index holds it: a copy whose write the
// index refuses gets its flags, its row and its counts back, the others stay
// hidden, and the user is told.
struct RefusedHide
{
    // Names the case in the test's output.
    const char *name;
    // An SQL condition, put after WHEN in a trigger. "$b2" in it stands for the file ID of b2,
    // which is known only once the files are in the index.
    QByteArray when; // the rows the index refuses to change
    QStringList stillAccepted;
    QStringList rows;
    bool showAccepted = false; // the accepted copies keep their rows
};

// Adds a recording alert presenter to the list fixture, so the message to the user can be read
// without a window. It is installed after the base setup and taken out before the base teardown.
class ResultListRefusedHideTest : public ResultListTest, public ::testing::WithParamInterface<RefusedHide>
{
protected:
    void SetUp() override
    {
        ResultListTest::SetUp();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
    }
    void TearDown() override
    {
        platform::setCurrentAlertPresenter(previousAlerts);
        ResultListTest::TearDown();
    }
    std::shared_ptr<platform::RecordingAlertPresenter> alerts = std::make_shared<platform::RecordingAlertPresenter>();
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

TEST_P(ResultListRefusedHideTest, TheRefusedCopiesComeBackAsTheyWereAndTheUserIsTold)
{
    // Set before the result is shown, so the list is built with the rule for accepted copies
    // already in force.
    source->setShowAcceptedDupes(GetParam().showAccepted);
    show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}});
    unmarkAll();
    // Keeps the marked items by path, because some lose their rows during the run and their flags
    // are checked after it.
    std::map<QString, QVFoundItemPtr> marked;
    for (const char *name : {"/a2", "/b2", "/b3"}) {
        marked[QString::fromLatin1(name)] = itemAt(QString::fromLatin1(name));
        marked[QString::fromLatin1(name)]->setIsMarked(true);
    }
    const quint64 dupesBefore = source->dupesCount();
    const quint64 sizeBefore = source->dupeSize();
    QByteArray when = GetParam().when;
    when.replace("$b2", QByteArray::number(stored().at("/b2").fileID));
    sqlite3 *db = nullptr;
    // Opens the index file a second time, beside the source's own connection, and closes it again
    // before the run starts. The trigger stays in the database and so applies to the run's writes
    // too.
    ASSERT_EQ(sqlite3_open(platform::bytesOfPath(source->databasePath()).constData(), &db), SQLITE_OK);
    // RAISE(ABORT) makes the UPDATE of a matching row fail and undoes that statement. With b2's ID
    // as 12 the condition reads OLD.file_ID = 12, so writes to other rows go through; with "1"
    // every update is refused.
    const QByteArray trigger =
        "CREATE TRIGGER refuse BEFORE UPDATE ON QVVfiles WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    EXPECT_EQ(sqlite3_exec(db, trigger.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    platform::NotificationCenter::defaultCenter().post(
        QVResultListCntrl::kToggleVisibiltyMarked, platform::NotificationObject(static_cast<const void *>(source.get())));
    settleList();

    const auto files = stored();
    quint64 acceptedSize = 0;
    // Item and index must agree for each marked copy: accepted in both, or in neither. A refused
    // copy must also have lost its acceptance date, not just the flag.
    for (const auto &[path, item] : marked) {
        const bool accepted = GetParam().stillAccepted.contains(path);
        EXPECT_EQ(files.at(path).accepted, accepted) << path.toStdString();
        EXPECT_EQ(item->dupeIsAccepted(), accepted) << path.toStdString();
        if (accepted)
            acceptedSize += item->size();
        else
            EXPECT_EQ(item->dupeAcceptedDate(), 0) << path.toStdString();
    }
    EXPECT_EQ(names(), GetParam().rows);
    EXPECT_TRUE(model()->isConsistent());
    const quint64 accepted = quint64(GetParam().stillAccepted.size());
    // The hidden totals may include only the copies whose write succeeded. In the first case a2
    // and b3 count, with their sizes, and b2 does not.
    EXPECT_EQ(source->hiddenDupesCount(), accepted);
    EXPECT_EQ(source->hiddenDupeSize(), acceptedSize);
    // The visible totals are compared only when accepted copies leave the list; with their rows
    // kept, just the hidden totals and the number of rows are checked.
    if (!GetParam().showAccepted) {
        EXPECT_EQ(source->dupesCount(), dupesBefore - accepted);
        EXPECT_EQ(source->dupeSize(), sizeBefore - acceptedSize);
    }
    EXPECT_EQ(source->allItemsShownCount(), quint64(GetParam().rows.size()));
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            testenv::runQueuedMainCalls(std::chrono::milliseconds(20));
            return alerts->requestCount() > 0;
        },
        std::chrono::seconds(10)));
    // One message for the whole run, also when all three copies were refused.
    ASSERT_EQ(alerts->requestCount(), 1);
    EXPECT_EQ(alerts->requests()[0].title, platform::localizedString(QStringLiteral("accepted_not_saved"),
                                                                     QString::fromLatin1(platform::kErrorsTable)));
}

// In the first case b2 is refused, so it stays beside the unmarked a1 and b1. In the second the
// condition is true for every row, so all five rows return. The third repeats the first with
// accepted copies shown: the rows are all there, yet only a2 and b3 are accepted.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ResultListRefusedHideTest,
    ::testing::Values(RefusedHide{"OneCopy", "OLD.file_ID = $b2", {"/a2", "/b3"}, {"a1", "b1", "b2"}},
                      RefusedHide{"EveryCopy", "1", {}, {"a1", "a2", "b1", "b2", "b3"}},
                      RefusedHide{
                          "OneShownCopy", "OLD.file_ID = $b2", {"/a2", "/b3"}, {"a1", "a2", "b1", "b2", "b3"}, true}),
    [](const ::testing::TestParamInfo<RefusedHide> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Files of four sizes, one per group.
class ResultListBySizeTest : public ResultListTest
{
protected:
    // The length of the content is the size that the passes below refer to: a has 3 bytes, b 5, c
    // 7 and d 9.
    void addFiles() override
    {
        const std::pair<const char *, QByteArray> files[] = {
            {"a1", "aaa"},     {"a2", "aaa"},     {"b1", "bbbbb"},     {"b2", "bbbbb"},    {"b3", "bbbbb"},
            {"c1", "ccccccc"}, {"c2", "ccccccc"}, {"d1", "ddddddddd"}, {"d2", "ddddddddd"}};
        for (const auto &[name, data] : files)
            addFile(QString::fromLatin1(name), data);
    }
    // Builds the extra information of a delivery. With a number alone it describes a whole result.
    // With sizes it describes a change to the pass named by base, covering only files of those
    // sizes. Without sizes the base is left out, even if one was given.
    static QVariantMap pass(quint64 number, quint64 base = 0, const QVariantList &sizes = {})
    {
        QVariantMap info{{QString(searchkeys::kResultPass), QVariant::fromValue<quint64>(number)}};
        if (!sizes.isEmpty()) {
            info.insert(QString(searchkeys::kResultBasePass), QVariant::fromValue<quint64>(base));
            info.insert(QString(searchkeys::kResultSizes), sizes);
        }
        return info;
    }
};

// A live change's groups come in where the list's order puts them; the
// other rows stay as they were, with the selection, and nothing is reset.
TEST_F(ResultListBySizeTest, ALiveChangesGroupsComeInWhereTheOrderPutsThemAndTheRestStays)
{
    // The first pass is a whole result, delivered in the order c, a, b so that the sort has
    // something to do.
    deliver(foundList({{1, {"/c1", "/c2"}}, {2, {"/a1", "/a2"}}, {3, {"/b1", "/b2"}}}), nullptr, pass(1));
    settleList();
    const int nameColumn = QVResultListModel::columnWithIdentifier("name_col");
    table->horizontalHeader()->setSortIndicator(nameColumn, Qt::DescendingOrder);
    settleList();
    ASSERT_EQ(names(), (QStringList{"c2", "c1", "b2", "b1", "a2", "a1"}));
    selectName("a2");
    const QVFoundItemPtr c1 = itemAt("/c1");
    QSignalSpy reset(model(), &QAbstractItemModel::modelReset);

    // b gains a copy, d becomes a group; a and c are not of these sizes.
    deliver(foundList({{1, {"/b1", "/b2", "/b3"}}, {2, {"/d1", "/d2"}}}), nullptr, pass(2, 1, {5, 9}));
    // Pass 2 builds on pass 1 and speaks only for sizes 5 and 9. Groups a and c, of 3 and 7 bytes,
    // are missing from it without being gone. It also numbers b and d as 1 and 2, the numbers c
    // and a had before, so the rows that stay must not be taken for those groups.
    settleList();
    EXPECT_EQ(names(), (QStringList{"d2", "d1", "c2", "c1", "b3", "b2", "b1", "a2", "a1"}));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(selectedNames(), QStringList{"a2"});
    // The same item object as before the change, not a new one with the same path.
    EXPECT_EQ(itemAt("/c1"), c1);
    EXPECT_TRUE(model()->isConsistent());
    EXPECT_EQ(source->allItemsShownCount(), 9u);

    // The last copies of d go: its group leaves, the others stay.
    deliver(foundList({}), nullptr, pass(3, 2, {9}));
    // An empty list for size 9 means that no duplicates of that size are left, so only group d
    // goes.
    settleList();
    EXPECT_EQ(names(), (QStringList{"c2", "c1", "b3", "b2", "b1", "a2", "a1"}));
    EXPECT_EQ(selectedNames(), QStringList{"a2"});
    EXPECT_TRUE(model()->isConsistent());
}

} // namespace

namespace {

// The table in a 16-point font from the start.
class LargeFontResultListTest : public ResultListTest
{
protected:
    void addFiles() override
    {
        // The font is set before the files are added and so before the first result is shown,
        // which lets the columns take their starting widths from it. The table must already exist
        // at this point.
        QFont font = table->font();
        font.setPointSizeF(16);
        table->setFont(font);
        // Both date columns are switched on in the stored choice, so that they have a width to
        // measure.
        platform::standardUserDefaults().setDictionary({{"date_modified_col", 1}, {"date_added_col", 1}},
                                                       QStringLiteral("result_list_columns"));
        ResultListTest::addFiles();
    }
};

// The date columns start wide enough for the full date without its time in
// the table's font, as they do at the default font.
TEST_F(LargeFontResultListTest, TheDateColumnsStartWideEnoughForTheFullDate)
{
    show({{1, {"/a1", "/a2"}}});
    // A Wednesday in September: a wide weekday and month.
    const double seconds = 717768000;
    const QString full =
        QVDateUtilities::sharedControl()->stringWithSeconds(seconds, QVDateUtilities::StyleFull, true, false);
    for (const char *identifier : {"date_modified_col", "date_added_col"}) {
        SCOPED_TRACE(identifier);
        const int width = table->horizontalHeader()->sectionSize(QVResultListModel::columnWithIdentifier(identifier));
        EXPECT_GE(width, 200);
        // 12 px are taken off the column before the text is chosen. Equality checks both sides: a
        // narrower column would give a shorter style, and one wide enough for the time as well
        // would give a longer text.
        EXPECT_EQ(QVResultCellDelegate::dateTextForWidth(seconds, width - 12, table->font()), full);
    }
}

} // namespace
