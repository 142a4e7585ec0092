/*
 * Exercises the context menu of the result list on two groups of two files. menuNeedsUpdate fills
 * a menu for a clicked row, the test triggers a command by its tag, and a recording workspace or
 * the clipboard shows which items it acted on. The last test goes through real mouse and context
 * menu events instead. The selection is an input to the menu and must come out unchanged.
 */
#include "ResultListTestSupport.h"

#include "platform/workspace/RecordingWorkspace.h"
#include "results/list/QVResultListCntrl.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

using namespace resulttest;

namespace {

class ListContextMenuTest : public ResultListTest
{
protected:
    void SetUp() override
    {
        ResultListTest::SetUp();
        previous = platform::setSharedWorkspace(workspace);
        // Gives the rows in the order a1, a2, b1, b2, on which the expected item lists rely.
        show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
    }
    void TearDown() override
    {
        platform::setSharedWorkspace(previous);
        ResultListTest::TearDown();
    }

    int rowOf(const char *path) { return model()->rowOfItem(itemAt(QString::fromLatin1(path)).get()); }
    // Looks in the menu as last filled, so menuNeedsUpdate has to run first; null when no command
    // has the tag.
    QAction *action(int tag)
    {
        for (QAction *candidate : menu.actions())
            if (candidate->data().toInt() == tag)
                return candidate;
        return nullptr;
    }
    QStringList revealed() const { return workspace->revealedFileNames(); }

    std::shared_ptr<platform::RecordingWorkspace> workspace = std::make_shared<platform::RecordingWorkspace>();
    std::shared_ptr<platform::Workspace> previous;
    QMenu menu;
};

TEST_F(ListContextMenuTest, TheMenuActsOnTheSelectionPlusTheClickedRowInRowOrder)
{
    struct Case
    {
        const char *what;
        QStringList selected;
        const char *clicked;
        QStringList items; // in row order
    };
    // In the first case a1 and b2 are selected and a2 is clicked: the clicked row joins them for
    // the command and takes its place between them, not at the end.
    const Case cases[] = {
        {"a click outside a selection of two", {"a1", "b2"}, "/a2", {"a1", "a2", "b2"}},
        {"a click on one of two selected rows", {"a1", "b2"}, "/b2", {"a1", "b2"}},
        {"a click on the only selected row", {"b1"}, "/b1", {"b1"}},
        {"a click without a selection", {}, "/b2", {"b2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one table, so the selection of the case before has to go first.
        table->clearSelection();
        for (const QString &name : c.selected)
            selectName(name);
        realList->menuNeedsUpdate(&menu, rowOf(c.clicked));
        ASSERT_EQ(menu.actions().size(), 4);
        // Drops the calls of the case before, so revealed gives the items of this trigger alone.
        workspace->clear();
        action(QVResultListCntrl::RevealTag)->trigger();
        EXPECT_EQ(revealed(), c.items);
        // A name or a path is copied of one item only.
        const bool one = c.items.size() == 1;
        EXPECT_TRUE(action(QVResultListCntrl::RevealTag)->isEnabled());
        EXPECT_TRUE(action(QVResultListCntrl::OpenTag)->isEnabled());
        EXPECT_EQ(action(QVResultListCntrl::CopyNameTag)->isEnabled(), one);
        EXPECT_EQ(action(QVResultListCntrl::CopyPathTag)->isEnabled(), one);
        // The selection is what it was.
        EXPECT_EQ(selectedNames(), c.selected);
    }
    // Outside the rows there is no menu.
    realList->menuNeedsUpdate(&menu, -1);
    EXPECT_TRUE(menu.isEmpty());
}

TEST_F(ListContextMenuTest, CopiesTheNameOrThePathOfOneItemAndNothingOfSeveral)
{
    selectName("b1");
    realList->menuNeedsUpdate(&menu, rowOf("/b1"));
    action(QVResultListCntrl::CopyPathTag)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), folderOf(source) + "/b1");
    action(QVResultListCntrl::CopyNameTag)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "b1");

    // With several items the command copies nothing, also when called directly.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Called past the menu, where the disabled commands would not fire, so the command itself has
    // to refuse several items.
    realList->contextMenuAction(QVResultListCntrl::CopyNameTag, {itemAt("/a1"), itemAt("/a2")});
    realList->contextMenuAction(QVResultListCntrl::CopyPathTag, {itemAt("/a1"), itemAt("/a2")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(ListContextMenuTest, OpenRevealsAListedProgramInsteadOfRunningIt)
{
    const QString script = folderOf(source) + "/a2";
    // Turns the listed a2 into a script; with the owner's execute permission set below it counts
    // as a program, while a1 stays an ordinary file.
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\necho hi\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    selectName("a1");
    // a1 is selected and a2 clicked, so one Open covers both kinds of file.
    realList->menuNeedsUpdate(&menu, rowOf("/a2"));
    action(QVResultListCntrl::OpenTag)->trigger();
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            testenv::runQueuedMainCalls(std::chrono::milliseconds(20));
            // Each of the two items leads to one call, so the wait ends at two and not at the
            // first.
            return workspace->operations().size() >= 2;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(workspace->operations(), (QStringList{"openURL", "reveal"}));
    EXPECT_EQ(workspace->calls()[0].arguments.value(0).toUrl(), QUrl::fromLocalFile(folderOf(source) + "/a1"));
    EXPECT_EQ(revealed(), QStringList{"a2"});
}

TEST_F(ListContextMenuTest, ARightClickKeepsTheSelectionAndRingsTheClickedRowWhileItsMenuIsOpen)
{
    selectName("a1");
    selectName("b2");
    const int clicked = rowOf("/a2");
    // In viewport coordinates, five pixels inside the cell, so the click lands on the row and not
    // on its border.
    const QPoint point(table->columnViewportPosition(2) + 5, table->rowViewportPosition(clicked) + 5);
    QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, point);
    EXPECT_EQ(selectedNames(), (QStringList{"a1", "b2"}));

    // Neither a row nor the -1 for no clicked row, so a timer that never ran would be noticed.
    int ringed = -2;
    QStringList menuTitles;
    // Queued before the menu opens, because sendEvent below does not return while the menu is up.
    // The timer fires in the menu's own event loop, notes the state and closes the popup, which
    // lets the test go on.
    QTimer::singleShot(0, [&] {
        ringed = table->clickedRow();
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *item : popup->actions())
                if (item->isEnabled())
                    menuTitles << item->text();
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, table->viewport()->mapToGlobal(point));
    QApplication::sendEvent(table->viewport(), &event);
    EXPECT_EQ(ringed, clicked);
    EXPECT_EQ(menuTitles.size(), 2) << "reveal and open; the copies want one item";
    // The ring goes away with the menu.
    EXPECT_EQ(table->clickedRow(), -1);
    EXPECT_EQ(selectedNames(), (QStringList{"a1", "b2"}));
}

} // namespace
