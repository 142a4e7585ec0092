#include "results/QVFoundItem.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"

#include "ListRowItems.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Three groups of two, each row's cells naming its item.
struct Fixture
{
    Fixture()
    {
        for (quint64 id = 1; id <= 6; ++id) {
            rows.push_back(makeListedItem(id, qint64((id + 1) / 2)));
            QVListRowCells made;
            made.icon = QImage(1, 1, QImage::Format_ARGB32);
            made.icon.setText(QStringLiteral("id"), QString::number(id));
            cells.emplace(rows.back().get(), made);
        }
        model.replaceRows(rows, cells);
    }
    QString idOfCellsAt(int row) const { return model.cellsAtRow(row).icon.text(QStringLiteral("id")); }

    std::vector<QVFoundItemPtr> rows;
    QVResultListModel::CellsByItem cells;
    QVResultListModel model;
};

// A sort made off the GUI thread: the rows, their cells, their looks and the
// persistent indexes (the selection) all follow their items.
TEST(ResultListModelOrderTest, APreparedOrderMovesCellsAndPersistentIndexesWithTheirItems)
{
    Fixture fixture;
    const QPersistentModelIndex second(fixture.model.index(1, 3));
    std::vector<QVFoundItemPtr> reversed(fixture.rows.rbegin(), fixture.rows.rend());
    auto order = QVResultListModel::prepareOrder(fixture.model.foundItems(), reversed);
    ASSERT_TRUE(order.has_value());
    ASSERT_TRUE(fixture.model.applyPreparedOrder(*order));

    EXPECT_EQ(fixture.model.foundItems(), reversed);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(fixture.idOfCellsAt(row), QString::number(6 - row));
        EXPECT_EQ(fixture.model.rowOfItem(reversed[size_t(row)].get()), row);
    }
    EXPECT_EQ(second.row(), 4) << "the item of row 1 is now in row 4";
    EXPECT_EQ(second.column(), 3);
    EXPECT_TRUE(fixture.model.isConsistent());
}

TEST(ResultListModelOrderTest, AnOrderOfOtherRowsOrOfAnOlderListIsRefused)
{
    Fixture fixture;
    std::vector<QVFoundItemPtr> twice = fixture.rows;
    twice.back() = twice.front();
    EXPECT_FALSE(QVResultListModel::prepareOrder(fixture.rows, twice).has_value());
    std::vector<QVFoundItemPtr> fewer(fixture.rows.begin(), fixture.rows.end() - 1);
    EXPECT_FALSE(QVResultListModel::prepareOrder(fixture.rows, fewer).has_value());

    // Made from the rows shown, applied after the list changed under it.
    std::vector<QVFoundItemPtr> reversed(fixture.rows.rbegin(), fixture.rows.rend());
    auto order = QVResultListModel::prepareOrder(fixture.model.foundItems(), reversed);
    ASSERT_TRUE(order.has_value());
    std::vector<QVFoundItemPtr> swapped = fixture.rows;
    std::swap(swapped[0], swapped[1]);
    fixture.model.applySortedOrder(swapped);
    EXPECT_FALSE(fixture.model.applyPreparedOrder(*order));
    EXPECT_EQ(fixture.model.foundItems(), swapped) << "nothing changed";
    EXPECT_EQ(fixture.idOfCellsAt(0), QStringLiteral("2"));
}

