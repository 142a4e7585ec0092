#include "ContentTestSupport.h"

#include "results/QVResultCntrl.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVListSorting.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVResultListModel.h"
#include "results/preview/QVFoundItemPreviewCntrl.h"
#include "results/preview/QVPreview.h"
#include "results/preview/QVPreviewCardView.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QApplication>
#include <QSplitter>
#include <QTest>
#include <QWidget>

// Not a check: the content host in a window with the pane of a source that
// lists three groups, to be looked at on a real display:
//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*ContentShowcase*' -platform xcb
// VELMORA_SHOWCASE_PANE: "paused" (a paused source with stored duplicates,
// under the not-watching overlay), "empty" (no duplicates), "settings" (the
// settings tab); otherwise the list.
using namespace contenttest;

namespace {

class ContentShowcaseTest : public ContentTest
{
};

} // namespace

TEST_F(ContentShowcaseTest, DISABLED_ContentShowcase)
{
    QVAnimationFactor::setFactor(1);
    QVResultListCntrl::registerListFactory();
    const QString which = qEnvironmentVariable("VELMORA_SHOWCASE_PANE");
    QWidget window;
    window.setWindowTitle("Content pane");
    window.resize(900, 560);
    auto host = std::make_unique<QVMainContentViewCntrl>(&window);
    host->view()->resize(900, 560);

    const auto record = newRecord("Photos");
    createView(record);
    auto pane = std::dynamic_pointer_cast<QVContentViewCntrl>(record->contentCntrl());
    ASSERT_NE(pane, nullptr);
    std::vector<QVFoundItemPtr> items;
    quint64 id = 1;
    const std::vector<std::pair<qint64, QStringList>> groups{
        {1, {"Photos/holiday.jpg", "Backup/holiday.jpg", "Desktop/holiday copy.jpg"}},
        {2, {"Documents/report.pdf", "Downloads/report (1).pdf"}},
        {3, {"Music/song.mp3", "Old/song.mp3"}}};
    for (const auto &[group, paths] : groups)
        for (const QString &path : paths)
            items.push_back(foundItemOf(tree.createFile(path, QByteArray(2000 * int(group), 'x')), id++, group));
    items[1]->setIsMarked(true);
    items[2]->setIsMarked(true);
    items[4]->setIsMarked(true);
    auto list = std::dynamic_pointer_cast<QVResultListCntrl>(pane->resultCntrl()->listCntrl());
    ASSERT_NE(list, nullptr);
    QVResultListModel::CellsByItem cells;
    for (const QVFoundItemPtr &item : items)
        cells.emplace(item.get(), QVListRowCells::cellsOfItem(*item, true));
    list->model()->replaceRows(QVListSorting::sortedGroupWithArray(items, QVListSorting::defaultSortDescriptors()),
                               cells);

    record->setSwitchIsOn(which != "paused");
    record->setDupesCount(which == "empty" ? 0 : items.size());
    record->setAllItemsShownCount(which == "empty" ? 0 : items.size());
    pane->selectTabViewWithTag(which == "settings" ? 0 : 1);
    pane->showViewWithSelectedTabTag(which == "settings" ? 0 : 1, nullptr);
    window.show();
    showView(record);
    QTest::qWait(std::max(1, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS")) * 1000);
    host.reset();
    QVResultCntrl::setListCntrlFactory({});
}

namespace {

class ContentPreviewTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        QVResultListCntrl::registerListFactory();
    }
    void TearDown() override
    {
        ContentTest::TearDown();
        QVResultCntrl::setListCntrlFactory({});
    }

    // The pane of a switched-on source made through the host, its list
    // holding one group of two files, the duplicates tab selected.
    std::shared_ptr<QVContentViewCntrl> paneWithTwoCopies(const std::shared_ptr<QVSourceItem> &record)
    {
        createView(record);
        auto pane = std::dynamic_pointer_cast<QVContentViewCntrl>(record->contentCntrl());
        if (!pane || !pane->preview())
            return nullptr;
        const QByteArray bytes("\x01\x02\xff\x00binary", 10);
        std::vector<QVFoundItemPtr> items{foundItemOf(tree.createFile("a/one.dat", bytes), 1, 1),
                                          foundItemOf(tree.createFile("b/one.dat", bytes), 2, 1)};
        auto list = std::dynamic_pointer_cast<QVResultListCntrl>(pane->resultCntrl()->listCntrl());
        if (!list)
            return nullptr;
        QVResultListModel::CellsByItem cells;
        for (const QVFoundItemPtr &item : items)
            cells.emplace(item.get(), QVListRowCells::cellsOfItem(*item, true));
        list->model()->replaceRows(QVListSorting::sortedGroupWithArray(items, QVListSorting::defaultSortDescriptors()),
                                   cells);
        record->setSwitchIsOn(true);
        record->setDupesCount(items.size());
        record->setAllItemsShownCount(items.size());
        pane->selectTabViewWithTag(1);
        return pane;
    }

    // The card of the one selected row, shown in the window.
    static void expectOneShownCard(const std::shared_ptr<QVContentViewCntrl> &pane, QWidget *window)
    {
        EXPECT_TRUE(testenv::waitFor([&] { return pane->preview()->cards().size() == 1; }));
        EXPECT_FALSE(pane->preview()->splitViewIsCollapsed());
        ASSERT_EQ(pane->preview()->cards().size(), 1u);
        QWidget *card = pane->preview()->cards().front()->view();
        EXPECT_TRUE(card->isVisibleTo(window));
        EXPECT_GT(card->width(), 100);
        EXPECT_GT(card->height(), 50);
        EXPECT_TRUE(pane->collectionPreview()->isVisibleTo(window));
        EXPECT_GT(pane->collectionPreview()->width(), 100);
    }
};

} // namespace

