// Every command of the main window, the popover, the removal sheet and the
// Restore window from the keyboard: each control, by its accessible name,
// is reached by Tab exactly once and Space (or Enter) runs its command; the
// commands of buttons that are no stops of Tab (inside a list's rows) are in
// a menu. Tab's order is the order on screen.
#include "ShellTestSupport.h"
#include "../../sources/SourceTestSupport.h"

#include "app/content/QVContentViewCntrl.h"
#include "app/content/QVMainContentViewCntrl.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "app/settings/QVSettingsTableRowView.h"
#include "app/tabs/QVTabItemView.h"
#include "app/tabs/QVTabsView.h"
#include "library/interface/QVInfoPopover.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/QVThemeImageSwitchButton.h"
#include "library/interface/ScriptedOpenPanel.h"
#include "removal/QVRemoveStarter.h"
#include "removal/QVUndoRecords.h"
#include "removal/restore/QVRestoreWindowCntrl.h"
#include "removal/sheet/QVRemoveCntrl.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"
#include "sources/list/QVPopoverMainViewCntrl.h"
#include "sources/list/QVSourceTableCellView.h"
#include "sources/list/QVSourceTableView.h"
#include "sources/list/QVSourceViewCntrl.h"
#include "sources/list/QVWindowMainViewCntrl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace shelltest;

namespace {

using namespace std::chrono_literals;
constexpr auto kListTimeout = 60s;

// One control: its accessible name (the nth visible one of that name, of
// type T), the key that runs it, and what shows that its command ran.
struct Reach
{
    const char *name;
    int nth;
    Qt::Key key;
    // Empty: the button's clicked() is the command.
    std::function<bool()> ran;
    // Puts back what the command changed, if anything.
    std::function<void()> undo;
};

// The Tab stops, in the order Tab reaches them from start, once round.
QList<QWidget *> tabCycle(QWidget *start)
{
    QList<QWidget *> cycle;
    start->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != start)
        return cycle;
    cycle.append(start);
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *reached = QApplication::focusWidget();
        if (!reached || reached == start)
            return cycle;
        cycle.append(reached);
    }
    return cycle;
}

QList<QWidget *> backTabCycle(QWidget *start)
{
    // Shift+Tab from start reaches the last stop first: the same list, read backwards.
    QList<QWidget *> backwards;
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget *reached = QApplication::focusWidget();
        if (!reached || reached == start)
            break;
        backwards.prepend(reached);
    }
    backwards.prepend(start);
    return backwards;
}

// What a screen reader reads: the accessible name, else the control's text.
QString spokenName(QWidget *w)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

std::string names(const QList<QWidget *> &widgets)
{
    QStringList list;
    for (QWidget *w : widgets)
        list << (spokenName(w).isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : spokenName(w));
    return list.join(QStringLiteral(", ")).toStdString();
}

// The nth control of that name that Tab can reach (the pane's views carry
// names too).
template<typename T = QWidget>
T *named(QWidget *root, const QString &name, int nth = 0)
{
    for (T *w : root->findChildren<T *>())
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && spokenName(w) == name && nth-- == 0)
            return w;
    return nullptr;
}

// Each row: found, reached exactly once by Tab, and its key runs its command.
void checkReach(QWidget *window, const QList<QWidget *> &cycle, const std::vector<Reach> &rows)
{
    for (const Reach &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget *control = named(window, QString::fromUtf8(row.name), row.nth);
        ASSERT_NE(control, nullptr) << "no visible control of that name; the Tab cycle: " << names(cycle);
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus);
        EXPECT_EQ(cycle.count(control), 1) << names(cycle);
        QApplication::setActiveWindow(window);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        auto *button = qobject_cast<QAbstractButton *>(control);
        QSignalSpy clicked(button ? static_cast<QObject *>(button) : control,
                           button ? SIGNAL(clicked(bool)) : SIGNAL(destroyed()));
        QTest::keyClick(control, row.key);
        if (row.ran)
            EXPECT_TRUE(testenv::waitFor(row.ran)) << "the command did not run";
        else
            EXPECT_EQ(clicked.count(), 1) << "the button was not pressed";
        if (row.undo)
            row.undo();
    }
}

