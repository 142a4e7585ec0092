/*
 * Tests the content pane of one source: which of its views are up, its messages, tabs, menus,
 * preview and the undo of a removal. A test changes the record, often from a worker thread, and
 * the pane answers later on the main thread by evaluating its rules. Changes must therefore be
 * settled before anything is read: the operation queue runs empty, queued calls run, animations
 * end. Notifications carry much of the traffic, and a small recorder collects them for the checks.
 * The pane and its record point to each other, so the order in which they are joined and let go
 * matters throughout.
 */
#include "ContentTestSupport.h"

#include "app/tabs/QVTabsView.h"
#include "library/QVNumberUtilities.h"
#include "library/interface/QVImageCatalog.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/undo/UndoManager.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVDupesView.h"
#include "results/list/QVResultBackView.h"
#include "results/list/QVNoDupesViewCntrl.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVWorkingProgressView.h"

#include <QAction>
#include <QComboBox>
#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>

#include <thread>

using namespace contenttest;

namespace {

// The three pictures the result tab can show; the third is the list, covered by the notice that
// explains why it is not being watched.
enum class Shown { List, NoDupes, ListUnderOverlay };

// Lets a failed comparison print the state in words instead of a bare number.
std::ostream &operator<<(std::ostream &out, Shown shown)
{
    return out << (shown == Shown::List      ? "list"
                   : shown == Shown::NoDupes ? "no-duplicates view"
                                             : "list under overlay");
}

// Every notification of one name, with its object and payload.
class Heard
{
public:
    // The empty object sets no filter, so a post from any sender is kept. The observer refers to
    // this object by address, which is why the destructor has to take it out again.
    explicit Heard(const QString &name)
    {
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            name, platform::NotificationObject(), [this](const platform::Notification &notification) {
                // A notification is delivered in the thread that posts it, which in these tests
                // may be a worker.
                std::lock_guard lock(m_mutex);
                m_posts.push_back({notification.object(), notification.userInfo()});
            });
    }
    ~Heard() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    struct Post
    {
        platform::NotificationObject object;
        QVariantMap userInfo;
    };
    // Hands out a copy, so a test can go through the posts while new ones still arrive.
    std::vector<Post> posts() const
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_posts.clear();
    }

private:
    platform::ObserverToken m_token;
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
};

class ContentPaneTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        record = newRecord("source");
        pane = makePane(record);
    }
    void TearDown() override
    {
        // Work still queued for the pane is finished first, while the pane and its record both
        // exist.
        settle();
        pane.reset();
        ContentTest::TearDown();
    }

    // Joins record and pane in the order of the host, loads the view and waits until the first
    // presentation is complete, so that a test starts from a quiet pane.
    static std::shared_ptr<QVContentViewCntrl> makePane(const std::shared_ptr<QVSourceItem> &source)
    {
        auto made = QVContentViewCntrl::make();
        source->setContentCntrl(made);
        made->setSourceItem(source);
        made->loadView();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that gives one back.
        EXPECT_TRUE(testenv::runQueuedMainCalls());
        EXPECT_TRUE(testenv::waitFor([&] { return !made->presentationIsPending(); }));
        EXPECT_TRUE(testenv::runQueuedMainCalls());
        return made;
    }
    // Each step can give work to the next. Operations end by queuing calls for the main thread,
    // these calls can start an animation, and its end can queue calls again. A failed ASSERT in
    // here leaves only this function, not the test that called it.
    void settle() const
    {
        ASSERT_TRUE(testenv::waitFor([] { return resultOperationQueue().operationCount() == 0; }));
        ASSERT_TRUE(testenv::runQueuedMainCalls());
        // Some tests let go of the pane before they end, and TearDown still settles after that.
        if (pane) {
            ASSERT_TRUE(testenv::waitFor([&] { return !pane->presentationIsPending(); }));
        }
        ASSERT_TRUE(testenv::runQueuedMainCalls());
    }

    Shown shown() const
    {
        const bool list = !pane->resultSplitView()->isHidden() && !pane->headerView()->isHidden();
        // Both the pane's own flag and the two widgets must agree; a flag without its views does
        // not count as an overlay.
        const bool overlay =
            pane->notWatchingIsShown() && !pane->vibrantView()->isHidden() && !pane->notWatchingView()->isHidden();
        // Asked first, because the list is up as well under the overlay and would otherwise win.
        if (overlay)
            return Shown::ListUnderOverlay;
        // Whatever is not the list counts as the no-duplicates view, even if nothing is up. The
        // next function closes that gap.
        return list ? Shown::List : Shown::NoDupes;
    }
    // Once the animations have ended exactly one of the two is up.
    bool oneOfListAndNoDupes() const
    {
        const bool list = !pane->resultSplitView()->isHidden() && !pane->headerView()->isHidden();
        // Two truth values that differ: true when just one of the views is up, false for both and
        // for neither.
        return list != !pane->noDupesView()->isHidden();
    }
    // Asks isHidden and not isVisible: most tests never show a window, and without one isVisible
    // is false for each child.
    bool busy() const { return !pane->workingProgressView()->isHidden(); }

    std::shared_ptr<QVSourceItem> record;
    std::shared_ptr<QVContentViewCntrl> pane;
};

TEST_F(ContentPaneTest, TheHeadersTextsAreWhatAScreenReaderReads)
{
    const std::shared_ptr<QVResultCntrl> result = pane->resultCntrl();
    const QString marked = platform::fillPlaceholders(platform::localizedString(QStringLiteral("marked_info")),
                                                      {QStringLiteral("3"), QStringLiteral("1.20 MB")});
    for (QLabel *label : {result->pieInfoTextFld(), pane->headInfoTextFld()}) {
        label->setText(marked);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(accessible, nullptr);
        // The text was set after the label was built, so the accessible name has to follow the
        // text and may not be fixed once.
        EXPECT_EQ(accessible->text(QAccessible::Name), marked);
        EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty()) << "what the text is";
    }
}