// A merge or a hide of a long list, laid out off the GUI thread: rows that
// stay keep their cells, new rows bring theirs, and the selection of a row
// that went ends with it.
TEST(ResultListModelOrderTest, APreparedLayoutTakesRowsOutAndBringsNewOnesWithTheirCells)
{
    Fixture fixture;
    const QPersistentModelIndex gone(fixture.model.index(2, 0));
    const QPersistentModelIndex stays(fixture.model.index(5, 1));
    const QVFoundItemPtr added = makeListedItem(7, 2);
    QVResultListModel::CellsByItem newCells;
    newCells[added.get()].icon = QImage(1, 1, QImage::Format_ARGB32);
    newCells[added.get()].icon.setText(QStringLiteral("id"), QStringLiteral("7"));
    // Row 2 (item 3) goes; item 7 joins group 2 after item 4.
    const std::vector<QVFoundItemPtr> rows = {fixture.rows[0], fixture.rows[1], fixture.rows[3],
                                              added,           fixture.rows[4], fixture.rows[5]};
    EXPECT_FALSE(QVResultListModel::prepareLayout(fixture.model.foundItems(), rows, nullptr).has_value())
        << "a row that comes in needs its cells";
    auto layout = QVResultListModel::prepareLayout(fixture.model.foundItems(), rows, &newCells);
    ASSERT_TRUE(layout.has_value());
    ASSERT_TRUE(fixture.model.applyPreparedOrder(*layout));

    EXPECT_EQ(fixture.model.foundItems(), rows);
    const QStringList ids = {"1", "2", "4", "7", "5", "6"};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(fixture.idOfCellsAt(row), ids[row]) << row;
    EXPECT_EQ(fixture.model.rowOfItem(fixture.rows[2].get()), -1);
    EXPECT_FALSE(gone.isValid());
    EXPECT_EQ(stays.row(), 5);
    EXPECT_EQ(stays.column(), 1);
    EXPECT_TRUE(fixture.model.isConsistent());

    // Fewer rows only: a hide.
    const std::vector<QVFoundItemPtr> fewer = {rows[0], rows[1], rows[4], rows[5]};
    layout = QVResultListModel::prepareLayout(fixture.model.foundItems(), fewer, nullptr);
    ASSERT_TRUE(layout.has_value());
    ASSERT_TRUE(fixture.model.applyPreparedOrder(*layout));
    EXPECT_EQ(fixture.model.rowCount(), 4);
    EXPECT_EQ(fixture.idOfCellsAt(2), QStringLiteral("5"));
    EXPECT_TRUE(fixture.model.isConsistent());
}

