#include "SourceListWidgetSupport.h"

#include "library/interface/QVInfoPopover.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/QVThemeImageSwitchButton.h"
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

using namespace sourcelisttest;

namespace {

const QString kShowView = sourcekeys::kShowView;

class SourceListViewTest : public SourceListWidgetFixture
{
protected:
    QStringList shownNames(const NotificationRecorder &posts) const
    {
        QStringList names;
        for (const Posted &p : posts.posts(kShowView))
            names << recordOf(p)->name();
        return names;
    }
    void showItems(qint64 selectRow)
    {
        registry->setSelectRow(selectRow);
        registry->showItemsForTableView(0);
    }
};

TEST_F(SourceListViewTest, ShowItemsSelectsByTheRequestedAndTheLastShownRow)
{
    launchLists({{"A", false}, {"B", false}, {"C", false}, {"D", false}, {"E", false}});
    struct Case
    {
        const char *what;
        qint64 lastShown;
        qint64 selectRow;
        qint64 selected;
    };
    const QList<Case> cases{{"nothing shown yet, no request", -1, -1, 0},
                            {"a request after row 4", 4, 2, 2},
                            {"request 0 after row 4", 4, 0, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window->tableView()->clearSelection();
        window->setLastSelectedRow(c.lastShown);
        showItems(c.selectRow);
        EXPECT_EQ(window->selectedRows(), QList<qint64>{c.selected});
        EXPECT_EQ(window->lastSelectedRow(), c.selected);
        EXPECT_TRUE(consistent());
    }
    EXPECT_TRUE(popover->selectedRows().isEmpty()) << "the popover selects nothing";
    EXPECT_EQ(currentSelectedSourceName(), QStringLiteral("C")) << "the last source shown";
}

TEST_F(SourceListViewTest, AClickSelectsOnceAndAClickBelowTheRowsKeepsTheSelection)
{
    launchLists({{"A", false}, {"B", false}});
    window->show();
    NotificationRecorder posts({kShowView});
    QWidget *viewport = window->tableView()->viewport();
    const QRect row1 = window->tableView()->visualRect(model.index(1, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row1.center() + QPoint(0, 30));
    EXPECT_EQ(window->selectedRows(), QList<qint64>{1}) << "a click on the row's cell selects it";
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 5));
    EXPECT_EQ(window->selectedRows(), QList<qint64>{1}) << "below the rows";
    window->selectRow(1);
    EXPECT_EQ(shownNames(posts), QStringList{"B"}) << "the shown row selected again posts nothing";
    EXPECT_TRUE(window->enableRemoveBtn());
}

TEST_F(SourceListViewTest, TheStatusFollowsIndexingSearchingAndIdleOnceATurn)
{
    launchLists({{"A", false}});
    const auto record = at(0);
    struct Step
    {
        const char *what;
        bool indexing, searching;
        QString key;
        bool awaitingSearch = false;
    };
    const QList<Step> steps{{"indexing", true, false, QStringLiteral("indexing")},
                            {"searching", false, true, QStringLiteral("searching")},
                            {"idle", false, false, QString()},
                            {"a search due before the list shows", false, false, QStringLiteral("searching"), true},
                            {"the search running", false, true, QStringLiteral("searching"), true},
                            {"idle again", false, false, QString()}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        record->setIsIndexing(s.indexing);
        record->setIsSearching(s.searching);
        record->setIsAwaitingSearch(s.awaitingSearch);
        // The busy flags post "updateProgress" on the main thread; the row is redrawn on the next turn.
        ASSERT_TRUE(testenv::waitFor([&] {
            QCoreApplication::processEvents();
            return window->sourceCellAt(0)->spinner()->isAnimating() == !s.key.isEmpty() && model.pendingRefreshes() == 0;
        }));
        for (QVSourceViewCntrl *list : {window.get(), popover.get()}) {
            QVSourceTableCellView *cell = list->sourceCellAt(0);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->infoFld()->text(), s.key.isEmpty() ? QString() : platform::localizedString(s.key));
            EXPECT_EQ(cell->infoFld()->isVisibleTo(cell), !s.key.isEmpty());
            EXPECT_EQ(cell->spinner()->isAnimating(), !s.key.isEmpty());
        }
    }
    EXPECT_TRUE(consistent());
}