TEST_F(ContentPaneTest, BuildsTheTabsAndBothControllersFromItsRecord)
{
    ASSERT_NE(pane->resultCntrl(), nullptr);
    ASSERT_NE(pane->settingsCntrl(), nullptr);
    const std::shared_ptr<QVResultCntrl> result = pane->resultCntrl();
    EXPECT_EQ(result->sourceItem(), record);
    // The casts pick the base through which each side knows the pane; with several bases, a plain
    // address comparison could fail for the same object.
    EXPECT_EQ(result->contentCntrl().get(), static_cast<QVResultContentPane *>(pane.get()));
    EXPECT_EQ(result->tableView(), pane->resultTableView());
    EXPECT_EQ(result->markPopUpBtn(), pane->markPopUpBtn());
    EXPECT_EQ(result->headInfoTextFld(), pane->headInfoTextFld());
    EXPECT_NE(result->pieInfoTextFld(), nullptr);
    EXPECT_NE(result->removeDupesBtn(), nullptr);
    EXPECT_NE(result->spinner(), nullptr);
    EXPECT_EQ(result->tabView(), pane->tabContentView()->widget(0));
    // The accordion fills the settings tab.
    EXPECT_EQ(pane->settingsCntrl()->tableView(), pane->tabContentView()->widget(0));
    EXPECT_EQ(pane->tabsView()->superviewCntrl(), static_cast<QVTabsSuperviewCntrl *>(pane.get()));
    ASSERT_EQ(pane->tabContentView()->count(), 2);
    // The object names carry the tab tags as text: 0 for the settings, 1 for the duplicates.
    EXPECT_EQ(pane->tabContentView()->widget(0)->objectName(), "0");
    EXPECT_EQ(pane->tabContentView()->widget(1)->objectName(), "1");
    // The head field starts empty and out of sight.
    EXPECT_TRUE(pane->headInfoTextFld()->text().isEmpty());
    EXPECT_TRUE(pane->headInfoTextFld()->isHidden());
    // Every control has a name.
    for (QWidget *control : {static_cast<QWidget *>(pane->markPopUpBtn()), static_cast<QWidget *>(pane->showDupesBtn()),
                             static_cast<QWidget *>(pane->resultTableView())})
        EXPECT_FALSE(control->accessibleName().isEmpty());
}

TEST_F(ContentPaneTest, TheListFactoryGetsTheNineEntriesOfItsNewController)
{
    QVariantMap entries;
    // Keeps the entries and returns no list, so the controller also has to get along without one.
    QVResultCntrl::setListCntrlFactory([&](const QVariantMap &given) {
        entries = given;
        return std::shared_ptr<QVResultListInterface>();
    });
    const auto other = makePane(newRecord("other"));
    // The factory refers to a local variable, so it is cleared as soon as the pane is made.
    QVResultCntrl::setListCntrlFactory({});
    // A missing key gives an empty variant and from it a null pointer, so a wrong name fails the
    // comparison instead of crashing.
    const auto widget = [&](const char *key) { return qobject_cast<QWidget *>(entries.value(key).value<QObject *>()); };
    EXPECT_EQ(widget("tableView"), other->resultTableView());
    EXPECT_EQ(widget("tabContentView"), other->tabContentView());
    EXPECT_EQ(widget("resultSplitView"), other->resultSplitView());
    EXPECT_EQ(widget("mainDupesView"), static_cast<QWidget *>(other->mainDupesView()));
    EXPECT_EQ(widget("collectionPreview"), other->collectionPreview());
    EXPECT_NE(widget("emptyPreviewView"), nullptr);
    EXPECT_NE(widget("spinner"), nullptr);
    EXPECT_TRUE(entries.contains("resultCntrl"));
}

TEST_F(ContentPaneTest, ThePresentationFollowsTheTableOfTheThreeRules)
{
    // No copies and nothing loading gives the no-duplicates view, switched on or off. Copies on a
    // paused source give the overlay, loading or not. The remaining rows show the list, including
    // a paused source that has no copies yet but is still loading.
    struct Row
    {
        bool on;
        quint64 dupes;
        bool loading;
        Shown expected;
    } rows[] = {
        {true, 5, false, Shown::List},
        {true, 5, true, Shown::List},
        {true, 0, true, Shown::List},
        {true, 0, false, Shown::NoDupes},
        {false, 5, false, Shown::ListUnderOverlay},
        {false, 5, true, Shown::ListUnderOverlay},
        {false, 0, true, Shown::List},
        {false, 0, false, Shown::NoDupes},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "on " << row.on << " dupes " << row.dupes << " loading " << row.loading);
        // The name is built from the row, so that each row gets a folder of its own: on, 5 copies,
        // not loading becomes "row150".
        const auto source = newRecord(QStringLiteral("row%1%2%3").arg(row.on).arg(row.dupes).arg(row.loading));
        // A new pane for each row, so that nothing shown for the last row can carry over. The old
        // pane is replaced here, and settle() then waits for the new one.
        pane = makePane(source);
        record = source;
        pane->setIsLoadingItemsToShow(row.loading);
        source->setSwitchIsOn(row.on);
        source->setDupesCount(row.dupes);
        settle();
        EXPECT_EQ(shown(), row.expected);
        EXPECT_TRUE(oneOfListAndNoDupes());
        EXPECT_FALSE(pane->showNoDupeViewIsAnimating());
        // The no-duplicates box follows the switch and the hidden count.
        EXPECT_EQ(pane->noDupesViewCntrl()->backView()->switchIsOn(), row.on);
        EXPECT_TRUE(pane->noDupesViewCntrl()->backView()->showHiddenBtn());
    }
}

TEST_F(ContentPaneTest, SwitchingAPausedSourceOnTakesTheOverlayAwayAndKeepsTheList)
{
    // A new record starts switched off, so copies alone bring up the overlay.
    record->setDupesCount(3);
    settle();
    ASSERT_EQ(shown(), Shown::ListUnderOverlay);
    // Switching on removes the overlay but keeps the list below it; it must not pass through the
    // no-duplicates view for good.
    record->setSwitchIsOn(true);
    settle();
    EXPECT_EQ(shown(), Shown::List);
    record->setDupesCount(0);
    settle();
    EXPECT_EQ(shown(), Shown::NoDupes);
}