// Tab's stops follow the screen: no stop of the same row lies left of the
// one before it, no stop lies above the row of the one before it. Answers
// the first pair out of order.
std::string outOfReadingOrder(const QList<QWidget *> &stops)
{
    for (int i = 1; i < stops.size(); ++i) {
        const QRect a(stops[i - 1]->mapToGlobal(QPoint(0, 0)), stops[i - 1]->size());
        const QRect b(stops[i]->mapToGlobal(QPoint(0, 0)), stops[i]->size());
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        // A stop right of the one before begins the next column (the pane
        // right of the source list): it may stand higher.
        const bool nextColumn = b.left() >= a.right();
        const bool above = b.bottom() <= a.top() && !nextColumn;
        if ((sameRow && b.left() < a.left() && !a.contains(b) && !b.contains(a)) || above)
            return names({stops[i - 1], stops[i]});
    }
    return {};
}

class KeyboardReachTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        QVRemoveCntrl::setFrameIntervalForTesting(0);
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory(ScriptedOpenPanel::factory(panelScript, panelRecords));
        source = tree.createDir(QStringLiteral("Photos"));
        tree.createFile(QStringLiteral("Photos/a.jpg"), QByteArray("the same picture ").repeated(30));
        tree.createFile(QStringLiteral("Photos/b copy.jpg"), QByteArray("the same picture ").repeated(30));
        tree.createFile(QStringLiteral("Photos/alone.txt"), "once");
        sourcetest::writeStoredSettings({{sourcetest::kFoldersToObserve, QVariantList{sourcetest::newEntry(source, true)}},
                                         {QStringLiteral("is_first_run"), false}});
    }

    void TearDown() override
    {
        ShellFixture::TearDown();
        QVResultCntrl::setListCntrlFactory({});
        QVRemoveStarter::registerRemovalStarter({});
        setCurrentUndoRecords(nullptr);
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory({});
        QVRemoveCntrl::setFrameIntervalForTesting(100);
    }

    // The window with the source listed and its groups found.
    void launchWithGroups(bool withTray = false)
    {
        launch(withTray, /*withApplicationParts=*/true);
        if (withTray)
            return;
        ASSERT_TRUE(testenv::waitFor([&] { return window()->isVisible() && list() && list()->model()->rowCount() == 1; },
                                     kListTimeout));
        // Listed, and marked by the default rule: one copy of the two.
        ASSERT_TRUE(testenv::waitFor(
            [&] {
                return pane() && resultList() && resultList()->model()->foundItems().size() == 2
                       && pane()->resultCntrl()->markedCount() == 1;
            },
            kListTimeout));
        QApplication::setActiveWindow(window());
    }

    QVSourceViewCntrl *list() const
    {
        auto *main = qobject_cast<QVWindowMainViewCntrl *>(interface()->windowController()->mainViewController());
        return main ? main->sourceViewCntrl() : nullptr;
    }
    std::shared_ptr<QVSourceItem> record() const
    {
        const auto items = interface()->sourcesCntrl()->sourceItems();
        return items && !items->empty() ? items->front() : nullptr;
    }
    std::shared_ptr<QVContentViewCntrl> pane() const
    {
        QVMainContentViewCntrl *host = interface()->windowController()->contentCntrl();
        return host ? std::dynamic_pointer_cast<QVContentViewCntrl>(host->currentViewCntrl()) : nullptr;
    }
    std::shared_ptr<QVResultListCntrl> resultList() const
    {
        const auto result = pane() ? pane()->resultCntrl() : nullptr;
        return result ? std::dynamic_pointer_cast<QVResultListCntrl>(result->listCntrl()) : nullptr;
    }
    QVTabItemView *tab(int tag) const { return pane()->tabsView()->tabWithTag(tag); }
    QVSettingsTableRowView *settingsRow(const QString &name) const
    {
        return named<QVSettingsTableRowView>(window(), name);
    }
    std::function<bool()> alertAsked()
    {
        const qsizetype before = alerts->requests().size();
        return [this, before] { return alerts->requests().size() > before; };
    }
    static bool infoPopoverShown() { return QVInfoPopover::sharedControl()->isShown(); }
    static void closeInfoPopover()
    {
        if (QWidget *popover = QVInfoPopover::sharedControl()->popover())
            popover->close();
    }

    testenv::TempTree tree;
    QString source;
    std::shared_ptr<std::deque<ScriptedOpenPanel::Answer>> panelScript =
        std::make_shared<std::deque<ScriptedOpenPanel::Answer>>();
    std::shared_ptr<std::vector<ScriptedOpenPanel::Record>> panelRecords =
        std::make_shared<std::vector<ScriptedOpenPanel::Record>>();
};

} // namespace

