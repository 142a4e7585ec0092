// The application menu items the duplicates list takes while it is the list
// shown (File reveal and open, Result mark and remove, View columns), their
// validation and the mark item's title, and the notices of the split view
// and the duplicates view.
#include "ResultListTestSupport.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "results/list/QVColumnsWindowCntrl.h"
#include "results/list/QVListMenus.h"
#include "results/list/QVListPreviewTarget.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVListSorting.h"

#include <QHeaderView>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QUrl>

using namespace resulttest;

namespace {

// The application's menus as the shell lays them out, by tag; records which
// menus the list asked for.
class FakeListMenus : public QVListMenus
{
public:
    FakeListMenus()
    {
        for (int tag : {0, 100, 102})
            file.addAction(QStringLiteral("file %1").arg(tag))->setData(tag);
        for (int tag : {105, 101})
            result.addAction(QStringLiteral("result %1").arg(tag))->setData(tag);
        for (int tag : {102, 100})
            view.addAction(QStringLiteral("view %1").arg(tag))->setData(tag);
    }
    QMenu *menu(Menu which) const override
    {
        asked.insert(int(which));
        switch (which) {
        case Menu::File:
            return &file;
        case Menu::Result:
            return &result;
        case Menu::View:
            return &view;
        }
        return nullptr;
    }

    mutable QMenu file, result, view;
    mutable QSet<int> asked;
};

// The preview as the list sees it.
class RecordingPreview : public QVListPreviewTarget
{
public:
    void showPreviewWithArray(const std::vector<std::pair<QVFoundItemPtr, int>> &rows) override
    {
        shown.push_back(int(rows.size()));
    }
    void showPreviewOfLongSelection(LongSelection selection) override
    {
        shown.push_back(int(selection.rows.size()));
        longSelections.push_back(std::move(selection));
    }
    void quickLookAction() override {}
    bool qlPanelIsVisible() const override { return panelVisible; }
    void setSplitViewIsCollapsed(bool value) override { collapsed = value; }
    void updateQuickLookPanelDelegate() override { ++delegateUpdates; }

    std::vector<int> shown; // rows handed per call; 0: emptied
    std::vector<LongSelection> longSelections;
    bool panelVisible = false;
    bool collapsed = false;
    int delegateUpdates = 0;
};

class ListMenusTest : public ResultListTest
{
protected:
    void SetUp() override
    {
        ResultListTest::SetUp();
        menus = std::make_shared<FakeListMenus>();
        QVListMenus::install(menus);
        workspace = std::make_shared<platform::RecordingWorkspace>();
        previousWorkspace = platform::setSharedWorkspace(workspace);
        realList->setPreviewTarget(&preview);
        show({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/b3"}}});
        unmarkAll();
    }
    void TearDown() override
    {
        if (realList)
            realList->setPreviewTarget(nullptr);
        platform::setSharedWorkspace(previousWorkspace);
        QVListMenus::install(nullptr);
        ResultListTest::TearDown();
    }

    QAction *item(QVListMenus::Menu which, int tag) const { return menus->itemWithTag(which, tag); }
    QAction *reveal() const { return item(QVListMenus::Menu::File, 100); }
    QAction *open() const { return item(QVListMenus::Menu::File, 102); }
    QAction *mark() const { return item(QVListMenus::Menu::Result, 105); }
    QAction *remove() const { return item(QVListMenus::Menu::Result, 101); }
    QAction *columns() const { return item(QVListMenus::Menu::View, 100); }

    void post(QLatin1String name, const void *object)
    {
        platform::NotificationCenter::defaultCenter().post(name, platform::NotificationObject(object));
    }

    std::shared_ptr<FakeListMenus> menus;
    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previousWorkspace;
    RecordingPreview preview;
};

} // namespace

TEST_F(ListMenusTest, TheShownListTakesRevealAndOpenAndLetsThemGo)
{
    selectName("b3");
    selectName("a1");
    realList->updateMenusWithFlag(true);
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(reveal()), realList.get());
    EXPECT_EQ(preview.delegateUpdates, 1);
    ASSERT_TRUE(reveal()->isEnabled());
    reveal()->trigger();
    // All selected rows at once, in row order.
    EXPECT_EQ(workspace->revealedFileNames(), (QStringList{"a1", "b3"}));
    open()->trigger();
    // The open goes by the guard, which looks at the files off the main thread.
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            testenv::runQueuedMainCalls(std::chrono::milliseconds(20));
            return workspace->count("openURL") == 2;
        },
        std::chrono::seconds(10)));

    realList->updateMenusWithFlag(false);
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(reveal()), nullptr);
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(remove()), nullptr);
    EXPECT_FALSE(reveal()->isEnabled());
    EXPECT_FALSE(QVResultListCntrl::validateListMenuItem(open()));
    // A shortcut that fires anyway finds no list.
    reveal()->setEnabled(true);
    reveal()->trigger();
    EXPECT_EQ(workspace->count("reveal"), 1);
    // The mark item stays with the list that let it go, disabled.
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(mark()), realList.get());
    EXPECT_FALSE(mark()->isEnabled());
    EXPECT_TRUE(menus->asked.contains(int(QVListMenus::Menu::File)));
}