// The preview beside the list follows the list's selection in a real pane.
TEST_F(ContentPreviewTest, ASelectedRowShowsItsCardBesideTheList)
{
    QWidget window;
    window.resize(900, 560);
    auto host = std::make_unique<QVMainContentViewCntrl>(&window);
    host->view()->resize(900, 560);
    const auto record = newRecord("Photos");
    const auto pane = paneWithTwoCopies(record);
    ASSERT_NE(pane, nullptr);
    window.show();
    showView(record);
    ASSERT_TRUE(testenv::runQueuedMainCalls());

    pane->resultTableView()->selectRow(0);
    expectOneShownCard(pane, &window);
    host.reset();
}

// At the window's least size the list keeps room for its names: the preview
// folds away, and comes back once the window is wide enough; a divider the
// user moved stays where the user put it.
TEST_F(ContentPreviewTest, ANarrowPaneFoldsThePreviewForTheNamesAndOpensItWhenWiderAgain)
{
    QWidget window;
    auto host = std::make_unique<QVMainContentViewCntrl>(&window);
    // The host beside a source list 250 wide, as start-up lays it out.
    const auto resize = [&](int width, int height) {
        window.resize(width, height);
        host->view()->setGeometry(250, 0, width - 250, height);
        return testenv::runQueuedMainCalls();
    };
    window.show();
    ASSERT_TRUE(resize(1000, 600));
    const auto record = newRecord("Photos");
    const auto pane = paneWithTwoCopies(record);
    ASSERT_NE(pane, nullptr);
    showView(record);
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    QSplitter *split = pane->resultSplitView();
    ASSERT_GT(split->sizes().at(1), 0);

    ASSERT_TRUE(resize(750, 540));
    EXPECT_EQ(split->sizes().at(1), 0) << "the preview folded for the names";
    EXPECT_GE(split->sizes().at(0), split->width() - split->handleWidth()) << "the list has the whole pane";

    ASSERT_TRUE(resize(1000, 600));
    EXPECT_GT(split->sizes().at(1), 0) << "and opened again";

    // The user folds it: it stays folded in a wide window.
    split->setSizes({split->width(), 0});
    emit split->splitterMoved(split->width(), 1);
    ASSERT_TRUE(resize(1100, 600));
    EXPECT_EQ(split->sizes().at(1), 0);
    host.reset();
}

// As start-up builds it: the pane made hidden in the host of a small window
// and shown there, then the window grown once sources exist; the preview
// column closed by its divider and opened again shows the selection.
TEST_F(ContentPreviewTest, APaneMadeHiddenInASmallWindowShowsItsCardsOnceShown)
{
    QWidget window;
    // Beside the source list: the host gets what the window leaves it.
    auto host = std::make_unique<QVMainContentViewCntrl>(&window);
    window.resize(500, 350);
    host->view()->setGeometry(250, 0, 250, 350);
    window.show();
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    const auto record = newRecord("Photos");
    const auto pane = paneWithTwoCopies(record);
    ASSERT_NE(pane, nullptr);
    showView(record);
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    // Room for the list's names and the preview (in less, the preview folds
    // away for the names, as the next test shows).
    window.resize(1000, 600);
    host->view()->setGeometry(250, 0, 750, 600);
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    ASSERT_TRUE(pane->resultTableView()->isVisibleTo(&window));

    pane->resultTableView()->selectRow(0);
    expectOneShownCard(pane, &window);

    // Closing the column empties it; opening it again shows the selection.
    QSplitter *split = pane->resultSplitView();
    const int whole = split->width();
    split->setSizes({whole, 0});
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    EXPECT_TRUE(pane->preview()->splitViewIsCollapsed());
    EXPECT_TRUE(testenv::waitFor([&] { return pane->preview()->cards().empty(); }));
    split->setSizes({whole - 250, 250});
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    expectOneShownCard(pane, &window);
    host.reset();
}
