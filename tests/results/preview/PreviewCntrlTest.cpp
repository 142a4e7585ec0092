/*
 * Feeds selections to the column of preview cards and checks which cards are made, kept or
 * removed, what the selection notice says and how an open panel follows. The notice goes out
 * during the call that hands over the selection, while the cards change only when the queued main
 * calls run, so select() does both steps. A large selection needs several turns of the queue. The
 * panel is opened by posting the visibility notice with the fixture's window as its sender. That
 * panel is shared, so the tests that open it clear its data source and delegate before the
 * controller is destroyed.
 */
#include "ByteNamedFiles.h"
#include "PreviewTestSupport.h"

#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/quicklook/PreviewPanel.h"
#include "platform/quicklook/PreviewView.h"
#include "platform/settings/StringTables.h"
#include "results/preview/QVFoundItemPreviewCntrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace previewtest;

namespace {

// The list's table, recording the keys it gets.
class KeyRecorder : public QWidget
{
public:
    QList<int> keys;

protected:
    // Without a call to the base class the event stays accepted, so the key ends here and doesn't
    // travel on to the parent.
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

// Builds a small window with the parts the controller works on, and gathers the notices it posts.
// The items made in SetUp stand for the list's rows, so a row number is also an index into items.
class PreviewCntrlTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        // With a factor of 0 the fades end at once, so a test can read the empty view's alpha
        // right after a selection.
        QVAnimationFactor::setFactor(0);
        window.resize(600, 800);
        auto *layout = new QVBoxLayout(&window);
        scroll = new QScrollArea(&window);
        empty = new QLabel(QStringLiteral("Nothing selected"), &window);
        layout->addWidget(scroll);
        layout->addWidget(empty);
        table = new KeyRecorder;
        // The table is in no layout; the parent is there so that the window deletes it.
        table->setParent(&window);
        // Gives rows 0 to 7. Tests that need more rows go on from 8.
        for (int i = 0; i < 8; ++i)
            file(QStringLiteral("f/file%1.txt").arg(i), QByteArray("text ") + QByteArray::number(i));
        QVFoundItemPreviewCntrl::ListHooks hooks;
        hooks.tableView = table;
        hooks.prepareToShowPreview = [this] { ++prepared; };
        cntrl = std::make_unique<QVFoundItemPreviewCntrl>(scroll, empty, hooks);
        window.show();
        QApplication::setActiveWindow(&window); // the pane's window is the key window
        // Listens for this scroll area only, as the notice names the column it comes from.
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QVFoundItemPreviewCntrl::kSelectionDidChange), static_cast<const void *>(scroll),
            [this](const platform::Notification &notification) { notices << notification.userInfo(); });
    }
    void TearDown() override
    {
        // The callback writes to this fixture, so it has to be gone before the fixture is.
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        // Destroyed here while the window and the widgets it was given still exist.
        cntrl.reset();
        // The factor is global and would otherwise stay at 0 for later tests.
        QVAnimationFactor::setFactor(1);
        PreviewTest::TearDown();
    }

    // Selects these rows, as the list hands them over, and lets the queued update run.
    void select(const std::vector<int> &rows)
    {
        std::vector<std::pair<QVFoundItemPtr, int>> handed;
        // The row number goes along with the item and comes back as the index() of the card's
        // item, which cardRows() reads.
        for (int row : rows)
            handed.emplace_back(items[size_t(row)], row);
        cntrl->showPreviewWithArray(handed);
        testenv::runQueuedMainCalls();
    }
    std::vector<qint64> cardRows() const
    {
        std::vector<qint64> rows;
        for (QVPreview *card : cntrl->cards())
            rows.push_back(card->previewItem()->index());
        return rows;
    }

    // Owns the scroll area, the label and the table, which are plain pointers below. Declared
    // before the controller, so it outlives it.
    QWidget window;
    QScrollArea *scroll = nullptr;
    QLabel *empty = nullptr;
    KeyRecorder *table = nullptr;
    std::unique_ptr<QVFoundItemPreviewCntrl> cntrl;
    platform::ObserverToken observer;
    QList<QVariantMap> notices;
    int prepared = 0;
};

} // namespace