// A watched folder gone from its path: its list is covered with why, switched
// on or off, with or without copies, and nothing is offered for removal until
// it is back.
TEST_F(ContentPaneTest, AMissingFolderCoversItsListSaysWhyAndOffersNothingToRemove)
{
    // The removal asks the application's delegate, so the test gives it a fresh one without
    // earlier state.
    auto delegate = std::make_shared<QVContentAppDelegate>();
    setContentAppDelegate(delegate);
    const auto message = [&] { return qobject_cast<QLabel *>(pane->notWatchingView())->text(); };
    struct Row
    {
        bool on;
        quint64 dupes;
    } rows[] = {{true, 3}, {true, 0}, {false, 3}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "on " << row.on << " dupes " << row.dupes);
        record->setSwitchIsOn(row.on);
        record->setDupesCount(row.dupes);
        settle();
        // Set from another thread, as a watcher of folders would do; the copied pointer keeps the
        // record alive until the thread has ended.
        std::thread watcherThread([source = record] { source->setFolderIsMissing(true); });
        watcherThread.join();
        settle();
        EXPECT_EQ(shown(), Shown::ListUnderOverlay);
        EXPECT_EQ(message(), platform::localizedString("folder_missing_info"));
        EXPECT_FALSE(pane->removeDupesBtn()->isEnabled());
        // Called directly, past the disabled button, the way a shortcut reaches it. The action has
        // to check for the missing folder itself.
        pane->removeDuplicateAction();
        settle();
        EXPECT_FALSE(pane->isRemoving()) << "a shortcut does nothing either";
        EXPECT_TRUE(alerts->requests().empty());

        record->setFolderIsMissing(false);
        settle();
        // With the folder back, the usual rules apply again: on with 3 copies gives the list, on
        // with none the no-duplicates view. The paused row keeps its overlay, but the text goes
        // back to the one about not watching.
        EXPECT_EQ(shown(), row.on ? (row.dupes ? Shown::List : Shown::NoDupes) : Shown::ListUnderOverlay);
        if (!row.on) {
            EXPECT_EQ(message(), platform::localizedString("not_watching_info"));
        }
        EXPECT_TRUE(pane->removeDupesBtn()->isEnabled());
    }
}

TEST_F(ContentPaneTest, TheBusyOverlayShowsWhileNothingIsListedYet)
{
    // The busy view needs three things: nothing listed, a reason to wait (accepted copies asked
    // for or stored ones loading), and no overlay for a paused source. The third row fails on the
    // first condition, the fourth on the second and the fifth on the last.
    struct Row
    {
        quint64 shownCount;
        bool showAccepted;
        bool loadingStored;
        bool paused; // paused with duplicates: the not-watching overlay is up
        bool expected;
    } rows[] = {
        {0, false, true, false, true},   {0, true, false, false, true}, {1, false, true, false, false},
        {0, false, false, false, false}, {0, false, true, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "shown " << row.shownCount << " accepted " << row.showAccepted << " loading "
                                        << row.loadingStored << " paused " << row.paused);
        const auto source = newRecord(
            QStringLiteral("busy%1%2%3%4").arg(row.shownCount).arg(row.showAccepted).arg(row.loadingStored).arg(row.paused));
        // The switch and the copies are set before the pane is made, the rest after it. The pane
        // thus has to read the state it finds and also hear later changes.
        source->setSwitchIsOn(!row.paused);
        source->setDupesCount(row.paused ? 4 : 0);
        pane = makePane(source);
        record = source;
        source->setShowAcceptedDupes(row.showAccepted);
        source->setAllItemsShownCount(row.shownCount);
        source->setIsLoadingStored(row.loadingStored);
        settle();
        // Compared only after settle(), as the rule does not run inside the setters.
        EXPECT_EQ(busy(), row.expected);
    }
    // The first listed item takes it away.
    record = newRecord("first-item");
    record->setSwitchIsOn(true);
    pane = makePane(record);
    record->setIsLoadingStored(true);
    settle();
    ASSERT_TRUE(busy());
    // One listed item is enough, although stored items are still loading.
    record->setAllItemsShownCount(1);
    settle();
    EXPECT_FALSE(busy());
}

// Shown for real: the overlay lies on the list's area, laid out only once the
// window and its tab are shown (placed before, it sat on the mark menu).
TEST_F(ContentPaneTest, TheBusyOverlayLiesOnTheListAreaOfTheShownTab)
{
    record->setSwitchIsOn(true);
    // With this flag a source without copies still shows its list, so the count can go back to 0
    // below without bringing up the no-duplicates view.
    pane->setIsLoadingItemsToShow(true);
    record->setDupesCount(1); // the list rule shows the list
    record->setDupesCount(0);
    record->setIsLoadingStored(true);
    settle();
    ASSERT_TRUE(busy());
    QWidget window;
    // The window lives on the stack and would delete the view as its child, so the view is taken
    // out again at the end of the test.
    pane->view()->setParent(&window);
    window.resize(800, 500);
    window.show();
    pane->showViewWithSelectedTabTag(QVContentViewCntrl::kDupesTabTag, nullptr);
    // Layout takes several rounds of events, so each try settles again before it looks. isVisible
    // fits here because the window is really shown.
    ASSERT_TRUE(testenv::waitFor([&] {
        settle();
        return pane->resultSplitView()->isVisible() && pane->workingProgressView()->isVisible();
    }));
    QWidget *dupes = pane->mainDupesView();
    // The split view's own position counts from its direct parent. Mapped to the duplicates view,
    // both rectangles use the same origin.
    const QRect listArea(pane->resultSplitView()->mapTo(dupes, QPoint(0, 0)), pane->resultSplitView()->size());
    EXPECT_EQ(pane->workingProgressView()->geometry(), listArea);
    // Before the layout has run both rectangles could agree on a tiny size; a real height rules
    // that out.
    EXPECT_GT(listArea.height(), 100);
    pane->view()->setParent(nullptr);
}