TEST_F(KeyboardReachTest, TheSourceListTheTabsAndTheSettingsPage)
{
    launchWithGroups();
    ASSERT_FALSE(pane()->isDupesTabSelected()) << "the settings page shows first";
    QVSourceTableView *sources = list()->tableView();
    const QList<QWidget *> cycle = tabCycle(sources);
    ASSERT_GE(cycle.size(), 8) << names(cycle);
    EXPECT_EQ(backTabCycle(sources), cycle) << "Shift+Tab walks the same stops";
    EXPECT_EQ(outOfReadingOrder(cycle), "") << names(cycle);
    EXPECT_EQ(cycle.at(1), named(window(), QStringLiteral("Add Folders"))) << "the list's buttons follow the list";
    EXPECT_EQ(cycle.at(3), tab(0)) << "then the tabs: " << names(cycle);

    const bool wasOn = record()->switchIsOn();
    const auto rowOpen = [this](const char *name, bool open) {
        return [this, name, open] { return settingsRow(QString::fromUtf8(name))->isOpen() == open; };
    };
    const bool infoOpen = settingsRow(QStringLiteral("Info"))->isOpen();
    const std::vector<Reach> rows{
        {"Folders", 0, Qt::Key_Space, [&] { return record()->switchIsOn() != wasOn; },
         [&] { QTest::keyClick(sources, Qt::Key_Space); }},
        {"Add Folders", 0, Qt::Key_Space, [&] { return panelRecords->size() == 1; }, {}},
        {"Remove the Selected Folder", 0, Qt::Key_Space, alertAsked(), {}},
        {"Criteria", 0, Qt::Key_Space, rowOpen("Criteria", true),
         [&] { QTest::keyClick(settingsRow(QStringLiteral("Criteria")), Qt::Key_Return); }},
        {"Limitation", 0, Qt::Key_Return, rowOpen("Limitation", true),
         [&] { QTest::keyClick(settingsRow(QStringLiteral("Limitation")), Qt::Key_Space); }},
        {"Info", 0, Qt::Key_Space, rowOpen("Info", !infoOpen),
         [&] { QTest::keyClick(settingsRow(QStringLiteral("Info")), Qt::Key_Space); }},
        {"Help", 0, Qt::Key_Space, &infoPopoverShown, &closeInfoPopover},
        {"Duplicates", 0, Qt::Key_Space, [this] { return pane()->isDupesTabSelected(); }, {}},
    };
    // "Remove the Selected Folder" asks first: the answer keeps the folder.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    checkReach(window(), cycle, rows);
    EXPECT_EQ(list()->model()->rowCount(), 1);
    EXPECT_TRUE(testenv::waitFor([&] { return record()->switchIsOn() == wasOn; }));

    // A closed pane's controls are no stops: they lie hidden under the next row.
    tab(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab(0), Qt::Key_Space);
    ASSERT_TRUE(testenv::waitFor([this] { return !pane()->isDupesTabSelected(); }));
    for (QWidget *stop : tabCycle(sources)) {
        for (QWidget *up = stop->parentWidget(); up; up = up->parentWidget()) {
            if (auto *owner = qobject_cast<QVSettingsTableRowView *>(up)) {
                EXPECT_TRUE(owner->isOpen()) << stop->accessibleName().toStdString() << " in the closed "
                                             << owner->accessibleName().toStdString();
            }
        }
    }
}

