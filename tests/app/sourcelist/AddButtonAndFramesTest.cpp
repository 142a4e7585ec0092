/*
 * Drives the source list's widgets with events sent by hand and checks what they paint, post and
 * pass on to the registry. Animations run at factor 0 in the button tests, so a look can be read
 * right after the event that causes it. The later tests build whole views on a fixture with a
 * registry, a host and an alert presenter, and follow a change from a click or a posted
 * notification to the model's rows. The notification center, the settings and the installed views
 * are shared by the process, so recorders come before the events they count, and replaced items
 * are put back.
 */
#include "SourceListWidgetSupport.h"

#include "app/interface/QVMainViews.h"
#include "app/sourcelist/QVSourceListMainViews.h"
#include "app/sourcelist/QVVibrantView.h"
#include "library/interface/QVInfoPopover.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/statusitem/StatusItem.h"
#include "sources/list/QVAddBtnView.h"
#include "sources/list/QVDragAndDrop.h"
#include "sources/list/QVFirstViewCntrl.h"
#include "sources/list/QVMainSplitViewCntrl.h"
#include "sources/list/QVPopoverMainViewCntrl.h"
#include "sources/list/QVSourceDropView.h"
#include "sources/list/QVSourceTableCellView.h"
#include "sources/list/QVSourceTableView.h"
#include "sources/list/QVSplitView.h"
#include "sources/list/QVStatuItemView.h"
#include "sources/list/QVWindowMainViewCntrl.h"
#include "sources/model/QVApplicationState.h"
#include "library/QVNumberUtilities.h"
#include "library/interface/QVInterfaceUtilities.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QAccessible>
#include <QTest>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <QTextBrowser>
#include <QToolButton>

using namespace sourcelisttest;

namespace {

// Posted when folders are to be added, by the button as well as by a drop; the tests count it to
// see whether an action went through.
const QString kAdd = sourcekeys::kAddFoldersAction;

// What can be told apart about the button at one moment, so that a state is compared as a whole
// with its expected row.
struct Look
{
    double side;
    double lineWidth;
    double shadow;
    bool arrow;
};

Look lookOf(const QVAddBtnView &button)
{
    // The arrow is recognised by comparing strokes with those of an arrow in the current square,
    // so the answer holds at side 77 as well as at 100.
    return {button.currRect().width(), button.lineWidth(), button.shadowOpacity(),
            button.shownStrokes() == QVAddBtnView::arrowIn(button.currRect())};
}

// Delivers one left button event at once, without the window system. The held buttons are those
// after the event, as Qt reports them: none on a release, the left one on a press or during a
// drag.
void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &at)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A button of 200 by 200 that is never shown: its events are sent to it directly, so neither a
// window nor the real pointer takes part.
class AddButtonTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QVAnimationFactor::setFactor(0);
        button.resize(200, 200);
    }
    void hover()
    {
        // The three points are the local, window and global positions. They may be equal here
        // because the button has no parent and sits in no shown window.
        QEnterEvent enter(QPointF(100, 100), QPointF(100, 100), QPointF(100, 100));
        QApplication::sendEvent(&button, &enter);
    }
    QVAddBtnView button;
    const QPointF inside{100, 100};
    const QPointF outside{5, 5};
};