TEST_F(ContentPaneTest, ManyChangesFromAWorkerRunTheRulesAFewTimes)
{
    record->setSwitchIsOn(true);
    // The switch is dealt with first, so its run of the rules is not counted below.
    settle();
    const quint64 accessoryBefore = pane->accessoryRuns();
    const quint64 progressBefore = pane->progressRuns();
    // 200000 changes in all. If each one queued its own evaluation the main thread would be
    // flooded; changes that arrive while one is pending have to share it.
    std::thread worker([source = record] {
        for (quint64 i = 1; i <= 100000; ++i) {
            source->setDupesCount(i);
            source->setAllItemsShownCount(i);
        }
    });
    worker.join();
    settle();
    // A few runs are allowed, since the main thread may evaluate while the worker is still
    // counting. At least one is needed, or the last value would be lost.
    EXPECT_LE(pane->accessoryRuns() - accessoryBefore, 3u);
    EXPECT_GE(pane->accessoryRuns() - accessoryBefore, 1u);
    // The busy rule also runs once from each evaluation of the first rule.
    EXPECT_LE(pane->progressRuns() - progressBefore, 6u);
    EXPECT_EQ(shown(), Shown::List);
}

TEST_F(ContentPaneTest, AChangeDuringTheSwitchAnimationIsEvaluatedWhenItEnds)
{
    // The switch needs a real length and, below, a shown window, or there would be no animation to
    // interrupt.
    QVAnimationFactor::setFactor(1);
    QWidget window;
    pane->view()->setParent(&window);
    window.resize(800, 500);
    window.show();
    pane->showViewWithSelectedTabTag(QVContentViewCntrl::kDupesTabTag, nullptr);
    record->setSwitchIsOn(true);
    record->setDupesCount(2);
    ASSERT_TRUE(testenv::waitFor([&] { return !pane->showNoDupeViewIsAnimating() && shown() == Shown::List; }));

    record->setDupesCount(0);
    // Waits for the animation to start, so that the next changes really fall into it.
    ASSERT_TRUE(testenv::waitFor([&] { return pane->showNoDupeViewIsAnimating(); }));
    // While the list gives way to the no-duplicates view, the source is paused with duplicates again.
    record->setSwitchIsOn(false);
    record->setDupesCount(7);
    // The changes have had their turn on the main thread, yet the animation goes on: it is not cut
    // short.
    testenv::runQueuedMainCalls();
    EXPECT_TRUE(pane->showNoDupeViewIsAnimating());
    // Once the animation ends, the latest values count: paused with 7 copies gives the overlay. A
    // second change follows the first, hence the longer limit.
    ASSERT_TRUE(testenv::waitFor([&] { return shown() == Shown::ListUnderOverlay && !pane->showNoDupeViewIsAnimating(); },
                                 std::chrono::seconds(10)));
    pane->view()->setParent(nullptr);
}

TEST_F(ContentPaneTest, TheNoHiddenFilesMessageStaysTenSecondsOrUntilTheNextToggle)
{
    record->setSwitchIsOn(true);
    QPushButton *toggle = pane->showDupesBtn();
    // The record has no hidden copies, so there is nothing to reveal and the pane says so.
    toggle->click();
    EXPECT_TRUE(record->showAcceptedDupes());
    EXPECT_EQ(pane->headInfoTextFld()->text(), platform::localizedString("no_hidden_files"));
    EXPECT_FALSE(pane->headInfoTextFld()->isHidden());
    ASSERT_TRUE(pane->timer()->isActive());
    // The timer's settings are checked instead of waiting ten seconds for it.
    EXPECT_EQ(pane->timer()->interval(), 10000);
    EXPECT_TRUE(pane->timer()->isSingleShot());

    toggle->click();
    EXPECT_FALSE(record->showAcceptedDupes());
    EXPECT_TRUE(pane->headInfoTextFld()->text().isEmpty());
    // Switching back takes the text away and stops the timer, which could otherwise clear a later
    // message too early.
    EXPECT_FALSE(pane->timer()->isActive());

    // With accepted copies there is nothing to say.
    record->setHiddenDupesCount(2);
    // The same click as the first, but now two hidden copies exist, so no message is due.
    toggle->click();
    EXPECT_TRUE(pane->headInfoTextFld()->text().isEmpty());
    EXPECT_FALSE(pane->timer()->isActive());
}

TEST_F(ContentPaneTest, AToggleWhileAcceptedCopiesLoadIsRefused)
{
    pane->setIsLoadingHiddenItems(true);
    // The no-duplicates view hears it and spins.
    EXPECT_TRUE(pane->noDupesViewCntrl()->showingItemsIsWorking());
    // A click checks the button before its handler runs. A refusal therefore has to uncheck it
    // again, so that the button and the record still agree.
    pane->showDupesBtn()->click();
    EXPECT_FALSE(pane->showDupesBtn()->isChecked());
    EXPECT_FALSE(record->showAcceptedDupes());

    // The no-duplicates view's button arrives as a notice with its state.
    pane->setIsLoadingHiddenItems(false);
    // The pane is the notice's object, so that other panes do not take it as theirs; state 1 asks
    // for the accepted copies to be shown.
    platform::NotificationCenter::defaultCenter().post(QVNoDupesViewCntrl::kShowHiddenBtnDidClick,
                                                       static_cast<const void *>(pane.get()), {{"state", 1}});
    EXPECT_TRUE(pane->showDupesBtn()->isChecked());
    EXPECT_TRUE(record->showAcceptedDupes());
}

TEST_F(ContentPaneTest, MarkingHiddenCopiesShowsItsMessageWhileItWorks)
{
    record->setSwitchIsOn(true);
    pane->showDupesBtn()->click(); // a timed message first
    ASSERT_TRUE(pane->timer()->isActive());
    // This message takes the place of the timed one and has to stop its timer, or the timer would
    // wipe out the text while the work goes on.
    record->setToggleVisibilityIsWorking(true);
    EXPECT_EQ(pane->headInfoTextFld()->text(), platform::localizedString("marking_hidden_info"));
    EXPECT_FALSE(pane->timer()->isActive());
    record->setToggleVisibilityIsWorking(false);
    // The earlier timed message does not come back when the work ends.
    EXPECT_TRUE(pane->headInfoTextFld()->text().isEmpty());
}