TEST_F(KeyboardReachTest, TheDuplicatesPageAndItsHeaderBand)
{
    launchWithGroups();
    tab(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab(1), Qt::Key_Return);
    ASSERT_TRUE(
        testenv::waitFor([this] { return pane()->isDupesTabSelected() && resultList()->tableView()->isVisible(); }));
    QVSourceTableView *sources = list()->tableView();
    const QList<QWidget *> cycle = tabCycle(sources);
    EXPECT_EQ(backTabCycle(sources), cycle);
    EXPECT_EQ(outOfReadingOrder(cycle), "") << names(cycle);
    ASSERT_GE(cycle.size(), 6);
    EXPECT_EQ(cycle.at(3), tab(0)) << "the tabs before the page: " << names(cycle);

    QComboBox *mark = pane()->markPopUpBtn();
    QAbstractButton *showAccepted = pane()->showDupesBtn();
    const bool acceptedShown = showAccepted->isChecked();
    QVResultTableView *table = resultList()->tableView();
    // A copy's row (a group's first row may be its heading).
    for (int row = 0; row < table->model()->rowCount() && !table->hasSelectedRows(); ++row) {
        const QModelIndex first = table->model()->index(row, 0);
        table->selectionModel()->select(
            QItemSelection(first, table->model()->index(row, table->model()->columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect);
        table->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
    ASSERT_TRUE(table->hasSelectedRows())
        << table->model()->rowCount() << " rows, flags " << int(table->model()->flags(table->model()->index(0, 1)));
    const auto result = pane()->resultCntrl();
    const quint64 marked = result->markedCount();
    // Space on the list asks for the preview of the selected copies.
    int previews = 0;
    table->setQuickLookHandler([&previews] { ++previews; });
    const std::vector<Reach> rows{
        {"Duplicates", 1, Qt::Key_Space, [&previews] { return previews == 1; }, {}},
        {"Mark Default", 0, Qt::Key_Space, [mark] { return mark->view()->isVisible(); }, [mark] { mark->hidePopup(); }},
        {"Show Accepted", 0, Qt::Key_Space, [&] { return showAccepted->isChecked() != acceptedShown; },
         [&] { QTest::keyClick(showAccepted, Qt::Key_Space); }},
        {"Help", 0, Qt::Key_Space, &infoPopoverShown, &closeInfoPopover},
        {"Accept Marked",
         0,
         Qt::Key_Space,
         {},
         [this] { QTest::keyClick(named(window(), QStringLiteral("Accept Marked")), Qt::Key_Space); }},
        // Brindle is not installed: the button asks to fetch it, or shows where to.
        {"Open in Brindle…", 0, Qt::Key_Space,
         [this, asked = alertAsked()] { return asked() || pane()->brindleViewIsShown(); },
         [this] {
             if (pane()->brindleViewIsShown())
                 pane()->removeBrindleView();
         }},
        {"Settings", 0, Qt::Key_Space, [this] { return !pane()->isDupesTabSelected(); },
         [this] { QTest::keyClick(tab(1), Qt::Key_Space); }},
    };
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    checkReach(window(), cycle, rows);
    EXPECT_TRUE(testenv::waitFor([&] { return pane()->isDupesTabSelected(); })) << "Space on the tab chose it again";

    // The rows' mark boxes are no stops of Tab: Result > Mark marks the selected copies.
    QAction *markItem = delegate->actionWithTag(QVVelmoraDelegate::MenuName::Result, QVResultListCntrl::ResultMarkTag);
    ASSERT_NE(markItem, nullptr);
    ASSERT_TRUE(table->hasSelectedRows());
    emit delegate->menu(QVVelmoraDelegate::MenuName::Result)->aboutToShow();
    ASSERT_TRUE(markItem->isEnabled()) << "a copy is selected";
    markItem->trigger();
    EXPECT_TRUE(testenv::waitFor([&] { return result->markedCount() != marked; })) << "the menu item marks";
    markItem->trigger();
    EXPECT_TRUE(testenv::waitFor([&] { return result->markedCount() == marked; })) << "and takes the mark back";

    // A click on a column's header, from the keyboard: View > Sort By.
    emit delegate->menu(QVVelmoraDelegate::MenuName::View)->aboutToShow();
    QMenu *sortBy = delegate->sortMenu();
    ASSERT_TRUE(sortBy->menuAction()->isEnabled()) << "the list shows";
    emit sortBy->aboutToShow();
    QHeaderView *header = table->horizontalHeader();
    QAction *other = nullptr;
    int column = -1;
    for (QAction *item : sortBy->actions()) {
        for (int c = 0; c < header->count() && !other; ++c)
            if (!item->isChecked() && !header->isSectionHidden(c)
                && header->model()->headerData(c, Qt::Horizontal).toString().trimmed()
                       == QString(item->text()).remove(QLatin1Char('&'))) {
                other = item;
                column = c;
            }
    }
    ASSERT_NE(other, nullptr) << "a column the list is not sorted by";
    other->trigger();
    EXPECT_EQ(header->sortIndicatorSection(), column);
    ASSERT_FALSE(resultList()->currSortDescriptors().empty());
    const QVSortDescriptor first = resultList()->currSortDescriptors().front();
    EXPECT_EQ(first.key, QVResultListModel::columnIdentifiers().at(column)) << "sorted by the chosen column first";
    other->trigger();
    ASSERT_FALSE(resultList()->currSortDescriptors().empty());
    EXPECT_EQ(resultList()->currSortDescriptors().front(), (QVSortDescriptor{first.key, !first.ascending}))
        << "the same column again: the other way";
}

// The sheet opens from "Remove Marked…" with Space; its controls, the other
// choice's too, are reached and pressed from the keyboard, Enter starts the
// removal; then the Restore window, from its menu item, the same way.
TEST_F(KeyboardReachTest, TheRemovalSheetAndTheRestoreWindow)
{
    launchWithGroups();
    tab(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab(1), Qt::Key_Space);
    const auto result = pane()->resultCntrl();
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            return pane()->isDupesTabSelected() && pane()->removeDupesBtn()->isVisible() && result->markedCount() == 1
                   && pane()->removeDupesBtn()->isEnabled();
        },
        kListTimeout));
    QAbstractButton *remove = pane()->removeDupesBtn();
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    ASSERT_TRUE(testenv::waitFor([&] { return result->removeCntrl() != nullptr; }));
    const auto sheet = std::static_pointer_cast<QVRemoveCntrl>(result->removeCntrl());
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->window() && sheet->window()->isVisible(); }));
    QDialog *dialog = sheet->window();
    QApplication::setActiveWindow(dialog);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), dialog) << "the sheet has the keyboard";
    EXPECT_NE(spokenName(QApplication::focusWidget()), "") << "it starts on a control";

    const QList<QWidget *> trashCycle = tabCycle(QApplication::focusWidget());
    EXPECT_EQ(backTabCycle(trashCycle.first()), trashCycle);
    EXPECT_EQ(outOfReadingOrder(trashCycle), "") << names(trashCycle);
    for (QWidget *stop : trashCycle)
        EXPECT_FALSE(spokenName(stop).isEmpty()) << stop->metaObject()->className();
    const std::vector<Reach> trashRows{
        {"Help", 0, Qt::Key_Space, &infoPopoverShown, &closeInfoPopover},
        {"Cancel", 0, Qt::Key_Space, {}, {}},
        {"Move to a Folder Instead…", 0, Qt::Key_Space, [&] { return sheet->currentAction() == QVRemoveCntrl::kMoveTag; }, {}},
    };
    // The sheet's own Cancel would close it: the press alone is checked here.
    QWidget *cancel = named(dialog, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QObject::disconnect(qobject_cast<QAbstractButton *>(cancel), &QAbstractButton::clicked, nullptr, nullptr);
    checkReach(dialog, trashCycle, trashRows);

    ASSERT_NE(QApplication::focusWidget(), nullptr);
    const QList<QWidget *> moveCycle = tabCycle(QApplication::focusWidget());
    EXPECT_EQ(outOfReadingOrder(moveCycle), "") << names(moveCycle);
    const std::vector<Reach> moveRows{
        {"Choose…", 0, Qt::Key_Space, [&] { return panelRecords->size() == 1; }, {}},
        {"Move to the Trash Instead",
         0,
         Qt::Key_Return,
         [&] { return sheet->currentAction() == QVRemoveCntrl::kTrashTag; },
         {}},
    };
    checkReach(dialog, moveCycle, moveRows);

    // Enter starts the removal (the default button); in the final view
    // Escape closes the sheet as its Close button does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2; }, kListTimeout)) << "the final view";
    QWidget *close = named(dialog, QStringLiteral("Close"));
    ASSERT_NE(close, nullptr);
    QApplication::setActiveWindow(dialog);
    const QList<QWidget *> finalCycle = tabCycle(close);
    checkReach(dialog, finalCycle,
               {{"Close",
                 0,
                 Qt::Key_Escape,
                 [&] { return sheet->isClosed() && !result->removeCntrl() && !delegate->isRemoving(); },
                 {}}});
    ASSERT_TRUE(testenv::waitFor([&] { return !result->removeCntrl() && !delegate->isRemoving(); }, kListTimeout));

    // Edit > Restore opens the Restore window.
    QAction *restore = delegate->actionWithTag(QVVelmoraDelegate::MenuName::Edit, QVVelmoraDelegate::kRestoreMenuTag);
    ASSERT_NE(restore, nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return restore->isEnabled(); })) << "a removal to restore";
    restore->trigger();
    QVRestoreWindowCntrl *restoreCntrl = delegate->restoreWindowCntrl();
    ASSERT_NE(restoreCntrl, nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return restoreCntrl->window() && restoreCntrl->window()->isVisible(); }));
    QDialog *restoreWindow = restoreCntrl->window();
    QApplication::setActiveWindow(restoreWindow);
    const QList<QWidget *> cycle = tabCycle(restoreCntrl->list());
    EXPECT_EQ(backTabCycle(restoreCntrl->list()), cycle);
    EXPECT_EQ(outOfReadingOrder(cycle), "") << names(cycle);
    ASSERT_TRUE(restoreCntrl->restoreBtn()->isEnabled()) << "the removed copy is listed, checked";
    const std::vector<Reach> rows{
        // The list carries the window's name, the button comes second.
        {"Restore", 1, Qt::Key_Space, {}, {}},
        {"Close", 0, Qt::Key_Space, [restoreWindow] { return !restoreWindow->isVisible(); }, {}},
    };
    checkReach(restoreWindow, cycle, rows);
    EXPECT_EQ(cycle.size(), 3) << "the list, Restore, Close: " << names(cycle);
}

