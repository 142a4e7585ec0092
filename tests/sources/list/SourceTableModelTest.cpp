/*
 * Checks that the table model stays in step with the registry of sources. launchListed creates the
 * folders, launches with them and hands the model the list once; after that the registry's
 * removals and insertions reach the rows without another setItems. isConsistent compares the two
 * and also takes the last selected row, which may be -1. A model tester watches every change the
 * tests make.
 */
#include "../SourcesWatchingSupport.h"

#include "sources/list/QVSourceTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace sourcetest;

namespace {

class SourceTableModelTest : public SourcesWatchingFixture
{
protected:
    void launchListed(const QStringList &names)
    {
        QVariantList entries;
        for (const QString &name : names)
            entries << newEntry(tree.createDir(name));
        launch(entries);
        settle();
        model.setItems(registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()));
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.data(model.index(row, QVSourceTableModel::SourceColumn), Qt::AccessibleTextRole).toString();
        return names;
    }

    QVSourceTableModel model;
    // Declared after the model so that it is destroyed first. In fatal mode a breach of the item
    // model rules ends the run at once.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SourceTableModelTest, RowsFollowTheRegistrysRemovalsAndInsertionsByIdentity)
{
    launchListed({"A", "B", "C", "D"});
    ASSERT_EQ(rowNames(), QStringList({"A", "B", "C", "D"}));
    ASSERT_TRUE(model.isConsistent(registry.get(), -1));
    const auto listed = registry->sourceItems().value();

    // Both numbers count in the list before the removal: taking 3 (D) and 1 (B) out of A, B, C, D
    // leaves A and C, so 1 is then the highest valid row.
    registry->removeSourcesAtRows({3, 1});
    EXPECT_EQ(rowNames(), QStringList({"A", "C"}));
    EXPECT_TRUE(model.isConsistent(registry.get(), 1));
    EXPECT_FALSE(model.isConsistent(registry.get(), 2)) << "a last selected row beyond the rows";

    EXPECT_EQ(registry->insertSourceItem(listed[1], 1), 1);
    // With A, B and C listed, 99 is cut down to the row count, and the call returns the row really
    // used, 3.
    EXPECT_EQ(registry->insertSourceItem(listed[3], 99), 3) << "appended past the end";
    EXPECT_EQ(rowNames(), QStringList({"A", "B", "C", "D"}));
    EXPECT_TRUE(model.isConsistent(registry.get(), 0));
    EXPECT_EQ(model.rowOf(listed[2].get()), 2);
    EXPECT_EQ(model.rowOf(nullptr), -1);
    EXPECT_EQ(model.itemAt(4), nullptr);
}

TEST_F(SourceTableModelTest, ARowAskedForManyTimesIsRedrawnOncePerTurnOfTheEventLoop)
{
    launchListed({"A", "B"});
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Even posts ask for row 0 and odd ones for row 1, so 200 requests collapse into two pending
    // rows.
    for (int post = 0; post < 200; ++post)
        model.refreshRow(post % 2);
    model.refreshRow(7); // no such row
    EXPECT_EQ(changes.count(), 0) << "nothing before the loop turns";
    EXPECT_EQ(model.pendingRefreshes(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SourceTableModelTest, ARecordPausedByForceWithoutItsEnclosingSourceIsInconsistent)
{
    launchListed({"A"});
    const auto record = registry->sourceItems().value().front();
    record->setIsForcePaused(true);
    // A forced pause counts as valid only with a parent path, so setting one below is enough to
    // make the same record consistent.
    EXPECT_FALSE(model.isConsistent(registry.get(), 0));
    record->setParentPath(tree.root());
    EXPECT_TRUE(model.isConsistent(registry.get(), 0));
    model.setItems({});
    EXPECT_FALSE(model.isConsistent(registry.get(), -1)) << "the model lost a listed record";
}

} // namespace