// Runs each case on its own button and compares the end state. Hovering changes the size and the
// line (77 to 100, 5 to 7), pressing takes the shadow away, and a dragged folder thickens the line
// and turns the plus into an arrow without growing it.
TEST_F(AddButtonTest, EachStateHasItsLook)
{
    EXPECT_EQ(lookOf(button).side, 77);
    const QPointF in = inside;
    const QPointF out = outside;
    // Takes the button as a parameter, unlike the fixture's hover(), because the cases don't run
    // on the fixture's button.
    const auto hoverOn = [](QVAddBtnView &b) {
        QEnterEvent enter(QPointF(100, 100), QPointF(100, 100), QPointF(100, 100));
        QApplication::sendEvent(&b, &enter);
    };
    struct Case
    {
        const char *what;
        std::function<void(QVAddBtnView &)> drive;
        Look look;
    };
    const QList<Case> cases{
        {"at rest", [](QVAddBtnView &) {}, {77, 5, 0.3, false}},
        {"hovered", hoverOn, {100, 7, 0.3, false}},
        {"pressed inside",
         [&](QVAddBtnView &b) {
             hoverOn(b);
             sendMouse(&b, QEvent::MouseButtonPress, in);
         },
         {100, 7, 0, false}},
        {"pressed, dragged outside",
         [&](QVAddBtnView &b) {
             hoverOn(b);
             sendMouse(&b, QEvent::MouseButtonPress, in);
             sendMouse(&b, QEvent::MouseMove, out); // the first drag is ignored
             sendMouse(&b, QEvent::MouseMove, out);
         },
         {77, 5, 0.3, false}},
        {"a folder dragged over the area", [](QVAddBtnView &b) { b.animateIn(true); }, {77, 7, 0.3, true}},
        {"dragged over while hovered",
         [&](QVAddBtnView &b) {
             // Hover comes first: the drag must keep the grown side of 100, where a drag alone
             // leaves it at 77.
             hoverOn(b);
             b.animateIn(true);
         },
         {100, 7, 0.3, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new button for each case, so that no hover or press is carried over from the case
        // before.
        QVAddBtnView fresh;
        fresh.resize(200, 200);
        c.drive(fresh);
        const Look look = lookOf(fresh);
        EXPECT_EQ(look.side, c.look.side);
        EXPECT_EQ(look.lineWidth, c.look.lineWidth);
        EXPECT_DOUBLE_EQ(look.shadow, c.look.shadow);
        EXPECT_EQ(look.arrow, c.look.arrow);
    }
}

// The post belongs to the release and depends on where it happens: a press that leaves and comes
// back still counts, one released outside doesn't.
TEST_F(AddButtonTest, PressDragOutBackInAndReleasePostsOnceAndReleaseOutsidePostsNothing)
{
    NotificationRecorder posts({kAdd});
    hover();
    sendMouse(&button, QEvent::MouseButtonPress, inside);
    sendMouse(&button, QEvent::MouseMove, outside);
    // The move is sent twice because the first drag after a press is ignored; with one move the
    // button would still count as pressed inside.
    sendMouse(&button, QEvent::MouseMove, outside);
    EXPECT_TRUE(button.mouseIsDownAndOut());
    sendMouse(&button, QEvent::MouseMove, inside);
    EXPECT_DOUBLE_EQ(button.shadowOpacity(), 0) << "pressed look again";
    sendMouse(&button, QEvent::MouseButtonRelease, inside);
    EXPECT_EQ(posts.count(kAdd), 1);

    // The second round starts without a new hover(). The total must stay at the 1 of the first
    // round.
    sendMouse(&button, QEvent::MouseButtonPress, inside);
    sendMouse(&button, QEvent::MouseMove, outside);
    sendMouse(&button, QEvent::MouseMove, outside);
    sendMouse(&button, QEvent::MouseButtonRelease, outside);
    EXPECT_EQ(posts.count(kAdd), 1);
    EXPECT_EQ(lookOf(button).side, 77) << "back at rest";
    EXPECT_EQ(lookOf(button).lineWidth, 5);
}

// Follows one button through hover, hide and show. Its look has to be reset while it is away, as
// no leave event is sent to it when it is hidden under the pointer.
TEST_F(AddButtonTest, ShownAgainAfterSourcesCameAndWentThePlusGrowsUnderThePointerAgain)
{
    QWidget firstView;
    firstView.resize(240, 240);
    // Owned by firstView and deleted with it.
    auto *plus = new QVAddBtnView(&firstView);
    plus->resize(200, 200);
    // The parent has to be visible, otherwise hide() and show() on the button would not change
    // what is on screen and no show event would come.
    firstView.show();
    const auto hoverPlus = [plus] {
        QEnterEvent enter(QPointF(100, 100), QPointF(100, 100), QPointF(100, 100));
        QApplication::sendEvent(plus, &enter);
    };
    hoverPlus();
    ASSERT_EQ(lookOf(*plus).side, 100);

    // A source came: the view goes while hovered, and hovering is no longer followed.
    plus->resetAddingSources();
    // Hover tracking is off from resetAddingSources() until the button is shown again, which is
    // checked on both sides of the hide.
    EXPECT_FALSE(plus->tracksHover());
    plus->hide();
    EXPECT_EQ(lookOf(*plus).side, 77) << "back at rest while away";
    EXPECT_EQ(lookOf(*plus).lineWidth, 5);

    // The last source went: the view is shown again and follows the pointer.
    plus->show();
    EXPECT_TRUE(plus->tracksHover());
    EXPECT_EQ(lookOf(*plus).side, 77);
    hoverPlus();
    EXPECT_EQ(lookOf(*plus).side, 100);
    EXPECT_EQ(lookOf(*plus).lineWidth, 7);
    // Ends the hover by hand, to show that the button follows the pointer in both directions after
    // its return.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plus, &leave);
    EXPECT_EQ(lookOf(*plus).side, 77);
}

TEST_F(AddButtonTest, ReturnKeypadEnterAndSpaceCallThePanelOtherKeysAreNotTaken)
{
    NotificationRecorder posts({kAdd});
    QTest::keyClick(&button, Qt::Key_Return);
    // The keypad's Enter has its own key code in Qt, apart from Return, so it needs its own case.
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_A);
    // Three of the four keys: A must not post.
    EXPECT_EQ(posts.count(kAdd), 3);
    EXPECT_FALSE(button.accessibleName().isEmpty());
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
    // A push button to screen readers, whose Press calls the panel too.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    // The press action reaches the button through the accessibility interface alone. It adds one
    // post to the three of the keys.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(posts.count(kAdd), 4);
}

// Checks the strokes as numbers first, then as pixels. Arrow and plus have the same Strokes type,
// in which the second stroke ends at the arrow's tip and, for the plus, meets the third in the
// centre.
TEST_F(AddButtonTest, TheArrowPointsDownAndThePlusSharesItsStrokes)
{
    const QRectF square = button.currRect();
    const QVAddBtnView::Strokes arrow = QVAddBtnView::arrowIn(square);
    EXPECT_EQ(arrow[1][1], QPointF(square.center().x(), square.bottom())) << "tip at the bottom";
    EXPECT_DOUBLE_EQ(square.bottom() - arrow[1][0].y(), 27) << "arms 27 points above the tip at 77";
    const QVAddBtnView::Strokes plus = QVAddBtnView::plusIn(square);
    EXPECT_EQ(plus[1][1], plus[2][0]) << "the bar's halves meet in the centre";

    // Painted: the stroke's colour lies on the vertical bar.
    QImage image(button.size(), QImage::Format_ARGB32);
    // An image starts with undefined pixels, so it is filled before rendering.
    image.fill(Qt::white);
    button.render(&image);
    // Read from a corner and not taken to be white, because render() also paints the widget's own
    // background over the fill.
    const QColor background = image.pixelColor(1, 1);
    EXPECT_NE(image.pixelColor(100, 80), background);
    // Compared through rgb(), which leaves the alpha value out.
    EXPECT_EQ(image.pixelColor(100, 80).rgb(), button.color().rgb());
    EXPECT_EQ(image.pixelColor(20, 20), background);
}

// Keeps the last icon and badge it was given, so that a test can look at the icon's pixels. The
// remaining setters do nothing and the geometry is empty.
class FakeStatusItem : public platform::StatusItem
{
public:
    bool isAvailable() const override { return true; }
    void setIcon(const QIcon &i) override { icon = i; }
    void setBadge(const QString &b) override { badgeText = b; }
    QString badge() const override { return badgeText; }
    void setToolTip(const QString &) override {}
    void setContextMenu(QMenu *) override {}
    void setClickHandler(std::function<void()>) override {}
    QRect geometry() const override { return {}; }
    QIcon icon;
    QString badgeText;
};

// Posts a count of 3 and then of 0 and reads the same pixel after each: the dot has to appear and
// then give way to the plain icon.
TEST(StatuItemViewTest, TheTrayIconCarriesARedDotWhileThereAreDuplicates)
{
    auto item = std::make_shared<FakeStatusItem>();
    // The current status item is shared by the process; the earlier one is kept and put back at
    // the end.
    const auto previous = platform::setCurrentStatusItem(item);
    QPixmap base(22, 22);
    base.fill(Qt::white);
    QVStatuItemView view{QIcon(base)};
    EXPECT_EQ(QVStatuItemView::dotRect(QSize(22, 22)), QRect(12, 1, 9, 9));
    // Reads the middle of the dot: its rectangle starts at 12, 1 and is 9 wide and high, so the
    // centre is 12 + 4 and 1 + 4. The icon is fetched anew on each call, since the view replaces
    // it.
    const auto dotColour = [&] { return item->icon.pixmap(22, 22).toImage().pixelColor(16, 5); };

    platform::NotificationCenter::defaultCenter().post(sourcekeys::kAddBadgeImage, QString(sourcekeys::kAddBadgeImage),
                                                       {{sourcekeys::kDupesCount, 3}});
    // Lets whatever the post has queued run before the count and the icon are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.totDupesCount(), 3u);
    EXPECT_EQ(dotColour(), QColor(Qt::red));
    EXPECT_EQ(item->icon.pixmap(22, 22).toImage().pixelColor(3, 18), QColor(Qt::white)) << "the dot only";

    platform::NotificationCenter::defaultCenter().post(sourcekeys::kAddBadgeImage, QString(sourcekeys::kAddBadgeImage),
                                                       {{sourcekeys::kDupesCount, 0}});
    QCoreApplication::processEvents();
    EXPECT_EQ(dotColour(), QColor(Qt::white));
    platform::setCurrentStatusItem(previous);
}

// The window's badge shortens the number, while the popover's badge is sized by the full number.
// Both are null pixmaps for a count of 0.
TEST(BadgeTest, BadgesShowTheCountInTheirShape)
{
    struct Case
    {
        quint64 count;
        QString windowText;
    };
    // 999999 is the rounding edge: 999.999 thousands becomes 1000 at two decimals and stays in K,
    // not 1M. Its text is built with the formatter because the grouping of 1000 is the formatter's
    // own. 1234567 shows the cut to two decimals, 1.23M.
    const QList<Case> cases{{7, "7"},
                            {999, "999"},
                            {1500, "1.5K"},
                            {12340, "12.34K"},
                            {999999, QVNumberUtilities::sharedControl()->numberToFormatString(1000) + "K"},
                            {2000000, "2M"},
                            {1234567, "1.23M"}};
    const QFont small = QVInterfaceUtilities::systemFont(QVSourceTableCellView::smallFontSize());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(QVSourceTableCellView::windowBadgeText(c.count), c.windowText);
        const double textWidth =
            QVInterfaceUtilities::sharedControl()
                ->sizeOfString(QVNumberUtilities::sharedControl()->numberToFormatString(double(c.count)), small)
                .width();
        // The text plus 8, but at least 16: a text 5 wide would give 13 and is raised to 16, one
        // 20 wide gives 28.
        EXPECT_DOUBLE_EQ(QVSourceTableCellView::popoverBadgeSize(c.count).width(), std::max(16.0, textWidth + 8));
        const QPixmap window = QVSourceTableCellView::windowBadge(c.count, QSize(64, 64));
        ASSERT_FALSE(window.isNull());
        const QImage image = window.toImage();
        EXPECT_EQ(image.pixelColor(62, 10).red(), 255) << "at the right edge, near the top";
        EXPECT_EQ(image.pixelColor(5, 60).alpha(), 0) << "nothing at the bottom left";
    }
    EXPECT_DOUBLE_EQ(QVSourceTableCellView::popoverBadgeSize(7).width(), 16) << "a circle";
    EXPECT_TRUE(QVSourceTableCellView::popoverBadge(0).isNull());
    EXPECT_TRUE(QVSourceTableCellView::windowBadge(0, QSize(64, 64)).isNull());
}