TEST_F(PreviewCntrlTest, OnlyTheChangedCardsAreInsertedOrDeleted)
{
    // With nothing selected yet, the empty view is fully shown.
    EXPECT_DOUBLE_EQ(cntrl->emptyViewAlpha(), 1);
    select({2, 5});
    ASSERT_EQ(cardRows(), (std::vector<qint64>{2, 5}));
    EXPECT_DOUBLE_EQ(cntrl->emptyViewAlpha(), 0);
    // Kept to show below that cards of items still selected are the same objects, not new ones for
    // the same rows.
    QVPreview *two = cntrl->cards()[0];
    QVPreview *five = cntrl->cards()[1];

    select({2, 3, 5});
    EXPECT_EQ(cardRows(), (std::vector<qint64>{2, 3, 5}));
    // Positions, not row numbers: row 3 comes in between 2 and 5, at position 1 of the new list.
    EXPECT_EQ(cntrl->lastInserted(), std::vector<int>{1});
    EXPECT_TRUE(cntrl->lastDeleted().empty());
    EXPECT_EQ(cntrl->cards()[0], two);
    EXPECT_EQ(cntrl->cards()[2], five);

    select({2, 3});
    EXPECT_EQ(cardRows(), (std::vector<qint64>{2, 3}));
    // Deleted positions count in the list as it was before: in {2, 3, 5} the card of row 5 was at
    // 2.
    EXPECT_EQ(cntrl->lastDeleted(), std::vector<int>{2});
    EXPECT_TRUE(cntrl->lastInserted().empty());

    select({});
    EXPECT_TRUE(cntrl->cards().empty());
    EXPECT_DOUBLE_EQ(cntrl->emptyViewAlpha(), 1);
}

TEST_F(PreviewCntrlTest, SelectionNoticeGoesOutAtOnceWithNameOrCount)
{
    // Called directly and not through select(), which would run the queue and hide the order
    // checked here.
    cntrl->showPreviewWithArray({{items[1], 1}});
    // Before the queued card update.
    ASSERT_EQ(notices.size(), 1);
    // The title can change at once, while the cards wait for the queue.
    EXPECT_TRUE(cntrl->cards().empty());
    EXPECT_EQ(notices[0].value("fileName").toString(), QStringLiteral("file1.txt"));
    EXPECT_EQ(notices[0].value("count").toInt(), 1);
    testenv::runQueuedMainCalls();

    select({0, 1, 4});
    // Several items have no common name, so the title is the count text with "3" filled in.
    EXPECT_EQ(notices.last().value("fileName").toString(),
              platform::fillPlaceholders(platform::localizedString("items_count"), {"3"}));
    EXPECT_EQ(notices.last().value("count").toInt(), 3);
    select({});
    // An empty selection still sends a notice, but with no name and no count in it.
    EXPECT_TRUE(notices.last().isEmpty());

    // The name is shown as the selection's title: a byte that is not UTF-8 reads "\xE9".
    QVSearchItem found;
    found.setPath(bytenames::createFile(root, "caf\xe9-latin1.bin", "bytes"));
    found.setSize(5);
    items.push_back(QVFoundItem::itemWithSearchItem(found));
    // The item just added is the last one, so its row is size() - 1.
    select({int(items.size()) - 1});
    EXPECT_EQ(notices.last().value("fileName").toString(), QStringLiteral("caf\\xE9-latin1.bin"));
}

TEST_F(PreviewCntrlTest, ALargeSelectionBuildsAtMostTheCapWithALineForTheRest)
{
    // With the eight from SetUp this makes 150 rows, more than get a card.
    for (int i = 8; i < 150; ++i)
        items.push_back(QVFoundItem::itemWithSearchItem(row(tree.path(QStringLiteral("f/file%1.txt").arg(i)))));
    std::vector<int> all;
    for (int i = 0; i < 150; ++i)
        all.push_back(i);
    select(all);
    // A few cards a turn, so that the GUI thread is never held for long.
    EXPECT_LT(cntrl->cards().size(), size_t(QVFoundItemPreviewCntrl::kCardCap));
    EXPECT_TRUE(testenv::waitFor([&] { return cntrl->cards().size() == size_t(QVFoundItemPreviewCntrl::kCardCap); }));
    // The cards are those of the first rows, in order, so the last one belongs to the row just
    // below the cap.
    EXPECT_EQ(cardRows().back(), QVFoundItemPreviewCntrl::kCardCap - 1);
    // The cap limits the cards only; the items and the count in the notice stay complete.
    EXPECT_EQ(cntrl->itemsCount(), 150u);
    EXPECT_TRUE(cntrl->moreLabel()->isVisibleTo(scroll->widget()));
    // The items without a card: 150 less the cap of 100.
    EXPECT_TRUE(cntrl->moreLabel()->text().contains(QLatin1String("50")));
    EXPECT_EQ(notices.last().value("count").toInt(), 150);
}