TEST_F(ContentPaneTest, MarkMenuItemsFollowTheTabTheAcceptedCopiesAndTheSelection)
{
    // Just three empty rows, so that there is something to select. The table owns the model, and a
    // model already set by the pane is left alone.
    auto *model = new QStandardItemModel(3, 1, pane->resultTableView());
    if (!pane->resultTableView()->model())
        pane->resultTableView()->setModel(model);
    // On the settings tab the tested items are off, whatever else holds. On the duplicates tab
    // item 7 needs a selected row, item 8 needs the accepted copies to be shown, and items 1 and 9
    // need neither.
    struct Row
    {
        int tab;
        bool showAccepted;
        bool selected;
        qint64 tag;
        bool enabled;
    } rows[] = {
        {0, true, true, 1, false},   {0, true, true, 7, false},   {0, true, true, 8, false},
        {1, false, false, 1, true},  {1, false, false, 8, false}, {1, true, false, 8, true},
        {1, false, false, 7, false}, {1, false, true, 7, true},   {1, false, false, 9, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "tab " << row.tab << " tag " << row.tag);
        pane->showViewWithSelectedTabTag(row.tab, nullptr);
        record->setShowAcceptedDupes(row.showAccepted);
        // The table keeps its selection from row to row, so it is cleared before each case sets
        // its own.
        pane->resultTableView()->clearSelection();
        if (row.selected)
            pane->resultTableView()->selectRow(0);
        EXPECT_EQ(pane->markMenuItemIsEnabled(row.tag), row.enabled);
        // The rule and the menu are checked apart: the rule gives an answer, and only this call
        // carries it over to the items.
        pane->validateMarkMenu();
        const auto *items = qobject_cast<QStandardItemModel *>(pane->markPopUpBtn()->model());
        // Looked up by tag, because the place in the menu can differ from it; -1 would mean that
        // the item is missing.
        const int index = pane->markPopUpBtn()->findData(row.tag);
        ASSERT_GE(index, 0);
        EXPECT_EQ(items->item(index)->isEnabled(), row.enabled);
    }
}

TEST_F(ContentPaneTest, TheMarkMenuCarriesTheTooltipsOfItsTable)
{
    const std::map<qint64, QString> keys{
        {1, "mark_default_tip"},     {2, "mark_oldest_tip"}, {3, "mark_newest_tip"}, {4, "mark_last_added_tip"},
        {5, "mark_by_location_tip"}, {6, "mark_random_tip"}, {8, "mark_hidden_tip"}, {9, "mark_swap_tip"}};
    QComboBox *menu = pane->markPopUpBtn();
    // Goes through the menu and not through the map, so entries outside the map, such as item 7,
    // are held to an empty tooltip. An entry without data reads as tag 0 and is treated the same
    // way.
    for (int i = 0; i < menu->count(); ++i) {
        const qint64 tag = menu->itemData(i).toLongLong();
        const auto key = keys.find(tag);
        const QString tip = menu->itemData(i, Qt::ToolTipRole).toString();
        if (key == keys.end())
            EXPECT_TRUE(tip.isEmpty()) << tag;
        else
            EXPECT_EQ(tip, platform::localizedString(key->second)) << tag;
    }
}

TEST_F(ContentPaneTest, TabSelectionPostsTheSpinnerStopAndForLibrariesDupesTabDidShow)
{
    Heard stop("QVStopTabProgressIndicator");
    Heard dupes("dupesTabDidShow");
    Heard selection("resultSelectionDidChange");
    // Serves only as an identity: the pane has to name the very tab it was given in the notice
    // that stops its spinner.
    QWidget tab;
    pane->showViewWithSelectedTabTag(1, &tab);
    EXPECT_TRUE(pane->isDupesTabSelected());
    ASSERT_EQ(stop.posts().size(), 1u);
    EXPECT_EQ(stop.posts()[0].object.pointer(), &tab);
    EXPECT_TRUE(dupes.posts().empty());
    EXPECT_EQ(selection.posts().size(), 1u);

    // No such notice came before this flag was set; after it, the two tab changes below have to
    // bring two.
    record->setIsAppSupport(true);
    pane->showViewWithSelectedTabTag(0, &tab);
    pane->showViewWithSelectedTabTag(1, &tab);
    ASSERT_EQ(dupes.posts().size(), 2u);
    EXPECT_EQ(dupes.posts()[0].object.pointer(), record.get());
    // An unknown tag leaves the tab as it is.
    pane->showViewWithSelectedTabTag(7, &tab);
    EXPECT_TRUE(pane->isDupesTabSelected());

    // From a worker the answer comes from the main thread.
    std::atomic<int> answer{-1};
    // The worker needs the main thread for its answer, so the main thread must keep running its
    // queue while it waits. Joining at once would leave both waiting for each other.
    std::thread worker([&] { answer = pane->dupesTabIsSelected() ? 1 : 0; });
    EXPECT_TRUE(testenv::waitFor([&] { return answer != -1; }));
    worker.join();
    EXPECT_EQ(answer, 1);
}

// The source list's cell asks for a tab by its name, with the record's pane as object.
TEST_F(ContentPaneTest, ATabAskedForByNameThroughTheRecordsPaneIsSelected)
{
    // Starts on the other tab, so that the check below sees a real change.
    pane->selectTabViewWithTag(0);
    ASSERT_EQ(record->contentCntrl().get(), static_cast<QVSourceContentPane *>(pane.get()));
    // The object is the pane's address as the record knows it. A class with several bases can have
    // another address under another type, so an observer registered with a different one would not
    // hear this.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("updateTabSelectionWithName"), platform::NotificationObject(record->contentCntrl().get()),
        {{QStringLiteral("name"), platform::localizedString("tab_dupe_name")}});
    testenv::runQueuedMainCalls();
    EXPECT_EQ(pane->currentSelectedTabTag(), 1);
    EXPECT_TRUE(pane->isDupesTabSelected());
}