// The popover's bar buttons are stops; the row's buttons are not, and the
// row's menu (Menu key) offers what they do.
TEST_F(KeyboardReachTest, ThePopoverAndTheCommandsOfItsRowsButtons)
{
    launchWithGroups(/*withTray=*/true);
    interface()->statusItemAction();
    ASSERT_TRUE(testenv::waitFor([&] { return popover()->isVisible(); }));
    QApplication::setActiveWindow(popover());
    auto *main = qobject_cast<QVPopoverMainViewCntrl *>(popover()->mainView());
    ASSERT_NE(main, nullptr);
    QVSourceViewCntrl *rows = main->sourceViewCntrl();
    ASSERT_TRUE(testenv::waitFor([&] { return rows->model()->rowCount() == 1 && rows->sourceCellAt(0); }, kListTimeout));
    const QList<QWidget *> cycle = tabCycle(rows->tableView());
    EXPECT_EQ(backTabCycle(rows->tableView()), cycle);
    QVSourceTableCellView *cell = rows->sourceCellAt(0);
    for (QWidget *button :
         std::initializer_list<QWidget *>{cell->switchBtn(), cell->arrowBtn(), cell->dupeBtn(), cell->infoBtn()}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        EXPECT_FALSE(button->focusPolicy() & Qt::TabFocus) << "no stop of Tab: the list takes the keys";
        EXPECT_FALSE(cycle.contains(button));
    }
    // The bar's buttons: pressed by Space (what they open is tested with the
    // popover; here their actions are cut off, the menu would hold the test).
    QWidget *menuButton = named(popover(), QStringLiteral("Velmora"));
    ASSERT_NE(menuButton, nullptr) << names(cycle);
    EXPECT_EQ(cycle.count(menuButton), 1) << names(cycle);
    EXPECT_NE(qobject_cast<QToolButton *>(menuButton)->menu(), nullptr) << "Space opens its menu";
    for (const char *name : {"Preferences", "Detach"})
        if (auto *button = named<QAbstractButton>(popover(), QString::fromUtf8(name)))
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    checkReach(popover(), cycle, {{"Preferences", 0, Qt::Key_Space, {}, {}}, {"Detach", 0, Qt::Key_Space, {}, {}}});

    // The row's menu: the items of the buttons the row shows, and they act.
    QTest::keyClick(rows->tableView(), Qt::Key_Menu);
    ASSERT_NE(cell->menu(), nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return cell->menu()->isVisible(); }));
    QList<int> tags;
    for (QAction *action : cell->menu()->actions())
        if (action->isVisible())
            tags << action->data().toInt();
    EXPECT_EQ(tags, (QList<int>{QVSourceTableCellView::kShowDuplicatesTag, QVSourceTableCellView::kOpenInWindowTag,
                                QVSourceTableCellView::kRevealTag, QVSourceTableCellView::kRemoveTag}));
    QAction *open = nullptr;
    for (QAction *action : cell->menu()->actions())
        if (action->data().toInt() == QVSourceTableCellView::kOpenInWindowTag)
            open = action;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), cell->arrowBtn()->accessibleName());
    cell->menu()->close();
    open->trigger();
    EXPECT_TRUE(testenv::waitFor([&] { return window()->isVisible(); })) << "the source opens in the window";
}