TEST_F(PreviewCntrlTest, ALongSelectionMakesItsOtherItemsOnlyWhenThePanelAsksAndNotOnceTheRowsChanged)
{
    constexpr int kRows = 5000;
    for (int i = 8; i < kRows; ++i)
        items.push_back(QVFoundItem::itemWithSearchItem(row(tree.path(QStringLiteral("f/file%1.txt").arg(i)))));
    QVListPreviewTarget::LongSelection selection;
    for (int i = 0; i < kRows; ++i)
        selection.rows.push_back(i);
    // Only the items that get a card are handed over; for the rest there are just row numbers.
    for (int i = 0; i < QVFoundItemPreviewCntrl::kCardCap; ++i)
        selection.first.push_back(items[size_t(i)]);
    int asked = 0;
    bool rowsChanged = false;
    // Counts each request. The flag is captured by reference, so setting it later changes the
    // answers of a callback already handed over.
    selection.itemAtRow = [&](int at) -> QVFoundItemPtr {
        ++asked;
        return rowsChanged ? nullptr : items[size_t(at)];
    };
    cntrl->showPreviewOfLongSelection(std::move(selection));
    testenv::runQueuedMainCalls();

    // Announcing the selection and starting on the cards must not ask for a single further item,
    // or 5000 rows would be built at once.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(testenv::waitFor([&] { return cntrl->cards().size() == size_t(QVFoundItemPreviewCntrl::kCardCap); }));
    EXPECT_EQ(cardRows().back(), QVFoundItemPreviewCntrl::kCardCap - 1);
    EXPECT_EQ(cntrl->itemsCount(), size_t(kRows));
    EXPECT_EQ(cntrl->numberOfPreviewItems(), kRows);
    // 5000 less 100 is 4900. Looking for "900" holds with or without a thousands separator.
    EXPECT_TRUE(cntrl->moreLabel()->text().contains(QLatin1String("900")));
    EXPECT_EQ(notices.last().value("count").toInt(), kRows);

    // The panel steps to a row past the cards: made once, then kept.
    ASSERT_TRUE(cntrl->itemAt(kRows - 1));
    EXPECT_EQ(cntrl->itemAt(kRows - 1)->itemIdentity(), items.back().get());
    EXPECT_EQ(cntrl->itemAt(kRows - 1)->index(), kRows - 1);
    // Three calls for the same row led to one request, so the item is kept after the first.
    EXPECT_EQ(asked, 1);
    // Row 3 is among the items handed over at the start, so the callback is not asked and the
    // count stays at 1.
    EXPECT_EQ(cntrl->itemAt(3)->itemIdentity(), items[3].get());
    EXPECT_EQ(asked, 1);
    // One past the last row gives a null item.
    EXPECT_FALSE(cntrl->itemAt(kRows));

    // Once the list's rows moved, a row number names nothing.
    rowsChanged = true;
    // This row was never asked for, so it is not among the kept items. The callback now returns
    // null, and that must come through as no item and an empty url.
    EXPECT_FALSE(cntrl->itemAt(kRows - 2));
    EXPECT_TRUE(cntrl->previewItemAt(kRows - 2).isEmpty());

    // A short selection after it leaves nothing of the long one.
    select({1});
    EXPECT_EQ(cntrl->itemsCount(), 1u);
    EXPECT_EQ(cntrl->numberOfPreviewItems(), 1);
    // Row 1 existed in the long selection. With a single item now shown it must be out of range.
    EXPECT_FALSE(cntrl->itemAt(1));
    EXPECT_FALSE(cntrl->moreLabel()->isVisibleTo(scroll->widget()));
}

