#include "results/QVFoundItem.h"
#include "results/list/QVResultCellDelegate.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultSelectionModel.h"
#include "results/list/QVResultTableView.h"

#include "ListRowItems.h"
#include "TestEnv.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Flag = QItemSelectionModel::SelectionFlag;
using Flags = QItemSelectionModel::SelectionFlags;

std::vector<QVFoundItemPtr> makeRows(int groups, int copies, quint64 firstId = 1)
{
    std::vector<QVFoundItemPtr> rows;
    for (int group = 0; group < groups; ++group)
        for (int copy = 0; copy < copies; ++copy)
            rows.push_back(makeListedItem(firstId + quint64(group * copies + copy), qint64(firstId) + group));
    return rows;
}

// The list's model in the list's table, the way the list puts them together.
struct Table
{
    explicit Table(int groups = 6, int copies = 2) : rows(makeRows(groups, copies))
    {
        model.replaceRows(rows, {});
        view.setModel(&model);
        view.setItemDelegate(new QVResultCellDelegate(&view));
        view.resize(900, 40 * groups * copies + 200);
        selection = view.rowSelection();
    }
    std::vector<int> selected() const { return view.selectedRowsInOrder(); }
    std::vector<int> rowsOf(const std::vector<QVFoundItemPtr> &items) const
    {
        std::vector<int> found;
        for (const QVFoundItemPtr &item : items)
            found.push_back(model.rowOfItem(item.get()));
        std::sort(found.begin(), found.end());
        return found;
    }
    void select(int first, int last, Flags command)
    {
        selection->select(QItemSelection(model.index(first, 0), model.index(last, 0)), command);
    }

    std::vector<QVFoundItemPtr> rows;
    QVResultListModel model;
    QVResultTableView view;
    QVResultSelectionModel *selection = nullptr;
};