// The Preferences window: its "General" and "Result" items are stops of Tab
// and Space picks a pane; the controls of the pane picked are reached next.
TEST_F(KeyboardReachTest, ThePreferencesItemsAndBothPanes)
{
    launchWithGroups();
    QVPreferencesWindow *prefs = delegate->preferencesWindowController();
    ASSERT_NE(prefs, nullptr);
    prefs->openWindowInModal(false);
    QMainWindow *window = prefs->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    QWidget *general = named(window, QStringLiteral("General"));
    ASSERT_NE(general, nullptr) << "the General item takes no focus";
    const QList<QWidget *> generalCycle = tabCycle(general);
    EXPECT_EQ(backTabCycle(general), generalCycle);
    EXPECT_EQ(outOfReadingOrder(generalCycle), "") << names(generalCycle);
    const bool wasShown = prefs->showDupesWhenPausedBtn()->isChecked();
    checkReach(window, generalCycle,
               {{"Result", 0, Qt::Key_Space, [prefs] { return prefs->mainTab()->currentIndex() == 1; }, {}},
                {"General", 0, Qt::Key_Space, [prefs] { return prefs->mainTab()->currentIndex() == 0; }, {}},
                {"Show the duplicates of paused sources", 0, Qt::Key_Space,
                 [prefs, wasShown] { return prefs->showDupesWhenPausedBtn()->isChecked() != wasShown; },
                 [prefs] { prefs->showDupesWhenPausedBtn()->click(); }},
                {"Restore Warnings", 0, Qt::Key_Space, {}, {}}});

    // Space on "Result": the keys reach the Result pane's controls.
    QWidget *result = named(window, QStringLiteral("Result"));
    result->setFocus(Qt::TabFocusReason);
    QTest::keyClick(result, Qt::Key_Space);
    ASSERT_TRUE(testenv::waitFor([prefs] { return prefs->mainTab()->currentIndex() == 1 && prefs->resultCntrl(); }));
    const QList<QWidget *> resultCycle = tabCycle(result);
    EXPECT_EQ(backTabCycle(result), resultCycle);
    QVPreferencesResult *pane = prefs->resultCntrl();
    for (QWidget *control : std::initializer_list<QWidget *>{pane->lastItemPopup(), pane->sizeUnitPopup(),
                                                             pane->autoPlayCheck(), pane->restoreButton()})
        EXPECT_EQ(resultCycle.count(control), 1) << spokenName(control).toStdString() << ": " << names(resultCycle);
    for (QWidget *hidden : std::initializer_list<QWidget *>{prefs->showDupesWhenPausedBtn(), prefs->launchAtLoginBtn()})
        EXPECT_FALSE(resultCycle.contains(hidden)) << "the General pane is hidden";
    const bool autoPlay = pane->autoPlayCheck()->isChecked();
    checkReach(window, resultCycle,
               {{"Play media in the preview by itself", 0, Qt::Key_Space,
                 [pane, autoPlay] { return pane->autoPlayCheck()->isChecked() != autoPlay; },
                 [pane] { pane->autoPlayCheck()->click(); }}});
    window->close();
}