TEST_F(ContentPaneTest, TheViewMenuItemSwitchesTheTabsOfThePaneShown)
{
    auto delegate = std::make_shared<QVContentAppDelegate>();
    QMenu fileMenu;
    QMenu viewMenu;
    QAction *switchItem = viewMenu.addAction("switch");
    switchItem->setData(102);
    QAction *other = viewMenu.addAction("other");
    delegate->setMenus(&fileMenu, &viewMenu);
    setContentAppDelegate(delegate);

    pane->selectTabViewWithTag(0);
    // From here on the pane listens to the menu; viewWillHide further down ends that.
    pane->viewDidUnhide();
    switchItem->trigger();
    EXPECT_EQ(pane->currentSelectedTabTag(), 1);
    EXPECT_TRUE(pane->isDupesTabSelected());
    EXPECT_TRUE(pane->validateMenuItem(other));
    // The item is named after the tab it leads to, not the one that is open: on the duplicates tab
    // it offers the settings.
    EXPECT_EQ(switchItem->text(), platform::localizedString("info_menu_item_name"));
    switchItem->trigger();
    EXPECT_EQ(pane->currentSelectedTabTag(), 0);
    EXPECT_TRUE(pane->validateMenuItem(switchItem));
    EXPECT_EQ(switchItem->text(), platform::localizedString("duplicate_menu_item_name"));

    Heard willHide("superviewWillHide");
    pane->viewWillHide();
    // The pane is hidden now, so the trigger must leave its tab at 0; a pane still listening would
    // go to 1.
    switchItem->trigger();
    EXPECT_EQ(pane->currentSelectedTabTag(), 0);
    ASSERT_EQ(willHide.posts().size(), 1u);
    EXPECT_EQ(willHide.posts()[0].object.pointer(), pane->mainDupesView());
}

TEST_F(ContentPaneTest, ManyPanesInsertOneQuickLookItemAndItsValidationFollowsTheSelection)
{
    auto delegate = std::make_shared<QVContentAppDelegate>();
    QMenu fileMenu;
    fileMenu.addAction("New")->setData(0);
    fileMenu.addAction("Open");
    fileMenu.addAction("Close");
    QMenu viewMenu;
    delegate->setMenus(&fileMenu, &viewMenu);
    setContentAppDelegate(delegate);
    // The preparation is remembered for the whole process, so traces of an earlier test are
    // cleared first.
    QVContentViewCntrl::resetQuickLookPreparationForTesting();

    std::vector<std::shared_ptr<QVContentViewCntrl>> panes;
    for (int i = 0; i < 3; ++i)
        panes.push_back(makePane(newRecord(QStringLiteral("ql%1").arg(i))));
    // Clears that memory but not the menu. The next pane prepares again and has to notice the item
    // that is already there.
    QVContentViewCntrl::resetQuickLookPreparationForTesting();
    panes.push_back(makePane(newRecord("ql-again")));

    QStringList tags;
    for (QAction *action : fileMenu.actions())
        tags << (action->data().isValid() ? action->data().toString() : QStringLiteral("."));
    // A dot marks an entry without data. New (0) and Open are followed by the inserted item (1)
    // and its separator (-1), and Close comes last.
    EXPECT_EQ(tags, (QStringList{"0", ".", "1", "-1", "."}));
    QAction *quickLook = fileMenu.actions()[2];
    EXPECT_EQ(quickLook->text(), platform::localizedString("quick_look"));
    EXPECT_TRUE(fileMenu.actions()[3]->isSeparator());

    const auto &shownPane = panes.front();
    shownPane->showViewWithSelectedTabTag(1, nullptr);
    // On the right tab, but nothing is selected yet.
    EXPECT_FALSE(shownPane->validateMenuItem(quickLook));
    platform::NotificationCenter::defaultCenter().post("selectionDidChange",
                                                       static_cast<const void *>(shownPane->collectionPreview()),
                                                       {{"fileName", "a.jpg"}, {"count", 1u}});
    EXPECT_EQ(shownPane->selectedFileName(), "a.jpg");
    EXPECT_TRUE(shownPane->validateMenuItem(quickLook));
    // The selected file name has not been cleared; leaving the duplicates tab alone turns the item
    // off.
    shownPane->showViewWithSelectedTabTag(0, nullptr);
    EXPECT_FALSE(shownPane->validateMenuItem(quickLook));
}

TEST_F(ContentPaneTest, QuickLookOpensAndClosesTheSharedPanelAndAnnouncesIt)
{
    class RecordingPanel : public QVQuickLookPanel
    {
    public:
        bool isVisible() const override { return visible; }
        void orderOut() override { visible = false; }
        void makeKeyAndOrderFront() override { visible = true; }
        // Closing from the panel's side: it does not go through orderOut() but tells the pane
        // through the callback, if one was set. The visible flag stays as it was, so the pane may
        // not rely on it here.
        void close()
        {
            if (m_willClose)
                m_willClose();
        }
        bool visible = false;
    };
    auto panel = std::make_shared<RecordingPanel>();
    setCurrentQuickLookPanel(panel);
    // The panel is put in place first; the reset then makes the next pane prepare against it.
    QVContentViewCntrl::resetQuickLookPreparationForTesting();
    pane = makePane(newRecord("quick-look"));
    pane->viewDidUnhide();
    Heard heard("quickLookWindowVisibilityWillChange");

    pane->quickLookAction();
    // Opening is completed in queued calls, while the closing below is checked right after the
    // action.
    settle();
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(contentAppDelegate()->quickLookPanelIsVisible());
    pane->quickLookAction();
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(contentAppDelegate()->quickLookPanelIsVisible());
    pane->quickLookAction();
    settle();
    panel->close(); // the panel's own close button
    EXPECT_FALSE(contentAppDelegate()->quickLookPanelIsVisible());
    std::vector<bool> visibility;
    for (const auto &post : heard.posts())
        visibility.push_back(post.userInfo.value("isVisible").toBool());
    // Open and close by the action, then open by the action and close by the panel itself: each
    // change is announced once.
    EXPECT_EQ(visibility, (std::vector<bool>{true, false, true, false}));
    // The panel is shared by the whole process, so it is taken away again for later tests.
    setCurrentQuickLookPanel(nullptr);
}