// A list emptied at once drops its selection with the model's reset, which
// Qt tells no one: the preview and the menus hear of it all the same.
TEST_F(ListMenusTest, AnEmptiedListEmptiesThePreviewAndDisablesTheItems)
{
    realList->updateMenusWithFlag(true);
    selectName("a1");
    selectName("b2");
    ASSERT_TRUE(reveal()->isEnabled());
    ASSERT_FALSE(preview.shown.empty());
    ASSERT_NE(preview.shown.back(), 0);
    resultOperationQueue().addOperation([c = cntrl] { c->freeResultMemory(); });
    settle();
    settleList();
    ASSERT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(table->hasSelectedRows());
    EXPECT_EQ(preview.shown.back(), 0);
    EXPECT_FALSE(reveal()->isEnabled());
    EXPECT_FALSE(mark()->isEnabled());
}

TEST_F(ListMenusTest, ValidationFollowsTheSelectionAndTheDuplicatesTab)
{
    struct Case
    {
        const char *what;
        QStringList selected;
        int tab;
        bool reveal, mark, remove;
    };
    const Case cases[] = {
        {"nothing selected", {}, 1, false, false, true},
        {"one row", {"a2"}, 1, true, true, true},
        {"two rows", {"a2", "b1"}, 1, true, true, true},
        {"the settings tab in front", {"a2"}, 0, false, false, false},
    };
    realList->updateMenusWithFlag(true);
    for (const Case &c : cases) {
        table->clearSelection();
        tabs->setCurrentIndex(c.tab);
        for (const QString &name : c.selected)
            selectName(name);
        // The enabled state is kept current for shortcuts, not only on opening.
        EXPECT_EQ(reveal()->isEnabled(), c.reveal) << c.what;
        EXPECT_EQ(open()->isEnabled(), c.reveal) << c.what;
        EXPECT_EQ(mark()->isEnabled(), c.mark) << c.what;
        EXPECT_EQ(QVResultListCntrl::validateListMenuItem(remove()), c.remove) << c.what;
    }
    // With the settings tab in front nothing acts.
    reveal()->setEnabled(true);
    reveal()->trigger();
    EXPECT_EQ(workspace->count("reveal"), 0);
}