// A layout whose rows' origins the caller knows relabels the model's own
// index: every row answers its item afterwards, and a wrong origin is refused.
TEST(ResultListModelOrderTest, ALayoutFromKnownRowsRelabelsTheIndexAndRefusesWrongOrigins)
{
    Fixture fixture;
    const QPersistentModelIndex stays(fixture.model.index(5, 1));
    const QVFoundItemPtr added = makeListedItem(7, 2);
    QVResultListModel::CellsByItem newCells;
    newCells[added.get()].icon = QImage(1, 1, QImage::Format_ARGB32);
    newCells[added.get()].icon.setText(QStringLiteral("id"), QStringLiteral("7"));
    // Row 2 (item 3) goes, the third group moves to the front, item 7 comes in.
    const std::vector<QVFoundItemPtr> rows = {fixture.rows[4], fixture.rows[5], fixture.rows[0],
                                              fixture.rows[1], fixture.rows[3], added};
    const std::vector<int> fromRow = {4, 5, 0, 1, 3, -1};
    EXPECT_FALSE(QVResultListModel::prepareLayout(fixture.model.foundItems(), rows, {4, 5, 0, 1, 3, 3}, newCells))
        << "a row of the list twice";
    EXPECT_FALSE(QVResultListModel::prepareLayout(fixture.model.foundItems(), rows, {4, 5}, newCells));
    auto wrong = QVResultListModel::prepareLayout(fixture.model.foundItems(), rows, {5, 4, 0, 1, 3, -1}, newCells);
    ASSERT_TRUE(wrong.has_value());
    EXPECT_FALSE(fixture.model.applyPreparedOrder(*wrong)) << "the rows are not where it says";
    EXPECT_EQ(fixture.model.foundItems(), fixture.rows);

    auto layout = QVResultListModel::prepareLayout(fixture.model.foundItems(), rows, fromRow, newCells);
    ASSERT_TRUE(layout.has_value());
    ASSERT_TRUE(fixture.model.applyPreparedOrder(*layout));
    EXPECT_EQ(fixture.model.foundItems(), rows);
    const QStringList ids = {"5", "6", "1", "2", "4", "7"};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(fixture.idOfCellsAt(row), ids[row]) << row;
        EXPECT_EQ(fixture.model.rowOfItem(rows[size_t(row)].get()), row) << row;
    }
    EXPECT_EQ(fixture.model.rowOfItem(fixture.rows[2].get()), -1);
    EXPECT_EQ(stays.row(), 1);
    EXPECT_TRUE(fixture.model.isConsistent());

    // A long list in which few rows come and go: the index is relabelled in place.
    std::vector<QVFoundItemPtr> many;
    for (quint64 id = 1; id <= 200; ++id)
        many.push_back(makeListedItem(100 + id, qint64(100 + (id + 1) / 2)));
    QVResultListModel longList;
    longList.replaceRows(many, {});
    const QVFoundItemPtr newcomer = makeListedItem(999, 100);
    std::vector<QVFoundItemPtr> next;
    std::vector<int> from;
    for (size_t row = 0; row < many.size(); ++row) {
        if (row == 10 || row == 11)
            continue; // a group goes
        if (row == 2)
            next.push_back(newcomer), from.push_back(-1); // before the second group
        next.push_back(many[row]);
        from.push_back(int(row));
    }
    auto relabelled = QVResultListModel::prepareLayout(longList.foundItems(), next, from, {});
    ASSERT_TRUE(relabelled.has_value());
    EXPECT_TRUE(relabelled->relabelIndex);
    ASSERT_TRUE(longList.applyPreparedOrder(*relabelled));
    EXPECT_EQ(longList.foundItems(), next);
    EXPECT_EQ(longList.rowOfItem(many[10].get()), -1);
    EXPECT_EQ(longList.rowOfItem(newcomer.get()), 2);
    EXPECT_TRUE(longList.isConsistent());
}

TEST(ResultListModelOrderTest, ALayoutWithAnItemTwiceOrMadeFromAnOlderListIsRefused)
{
    Fixture fixture;
    std::vector<QVFoundItemPtr> twice = fixture.rows;
    twice.push_back(fixture.rows.front());
    QVResultListModel::CellsByItem none;
    EXPECT_FALSE(QVResultListModel::prepareLayout(fixture.rows, twice, &none).has_value());

    // A new item laid out, then shown by another path first: refused, nothing changed.
    const QVFoundItemPtr added = makeListedItem(7, 4);
    std::vector<QVFoundItemPtr> withNew = fixture.rows;
    withNew.push_back(added);
    auto layout = QVResultListModel::prepareLayout(fixture.model.foundItems(), withNew, &none);
    ASSERT_TRUE(layout.has_value());
    fixture.model.replaceRows(withNew, fixture.cells);
    EXPECT_FALSE(fixture.model.applyPreparedOrder(*layout));
    EXPECT_EQ(fixture.model.foundItems(), withNew);

    // Made before a row went.
    std::vector<QVFoundItemPtr> fewer(fixture.rows.begin() + 1, fixture.rows.end());
    layout = QVResultListModel::prepareLayout(fixture.model.foundItems(), fewer, nullptr);
    ASSERT_TRUE(layout.has_value());
    fixture.model.removeRowsAt({6});
    EXPECT_FALSE(fixture.model.applyPreparedOrder(*layout));
    EXPECT_EQ(fixture.model.rowCount(), 6);
    EXPECT_TRUE(fixture.model.isConsistent());
}

