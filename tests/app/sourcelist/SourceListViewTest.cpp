/*
 * Drives the window's and the popover's source lists, which stand on one shared model and one
 * registry, through real mouse and key events, registry calls and posted notifications. Tests
 * typically launch folders through the fixture, change a source record or ask the registry to show
 * its items, let the event loop turn, and then read the cells, the selection and the recorded
 * posts. The turn matters because row refreshes are queued, so a cell read too early still has its
 * old look. Where order or number of posts counts, a recorder is made after the launch, so that
 * the launch's own posts stay out. Many tests end by checking that lists and registry still agree.
 * The last test stands apart and compares colours alone.
 */
#include "SourceListWidgetSupport.h"
#include "TextsFit.h"

#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVInfoPopover.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/QVThemeImageSwitchButton.h"
#include "library/interface/QVTruncatingLabel.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "sources/list/QVCellSpinner.h"
#include "sources/list/QVSourceRemoval.h"
#include "sources/list/QVSourceTableCellView.h"
#include "sources/list/QVSourceTableView.h"
#include "sources/model/QVApplicationState.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTextDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <functional>

using namespace sourcelisttest;

namespace {

const QString kShowView = sourcekeys::kShowView;

class SourceListViewTest : public SourceListWidgetFixture
{
protected:
    // Takes the names in the order of the posts and keeps repeats, so a source shown twice appears
    // twice and a needless second post makes a comparison fail. No post gives an empty list.
    QStringList shownNames(const NotificationRecorder &posts) const
    {
        QStringList names;
        for (const Posted &p : posts.posts(kShowView))
            names << recordOf(p)->name();
        return names;
    }
    // The requested row has to be set before the registry shows its items, since it is the showing
    // that picks the selection.
    void showItems(qint64 selectRow)
    {
        registry->setSelectRow(selectRow);
        registry->showItemsForTableView(0);
    }
};

TEST_F(SourceListViewTest, ShowItemsSelectsByTheRequestedAndTheLastShownRow)
{
    // Five rows, so that both row 2 and row 4 of the cases below exist.
    launchLists({{"A", false}, {"B", false}, {"C", false}, {"D", false}, {"E", false}});
    struct Case
    {
        const char *what;
        // Row shown before the list is filled again, with -1 for none.
        qint64 lastShown;
        // Row asked for through the registry. Neither -1 nor 0 moves the selection away from a row
        // already shown: with 4 shown last, a request of 0 keeps 4, while a request of 2 gives 2.
        qint64 selectRow;
        qint64 selected;
    };
    const QList<Case> cases{{"nothing shown yet, no request", -1, -1, 0},
                            {"a request after row 4", 4, 2, 2},
                            {"request 0 after row 4", 4, 0, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the selection left by the case before could satisfy the check. The last
        // shown row is set after it, so that nothing done on clearing can replace the case's
        // value.
        window->tableView()->clearSelection();
        window->setLastSelectedRow(c.lastShown);
        showItems(c.selectRow);
        EXPECT_EQ(window->selectedRows(), QList<qint64>{c.selected});
        EXPECT_EQ(window->lastSelectedRow(), c.selected);
        EXPECT_TRUE(consistent());
    }
    EXPECT_TRUE(popover->selectedRows().isEmpty()) << "the popover selects nothing";
    // The third case selects row 4, yet the name stays that of the second case: row 4 was already
    // set as the last shown row, so selecting it shows nothing new. The sources shown are
    // therefore A, then C, and never E.
    EXPECT_EQ(currentSelectedSourceName(), QStringLiteral("C")) << "the last source shown";
}

TEST_F(SourceListViewTest, AClickSelectsOnceAndAClickBelowTheRowsKeepsTheSelection)
{
    launchLists({{"A", false}, {"B", false}});
    window->show();
    // Made after the launch, so the first source shown there is not counted.
    NotificationRecorder posts({kShowView});
    QWidget *viewport = window->tableView()->viewport();
    const QRect row1 = window->tableView()->visualRect(model.index(1, 1));
    // The point lies 30 pixels under the middle of the row and still inside it, so the click falls
    // on the cell's lower part and not on its centre.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row1.center() + QPoint(0, 30));
    EXPECT_EQ(window->selectedRows(), QList<qint64>{1}) << "a click on the row's cell selects it";
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 5));
    EXPECT_EQ(window->selectedRows(), QList<qint64>{1}) << "below the rows";
    window->selectRow(1);
    // Of the three actions only the first click posts. The click in the empty area changes no
    // selection, and row 1 is already the shown one when it is selected by call.
    EXPECT_EQ(shownNames(posts), QStringList{"B"}) << "the shown row selected again posts nothing";
    EXPECT_TRUE(window->enableRemoveBtn());
}