TEST_F(ContentPaneTest, SelectionNoticesReachTheApplicationOrClearIt)
{
    Heard heard("resultSelectionDidChange");
    const void *preview = pane->collectionPreview();
    platform::NotificationCenter::defaultCenter().post("selectionDidChange", preview,
                                                       {{"fileName", "b.txt"}, {"count", 3u}});
    // The same notice without a payload means that nothing is selected any more.
    platform::NotificationCenter::defaultCenter().post("selectionDidChange", preview);
    pane->setSelectionInfo(true);
    const auto posts = heard.posts();
    ASSERT_EQ(posts.size(), 3u);
    // The pane passes the selection on under the application's identifier, so a listener need not
    // know which pane it came from.
    EXPECT_EQ(posts[0].object, platform::NotificationObject(platform::kBundleIdentifier));
    EXPECT_EQ(posts[0].userInfo.value("fileName").toString(), "b.txt");
    EXPECT_EQ(posts[0].userInfo.value("count").toULongLong(), 3u);
    EXPECT_TRUE(posts[1].userInfo.isEmpty());
    // Clearing by hand looks the same to listeners as a notice without a payload.
    EXPECT_TRUE(posts[2].userInfo.isEmpty());
    EXPECT_EQ(pane->selectionCount(), 0u);
}

TEST_F(ContentPaneTest, CollapsingThePreviewIsAnnouncedOnceItHappens)
{
    Heard collapse("splitViewDidCollapse");
    Heard uncollapse("splitViewDidUncollapse");
    QSplitter *split = pane->resultSplitView();
    split->resize(800, 400);
    split->setSizes({600, 200});
    // Called by hand, because setSizes() does not send the signal for a moved handle.
    pane->splitViewDidResize();
    EXPECT_TRUE(collapse.posts().empty());
    // Going from an open preview to another open size is no change of state, so neither notice may
    // come.
    EXPECT_TRUE(uncollapse.posts().empty());
    // A second part of width 0 counts as collapsed; at 200 it is open again.
    split->setSizes({800, 0});
    pane->splitViewDidResize();
    EXPECT_TRUE(pane->isCollapsed());
    ASSERT_EQ(collapse.posts().size(), 1u);
    EXPECT_EQ(collapse.posts()[0].object.pointer(), split);
    split->setSizes({600, 200});
    pane->splitViewDidResize();
    EXPECT_FALSE(pane->isCollapsed());
    EXPECT_EQ(uncollapse.posts().size(), 1u);
}

TEST_F(ContentPaneTest, TheRemoveButtonHandsOffAndFollowsTheSheetsStatus)
{
    auto delegate = std::make_shared<QVContentAppDelegate>();
    setContentAppDelegate(delegate);
    pane->removeDuplicateAction();
    // The flag is up at once, before the queued rest of the removal has run.
    EXPECT_TRUE(pane->isRemoving());
    settle();
    // Nothing is marked: the result controller says so, once.
    EXPECT_TRUE(testenv::waitFor([&] {
        testenv::runQueuedMainCalls();
        return alerts->requests().size() == 1;
    }));

    // The status comes from a worker, with the record as the object. Both the pane and the
    // application's delegate have to learn of it.
    std::thread worker([source = record] {
        platform::NotificationCenter::defaultCenter().post(
            "removingProcessDidChangeStatus", static_cast<const void *>(source.get()), {{"isRemoving", true}});
    });
    worker.join();
    settle();
    EXPECT_TRUE(pane->isRemovingProcessActive());
    EXPECT_TRUE(delegate->isRemoving());
}

// ---- The undo of a removal ------------------------------------------------------------

class RemovalUndoTest : public ContentPaneTest
{
protected:
    void SetUp() override
    {
        ContentPaneTest::SetUp();
        // Catches the dictionary that an undo hands over, so no file is moved by these tests.
        QVRemovalUndoTarget::setPerformerForTesting([this](const QVariantMap &dict) { performed.push_back(dict); });
        window = std::make_unique<QWidget>();
        // The undo manager is found through the window, so the view has to be inside one before a
        // removal is announced.
        pane->view()->setParent(window.get());
    }
    void TearDown() override
    {
        // A test may have let go of the pane already. If it is still there, its view must leave
        // the window before the window is destroyed and takes its children along.
        if (pane && pane->view())
            pane->view()->setParent(nullptr);
        ContentPaneTest::TearDown();
        window.reset();
    }
    platform::UndoManager *manager() const { return platform::UndoManager::forWindow(window.get()); }

    // Announces a finished removal from a thread of its own, then settles, because the undo is
    // registered on the main thread. Capturing by reference is fine since the thread is joined
    // before this returns.
    void announce(bool isTrash, quint64 count)
    {
        std::thread removalThread([&, source = record] {
            platform::NotificationCenter::defaultCenter().post(
                "registerRemovedUndo", static_cast<const void *>(source.get()),
                {{"undoDict", QVariantMap{{"standardUndo", QVariantList{"one"}}}},
                 {"isTrashAction", isTrash},
                 {"undoCount", count},
                 {"rootUrl", source->url()}});
        });
        removalThread.join();
        settle();
    }

    std::vector<QVariantMap> performed;
    std::unique_ptr<QWidget> window;
};

TEST_F(RemovalUndoTest, TheActionIsNamedByTheCountAndTheKindOfRemoval)
{
    // Made with the shared formatter, so the expected name follows the grouping of digits in use,
    // whatever its separator.
    const QString many = QVNumberUtilities::sharedControl()->numberToFormatString(1234.0);
    struct Row
    {
        bool trash;
        quint64 count;
        QString name;
    } rows[] = {
        {true, 0, QString()},
        {true, 1, platform::localizedString("trash_one_item")},
        {true, 1234, platform::fillPlaceholders(platform::localizedString("trash_items"), {many})},
        {false, 0, QString()},
        {false, 1, platform::localizedString("move_one_item")},
        {false, 1234, platform::fillPlaceholders(platform::localizedString("move_items"), {many})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "trash " << row.trash << " count " << row.count);
        // Actions stay on the manager's stack, so without this a missing registration would be
        // hidden by the one from the last row.
        manager()->removeAllActions();
        announce(row.trash, row.count);
        // A count of 0 still registers an action; it just has no name.
        ASSERT_TRUE(manager()->canUndo());
        EXPECT_EQ(manager()->undoActionName(), row.name);
    }
    // Looks for the two groups separately, since the character between them depends on the format.
    EXPECT_TRUE(many.contains("1") && many.contains("234"));
}

