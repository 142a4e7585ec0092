// The shell's File, Result and View menus follow the pane shown: its list
// acts on its selected rows, a hidden pane's list does not.
#include "ContentTestSupport.h"

#include "app/shell/QVVelmoraDelegate.h"
#include "platform/statusitem/NoStatusItem.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVListSorting.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QUrl>
#include <QWidget>

using namespace contenttest;

namespace {

// Checks that menu items shared by the whole shell reach the list of the pane on show and no
// other. The delegate owns the menus, the host owns the panes, and paneWithGroup() fills a pane's
// list with a selected row. validate() stands for opening a menu, and a recording workspace notes
// what would be revealed. The list factory must be registered before the first pane is made, and
// the host must go before the delegate.
class ListMenusShellTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        workspace = std::make_shared<platform::RecordingWorkspace>();
        previousWorkspace = platform::setSharedWorkspace(workspace);
        QVVelmoraDelegate::Options options;
        // No status item, no web information and a quit that does nothing keep the delegate from
        // acting outside the test.
        options.makeStatusItem = [] { return std::make_shared<platform::NoStatusItem>(); };
        options.showsWebInfo = false;
        options.quit = [] {};
        delegate = std::make_unique<QVVelmoraDelegate>(options);
        QVResultListCntrl::registerListFactory();
    }
    void TearDown() override
    {
        // The panes go first, while the menus their lists serve still exist.
        host.reset();
        delegate.reset();
        QVResultCntrl::setListCntrlFactory({});
        platform::setSharedWorkspace(previousWorkspace);
        ContentTest::TearDown();
    }

    // A pane of a switched-on source listing one group, its first row selected.
    std::shared_ptr<QVContentViewCntrl> paneWithGroup(const std::shared_ptr<QVSourceItem> &record, const QString &name,
                                                      quint64 firstID)
    {
        createView(record);
        auto pane = std::dynamic_pointer_cast<QVContentViewCntrl>(record->contentCntrl());
        if (!pane)
            return nullptr;
        // Both files have the same name in different folders, so a test can expect that name
        // whichever of the two is sorted first. The ids are firstID and firstID + 1: 1 and 2 for
        // the first pane, 10 and 11 for the second.
        const std::vector<QVFoundItemPtr> items{
            foundItemOf(tree.createFile(name + QStringLiteral("/one/") + name + QStringLiteral(".txt"), "same"),
                        firstID, 1),
            foundItemOf(tree.createFile(name + QStringLiteral("/two/") + name + QStringLiteral(".txt"), "same"),
                        firstID + 1, 1)};
        QVResultListModel::CellsByItem cells;
        for (const QVFoundItemPtr &item : items)
            cells.emplace(item.get(), QVListRowCells::cellsOfItem(*item, true));
        listOf(pane)->model()->replaceRows(
            QVListSorting::sortedGroupWithArray(items, QVListSorting::defaultSortDescriptors()), cells);
        // The rows were put in by hand, so the record's switch and counts are set to match them,
        // as a finished search would leave them.
        record->setSwitchIsOn(true);
        record->setDupesCount(items.size());
        record->setAllItemsShownCount(items.size());
        pane->selectTabViewWithTag(QVContentViewCntrl::kDupesTabTag);
        // Selected last, after the rows are in and their tab is chosen; the menu items act on this
        // selection.
        pane->resultTableView()->selectRow(0);
        return pane;
    }
    static std::shared_ptr<QVResultListCntrl> listOf(const std::shared_ptr<QVContentViewCntrl> &pane)
    {
        // Null unless the registered factory made the list, which is why SetUp registers it.
        return std::dynamic_pointer_cast<QVResultListCntrl>(pane->resultCntrl()->listCntrl());
    }
    QAction *item(QVVelmoraDelegate::MenuName menu, int tag) const { return delegate->actionWithTag(menu, tag); }
    // Qt emits this signal just before a menu opens, and the items' enabled state is brought up to
    // date then. A test that skips it would read the state left from the previous opening.
    void validate(QVVelmoraDelegate::MenuName menu) const { emit delegate->menu(menu)->aboutToShow(); }

    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previousWorkspace;
    std::unique_ptr<QVVelmoraDelegate> delegate;
    std::unique_ptr<QVMainContentViewCntrl> host;
};

} // namespace