TEST_F(SourceListViewTest, TheStatusFollowsIndexingSearchingAndIdleOnceATurn)
{
    // One record goes through all steps in turn, so each step also tests the change from the state
    // before it, such as the missing folder that comes back.
    launchLists({{"A", false}});
    const auto record = at(0);
    struct Step
    {
        const char *what;
        bool indexing, searching, missing;
        // Key of the status text; an empty key means that the status field is hidden and its text
        // empty.
        QString key;
        bool busy;
        // Set for a search that is due but not running. It alone gives the searching text and a
        // turning spinner, so the row does not look idle between the two.
        bool awaitingSearch = false;
    };
    const QList<Step> steps{
        {"indexing", true, false, false, QStringLiteral("indexing"), true},
        {"searching", false, true, false, QStringLiteral("searching"), true},
        {"idle", false, false, false, QString(), false},
        {"folder gone", false, false, true, QStringLiteral("folder_missing"), false},
        {"folder gone, a job still ends", true, false, true, QStringLiteral("folder_missing"), false},
        {"folder back", false, false, false, QString(), false},
        {"a search due before the list shows", false, false, false, QStringLiteral("searching"), true, true},
        {"the search running", false, true, false, QStringLiteral("searching"), true, true},
        {"idle again", false, false, false, QString(), false}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        record->setIsIndexing(s.indexing);
        record->setIsSearching(s.searching);
        record->setFolderIsMissing(s.missing);
        record->setIsAwaitingSearch(s.awaitingSearch);
        // The flags post "updateProgress" on the main thread; the row is redrawn on the next turn.
        ASSERT_TRUE(testenv::waitFor([&] {
            // The wait has to turn the event loop itself, or the queued refresh would never run.
            // It ends only when no refresh is pending as well, because a step that looks like the
            // one before would otherwise pass before its own redraw.
            QCoreApplication::processEvents();
            return window->sourceCellAt(0)->spinner()->isAnimating() == s.busy && model.pendingRefreshes() == 0
                   && window->sourceCellAt(0)->infoFld()->isVisibleTo(window->sourceCellAt(0)) == !s.key.isEmpty();
        }));
        // The wait looks at the window's cell only; both lists are checked here because they draw
        // from the same model.
        for (QVSourceViewCntrl *list : {window.get(), popover.get()}) {
            QVSourceTableCellView *cell = list->sourceCellAt(0);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->infoFld()->text(), s.key.isEmpty() ? QString() : platform::localizedString(s.key));
            EXPECT_EQ(cell->infoFld()->isVisibleTo(cell), !s.key.isEmpty());
            EXPECT_EQ(cell->spinner()->isAnimating(), s.busy);
        }
    }
    EXPECT_TRUE(consistent());
}