// Qt passes a mouse press that a widget ignores on to its parent. The filter on the parent would
// count such a press, so 0 means the view accepted both.
TEST(VibrantViewTest, AClickNeverReachesTheWidgetBehind)
{
    QWidget behind;
    behind.resize(100, 100);
    int presses = 0;
    class Counter : public QObject
    {
    public:
        explicit Counter(int *n) : m_n(n) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++*m_n;
            // False lets the event go on as usual; the filter counts without changing what
            // happens.
            return false;
        }
        int *m_n;
    } counter(&presses);
    behind.installEventFilter(&counter);
    auto *vibrant = new QVVibrantView(&behind);
    vibrant->setGeometry(0, 0, 100, 100);
    behind.show();
    // Both buttons are tried, as a widget may accept one and ignore the other.
    QTest::mouseClick(vibrant, Qt::LeftButton);
    QTest::mouseClick(vibrant, Qt::RightButton);
    EXPECT_EQ(presses, 0);
}

// Adds nothing to the fixture; it gives the tests of the larger views their own suite name.
class FramesTest : public SourceListWidgetFixture
{
};

// The same folder is dragged over the add area and over the table, first with the host reporting a
// removal and then without. The refusal belongs to the add area alone.
TEST_F(FramesTest, ADropViewRefusesDragsWhileARemovalRunsTheTablesStillAccept)
{
    const QString folder = tree.createDir(QStringLiteral("Photos"));
    launchLists({{"A", false}});
    QVFirstViewCntrl first;
    first.resize(300, 300);
    first.dropView()->dragAndDrop()->setDropDelay(0);
    // Put back to kDropDelay at the end, because the shared object would carry the 0 into later
    // tests.
    QVDragAndDrop::sharedControl()->setDropDelay(0);
    const auto data = uriList({folder});
    NotificationRecorder posts({kAdd});

    host->removing = true;
    // Entering is already refused here, so this drag adds nothing to the posts.
    EXPECT_FALSE(dragAndDrop(first.dropView(), data.get()).entered);
    const DragAnswers table = dragAndDrop(window->tableView()->viewport(), data.get());
    EXPECT_TRUE(table.entered);
    EXPECT_TRUE(table.dropped);
    EXPECT_FALSE(first.addBtnView()->dropHighlight()) << "a table drop animates no button";

    host->removing = false;
    const DragAnswers area = dragAndDrop(first.dropView(), data.get(), false);
    EXPECT_TRUE(area.entered);
    // Reads as a condition: if the button is highlighted, the drop view's handler must be too. It
    // also holds when neither is.
    EXPECT_TRUE(first.dropView()->dragAndDrop()->dropHighlight() || !first.addBtnView()->dropHighlight());
    EXPECT_TRUE(dragAndDrop(first.dropView(), data.get()).dropped);
    // The two posts are the table's drop during the removal and the last drop on the area. They
    // may come after the drop has returned, hence the wait.
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kAdd) == 2; }));
    QVDragAndDrop::sharedControl()->setDropDelay(QVDragAndDrop::kDropDelay);
    settle();
}