// Rows that come and go in runs: the index and the group looks after each
// edit are those of the whole list made again (isConsistent compares them).
TEST(ResultListModelOrderTest, RunsOfRowsComingAndGoingKeepTheIndexAndTheLooksRight)
{
    struct Edit
    {
        const char *name;
        std::vector<int> removed;                 // rows, ascending
        std::vector<std::pair<int, qint64>> new_; // final row and group, ascending
    };
    // Ten groups of three (rows 3g-3 .. 3g-1 hold group g).
    const std::vector<Edit> edits = {
        {"the last row", {29}, {}},
        {"the first group", {0, 1, 2}, {}},
        {"a copy in the middle", {13}, {}},
        {"several ranges", {1, 2, 9, 10, 11, 20}, {}},
        {"a new group at the start", {}, {{0, 100}, {1, 100}}},
        {"a new group in the middle", {}, {{9, 101}, {10, 101}}},
        {"a new group at the end", {}, {{30, 102}, {31, 102}}},
        {"a copy joining its group", {}, {{4, 2}}},
        {"several runs", {}, {{0, 103}, {1, 103}, {14, 104}, {15, 104}, {34, 105}, {35, 105}}},
    };
    quint64 nextId = 1000;
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        std::vector<QVFoundItemPtr> rows;
        for (qint64 group = 1; group <= 10; ++group)
            for (int copy = 0; copy < 3; ++copy)
                rows.push_back(makeListedItem(quint64(group * 10 + copy), group));
        QVResultListModel model;
        model.replaceRows(rows, {});
        ASSERT_TRUE(model.isConsistent());
        if (!edit.removed.empty())
            model.removeRowsAt(edit.removed);
        std::vector<std::pair<int, QVFoundItemPtr>> inserted;
        for (const auto &[row, group] : edit.new_)
            inserted.emplace_back(row, makeListedItem(nextId++, group));
        if (!inserted.empty())
            model.insertRowsAt(inserted, {});
        EXPECT_EQ(model.rowCount(), int(rows.size() - edit.removed.size() + edit.new_.size()));
        EXPECT_TRUE(model.isConsistent());
    }
}

} // namespace

namespace {

// Rows that leave the list slide away over the rows that stay, which are in
// place at once; a sort takes no row out and shows nothing going.
TEST(ResultListModelOrderTest, RowsThatLeaveSlideAwayAndTheOthersAreInPlaceAtOnce)
{
    const bool animations = QVResultListModel::animationsEnabled();
    QVResultListModel::setAnimationsEnabled(true);
    Fixture fixture;
    QVResultTableView table;
    table.setModel(&fixture.model);
    table.resize(600, 400);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    // A sort: rows move, none goes.
    std::vector<QVFoundItemPtr> reversed(fixture.rows.rbegin(), fixture.rows.rend());
    auto order = QVResultListModel::prepareOrder(fixture.model.foundItems(), reversed);
    ASSERT_TRUE(order && fixture.model.applyPreparedOrder(*order));
    EXPECT_EQ(table.leavingRowsShown(), 0);

    // A removal of a group: its two rows go, the others are in place at once.
    fixture.model.removeItems({fixture.rows[2], fixture.rows[3]});
    EXPECT_EQ(fixture.model.rowCount(), 4);
    EXPECT_EQ(table.leavingRowsShown(), 2);
    // A layout that takes one more row out.
    const std::vector<QVFoundItemPtr> fewer = {fixture.rows[5], fixture.rows[4], fixture.rows[1]};
    auto layout = QVResultListModel::prepareLayout(fixture.model.foundItems(), fewer, nullptr);
    ASSERT_TRUE(layout && fixture.model.applyPreparedOrder(*layout));
    EXPECT_EQ(table.leavingRowsShown(), 3);
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return table.leavingRowsShown() == 0;
        },
        std::chrono::milliseconds(QVResultTableView::kLeavingMs * 8)));

    // Without animations (the tests of the list), nothing is drawn going.
    QVResultListModel::setAnimationsEnabled(false);
    fixture.model.removeItems({fixture.rows[1]});
    EXPECT_EQ(table.leavingRowsShown(), 0);
    QVResultListModel::setAnimationsEnabled(animations);
}

} // namespace
