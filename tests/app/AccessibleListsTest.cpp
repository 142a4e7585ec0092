// The duplicates list's check boxes and the source rows' switches, as a
// screen reader or an outside driver sees them: each tells its state, and
// its Toggle action changes that state as a click would.
#include "TestEnv.h"
#include "app/shell/QVApplicationParts.h"
#include "library/interface/QVAccessibleItemTable.h"
#include "library/interface/QVThemeImageSwitchButton.h"
#include "results/list/QVResultTableView.h"
#include "sources/list/QVSourceTableView.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

class AccessibleListsTest : public ::testing::Test
{
protected:
    // Runs ahead of the first query for a view, because Qt keeps the interface it once made for an
    // object.
    void SetUp() override { QVApplicationParts::installProcessParts(); }

    // Asks for the cell the way a screen reader does, through the view's accessible table. Null
    // when the view offers no table or the table has no such cell, so tests assert on it before
    // use.
    static QAccessibleInterface *cell(QTableView &view, int row, int column)
    {
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&view);
        return table && table->tableInterface() ? table->tableInterface()->cellAt(row, column) : nullptr;
    }
};

TEST_F(AccessibleListsTest, AMarkCheckBoxTellsItsStateAndToggleMarksAndUnmarks)
{
    QVResultTableView view;
    // Column 0 gets the check boxes and column 1 plain names. The test toggles row 1, so a mark
    // set on the wrong row would show up in row 0.
    QStandardItemModel model(2, 2);
    for (int row = 0; row < 2; ++row) {
        auto *mark = new QStandardItem(QStringLiteral("Mark copy %1").arg(row));
        mark->setCheckable(true);
        mark->setCheckState(Qt::Unchecked);
        model.setItem(row, 0, mark);
        model.setItem(row, 1, new QStandardItem(QStringLiteral("copy %1.jpg").arg(row)));
    }
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    // Stops here if Qt's stock table answered instead, since the checks below are about this
    // class.
    ASSERT_NE(dynamic_cast<QVAccessibleItemTable *>(QAccessible::queryAccessibleInterface(&view)), nullptr);

    QAccessibleInterface *mark = cell(view, 1, 0);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text(QAccessible::Name), QStringLiteral("Mark copy 1"));
    EXPECT_TRUE(mark->state().checkable);
    EXPECT_FALSE(mark->state().checked);
    ASSERT_NE(mark->actionInterface(), nullptr);
    ASSERT_TRUE(mark->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // Checked on both sides: the action has to write the check state into the model, and the
    // interface fetched before it has to report the new state.
    mark->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model.item(1, 0)->checkState(), Qt::Checked) << "the copy is marked";
    EXPECT_TRUE(mark->state().checked);
    EXPECT_EQ(model.item(0, 0)->checkState(), Qt::Unchecked) << "and no other";
    mark->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model.item(1, 0)->checkState(), Qt::Unchecked);

    // A cell without a box keeps Toggle as selecting its row.
    QAccessibleInterface *name = cell(view, 0, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(name->state().checkable);
    name->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // isRowSelected() wants the whole row, so selecting just the toggled cell would not pass. The
    // box in column 0 of that row must stay as it was.
    EXPECT_TRUE(view.selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(model.item(0, 0)->checkState(), Qt::Unchecked);

    // Rows that went are not read from stale cells.
    model.removeRows(0, 2);
    // From here the cells fetched earlier are not touched again; the table is asked afresh and
    // must follow the model down to no rows.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&view)->childCount(), 0);
    EXPECT_EQ(cell(view, 1, 0), nullptr);
}

TEST_F(AccessibleListsTest, ASourceRowsSwitchTellsItsStateAndToggleSwitchesAsAClick)
{
    QVSourceTableView view(nullptr);
    QStandardItemModel model(1, 2);
    view.setModel(&model);
    // The switch sits inside a layout, beside a label, so the accessible cell has to find it
    // within the index widget.
    auto *cellView = new QWidget;
    auto *layout = new QHBoxLayout(cellView);
    auto *button = new QVThemeImageSwitchButton(QStringLiteral("switch_off"), QStringLiteral("switch_on"), cellView);
    layout->addWidget(button);
    layout->addWidget(new QLabel(QStringLiteral("Watch"), cellView));
    // The index needs the model already set, and the view takes ownership of cellView and its
    // children.
    view.setIndexWidget(model.index(0, 0), cellView);
    view.resize(300, 100);
    view.show();
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });

    QAccessibleInterface *switchCell = cell(view, 0, 0);
    ASSERT_NE(switchCell, nullptr);
    // The model's items were never filled in, so the name and the check state can't come from
    // there.
    EXPECT_FALSE(switchCell->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(switchCell->state().checkable);
    EXPECT_FALSE(switchCell->state().checked);
    button->setNewState(1);
    EXPECT_TRUE(switchCell->state().checked) << "the state the program set";
    // Back to 0, so the toggle below has to bring it to 1 by itself.
    button->setNewState(0);

    switchCell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(button->state(), 1);
    // One in total, so the two setNewState() calls above emitted no click and the toggle emitted
    // exactly one.
    EXPECT_EQ(clicks, 1) << "the switch's own action ran";
    EXPECT_TRUE(switchCell->state().checked);
}

} // namespace