// The popover is a shared object, so it is reached through sharedControl() and not through the
// view, and closed again before the test ends.
TEST_F(FramesTest, TheFirstViewsInformationButtonExplainsHowToAdd)
{
    QVFirstViewCntrl first;
    first.resize(300, 300);
    first.show();
    QTest::mouseClick(first.infoBtn(), Qt::LeftButton);
    ASSERT_TRUE(QVInfoPopover::sharedControl()->isShown());
    const auto *browser = QVInfoPopover::sharedControl()->popover()->findChild<QTextBrowser *>();
    ASSERT_NE(browser, nullptr);
    // toPlainText() gives the text without formatting, and trimmed() drops white space at its
    // ends, so the wording alone is compared.
    EXPECT_EQ(browser->toPlainText().trimmed(), platform::localizedString(QStringLiteral("adding_observer_folders")));
    QVInfoPopover::sharedControl()->close();
    EXPECT_FALSE(first.infoBtn()->accessibleName().isEmpty());
}

TEST_F(FramesTest, ACollapsedListPutsTheSelectedNameInTheTitleAndTheDividerSurvivesARelaunch)
{
    // The name contains markup on purpose: the title must show the tags as plain characters.
    setCurrentSelectedSourceName(QStringLiteral("<b>Photos</b>"));
    QWidget top;
    top.setWindowTitle(QStringLiteral("Velmora"));
    auto *list = new QWidget;
    auto *content = new QWidget;
    // Takes the list and the content as its two panes, and the window whose title it changes.
    auto *split = new QVMainSplitViewCntrl(list, content, &top);
    top.resize(800, 500);
    split->resize(800, 500);
    top.show();
    QVSplitView *view = split->splitView();
    EXPECT_EQ(view->dividerThickness(), 0);

    view->setSizes({250, 550});
    // QSplitter doesn't emit splitterMoved for setSizes(), so the resize is reported by hand after
    // each change.
    split->splitViewDidResize();
    EXPECT_EQ(top.windowTitle(), QStringLiteral("Velmora")) << "expanded: no change";
    // A list width of 0 is the collapsed state. The title then names the selected source, and the
    // divider grows from 0 to 10.
    view->setSizes({0, 800});
    split->splitViewDidResize();
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(top.windowTitle(), platform::fillPlaceholders(platform::localizedString(QStringLiteral("selected_folder")),
                                                            {QStringLiteral("<b>Photos</b>")}));
    EXPECT_EQ(view->dividerThickness(), 10);
    EXPECT_EQ(view->handleWidth(), 10);
    // Opening the list again has to undo both, the title and the divider.
    view->setSizes({200, 600});
    split->splitViewDidResize();
    EXPECT_EQ(top.windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(view->dividerThickness(), 0);

    // The user moves the divider; a later window starts with it.
    view->setSizes({321, 479});
    // Stands for the user's drag of handle 1 to 321; this signal is what leads to the stored
    // value.
    emit view->splitterMoved(321, 1);
    ASSERT_FALSE(platform::standardUserDefaults().dataForKey(QStringLiteral("window_split")).isEmpty());
    QWidget again;
    auto *split2 = new QVMainSplitViewCntrl(new QWidget, new QWidget, &again);
    again.resize(800, 500);
    split2->resize(800, 500);
    again.show();
    // Compared with the first view's actual size and not with 321, because QSplitter may adjust
    // the sizes it is given to the room it has.
    EXPECT_EQ(split2->splitView()->sizes().value(0), view->sizes().value(0));
}

// Asks the installed factory for each of the three views and checks their real classes, then shows
// one source and finds it in both lists.
TEST_F(FramesTest, TheInstalledMainViewsAreTheSourceListsViews)
{
    launchLists({{"A", false}});
    // The lambda reads the fixture's registry when it is called, not now.
    installSourceListMainViews([this] { return registry; }, host);
    QWidget parent;
    QWidget *first = mainViews().makeFirstView(&parent);
    // qobject_cast gives null for any other class, so this checks the type as well as that a view
    // was made.
    EXPECT_NE(qobject_cast<QVFirstViewCntrl *>(first), nullptr);
    auto *pop = qobject_cast<QVPopoverMainViewCntrl *>(mainViews().makePopoverMainView(&parent));
    ASSERT_NE(pop, nullptr);
    auto *content = new QWidget;
    auto *win = qobject_cast<QVWindowMainViewCntrl *>(mainViews().makeWindowMainView(content, &parent));
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->isAncestorOf(content));
    registry->showItemsForTableView(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(pop->sourceViewCntrl()->tableView()->model()->rowCount(), 1);
    EXPECT_EQ(win->sourceViewCntrl()->selectedRows(), QList<qint64>{0});
    // The installed views hold a lambda that refers to this test object, so they must be removed
    // before the test is destroyed.
    setMainViews(nullptr);
}

// As the application starts them: the lists are made first, the registry
// after them (it needs the window's view). Removing, its undo and a volume
// that went away must still reach the registry.
TEST_F(FramesTest, ListsMadeBeforeTheRegistryRemoveThroughItOnceItExists)
{
    // Empty while the views are made. The lambda below refers to this variable, so the assignment
    // further down is enough for the finished lists to find the registry.
    std::shared_ptr<QVSourcesCntrl> current;
    installSourceListMainViews([&current] { return current; }, host);
    QWidget parent;
    auto *win = qobject_cast<QVWindowMainViewCntrl *>(mainViews().makeWindowMainView(new QWidget, &parent));
    ASSERT_NE(win, nullptr);
    launch({newEntry(tree.createDir(QStringLiteral("A"))), newEntry(tree.createDir(QStringLiteral("B"))),
            newEntry(tree.createDir(QStringLiteral("C")))});
    settle();
    // From here on the lists' lookups give the registry. The views made earlier are not told of
    // it.
    current = registry;
    parent.resize(700, 500);
    parent.show();
    registry->showItemsForTableView(0);
    QCoreApplication::processEvents();
    QVSourceViewCntrl *list = win->sourceViewCntrl();
    ASSERT_EQ(list->model()->rowCount(), 3);

    // Row 1 is B, the middle one of A, B and C, so the undo can show whether it returns to its own
    // place.
    list->selectRow(1);
    // The answer has to be waiting before the click, since the question is asked while the removal
    // runs.
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    QTest::mouseClick(list->removeBtn(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->requestCount(), 1) << "the question is asked";
    EXPECT_EQ(list->model()->rowCount(), 2);
    // The row count alone could come from the list's model; the registry must have lost the source
    // too.
    EXPECT_EQ(registry->sourceItems().value().size(), 2);
    ASSERT_NE(list->undoManager(), nullptr);
    ASSERT_TRUE(list->undoManager()->undo());
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(list->model()->rowCount(), 3);
    // B is back at index 1, not appended after C.
    EXPECT_EQ(registry->sourceItems().value().at(1)->name(), QStringLiteral("B"));

    // Reports the source at index 2, C, as gone on behalf of the window's table. No answer is
    // queued for this removal.
    platform::NotificationCenter::defaultCenter().post(sourcekeys::kRemoveUnavailableSources,
                                                       QString(sourcekeys::kWindowTableView),
                                                       {{sourcekeys::kIndexes, QVariantList{2}}});
    QCoreApplication::processEvents();
    EXPECT_EQ(list->model()->rowCount(), 2);
    // The host's list names C alone: B, removed and brought back, has left no entry in it.
    EXPECT_EQ(host->droppedPanes, QStringList{QStringLiteral("C")});
    setMainViews(nullptr);
}

// The source column takes the width the list has, whatever order the window,
// the split view and the table's scroll area settle their sizes in.
TEST_F(FramesTest, TheSourceColumnFollowsTheListsWidthAtEverySize)
{
    launchLists({{"A", false}, {"B", false}});
    QWidget parent;
    // Built with the registry directly, not through the installed views, so there is nothing to
    // uninstall at the end.
    auto *win = new QVWindowMainViewCntrl(registry, new QWidget, &parent);
    QVSourceViewCntrl *list = win->sourceViewCntrl();
    auto *layout = new QVBoxLayout(&parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(win);
    // What the two columns leave free of the visible table width. With a viewport of 300 and
    // columns of 40 and 245 it would be 15, the value expected at every size below.
    const auto gap = [list] {
        QTableView *table = list->tableView();
        return table->viewport()->width() - table->columnWidth(QVSourceTableModel::SwitchColumn)
               - table->columnWidth(QVSourceTableModel::SourceColumn);
    };
    registry->showItemsForTableView(0); // the shared model shows this registry's rows
    QCoreApplication::processEvents();
    parent.resize(1000, 760); // a saved frame, before the first showing
    parent.show();
    // The sizes settle over several turns of the event loop, so the check waits for the result and
    // prints the last gap if it never comes.
    EXPECT_TRUE(testenv::waitFor([&] { return gap() == 15; })) << "shown: " << gap();
    // Shrinks first and then grows beyond the starting size, so the column has to follow in both
    // directions.
    for (const QSize size : {QSize(640, 480), QSize(1200, 800)}) {
        parent.resize(size);
        EXPECT_TRUE(testenv::waitFor([&] { return gap() == 15; })) << size.width() << ": " << gap();
    }
    // Changes the list's width while the window keeps its size, so the column can't rely on the
    // window's resize alone.
    win->splitViewCntrl()->splitView()->setSizes({420, 700});
    EXPECT_TRUE(testenv::waitFor([&] { return gap() == 15; })) << "after the divider moved: " << gap();
}

} // namespace