// Each item of the menu bar's menus, and of their submenus, has a letter of
// its own in that menu: only the titles had one.
TEST_F(KeyboardReachTest, TheMenuItemsHaveMnemonics)
{
    launchWithGroups();
    QMenuBar *bar = window()->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    std::function<void(QMenu *)> check = [&check](QMenu *menu) {
        SCOPED_TRACE(menu->title().toStdString());
        emit menu->aboutToShow();
        QSet<int> letters;
        for (QAction *item : menu->actions()) {
            if (item->isSeparator() || !item->isVisible() || item->text().isEmpty())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(item->text());
            EXPECT_FALSE(mnemonic.isEmpty()) << item->text().toStdString();
            if (!mnemonic.isEmpty() && letters.contains(mnemonic[0].toCombined()))
                ADD_FAILURE() << "a letter twice: " << item->text().toStdString();
            letters.insert(mnemonic[0].toCombined());
            if (item->menu())
                check(item->menu());
        }
        emit menu->aboutToHide();
    };
    for (QAction *title : bar->actions())
        if (title->menu())
            check(title->menu());

    // In the open menu the letter alone runs its item (the first enabled
    // one of the Window menu, which opens nothing that stays).
    QMenu *edit = delegate->menu(QVVelmoraDelegate::MenuName::Window);
    emit edit->aboutToShow();
    QAction *enabled = nullptr;
    for (QAction *item : edit->actions())
        if (!enabled && !item->isSeparator() && item->isVisible() && item->isEnabled() && !item->menu())
            enabled = item;
    ASSERT_NE(enabled, nullptr);
    QSignalSpy triggered(enabled, &QAction::triggered);
    edit->popup(window()->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(testenv::waitFor([edit] { return edit->isVisible(); }));
    const QKeySequence mnemonic = QKeySequence::mnemonic(enabled->text());
    QTest::keyClick(edit, mnemonic[0].key());
    EXPECT_TRUE(testenv::waitFor([&] { return triggered.count() == 1; })) << enabled->text().toStdString();
    edit->close();
}