TEST_F(ListMenusTest, TheMarkItemReadsTheSelectionsMarksAndInvertsThem)
{
    const auto named = [&](const QString &name) {
        for (const QVFoundItemPtr &found : model()->foundItems())
            if (found->name() == name)
                return found;
        return QVFoundItemPtr();
    };
    struct Case
    {
        QStringList selected, marked;
        const char *title;
    };
    const Case cases[] = {
        {{"a1"}, {}, "mark_item"},
        {{"a1"}, {"a1"}, "unmark_item"},
        {{"a1", "b2"}, {"b2"}, "unmark_unmark_item"},
        {{"a1", "b2"}, {"a1", "b2"}, "unmark_item"},
        {{"a1", "b2"}, {}, "mark_item"},
    };
    realList->updateMenusWithFlag(true);
    for (const Case &c : cases) {
        unmarkAll();
        table->clearSelection();
        for (const QString &name : c.selected)
            selectName(name);
        for (const QString &name : c.marked) {
            const QVFoundItemPtr item = named(name);
            ASSERT_NE(item, nullptr) << qPrintable(name);
            item->setIsMarked(true);
        }
        emit menus->result.aboutToShow();
        EXPECT_EQ(mark()->text(), platform::localizedString(QLatin1String(c.title))) << c.title;
    }
    // No rows: the title is left as it was.
    const QString before = mark()->text();
    table->clearSelection();
    emit menus->result.aboutToShow();
    EXPECT_EQ(mark()->text(), before);

    // a1 and b2 both marked: choosing the item unmarks both and the count follows.
    unmarkAll();
    selectName("a1");
    selectName("b2");
    named("b2")->setIsMarked(true);
    const quint64 count = cntrl->markedCount();
    mark()->trigger();
    EXPECT_TRUE(named("a1")->isMarked());
    EXPECT_FALSE(named("b2")->isMarked());
    EXPECT_FALSE(named("a2")->isMarked());
    EXPECT_TRUE(named("a1")->markedByHand());
    EXPECT_EQ(cntrl->markedCount(), count); // one up, one down
    remove()->trigger();                    // nothing to do while the list holds it
    EXPECT_TRUE(model()->isConsistent());
}

TEST_F(ListMenusTest, AnotherListTakesTheItemsAndTheFirstNoLongerActs)
{
    auto otherTable = std::make_unique<QVResultTableView>();
    auto other = QVResultListCntrl::initWithDictionary(
        {{QStringLiteral("tableView"), QVariant::fromValue(static_cast<QObject *>(otherTable.get()))}});
    const std::vector<QVFoundItemPtr> otherItems = model()->foundItems();
    QVResultListModel::CellsByItem cells;
    cells.emplace(otherItems.front().get(), QVListRowCells::cellsOfItem(*otherItems.front(), true));
    other->model()->replaceRows({otherItems.front()}, cells);
    otherTable->selectRow(0);
    selectName("b1");

    // As the host switches: the old list lets go, the new one takes.
    realList->updateMenusWithFlag(true);
    realList->updateMenusWithFlag(false);
    other->updateMenusWithFlag(true);
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(mark()), other.get());
    reveal()->trigger();
    EXPECT_EQ(workspace->revealedFileNames(), QStringList{otherItems.front()->name()});

    // The list goes: its items point nowhere, nothing is called.
    other.reset();
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(reveal()), nullptr);
    EXPECT_FALSE(QVResultListCntrl::validateListMenuItem(mark()));
    reveal()->setEnabled(true);
    reveal()->trigger();
    EXPECT_EQ(workspace->count("reveal"), 1);
}

TEST_F(ListMenusTest, SplitViewNoticesEmptyOrRefillThePreview)
{
    selectName("a1");
    preview.shown.clear();
    post(QLatin1String("splitViewDidCollapse"), splitView.get());
    EXPECT_TRUE(preview.collapsed);
    EXPECT_EQ(preview.shown, std::vector<int>{0});
    // The Quick Look panel shown: its preview stays.
    preview.panelVisible = true;
    post(QLatin1String("splitViewDidCollapse"), splitView.get());
    EXPECT_EQ(preview.shown, std::vector<int>{0});
    post(QLatin1String("splitViewDidUncollapse"), splitView.get());
    EXPECT_FALSE(preview.collapsed);
    EXPECT_EQ(preview.shown, (std::vector<int>{0, 1}));
    // Another pane's split view is not this list's.
    QSplitter otherSplit;
    post(QLatin1String("splitViewDidCollapse"), &otherSplit);
    EXPECT_FALSE(preview.collapsed);
    EXPECT_EQ(preview.shown.size(), 2u);
}