TEST_F(ListMenusShellTest, TheShownPanesListActsAndAHiddenPanesDoesNot)
{
    using Menu = QVVelmoraDelegate::MenuName;
    QWidget window;
    window.resize(900, 560);
    // Made before the panes, since it is the host that answers createView(). It is a member, so
    // TearDown still destroys it in the right order if an ASSERT ends the test early.
    host = std::make_unique<QVMainContentViewCntrl>(&window);
    host->view()->resize(900, 560);
    const auto first = newRecord("First");
    const auto second = newRecord("Second");
    const auto firstPane = paneWithGroup(first, QStringLiteral("first"), 1);
    const auto secondPane = paneWithGroup(second, QStringLiteral("second"), 10);
    ASSERT_TRUE(firstPane && secondPane);
    window.show();
    showView(first);
    ASSERT_TRUE(testenv::runQueuedMainCalls());

    // The items the lists take are in the shell's menus, titled.
    for (auto [menu, tag] : {std::pair{Menu::File, 100},
                             {Menu::File, 102},
                             {Menu::Result, 101},
                             {Menu::Result, 105},
                             {Menu::View, 100},
                             {Menu::View, 102}}) {
        // Tags are unique only within a menu: 100 is used in both File and View, so each is looked
        // up together with its menu.
        ASSERT_TRUE(item(menu, tag)) << tag;
        EXPECT_FALSE(item(menu, tag)->text().isEmpty()) << tag;
    }
    QAction *reveal = item(Menu::File, 100);
    QAction *mark = item(Menu::Result, 105);

    validate(Menu::File);
    ASSERT_TRUE(reveal->isEnabled());
    reveal->trigger();
    EXPECT_EQ(workspace->revealedFileNames(), QStringList{"first.txt"});
    // Both rows are held from here on, so that each choice can be checked in the pane it should
    // change and in the one it should not.
    const QVFoundItemPtr firstRow = listOf(firstPane)->model()->itemAtRow(0);
    const QVFoundItemPtr secondRow = listOf(secondPane)->model()->itemAtRow(0);
    // The choice toggles the mark, so the starting values are noted and compared with, not
    // assumed.
    const bool firstMarked = firstRow->isMarked();
    const bool secondMarked = secondRow->isMarked();
    validate(Menu::Result);
    mark->trigger();
    EXPECT_NE(firstRow->isMarked(), firstMarked);
    EXPECT_EQ(secondRow->isMarked(), secondMarked);

    // The second source shown: its list takes the items.
    showView(second);
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    // The same action object now leads to another list: showing a pane moves the target and does
    // not make new menu items.
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(reveal), listOf(secondPane).get());
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(item(Menu::View, 100)), listOf(secondPane).get());
    // Forgets the first reveal, so the next check sees only what the second pane reveals.
    workspace->clear();
    validate(Menu::File);
    reveal->trigger();
    EXPECT_EQ(workspace->revealedFileNames(), QStringList{"second.txt"});
    validate(Menu::Result);
    mark->trigger();
    EXPECT_NE(firstRow->isMarked(), firstMarked); // as the first choice left it
    EXPECT_NE(secondRow->isMarked(), secondMarked);

    // View 102 switches the shown pane to its settings: the list's items are off.
    item(Menu::View, 102)->trigger();
    EXPECT_EQ(secondPane->currentSelectedTabTag(), QVContentViewCntrl::kSettingsTabTag);
    // Both menus are validated again, because the tab change alone is not relied on to update the
    // items.
    validate(Menu::File);
    validate(Menu::View);
    EXPECT_FALSE(reveal->isEnabled());
    EXPECT_FALSE(item(Menu::File, 102)->isEnabled());
    EXPECT_FALSE(item(Menu::View, 100)->isEnabled());
    workspace->clear();
    // QAction::trigger() does nothing on a disabled action, so it is enabled by hand. The check
    // below then shows that the list itself declines while its tab is hidden.
    reveal->setEnabled(true); // a shortcut firing anyway
    reveal->trigger();
    EXPECT_EQ(workspace->count("reveal"), 0);
    host.reset();
}

// Not a check: the shell's menu bar over a pane of a listed source, its
// Result menu open, to be looked at on a real display:
//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*ListMenusShowcase*' -platform xcb
TEST_F(ListMenusShellTest, DISABLED_ListMenusShowcase)
{
    QWidget window;
    window.setWindowTitle("Menus");
    window.resize(900, 560);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(delegate->makeMenuBar());
    auto *area = new QWidget;
    layout->addWidget(area);
    host = std::make_unique<QVMainContentViewCntrl>(area);
    // Leaves 30 of the window's 560 for the menu bar above the area.
    host->view()->resize(900, 530);
    const auto record = newRecord("Shown");
    ASSERT_TRUE(paneWithGroup(record, QStringLiteral("shown"), 1));
    window.show();
    showView(record);
    testenv::runQueuedMainCalls();
    QMenu *result = delegate->menu(QVVelmoraDelegate::MenuName::Result);
    QMenu *file = delegate->menu(QVVelmoraDelegate::MenuName::File);
    // Only the value "file" picks the File menu; unset or anything else shows Result.
    QMenu *shown = qEnvironmentVariable("VELMORA_SHOWCASE_MENU") == "file" ? file : result;
    // Opened by a timer, because popup() needs the window on screen and the event loop running,
    // which the wait below provides. The menu is the timer's context object, so the call is
    // dropped if the menu is gone.
    QTimer::singleShot(300, shown, [shown, &window] { shown->popup(window.mapToGlobal(QPoint(200, 24))); });
    // An unset or unreadable variable gives 0, raised to 1 second; 20 waits 20,000 milliseconds.
    QTest::qWait(std::max(1, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS")) * 1000);
    shown->hide();
    host.reset();
}
