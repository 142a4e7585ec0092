#include "results/QVFoundItem.h"
#include "results/list/QVResultListModel.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QVFoundItemPtr makeItem(quint64 id, qint64 group)
{
    TreeToCheck node;
    node.item = QVSearchItem::itemWithDictionary({{"file_ID", qint64(id)}, {"tot_size", qint64(10)}},
                                                 QStringLiteral("/tmp/none/f%1").arg(id), false);
    node.groupID = group;
    node.isGrouped = 1;
    return QVFoundItem::itemWithTreeNode(node);
}

// Three groups of two, each row's cells naming its item.
struct Fixture
{
    Fixture()
    {
        for (quint64 id = 1; id <= 6; ++id) {
            rows.push_back(makeItem(id, qint64((id + 1) / 2)));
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

} // namespace