// Qt's own selection over a model of as many rows: what the rows' flags must
// agree with.
struct Reference
{
    explicit Reference(int rows) : model(rows, QVResultListModel::columnIdentifiers().size())
    {
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        view.verticalHeader()->hide();
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(40);
    }
    std::vector<int> selected() const
    {
        std::vector<int> rows;
        for (const QModelIndex &index : view.selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void select(int first, int last, Flags command)
    {
        view.selectionModel()->select(QItemSelection(model.index(first, 0), model.index(last, 0)), command);
    }

    QStandardItemModel model;
    QTableView view;
};

std::vector<int> span(int first, int last)
{
    std::vector<int> rows;
    for (int row = first; row <= last; ++row)
        rows.push_back(row);
    return rows;
}

} // namespace

// The commands the view gives, applied to the rows' flags as Qt applies them
// to its ranges: a command with Current replaces what the one before added.
TEST(ResultSelectionTest, CommandsActOnTheRowsAsOnQtsRanges)
{
    Table table;
    Reference qt(12);
    ASSERT_NE(table.selection, nullptr) << "the list's table takes the rows' own selection";
    QSignalSpy changed(table.selection, &QItemSelectionModel::selectionChanged);
    const Flags rows = Flag::Rows;
    struct Step
    {
        const char *what;
        int first, last;
        Flags command;
        std::vector<int> expected;
        bool heard;
    } steps[] = {
        {"a click", 1, 1, Flag::ClearAndSelect | rows, {1}, true},
        {"a control-click adds", 3, 3, Flag::Select | rows, {1, 3}, true},
        {"a toggle takes one away", 1, 1, Flag::Toggle | rows, {3}, true},
        {"the toggle made final", 3, 3, Flag::Select | rows, {3}, false},
        {"a shift extension", 3, 6, Flag::SelectCurrent | rows, {3, 4, 5, 6}, true},
        {"dragged back, the rows it left are as before", 3, 4, Flag::SelectCurrent | rows, {3, 4}, true},
        {"a new part makes the extension final", 0, 0, Flag::Select | rows, {0, 3, 4}, true},
        {"an unselect drag replaces that part", 2, 5, Flag::Deselect | Flag::Current | rows, {}, true},
        {"dragged back, its rows come back", 4, 5, Flag::Deselect | Flag::Current | rows, {3}, true},
        {"a toggle", 0, 0, Flag::Toggle | rows, {0, 3}, true},
        {"a shift extension after it replaces it", 5, 6, Flag::SelectCurrent | rows, {3, 5, 6}, true},
        {"the same again changes nothing", 3, 3, Flag::Select | rows, {3, 5, 6}, false},
        {"a drag over every row", 0, 11, Flag::Clear | Flag::SelectCurrent | rows, span(0, 11), true},
        {"and back up", 0, 2, Flag::Clear | Flag::SelectCurrent | rows, {0, 1, 2}, true},
        {"two rows more", 10, 11, Flag::Select | rows, {0, 1, 2, 10, 11}, true},
        {"no update", 5, 5, Flag::NoUpdate, {0, 1, 2, 10, 11}, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        changed.clear();
        table.select(step.first, step.last, step.command);
        qt.select(step.first, step.last, step.command);
        EXPECT_EQ(table.selected(), qt.selected());
        EXPECT_EQ(table.selected(), step.expected);
        EXPECT_EQ(changed.size(), step.heard ? 1 : 0);
        EXPECT_EQ(table.selection->rowsSelectedCount(), int(step.expected.size()));
    }

    // Some columns unselected, without Rows (the selection model's own
    // answer to removed columns), are no rows.
    changed.clear();
    table.selection->select(QItemSelection(table.model.index(0, 1), table.model.index(11, 2)), Flag::Deselect);
    EXPECT_EQ(table.selected(), (std::vector<int>{0, 1, 2, 10, 11}));
    // A range of every column is.
    table.selection->select(QItemSelection(table.model.index(0, 0), table.model.index(0, table.model.columnCount() - 1)),
                            Flag::Deselect);
    EXPECT_EQ(table.selected(), (std::vector<int>{1, 2, 10, 11}));
    // A press on no row only ends the part.
    table.selection->select(QModelIndex(), Flag::Select);
    EXPECT_EQ(table.selected(), (std::vector<int>{1, 2, 10, 11}));

    // Qt's ranges stay empty: no persistent index per range.
    EXPECT_TRUE(table.view.selectionModel()->selection().isEmpty());
    EXPECT_TRUE(table.model.isConsistent());

    changed.clear();
    table.view.clearSelection();
    EXPECT_TRUE(table.selected().empty());
    EXPECT_EQ(changed.size(), 1);
    table.view.clearSelection();
    EXPECT_EQ(changed.size(), 1) << "nothing left to clear";
}

// The flags move with their rows through a sort, a layout, removals and
// insertions; a reload lets go of them. The selection's observers hear of
// every change that took or moved selected rows.
TEST(ResultSelectionTest, TheFlagsGoWithTheirRowsThroughEveryChangeOfTheRows)
{
    Table table(40, 2);
    QVResultListModel &model = table.model;
    QSignalSpy changed(table.selection, &QItemSelectionModel::selectionChanged);
    // Every other group's first copy, and one second copy.
    std::vector<QVFoundItemPtr> chosen;
    for (size_t i = 0; i < table.rows.size(); i += 4)
        chosen.push_back(table.rows[i]);
    chosen.push_back(table.rows[3]);
    std::vector<int> rows = table.rowsOf(chosen);
    table.selection->selectRows(rows);
    EXPECT_EQ(table.selected(), rows);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(table.view.selectionModel()->selection().isEmpty()) << "no range, no persistent index";

    // A sort: the rows move, and the observers hear of it.
    changed.clear();
    std::vector<QVFoundItemPtr> reversed(table.rows.rbegin(), table.rows.rend());
    model.applySortedOrder(reversed);
    EXPECT_EQ(table.selected(), table.rowsOf(chosen));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_NE(table.selected(), rows) << "the rows moved";
    ASSERT_TRUE(model.isConsistent());

    // A prepared order, made off the GUI thread.
    auto order = QVResultListModel::prepareOrder(model.foundItems(), table.rows);
    ASSERT_TRUE(order.has_value());
    ASSERT_TRUE(model.applyPreparedOrder(*order));
    EXPECT_EQ(table.selected(), table.rowsOf(chosen));
    ASSERT_TRUE(model.isConsistent());

    // A few rows go, one of them selected: the observers hear of it.
    changed.clear();
    model.removeRowsAt({0, 1});
    chosen.erase(chosen.begin());
    EXPECT_EQ(table.selected(), table.rowsOf(chosen));
    EXPECT_EQ(changed.size(), 1);
    // A removal of unselected rows moves the selected ones: whoever holds
    // their numbers hears of it too.
    changed.clear();
    model.removeRowsAt({model.rowOfItem(table.rows[2].get())});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(table.selected(), table.rowsOf(chosen));

    // New rows come in unselected.
    const std::vector<QVFoundItemPtr> added = makeRows(1, 2, 1000);
    model.insertRowsAt({{0, added[0]}, {1, added[1]}}, {});
    EXPECT_EQ(table.selected(), table.rowsOf(chosen));
    ASSERT_TRUE(model.isConsistent());

    // Scattered rows taken out (one layout, not a removal per range): the
    // selected among them go, the others keep their flag.
    std::vector<QVFoundItemPtr> hidden;
    for (size_t i = 3; i < table.rows.size(); i += 2)
        hidden.push_back(table.rows[i]);
    changed.clear();
    model.removeItems(hidden);
    std::vector<QVFoundItemPtr> kept;
    for (const QVFoundItemPtr &item : chosen)
        if (std::find(hidden.begin(), hidden.end(), item) == hidden.end())
            kept.push_back(item);
    ASSERT_LT(kept.size(), chosen.size()) << "the fixture hides some selected rows";
    EXPECT_EQ(table.selected(), table.rowsOf(kept));
    EXPECT_EQ(changed.size(), 1);
    ASSERT_TRUE(model.isConsistent());

    // A layout that brings rows back: they come unselected.
    // In group order: the two new rows first, then every row still listed
    // or hidden, as the fixture made them.
    std::vector<QVFoundItemPtr> all(added.begin(), added.end());
    for (const QVFoundItemPtr &item : table.rows)
        if (model.rowOfItem(item.get()) >= 0 || std::find(hidden.begin(), hidden.end(), item) != hidden.end())
            all.push_back(item);
    const QVResultListModel::CellsByItem noCells;
    auto layout = QVResultListModel::prepareLayout(model.foundItems(), all, &noCells);
    ASSERT_TRUE(layout.has_value());
    ASSERT_TRUE(model.applyPreparedOrder(*layout));
    EXPECT_EQ(model.rowCount(), int(all.size()));
    EXPECT_EQ(table.selected(), table.rowsOf(kept));
    ASSERT_TRUE(model.isConsistent());

    // A reload lets go of all of them, and says so.
    changed.clear();
    model.replaceRows(table.rows, {});
    EXPECT_TRUE(table.selected().empty());
    EXPECT_EQ(table.selection->rowsSelectedCount(), 0);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(model.isConsistent());
}

// Clicks and keys select as in Qt's own table over the same rows. The cases
// Qt would get wrong with its ranges empty: a control-click on a selected
// row unselects it, and a press on a selected row keeps the others until the
// release.
TEST(ResultSelectionTest, ClicksAndKeysSelectAsInQtsOwnTable)
{
    Table table;
    Reference qt(12);
    QTableView *views[] = {&table.view, &qt.view};
    for (QTableView *view : views) {
        view->resize(table.view.size());
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    const int name = QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol);
    // On the name: a press on a box or a switch flips it instead.
    const auto at = [&](QTableView *view, int row) {
        return view->visualRect(view->model()->index(row, name)).topLeft() + QPoint(40, 20);
    };
    using Act = std::function<void(QTableView *)>;
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = {}) -> Act {
        return [=](QTableView *view) { QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at(view, row)); };
    };
    const auto key = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) -> Act {
        return [=](QTableView *view) { QTest::keyClick(view, key, modifiers); };
    };
    struct Step
    {
        const char *what;
        Act act;
        std::vector<int> expected;
    } steps[] = {
        {"a click", click(2), {2}},
        {"a control-click adds", click(4, Qt::ControlModifier), {2, 4}},
        {"a control-click on a selected row unselects it", click(2, Qt::ControlModifier), {4}},
        {"a shift-click extends from the last click", click(7, Qt::ShiftModifier), {2, 3, 4, 5, 6, 7}},
        {"a second shift-click replaces the extension", click(5, Qt::ShiftModifier), {2, 3, 4, 5}},
        {"a press on a selected row keeps the selection",
         [&](QTableView *view) { QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(view, 3)); },
         {2, 3, 4, 5}},
        {"its release selects that row alone",
         [&](QTableView *view) { QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(view, 3)); },
         {3}},
        {"down moves the selection", key(Qt::Key_Down), {4}},
        {"shift-down extends it", key(Qt::Key_Down, Qt::ShiftModifier), {4, 5}},
        {"control-space takes the current row out", key(Qt::Key_Space, Qt::ControlModifier), {4}},
        {"control-click and shift-click together", click(8, Qt::ControlModifier), {4, 8}},
        {"", click(10, Qt::ShiftModifier), {4, 8, 9, 10}},
        {"select all", key(Qt::Key_A, Qt::ControlModifier), span(0, 11)},
        {"a click below the rows clears",
         [&](QTableView *view) {
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                               QPoint(at(view, 0).x(), view->rowViewportPosition(11) + 60));
         },
         {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        for (QTableView *view : views)
            step.act(view);
        EXPECT_EQ(table.selected(), qt.selected());
        EXPECT_EQ(table.selected(), step.expected);
    }
    EXPECT_TRUE(table.view.selectionModel()->selection().isEmpty());
}

// The rows' flags, not Qt's ranges, decide which rows are painted selected.
TEST(ResultSelectionTest, SelectedRowsArePaintedSelected)
{
    Table table;
    const int name = QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol);
    ASSERT_GE(name, 0);
    const auto pixelAt = [&](int row) {
        const QImage shot = table.view.viewport()->grab().toImage();
        const int x = table.view.columnViewportPosition(name) + table.view.columnWidth(name) - 3;
        const int y = table.view.rowViewportPosition(row) + table.view.rowHeight(row) - 3;
        return shot.pixelColor(x, y);
    };
    // Rows 0 and 1 are one group: the same background.
    ASSERT_EQ(pixelAt(0), pixelAt(1));
    table.select(1, 1, Flag::ClearAndSelect | Flag::Rows);
    EXPECT_NE(pixelAt(1), pixelAt(0)) << "the selected row is highlighted";
    table.view.clearSelection();
    EXPECT_EQ(pixelAt(1), pixelAt(0));
}