TEST_F(PreviewCntrlTest, CollapsedPaneLeavesTheCardsAndFollowsAnOpenPanel)
{
    select({1});
    cntrl->setSplitViewIsCollapsed(true);
    select({1, 2});
    // A collapsed pane with no panel open takes over neither the cards nor the items, so both
    // still show the first selection.
    EXPECT_EQ(cardRows(), std::vector<qint64>{1});
    EXPECT_EQ(cntrl->itemsCount(), 1u);
    // The notice goes out for a collapsed pane as well, one for each of the two selections.
    EXPECT_EQ(notices.size(), 2);

    // The pane opens the shared panel for this window.
    platform::PreviewPanel *panel = platform::PreviewPanel::sharedPreviewPanel();
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(QVFoundItemPreviewCntrl::kQuickLookWindowVisibilityWillChange),
        static_cast<const void *>(&window), {{"qlPanel", QVariant::fromValue<QObject *>(panel)}, {"isVisible", true}});
    EXPECT_TRUE(cntrl->qlPanelIsVisible());
    // Cast to the base first, since a base class pointer can have another address than the
    // controller.
    EXPECT_EQ(panel->dataSource(), static_cast<platform::PreviewPanel::DataSource *>(cntrl.get()));
    select({3, 4});
    // Remembers that the cards are behind the selection, until the pane is open and has taken one
    // over.
    EXPECT_EQ(cntrl->splitViewWasCollapsed(), true);
    // The items now follow for the panel's sake and it starts at the first of them, while the
    // cards stay as they were.
    EXPECT_EQ(panel->itemCount(), 2);
    EXPECT_EQ(panel->previewView()->previewItem(), items[3]->url());
    EXPECT_EQ(cardRows(), std::vector<qint64>{1});

    // The pane opens again: the list hands over the selection, the cards follow.
    cntrl->setSplitViewIsCollapsed(false);
    select({3, 4});
    EXPECT_EQ(cardRows(), (std::vector<qint64>{3, 4}));
    EXPECT_FALSE(cntrl->splitViewWasCollapsed());

    // Keys pressed in the panel go to the list's table.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Handed to the delegate as the panel would do it. The answer true says that the key was used.
    EXPECT_TRUE(panel->delegate()->handleKeyEvent(&down));
    EXPECT_EQ(table->keys, QList<int>{Qt::Key_Down});
    // The shared panel outlives this test, so it must not keep pointers to the controller.
    panel->setDataSource(nullptr);
    panel->setDelegate(nullptr);
}

TEST_F(PreviewCntrlTest, NoticesOfAnotherWindowAreNotOurs)
{
    // The notice is the same but for its sender, so the sender alone decides whether the
    // controller reacts.
    QWidget other;
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(QVFoundItemPreviewCntrl::kQuickLookWindowVisibilityWillChange),
        static_cast<const void *>(&other),
        {{"qlPanel", QVariant::fromValue<QObject *>(platform::PreviewPanel::sharedPreviewPanel())}, {"isVisible", true}});
    EXPECT_FALSE(cntrl->qlPanelIsVisible());
}

TEST_F(PreviewCntrlTest, ThePanelWithNothingShownAsksTheListForItsSelection)
{
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(QVFoundItemPreviewCntrl::kQuickLookWindowVisibilityWillChange),
        static_cast<const void *>(&window),
        {{"qlPanel", QVariant::fromValue<QObject *>(platform::PreviewPanel::sharedPreviewPanel())}, {"isVisible", true}});
    // No selection was handed over before, so the controller has to ask for it through the hook,
    // and just once.
    EXPECT_EQ(prepared, 1);
    platform::PreviewPanel::sharedPreviewPanel()->setDataSource(nullptr);
    platform::PreviewPanel::sharedPreviewPanel()->setDelegate(nullptr);
}

TEST_F(PreviewCntrlTest, ASelectionDuringTheFirstFadeHidesTheEmptyView)
{
    // The empty view fades in when the column is made; a selection that comes
    // while that fade runs must end with the empty view hidden.
    QVAnimationFactor::setFactor(1);
    // A second controller with widgets of its own is needed, as the fixture's was made with fades
    // switched off. It is declared last and so destroyed before its widgets.
    QScrollArea otherScroll;
    QLabel otherEmpty;
    QVFoundItemPreviewCntrl fresh(&otherScroll, &otherEmpty, {});
    fresh.showPreviewWithArray({{items[0], 0}});
    testenv::runQueuedMainCalls();
    EXPECT_TRUE(testenv::waitFor([&] { return fresh.emptyViewAlpha() == 0; }, std::chrono::seconds(2)));
    // The condition is never true, so this simply lets 400 ms pass. A first fade still running
    // would bring the alpha back up in that time.
    testenv::waitFor([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_DOUBLE_EQ(fresh.emptyViewAlpha(), 0);
}