TEST_F(RemovalUndoTest, UndoHandsTheDictionaryOnWithTheSourceHeldWeaklyAndLeavesNoRedo)
{
    announce(false, 2);
    // Goes through menu actions and not straight to the manager, so their enabled state is checked
    // as well.
    QAction *undo = manager()->createUndoAction(window.get());
    QAction *redo = manager()->createRedoAction(window.get());
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0].value("standardUndo").toList(), QVariantList{"one"});
    const QVariant source = performed[0].value("sourceItem");
    // The type itself is checked: a strong pointer would also lead to the record but would keep it
    // alive inside the undo stack.
    ASSERT_EQ(source.metaType(), QMetaType::fromType<std::weak_ptr<QVSourceItem>>());
    EXPECT_EQ(source.value<std::weak_ptr<QVSourceItem>>().lock(), record);
    // The undo registers nothing in return, so there is nothing to redo.
    EXPECT_FALSE(manager()->canRedo());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_FALSE(manager()->canUndo());
}

TEST_F(RemovalUndoTest, TheUndoOutlivesThePaneAndItsSource)
{
    announce(false, 1);
    // The pane and the record go (the source was removed from the list).
    manager()->removeAllActionsWithTarget(pane.get());
    pane->view()->setParent(nullptr);
    pane.reset();
    const std::weak_ptr<QVSourceItem> weakRecord = record;
    // The record owns the pane too, so resetting the test's pointer alone did not destroy it. This
    // lets it go.
    record->setContentCntrl(nullptr);
    record.reset();
    // The undo is still on the stack, so this proves that it does not hold the record.
    EXPECT_TRUE(weakRecord.expired());

    ASSERT_TRUE(manager()->canUndo());
    EXPECT_EQ(manager()->undoActionName(), platform::localizedString("move_one_item"));
    ASSERT_TRUE(manager()->undo());
    ASSERT_EQ(performed.size(), 1u);
    // The undo still runs; it hands over an expired pointer, and whoever performs it has to cope
    // with a source that is gone.
    EXPECT_TRUE(performed[0].value("sourceItem").value<std::weak_ptr<QVSourceItem>>().expired());
    EXPECT_FALSE(manager()->canRedo());
}

} // namespace

namespace {

TEST_F(ContentPaneTest, InTheHostEveryPaneFollowsTheTabChosenInOne)
{
    QWidget window;
    // This host makes real panes, and both of them live in the one window.
    auto host = std::make_unique<QVMainContentViewCntrl>(&window);
    const auto a = newRecord("tab-a");
    const auto b = newRecord("tab-b");
    createView(a);
    createView(b);
    settle();
    // The record knows its pane only as a base type, so the cast also checks that the host made
    // the real kind.
    const auto paneA = std::dynamic_pointer_cast<QVContentViewCntrl>(a->contentCntrl());
    const auto paneB = std::dynamic_pointer_cast<QVContentViewCntrl>(b->contentCntrl());
    ASSERT_NE(paneA, nullptr);
    ASSERT_NE(paneB, nullptr);
    ASSERT_EQ(paneA->view()->window(), &window);

    // The notice names no pane, only a tag. Both have to follow, and the second post shows that
    // they also follow back to tab 0.
    post("selectedTabDidChange", {{"tag", 1u}});
    EXPECT_TRUE(paneA->isDupesTabSelected());
    EXPECT_TRUE(paneB->isDupesTabSelected());
    post("selectedTabDidChange", {{"tag", 0u}});
    EXPECT_FALSE(paneA->isDupesTabSelected());
    EXPECT_FALSE(paneB->isDupesTabSelected());
    // The host goes before the window that holds its view.
    host.reset();
}

} // namespace

namespace {

// The help text of the show-hidden toggle keeps a picture in place of its
// mark: the shipped one, or a placeholder that is told, never nothing.
TEST(ContentHelpTextTest, TheMarkBecomesThePictureOrAToldPlaceholder)
{
    const QString text = QStringLiteral("Turn on [image] to see them again.");
    // The mark starts at index 8, after "Turn on ". Its seven characters become one attachment
    // character, so index 8 still points to the picture in the result.
    const qsizetype at = text.indexOf(QStringLiteral("[image]"));
    struct Case
    {
        const char *image;
        bool shipped;
    } cases[] = {{"show_dupes", true}, {"no_such_help_picture", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        const QString name = QString::fromLatin1(c.image);
        const QVAttributedString message = QVContentViewCntrl::helpTextWithImage(text, name, QVTextAttributes());
        EXPECT_EQ(message.string(), QStringLiteral("Turn on ") + QVAttributedString::kAttachmentCharacter
                                        + QStringLiteral(" to see them again."));
        const QImage attachment = message.attributesAt(at).attachment;
        ASSERT_FALSE(attachment.isNull()) << "the place of the picture is kept";
        // Measured in logical units, so a picture with more pixels for a dense display also
        // passes: 32 by 32 pixels at ratio 2 count as 16 by 16.
        EXPECT_EQ(attachment.deviceIndependentSize(), QSizeF(16, 16));
        EXPECT_EQ(message.attributesAt(at).baselineOffset, std::optional<double>(-3.0));
        // The shipped picture must be the one from the catalog, while the placeholder must differ
        // from what the catalog gives for a missing name.
        EXPECT_EQ(attachment == QVImageCatalog::imageNamed(name).toImage(), c.shipped);
        EXPECT_EQ(QVImageCatalog::missingImageNames().contains(name), !c.shipped);
    }
    // Told once, however often the text is made.
    QVContentViewCntrl::helpTextWithImage(text, QStringLiteral("no_such_help_picture"), QVTextAttributes());
    // The text has now been made twice with the missing name, yet the name is listed once.
    EXPECT_EQ(QVImageCatalog::missingImageNames().count(QStringLiteral("no_such_help_picture")), 1);
    // A text without a mark asks for no picture.
    EXPECT_EQ(
        QVContentViewCntrl::helpTextWithImage(QStringLiteral("plain"), QStringLiteral("absent_too"), QVTextAttributes())
            .string(),
        QStringLiteral("plain"));
    // Without a mark the picture is never looked up, so even an unknown name leaves no entry.
    EXPECT_FALSE(QVImageCatalog::missingImageNames().contains(QStringLiteral("absent_too")));
}

} // namespace