// The column is as wide as the titles' widest word plus 15, whatever the
// sources' states: it jumped from "Start Watching" to "Watch" as a switch
// turned, moving the icons and names, and at a large font pushed the names
// out of the list.
TEST_F(SourceListViewTest, TheSwitchColumnKeepsOneWidthAndBreaksStartWatching)
{
    // Both sources start as watched, so the column is first measured with the short title in every
    // row.
    launchLists({{"A", true}, {"B", true}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Texts are measured in the thin weight of the system font and rounded up to whole pixels, to
    // compare with the column's whole-pixel width.
    QFont thin = QVInterfaceUtilities::systemFont();
    thin.setWeight(QFont::Thin);
    const auto widthOf = [&](const QString &text) {
        return int(std::ceil(QVInterfaceUtilities::sharedControl()->sizeOfString(text, thin).width()));
    };
    const int width = window->tableView()->columnWidth(0);
    EXPECT_GE(width, widthOf(platform::localizedString(QStringLiteral("watch"))) + 15);
    // The upper bound proves that the long title is not given one line's room: it has to break
    // between its words, whichever title the rows show now.
    EXPECT_LT(width, widthOf(platform::localizedString(QStringLiteral("start_watching"))) + 15);
    EXPECT_EQ(window->switchCellAt(0)->observeFld()->text(), platform::localizedString(QStringLiteral("watch")));
    // Only row 1 gets the long title, and the column is adjusted before the rows are made again.
    // An adjustment that looked at the titles in use would widen the column here.
    at(1)->setObservingStarted(false);
    window->adjustSwitchColumn();
    registry->showItemsForTableView(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->tableView()->columnWidth(0), width) << "no jump";
    QLabel *title = window->switchCellAt(1)->observeFld();
    EXPECT_EQ(title->text(), platform::localizedString(QStringLiteral("start_watching")));
    // The label gets its height from a layout that may come some turns later, hence the wait for
    // room for two lines.
    EXPECT_TRUE(testenv::waitFor([&] { return title->height() >= 2 * title->fontMetrics().lineSpacing(); }))
        << "two lines: " << title->height();
    EXPECT_LE(title->width(), width);
}

// The cells made by a reload lie in their columns from the start: a source
// whose index could not be made is listed again at once, and its new source
// cell lay at the row's left edge until the view's next layout, its folder
// icon over the switch.
TEST_F(SourceListViewTest, TheCellsOfAReloadedRowLieInTheirColumnsAtOnce)
{
    launchLists({{"A", true}, {"B", true}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget *viewport = window->tableView()->viewport();
    // The switch and the icon sit in different cells, so their own positions can't be compared;
    // both are mapped to the viewport first.
    const auto rectIn = [viewport](QWidget *widget) {
        return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    };
    // An ASSERT inside a lambda leaves only the lambda, so after a missing cell the test goes on
    // with the next call.
    const auto apart = [&](const char *when) {
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(testing::Message() << when << ", row " << row);
            QVSourceTableCellView *switchCell = window->switchCellAt(row);
            QVSourceTableCellView *sourceCell = window->sourceCellAt(row);
            ASSERT_TRUE(switchCell && sourceCell);
            EXPECT_FALSE(rectIn(switchCell->switchBtn()).intersects(rectIn(sourceCell->iconView())));
            // QRect::right() is the last pixel inside the rectangle: a switch cell at 0 and 80
            // wide has its right at 79, and a source cell starting at 80 passes.
            EXPECT_GE(rectIn(sourceCell).left(), rectIn(switchCell).right());
        }
    };
    apart("shown");
    at(1)->setIndexFailure(QStringLiteral("Not a directory"));
    at(1)->setObservingStarted(false); // a wider switch column
    registry->showItemsForTableView(0);
    // No event may be processed between the reload and this check. A turn of the loop would let
    // the view lay out its cells and hide a wrong first position.
    apart("reloaded, before the view's layout");
    QCoreApplication::processEvents();
    apart("after it");
    EXPECT_EQ(window->switchCellAt(1)->width(), window->tableView()->columnWidth(0));
}

TEST_F(SourceListViewTest, GridLinesLieOnlyBetweenRows)
{
    launchLists({{"A", false}});
    // A line belongs to a row that has another one below it, so a single row has none and three
    // rows have lines at rows 0 and 1.
    EXPECT_TRUE(window->tableView()->gridRows().isEmpty());
    // The lists go before the registry they were made with, and all of them before the fixture is
    // torn down. The fixture is then set up again by hand to launch a second set of folders in the
    // same test.
    window.reset();
    popover.reset();
    registry.reset();
    // Three rows.
    SourceListWidgetFixture::TearDown();
    SourceListWidgetFixture::SetUp();
    launchLists({{"A", false}, {"B", false}, {"C", false}});
    EXPECT_EQ(window->tableView()->gridRows(), QList<int>({0, 1}));
}

TEST_F(SourceListViewTest, TheRowMenuRevealsRemovesAndOutlinesItsRowWhileOpen)
{
    launchLists({{"A", false}, {"B", false}});
    window->show();
    auto workspace = std::make_shared<platform::RecordingWorkspace>();
    // The recording workspace notes the reveal instead of performing it. The shared one is kept,
    // to be put back once the menu actions are done.
    const auto previous = platform::setSharedWorkspace(workspace);
    QVSourceTableCellView *cell = window->sourceCellAt(1);
    cell->openMenu(QPoint(5, 5));
    ASSERT_NE(cell->menu(), nullptr);
    EXPECT_TRUE(testenv::waitFor([&] { return cell->menu()->isVisible(); }));
    EXPECT_EQ(window->tableView()->menuOpenRow(), 1);
    EXPECT_FALSE(window->tableView()->outlineRect().isEmpty());
    QList<int> tags;
    // The menu may hold actions that are hidden for this kind of row, so only visible ones are
    // collected, in menu order.
    for (QAction *action : cell->menu()->actions())
        if (action->isVisible())
            tags << action->data().toInt();
    EXPECT_EQ(tags, QList<int>({100, 101})) << "a window row shows no button but the switch";
    cell->menu()->close();
    // The outline follows the open menu: row 1 while it is open, -1 once it is closed.
    EXPECT_EQ(window->tableView()->menuOpenRow(), -1);

    cell->menuAction(QVSourceTableCellView::kRevealTag);
    cell->menuAction(7); // any other tag does nothing
    // The answer is queued before the removal asks, as the question is answered from this queue.
    // The first button confirms.
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    cell->menuAction(QVSourceTableCellView::kRemoveTag);
    QCoreApplication::processEvents();
    EXPECT_EQ(registry->sourceItems().value().size(), 1);
    EXPECT_EQ(registry->sourceItems().value().front()->name(), QStringLiteral("A"));
    EXPECT_EQ(alerts->requests().size(), 1);
    // Put back before the ASSERTs below, each of which would leave the test at once on failure.
    platform::setSharedWorkspace(previous);
    // A single operation shows that neither tag 7 nor the removal reached the workspace.
    ASSERT_EQ(workspace->operations(), QStringList{"reveal"});
    ASSERT_FALSE(workspace->calls().front().arguments.isEmpty());
    // The first argument of the call is itself a list of URLs, of which the first is the revealed
    // folder.
    EXPECT_EQ(workspace->calls().front().arguments.front().toList().value(0).toUrl().toLocalFile(),
              tree.path(QStringLiteral("B")));
    EXPECT_TRUE(consistent());
}

TEST_F(SourceListViewTest, KeysToggleTheSwitchAskToRemoveAndOpenTheMenu)
{
    launchLists({{"A", true}, {"B", false}});
    window->show();
    QVSourceTableView *table = window->tableView();
    table->setFocus();
    // The keys act on the current row, so focus and current index are both set before any key is
    // sent.
    table->setCurrentIndex(model.index(1, 1));
    NotificationRecorder posts({sourcekeys::kStartFirstObservation});
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_TRUE(at(1)->switchIsOn());
    EXPECT_EQ(posts.count(sourcekeys::kStartFirstObservation), 1);
    // The record and the drawn switch are checked apart: Space has to change the source and also
    // redraw its cell.
    EXPECT_EQ(window->switchCellAt(1)->switchBtn()->state(), 1);

    QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(window->sourceCellAt(1)->menu(), nullptr);
    EXPECT_TRUE(testenv::waitFor([&] { return window->sourceCellAt(1)->menu()->isVisible(); }));
    window->sourceCellAt(1)->menu()->close();

    // The second button declines, so the question is asked once and both sources stay.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().front().title, platform::localizedString(QStringLiteral("remove_folder")));
    EXPECT_EQ(registry->sourceItems().value().size(), 2) << "answered no";
    // Switching B on started work for it; it is left to end before the fixture goes.
    settle();
}

TEST_F(SourceListViewTest, ARemovalOfTheShownRowShowsTheNextAndCtrlZPutsItBack)
{
    launchLists({{"A", false}, {"B", false}, {"C", false}});
    window->show();
    NotificationRecorder posts({kShowView, sourcekeys::kUndoRemoved});
    // Row 0 is shown from the launch, so the remove button acts on A without a click on a row.
    ASSERT_EQ(window->selectedRows(), QList<qint64>{0});
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    QTest::mouseClick(window->removeBtn(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(consistent());
    EXPECT_EQ(window->selectedRows(), QList<qint64>{0});
    // The row number stays 0 while its source changes from A to B. A test for a changed row number
    // alone would post nothing and leave the pane of the removed source in view.
    EXPECT_EQ(shownNames(posts), QStringList({"B"})) << "row 0 again: the new first source is shown";
    EXPECT_EQ(window->sourceCellAt(0)->nameFld()->text(), QStringLiteral("B"));

    // Undo managers are kept per window, so the removal is found only through the window it was
    // made in.
    platform::UndoManager *undo = platform::UndoManager::forWindow(window.get());
    ASSERT_TRUE(undo->canUndo());
    ASSERT_TRUE(undo->undo());
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(window->sourceCellAt(0)->nameFld()->text(), QStringLiteral("A"));
    EXPECT_EQ(popover->sourceCellAt(0)->nameFld()->text(), QStringLiteral("A")) << "both lists follow";
    EXPECT_EQ(window->selectedRows(), QList<qint64>{0});
    EXPECT_EQ(shownNames(posts).last(), QStringLiteral("A"));
    EXPECT_EQ(posts.count(sourcekeys::kUndoRemoved), 1);
    // Putting the source back is final: the undo leaves nothing to redo.
    EXPECT_FALSE(undo->canRedo());
    EXPECT_TRUE(consistent());
}

TEST_F(SourceListViewTest, SourcesOnAVolumeThatWentAwayLeaveWithTheirPanesAndNoQuestion)
{
    launchLists({{"A", false}, {"B", false}, {"C", false}});
    window->selectRow(2);
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kRemoveUnavailableSources,
                                                       QString(sourcekeys::kWindowTableView),
                                                       {{sourcekeys::kIndexes, QVariantList{1, 2}}});
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(host->droppedPanes, QStringList({"B", "C"}));
    // The selected row 2 no longer exists, and the selection falls back to the first row.
    EXPECT_EQ(window->selectedRows(), QList<qint64>{0});
    EXPECT_TRUE(alerts->requests().isEmpty());
    // Unlike a removal by the user, this one asks nothing and can't be undone.
    EXPECT_FALSE(platform::UndoManager::forWindow(window.get())->canUndo());
    EXPECT_TRUE(consistent());
}

// Without a tray the window is open but "is_window_open" is off, so the
// registry tells the popover's list; the window must still leave the gone
// row and show row 0.
TEST_F(SourceListViewTest, AVolumeToldToThePopoverMovesTheWindowsSelectionToRow0AndShowsIt)
{
    launchLists({{"A", false}, {"B", false}, {"C", false}});
    window->show();
    window->selectRow(2);
    QCoreApplication::processEvents();
    // Made after C was selected and its events ran, so the one post expected below comes from the
    // move to row 0.
    NotificationRecorder posts({kShowView});
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kRemoveUnavailableSources,
                                                       QString(sourcekeys::kPopoverTableView),
                                                       {{sourcekeys::kIndexes, QVariantList{2}}});
    // Two turns, because work done in the first may queue more for the second.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(host->droppedPanes, QStringList{"C"});
    EXPECT_EQ(window->selectedRows(), QList<qint64>{0});
    EXPECT_EQ(shownNames(posts), QStringList{"A"});
    EXPECT_TRUE(consistent());
}

TEST_F(SourceListViewTest, NamesAndPathsAreShownAsPlainText)
{
    // (A folder's name holds no "/": "<b>x<b>" stands for "<b>x</b>".)
    launchLists({{"<b>x<b> &amp;", false}});
    const QString name = QStringLiteral("<b>x<b> &amp;");
    for (QVSourceViewCntrl *list : {window.get(), popover.get()}) {
        QLabel *label = list->sourceCellAt(0)->nameFld();
        EXPECT_EQ(label->text(), name);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        const QString tip = list->sourceCellAt(0)->iconView()->toolTip();
        // The tool tip is read as rich text, so the path has to be escaped in it. Turning it back
        // into plain text must give the path character for character, with "&amp;" not shortened
        // to "&".
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ(document.toPlainText(), at(0)->path()) << "the tool tip shows the characters";
    }
    // The information text carries name and path unescaped.
    const QString info = QVSourceTableCellView::infoText(at(0)->path());
    EXPECT_TRUE(info.contains(name));
    EXPECT_TRUE(info.contains(at(0)->path()));
}

TEST_F(SourceListViewTest, APopoverRowOpensTheWindowOnItsSourceAndItsDuplicates)
{
    launchLists({{"A", false}, {"B", false}});
    NotificationRecorder posts(
        {QStringLiteral("detachWindow"), sourcekeys::kSelectRow, QStringLiteral("updateTabSelectionWithName")});
    QVSourceTableCellView *cell = popover->sourceCellAt(1);
    QTest::mouseClick(cell->arrowBtn(), Qt::LeftButton);
    // The window is brought up first and the row is told to it second.
    ASSERT_EQ(posts.posts().size(), 2u);
    EXPECT_EQ(posts.posts()[0].name, QStringLiteral("detachWindow"));
    EXPECT_EQ(posts.posts()[1].userInfo.value(sourcekeys::kRow).toLongLong(), 1);
    EXPECT_EQ(window->selectedRows(), QList<qint64>{1}) << "the window table follows";
    at(1)->setDupesCount(3);
    popover->reloadRow(1, false);
    // The reload may have replaced the cell, so the old pointer is not used again.
    cell = popover->sourceCellAt(1);
    QTest::mouseClick(cell->dupeBtn(), Qt::LeftButton);
    // Two posts came from the arrow and three more from the badge, so index 4 is the badge's last:
    // the tab is chosen after the other two.
    ASSERT_EQ(posts.posts().size(), 5u);
    EXPECT_EQ(posts.posts()[4].name, QStringLiteral("updateTabSelectionWithName"));
    EXPECT_EQ(posts.posts()[4].userInfo.value(QStringLiteral("name")).toString(),
              platform::localizedString(QStringLiteral("tab_dupe_name")));
}

TEST_F(SourceListViewTest, AForcePausedRowExplainsItselfInItsInformationPopover)
{
    const QString outer = tree.createDir(QStringLiteral("Work"));
    tree.createDir(QStringLiteral("Work/Inbox"));
    // Both folders are launched switched on, and the inner one lies within the outer. That nesting
    // is what pauses row 1, as nothing in the test pauses it.
    launch({newEntry(outer, true), newEntry(tree.path(QStringLiteral("Work/Inbox")), true)});
    settle();
    // The list is made by hand here, as this test launches its own entries with nested paths; it
    // has to exist before the registry shows its items.
    window = std::make_unique<QVSourceViewCntrl>(QVSourceViewCntrl::Kind::Window, registry, nullptr, &model);
    window->show();
    registry->showItemsForTableView(2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(at(1)->isForcePaused());
    QVSourceTableCellView *cell = window->sourceCellAt(1);
    EXPECT_FALSE(cell->iconView()->isEnabled()) << "dimmed";
    ASSERT_TRUE(cell->infoBtn()->isVisibleTo(cell));
    // The switch is drawn as off although the entry was launched on, since a paused source is not
    // being watched.
    EXPECT_EQ(window->switchCellAt(1)->switchBtn()->state(), 0);
    QTest::mouseClick(cell->infoBtn(), Qt::LeftButton);
    ASSERT_TRUE(QVInfoPopover::sharedControl()->isShown());
    const auto *browser = QVInfoPopover::sharedControl()->popover()->findChild<QTextBrowser *>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(at(0)->path()));
    // The popover is shared by the whole process and would stay open into the next test.
    QVInfoPopover::sharedControl()->close();
    EXPECT_FALSE(window->sourceCellAt(0)->infoBtn()->isVisibleTo(window->sourceCellAt(0)));
    EXPECT_TRUE(consistent());
    settle();
}

TEST_F(SourceListViewTest, EveryControlHasAnAccessibleName)
{
    launchLists({{"A", true}});
    for (QVSourceViewCntrl *list : {window.get(), popover.get()}) {
        for (QAbstractButton *button : list->findChildren<QAbstractButton *>()) {
            // Hidden buttons are passed over, as nobody can reach them; visibility is taken
            // relative to the list, so it counts even though the window was never shown.
            if (button->isVisibleTo(list)) {
                EXPECT_FALSE(button->accessibleName().isEmpty()) << button->metaObject()->className();
            }
        }
        EXPECT_FALSE(list->tableView()->accessibleName().isEmpty());
    }
}

TEST_F(SourceListViewTest, ManyProgressPostsRedrawARowOncePerTurn)
{
    launchLists({{"A", false}, {"B", false}});
    // Attached after the launch, so only the redraws caused by the posts are counted.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 500; ++i)
        platform::NotificationCenter::defaultCenter().post(
            sourcekeys::kUpdateProgress, QString(sourcekeys::kUpdateProgress),
            {{sourcekeys::kSourceItem, platform::variantFromPointer(at(i % 2))}});
    QCoreApplication::processEvents();
    // The 500 posts go to rows 0 and 1 in turn, 250 each, and are gathered into one change per row
    // because no turn of the loop comes between them.
    EXPECT_EQ(changes.count(), 2);
}

} // namespace

namespace {

TEST_F(SourceListViewTest, TheBadgeFollowsTheResultsCount)
{
    launchLists({{"A", false}, {"B", false}});
    // Setting the count is followed by the badge's own notification, which is what makes both
    // lists redraw the row here.
    at(1)->setDupesCount(1500);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("updatedDupesFoundBadge"),
                                                       QStringLiteral("updatedDupesFoundBadge"),
                                                       {{sourcekeys::kSourceItem, platform::variantFromPointer(at(1))}});
    QCoreApplication::processEvents();
    EXPECT_EQ(window->sourceCellAt(1)->dupesShown(), 1500u);
    EXPECT_FALSE(window->sourceCellAt(1)->badgeImageView()->pixmap().isNull());
    EXPECT_FALSE(popover->sourceCellAt(1)->dupeBtn()->icon().isNull());
    at(1)->setDupesCount(0);
    // This time the row is reloaded directly and no notification is posted, so a reload alone must
    // also take the badge away.
    popover->reloadRow(1, false);
    EXPECT_TRUE(popover->sourceCellAt(1)->dupeBtn()->icon().isNull()) << "0 removes the popover badge";
}

} // namespace

namespace {

TEST_F(SourceListViewTest, ALongListHasCellsOnlyNearSightAndScrollingMakesThem)
{
    QList<QPair<QString, bool>> folders;
    // Numbers are padded to two digits, F00 to F39, so the order by name is also the order by
    // number.
    for (int i = 0; i < 40; ++i)
        folders.append({QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')), false});
    launchLists(folders);
    window->show();
    EXPECT_NE(window->sourceCellAt(0), nullptr);
    // A row far out of sight has no cell and gives null, so callers have to check what they get
    // for a row that may be scrolled away.
    EXPECT_EQ(window->sourceCellAt(39), nullptr);
    window->tableView()->scrollToBottom();
    // The cells for the new position are made during this turn and not by the scroll call.
    QCoreApplication::processEvents();
    ASSERT_NE(window->sourceCellAt(39), nullptr);
    EXPECT_EQ(window->sourceCellAt(39)->nameFld()->text(), QStringLiteral("F39"));
    EXPECT_NE(window->switchCellAt(39), nullptr);
    EXPECT_TRUE(consistent());
}

} // namespace

// Two sources in each state, at 12 and 16 points, in a list of the main
// window's default width: names, titles and status texts all have their
// room. At 12 points the switch column widened for "Start Watching" and no
// name showed at all.
TEST_F(SourceListViewTest, TheTextsOfTwoSourcesFitInEachStateAt12And16Points)
{
    struct State
    {
        const char *what;
        // Changes only the flags its state names; the others keep what earlier states set on the
        // same two records.
        std::function<void(QVSourceItem &)> apply;
    };
    const QList<State> states{
        {"new, not watched yet", [](QVSourceItem &r) { r.setObservingStarted(false); }},
        {"watched, on",
         [](QVSourceItem &r) {
             r.setObservingStarted(true);
             r.setSwitchIsOn(true);
         }},
        {"watched, paused",
         [](QVSourceItem &r) {
             r.setObservingStarted(true);
             r.setSwitchIsOn(false);
         }},
        {"paused by its parent", [](QVSourceItem &r) { r.setIsForcePaused(true); }},
        {"indexing", [](QVSourceItem &r) { r.setIsIndexing(true); }},
    };
    launchLists({{"Photos", true}, {"Music", false}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const qreal points : {12.0, 16.0}) {
        // Holds for one pass of the loop: the application font is put back at its end, before the
        // next size is set.
        testenv::ScopedApplicationFont font(points);
        // The list at the width the main window gives it at this font.
        window->resize(window->sizeHint().width(), 400);
        for (const State &state : states) {
            SCOPED_TRACE(testing::Message() << points << " pt, " << state.what);
            for (int row = 0; row < 2; ++row)
                state.apply(*at(row));
            registry->showItemsForTableView(0);
            QCoreApplication::processEvents();
            ASSERT_TRUE(window->sourceCellAt(1));
            // Texts are laid out over several turns after a change of font or state, so the fit is
            // waited for. The message comes from a new measurement made only on failure.
            EXPECT_TRUE(testenv::waitFor([&] { return bool(testenv::textsFit(window.get())); }))
                << testenv::textsFit(window.get()).message();
            for (int row = 0; row < 2; ++row) {
                auto *name = static_cast<QVTruncatingLabel *>(window->sourceCellAt(row)->nameFld());
                // text() keeps the whole name while shownText() is what the label really displays,
                // so they are equal only when nothing was cut off.
                EXPECT_EQ(name->shownText(), name->text());
            }
        }
    }
}

// An on switch stands out of a selected row in either palette: it was the
// row's own blue.
TEST(SourceSwitchLookTest, TheOnSwitchIsNotTheSelectionsColour)
{
    const QImage on = QVImageCatalog::imageNamed(QStringLiteral("source_switch_on")).toImage();
    ASSERT_FALSE(on.isNull());
    // The track, left of the knob.
    const QColor track = on.pixelColor(QPoint(6, 11) * on.devicePixelRatio());
    // A nearly transparent pixel would mean that the point missed the track, and its hue would say
    // nothing.
    ASSERT_GT(track.alpha(), 200);
    QPalette dark;
    dark.setColor(QPalette::Highlight, QColor(40, 90, 200));
    for (const QPalette &palette : {QPalette(), dark}) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor selection = palette.color(group, QPalette::Highlight);
            // Grey has no usable hue, so the distance below would be meaningless for it.
            if (selection.hsvSaturation() < 40)
                continue; // a grey selection: any colour stands out
            const int apart = std::abs(track.hsvHue() - selection.hsvHue());
            // Hue is a circle of 360 degrees, so the shorter way round counts: 350 and 10 are 340
            // apart in numbers but only 20 in fact. The dark palette's highlight has a hue of
            // about 221, so a track between roughly 161 and 281 would fail.
            EXPECT_GE(std::min(apart, 360 - apart), 60)
                << selection.name().toStdString() << " and " << track.name().toStdString();
        }
    }
}