TEST_F(ListMenusTest, TheDuplicatesViewInSightHoldsTheColumnChooserItem)
{
    selectName("a1");
    preview.shown.clear();
    post(QLatin1String("superviewWillHide"), dupesView.get());
    EXPECT_EQ(preview.shown, std::vector<int>{0});
    post(QLatin1String("superviewDidUnhide"), dupesView.get());
    EXPECT_EQ(preview.shown, (std::vector<int>{0, 1}));
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(columns()), realList.get());
    EXPECT_TRUE(columns()->isEnabled());
    // The settings tab in front: disabled.
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(columns()->isEnabled());
    tabs->setCurrentIndex(1);

    columns()->trigger();
    QVColumnsWindowCntrl *chooser = QVColumnsWindowCntrl::sharedControl();
    ASSERT_TRUE(chooser->window());
    EXPECT_TRUE(chooser->window()->isVisible());
    // Opened on this table's columns.
    ASSERT_TRUE(chooser->checkBox("kind_col"));
    EXPECT_TRUE(chooser->checkBox("kind_col")->isEnabled());
    chooser->doneAction();
    EXPECT_FALSE(chooser->window()->isVisible());

    post(QLatin1String("superviewDidHide"), dupesView.get());
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(columns()), nullptr);
    EXPECT_FALSE(columns()->isEnabled());
    // A switched-off source does not take it.
    source->setSwitchIsOn(false);
    post(QLatin1String("superviewDidUnhide"), dupesView.get());
    EXPECT_EQ(QVResultListCntrl::targetOfMenuItem(columns()), nullptr);
}

namespace {

// More rows than a selection the list keeps by index.
class ListMenusLongTest : public ListMenusTest
{
protected:
    void addFiles() override
    {
        ListMenusTest::addFiles();
        for (int group = 1; group <= 1001; ++group)
            for (const char *copy : {"a", "b"})
                addFile(QStringLiteral("g%1-%2").arg(group, 4, 10, QLatin1Char('0')).arg(QLatin1String(copy)),
                        "content " + QByteArray::number(group));
    }
};

} // namespace

TEST_F(ListMenusLongTest, ALongSelectionIsHandedOverByRowAndItsRowsNameNothingOnceTheListIsSorted)
{
    std::vector<std::pair<quint64, QStringList>> groups;
    for (int group = 1; group <= 1001; ++group)
        groups.push_back({quint64(group),
                          {QStringLiteral("/g%1-a").arg(group, 4, 10, QLatin1Char('0')),
                           QStringLiteral("/g%1-b").arg(group, 4, 10, QLatin1Char('0'))}});
    show(groups);
    preview.shown.clear();
    table->selectAll();
    ASSERT_EQ(preview.longSelections.size(), 1u);
    const QVListPreviewTarget::LongSelection &all = preview.longSelections.back();
    ASSERT_EQ(all.rows.size(), 2002u);
    EXPECT_EQ(all.rows.front(), 0);
    EXPECT_EQ(all.rows.back(), 2001);
    ASSERT_EQ(all.first.size(), size_t(QVListPreviewTarget::kCardCap));
    EXPECT_EQ(all.first[7], model()->itemAtRow(7));
    EXPECT_EQ(all.itemAtRow(2001), model()->itemAtRow(2001));
    const QVFoundItemPtr last = model()->itemAtRow(2001);

    // Descending by name: the last row comes first, and the whole selection is handed over again.
    table->horizontalHeader()->setSortIndicator(QVResultListModel::columnWithIdentifier("name_col"), Qt::DescendingOrder);
    settleList();
    ASSERT_EQ(model()->itemAtRow(0), last);
    EXPECT_FALSE(preview.longSelections.front().itemAtRow(0));
    ASSERT_GE(preview.longSelections.size(), 2u);
    const QVListPreviewTarget::LongSelection &again = preview.longSelections.back();
    EXPECT_EQ(again.rows.size(), 2002u);
    EXPECT_EQ(again.first.front(), last);
    EXPECT_EQ(again.itemAtRow(2001), model()->itemAtRow(2001));
}