TEST_F(SourceListViewTest, TheSwitchColumnIsAsWideAsItsTitlePlus15)
{
    launchLists({{"A", true}, {"B", true}});
    QFont thin = QVInterfaceUtilities::systemFont();
    thin.setWeight(QFont::Thin);
    const auto widthOf = [&](const char *key) {
        return int(std::ceil(QVInterfaceUtilities::sharedControl()
                                 ->sizeOfString(platform::localizedString(QString::fromLatin1(key)), thin)
                                 .width()))
               + 15;
    };
    EXPECT_EQ(window->tableView()->columnWidth(0), widthOf("watch"));
    EXPECT_EQ(window->switchCellAt(0)->observeFld()->text(), platform::localizedString(QStringLiteral("watch")));
    at(1)->setObservingStarted(false);
    window->adjustSwitchColumn();
    EXPECT_EQ(window->tableView()->columnWidth(0), widthOf("start_watching"));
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
    const auto rectIn = [viewport](QWidget *widget) {
        return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    };
    const auto apart = [&](const char *when) {
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(testing::Message() << when << ", row " << row);
            QVSourceTableCellView *switchCell = window->switchCellAt(row);
            QVSourceTableCellView *sourceCell = window->sourceCellAt(row);
            ASSERT_TRUE(switchCell && sourceCell);
            EXPECT_FALSE(rectIn(switchCell->switchBtn()).intersects(rectIn(sourceCell->iconView())));
            EXPECT_GE(rectIn(sourceCell).left(), rectIn(switchCell).right());
        }
    };
    apart("shown");
    at(1)->setIndexFailure(QStringLiteral("Not a directory"));
    at(1)->setObservingStarted(false); // a wider switch column
    registry->showItemsForTableView(0);
    apart("reloaded, before the view's layout");
    QCoreApplication::processEvents();
    apart("after it");
    EXPECT_EQ(window->switchCellAt(1)->width(), window->tableView()->columnWidth(0));
}

TEST_F(SourceListViewTest, GridLinesLieOnlyBetweenRows)
{
    launchLists({{"A", false}});
    EXPECT_TRUE(window->tableView()->gridRows().isEmpty());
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
    const auto previous = platform::setSharedWorkspace(workspace);
    QVSourceTableCellView *cell = window->sourceCellAt(1);
    cell->openMenu(QPoint(5, 5));
    ASSERT_NE(cell->menu(), nullptr);
    EXPECT_TRUE(testenv::waitFor([&] { return cell->menu()->isVisible(); }));
    EXPECT_EQ(window->tableView()->menuOpenRow(), 1);
    EXPECT_FALSE(window->tableView()->outlineRect().isEmpty());
    QList<int> tags;
    for (QAction *action : cell->menu()->actions())
        if (action->isVisible())
            tags << action->data().toInt();
    EXPECT_EQ(tags, QList<int>({100, 101})) << "a window row shows no button but the switch";
    cell->menu()->close();
    EXPECT_EQ(window->tableView()->menuOpenRow(), -1);

    cell->menuAction(QVSourceTableCellView::kRevealTag);
    cell->menuAction(7); // any other tag does nothing
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    cell->menuAction(QVSourceTableCellView::kRemoveTag);
    QCoreApplication::processEvents();
    EXPECT_EQ(registry->sourceItems().value().size(), 1);
    EXPECT_EQ(registry->sourceItems().value().front()->name(), QStringLiteral("A"));
    EXPECT_EQ(alerts->requests().size(), 1);
    platform::setSharedWorkspace(previous);
    ASSERT_EQ(workspace->operations(), QStringList{"reveal"});
    ASSERT_FALSE(workspace->calls().front().arguments.isEmpty());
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
    table->setCurrentIndex(model.index(1, 1));
    NotificationRecorder posts({sourcekeys::kStartFirstObservation});
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_TRUE(at(1)->switchIsOn());
    EXPECT_EQ(posts.count(sourcekeys::kStartFirstObservation), 1);
    EXPECT_EQ(window->switchCellAt(1)->switchBtn()->state(), 1);

    QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(window->sourceCellAt(1)->menu(), nullptr);
    EXPECT_TRUE(testenv::waitFor([&] { return window->sourceCellAt(1)->menu()->isVisible(); }));
    window->sourceCellAt(1)->menu()->close();

    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().front().title, platform::localizedString(QStringLiteral("remove_folder")));
    EXPECT_EQ(registry->sourceItems().value().size(), 2) << "answered no";
    settle();
}

TEST_F(SourceListViewTest, ARemovalOfTheShownRowShowsTheNextAndCtrlZPutsItBack)
{
    launchLists({{"A", false}, {"B", false}, {"C", false}});
    window->show();
    NotificationRecorder posts({kShowView, sourcekeys::kUndoRemoved});
    ASSERT_EQ(window->selectedRows(), QList<qint64>{0});
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    QTest::mouseClick(window->removeBtn(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(consistent());
    EXPECT_EQ(window->selectedRows(), QList<qint64>{0});
    EXPECT_EQ(shownNames(posts), QStringList({"B"})) << "row 0 again: the new first source is shown";
    EXPECT_EQ(window->sourceCellAt(0)->nameFld()->text(), QStringLiteral("B"));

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
    EXPECT_EQ(window->selectedRows(), QList<qint64>{0});
    EXPECT_TRUE(alerts->requests().isEmpty());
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
    NotificationRecorder posts({kShowView});
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kRemoveUnavailableSources,
                                                       QString(sourcekeys::kPopoverTableView),
                                                       {{sourcekeys::kIndexes, QVariantList{2}}});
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
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ(document.toPlainText(), at(0)->path()) << "the tool tip shows the characters";
    }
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
    ASSERT_EQ(posts.posts().size(), 2u);
    EXPECT_EQ(posts.posts()[0].name, QStringLiteral("detachWindow"));
    EXPECT_EQ(posts.posts()[1].userInfo.value(sourcekeys::kRow).toLongLong(), 1);
    EXPECT_EQ(window->selectedRows(), QList<qint64>{1}) << "the window table follows";
    at(1)->setDupesCount(3);
    popover->reloadRow(1, false);
    cell = popover->sourceCellAt(1);
    QTest::mouseClick(cell->dupeBtn(), Qt::LeftButton);
    ASSERT_EQ(posts.posts().size(), 5u);
    EXPECT_EQ(posts.posts()[4].name, QStringLiteral("updateTabSelectionWithName"));
    EXPECT_EQ(posts.posts()[4].userInfo.value(QStringLiteral("name")).toString(),
              platform::localizedString(QStringLiteral("tab_dupe_name")));
}

TEST_F(SourceListViewTest, AForcePausedRowExplainsItselfInItsInformationPopover)
{
    const QString outer = tree.createDir(QStringLiteral("Work"));
    tree.createDir(QStringLiteral("Work/Inbox"));
    launch({newEntry(outer, true), newEntry(tree.path(QStringLiteral("Work/Inbox")), true)});
    settle();
    window = std::make_unique<QVSourceViewCntrl>(QVSourceViewCntrl::Kind::Window, registry, nullptr, &model);
    window->show();
    registry->showItemsForTableView(2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(at(1)->isForcePaused());
    QVSourceTableCellView *cell = window->sourceCellAt(1);
    EXPECT_FALSE(cell->iconView()->isEnabled()) << "dimmed";
    ASSERT_TRUE(cell->infoBtn()->isVisibleTo(cell));
    EXPECT_EQ(window->switchCellAt(1)->switchBtn()->state(), 0);
    QTest::mouseClick(cell->infoBtn(), Qt::LeftButton);
    ASSERT_TRUE(QVInfoPopover::sharedControl()->isShown());
    const auto *browser = QVInfoPopover::sharedControl()->popover()->findChild<QTextBrowser *>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(at(0)->path()));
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
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 500; ++i)
        platform::NotificationCenter::defaultCenter().post(
            sourcekeys::kUpdateProgress, QString(sourcekeys::kUpdateProgress),
            {{sourcekeys::kSourceItem, platform::variantFromPointer(at(i % 2))}});
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 2);
}

} // namespace

namespace {

TEST_F(SourceListViewTest, TheBadgeFollowsTheResultsCount)
{
    launchLists({{"A", false}, {"B", false}});
    at(1)->setDupesCount(1500);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("updatedDupesFoundBadge"),
                                                       QStringLiteral("updatedDupesFoundBadge"),
                                                       {{sourcekeys::kSourceItem, platform::variantFromPointer(at(1))}});
    QCoreApplication::processEvents();
    EXPECT_EQ(window->sourceCellAt(1)->dupesShown(), 1500u);
    EXPECT_FALSE(window->sourceCellAt(1)->badgeImageView()->pixmap().isNull());
    EXPECT_FALSE(popover->sourceCellAt(1)->dupeBtn()->icon().isNull());
    at(1)->setDupesCount(0);
    popover->reloadRow(1, false);
    EXPECT_TRUE(popover->sourceCellAt(1)->dupeBtn()->icon().isNull()) << "0 removes the popover badge";
}

} // namespace

namespace {

TEST_F(SourceListViewTest, ALongListHasCellsOnlyNearSightAndScrollingMakesThem)
{
    QList<QPair<QString, bool>> folders;
    for (int i = 0; i < 40; ++i)
        folders.append({QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')), false});
    launchLists(folders);
    window->show();
    EXPECT_NE(window->sourceCellAt(0), nullptr);
    EXPECT_EQ(window->sourceCellAt(39), nullptr);
    window->tableView()->scrollToBottom();
    QCoreApplication::processEvents();
    ASSERT_NE(window->sourceCellAt(39), nullptr);
    EXPECT_EQ(window->sourceCellAt(39)->nameFld()->text(), QStringLiteral("F39"));
    EXPECT_NE(window->switchCellAt(39), nullptr);
    EXPECT_TRUE(consistent());
}

} // namespace
