/*
 * Checks the size, toggling and colours of the help popover, the arithmetic that keeps a window
 * clear of screen edges and panels, and the e-mail check. The popover is one control shared by the
 * whole process, so its tests use a fixture that closes it before and after each test. Placement
 * is computed from screen rectangles that the tests make up, apart from one test that reads the
 * real screen.
 */
#include "TestEnv.h"

#include "library/interface/QVInfoPopover.h"
#include "library/interface/QVWindowPlacement.h"
#include "library/interface/StringWebExtension.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// ---- The help popover ---------------------------------------------------------------

TEST(InfoPopoverTest, WidthTableIncludingItsJumpAt350)
{
    struct Case
    {
        double measured;
        int contentWidth;
    };
    // From 200 to 350 the content is the measured width plus 20, rounded up: 349.2 gives 369.2 and
    // so 370. Below 200 it stays at 210, and above 350 it drops to 360, so 351 ends up narrower
    // than 350.
    const Case cases[] = {{0, 210},     {120, 210}, {199.5, 210}, {200, 220}, {345, 365},
                          {349.2, 370}, {350, 370}, {351, 360},   {900, 360}};
    for (const Case &c : cases) {
        const double width = QVInfoPopover::widthForMeasuredWidth(c.measured);
        EXPECT_EQ(QVInfoPopover::contentSizeFor(width, 0).width(), c.contentWidth) << c.measured;
    }
    // The content adds 10 to the width but 20 to the height, rounded up: 40.2 + 20 is 60.2, which
    // makes 61.
    EXPECT_EQ(QVInfoPopover::contentSizeFor(200, 40.2), QSize(210, 61));
}

namespace {

// A window with two help buttons that ask the shared popover for different texts, so the shown
// text tells which request opened it. The buttons are children of the window and are deleted with
// it; the raw pointers own nothing.
class PopoverWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // One left open by an earlier test would turn this test's first request into a close.
        popover()->close();
        window.resize(400, 200);
        first = new QPushButton(s("?"), &window);
        first->setAccessibleName(s("Help on criteria"));
        first->setGeometry(10, 10, 24, 24);
        second = new QPushButton(s("?"), &window);
        second->setAccessibleName(s("Help on folders"));
        second->setGeometry(100, 10, 24, 24);
        for (QPushButton *button : {first, second})
            QObject::connect(button, &QPushButton::clicked, [this, button] {
                popover()->showPopoverWithView(button, button->rect(),
                                               button == first ? s("Criteria help") : s("Folder help"),
                                               QVInfoPopover::Edge::MinY);
            });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Runs before the fixture's members are destroyed, so the popover closes while the buttons it
    // was shown for still exist.
    void TearDown() override { popover()->close(); }

    static QVInfoPopover *popover() { return QVInfoPopover::sharedControl(); }
    QString shownText() const
    {
        auto *text = popover()->popover()->findChild<QTextBrowser *>();
        return text ? text->toPlainText() : QString();
    }

    QWidget window;
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
};

} // namespace

TEST_F(PopoverWindowTest, ASecondClickOnAnyButtonOnlyCloses)
{
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(popover()->isShown());
    EXPECT_EQ(shownText(), s("Criteria help"));
    QWidget *shown = popover()->popover();
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::Tool));
    // Qt::Tool contains the bits of Qt::Popup, so testFlag(Qt::Popup) would be true for both;
    // comparing the masked type tells them apart. A popup would close by itself on the press
    // outside it, and the button's click could then open it again.
    EXPECT_FALSE((shown->windowFlags() & Qt::WindowType_Mask) == Qt::Popup);
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::FramelessWindowHint));

    QTest::mouseClick(second, Qt::LeftButton); // the help of another button is shown: only closes
    EXPECT_FALSE(popover()->isShown());
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(popover()->isShown());
    EXPECT_EQ(shownText(), s("Folder help"));
    QTest::mouseClick(second, Qt::LeftButton); // the same button again
    EXPECT_FALSE(popover()->isShown());
    // Calls without clicks toggle the same way.
    popover()->showPopoverWithView(first, first->rect(), s("x"), QVInfoPopover::Edge::MaxX);
    EXPECT_TRUE(popover()->isShown());
    // Another button and another text, still a close: what counts is that a popover is shown, not
    // for whom.
    popover()->showPopoverWithView(second, second->rect(), s("y"), QVInfoPopover::Edge::MaxX);
    EXPECT_FALSE(popover()->isShown());
}

TEST_F(PopoverWindowTest, ThePopoverIsSizedToItsTextAndShowsItPlain)
{
    // Read as rich text, the tags would vanish from toPlainText() and the comparison below would
    // fail.
    const QString message = s("<b>Not bold</b> & a file named \"%@ [image]\"");
    popover()->showPopoverWithView(first, first->rect(), message, QVInfoPopover::Edge::MinY);
    ASSERT_TRUE(popover()->isShown());
    EXPECT_EQ(shownText(), message);
    const QSize size = popover()->popover()->size();
    EXPECT_GE(size.width(), 210);
    EXPECT_LE(size.width(), 370);
    // At most two lines of text and the 20 of the content, no more.
    const double line = QFontMetricsF(QApplication::font()).lineSpacing();
    EXPECT_LE(size.height(), int(std::ceil(line * 2)) + 22);
    // Below the button (the y-up bottom edge), on the screen.
    const QRect button(first->mapToGlobal(QPoint(0, 0)), first->size());
    // QRect::bottom() is top + height - 1, so a button at 0 with height 24 has bottom 23, and a
    // popover starting at 24 passes.
    EXPECT_GT(popover()->popover()->geometry().top(), button.bottom());
    // Without this the next request would close the popover instead of showing the long text.
    popover()->close();

    // A long text wraps at 350 - 20 and grows in height.
    const QString longText = QString(s("word ")).repeated(200);
    popover()->showPopoverWithView(first, first->rect(), longText, QVInfoPopover::Edge::MaxY);
    const QSize tall = popover()->popover()->size();
    EXPECT_EQ(tall.width(), 360);
    EXPECT_GT(tall.height(), size.height() * 3);
}

// ---- Window placement ------------------------------------------------------------------

namespace {

// A screen of that size at origin with panels of those widths (y down).
QVScreenFrames screen(QPointF origin, QSizeF size, double top, double bottom, double left, double right)
{
    const QRectF frame(origin, size);
    // The second rectangle is what the panels leave free. adjusted() adds to each edge, hence the
    // minus signs: 70 at the bottom of a 900 high screen leaves y 0 to 830.
    return QVScreenFrames{frame, frame.adjusted(left, top, -right, -bottom)};
}

} // namespace

TEST(WindowPlacementTest, PanelPositionsAndMargins)
{
    struct Case
    {
        const char *what;
        QVScreenFrames screen;
        qint16 dock;
        double bottom, top, left, right;
    };
    const QSizeF size(1440, 900);
    // Each margin is 10 plus the panel on that side: 70 gives 80, 27 gives 37. It is a distance
    // from the screen's own edge, so origins such as 1920 or -900 do not show in the numbers.
    const Case cases[] = {
        {"panel at the bottom, 70 high", screen({0, 0}, size, 0, 70, 0, 0), kDockAtBottom, 80, 10, 10, 10},
        {"no panels", screen({0, 0}, size, 0, 0, 0, 0), kDockAtRight, 10, 10, 10, 10},
        {"top bar and left dock", screen({0, 0}, size, 27, 0, 64, 0), kDockAtLeft, 10, 37, 74, 10},
        {"right dock", screen({0, 0}, size, 0, 0, 0, 50), kDockAtRight, 10, 10, 10, 60},
        {"second screen right of the first", screen({1920, 0}, size, 24, 48, 0, 0), kDockAtBottom, 58, 34, 10, 10},
        {"screen above the first", screen({0, -900}, size, 0, 0, 40, 0), kDockAtLeft, 10, 10, 50, 10},
        {"no screen", QVScreenFrames(), kDockAtRight, 10, 10, 10, 10},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DockPosition(c.screen), c.dock) << c.what;
        EXPECT_EQ(MarginForSide(kScreenSideBottom, c.screen), c.bottom) << c.what;
        EXPECT_EQ(MarginForSide(kScreenSideTop, c.screen), c.top) << c.what;
        EXPECT_EQ(MarginForSide(kScreenSideLeft, c.screen), c.left) << c.what;
        EXPECT_EQ(MarginForSide(kScreenSideRight, c.screen), c.right) << c.what;
        // A number that names no side gets the bare 10, whatever panels the screen has.
        EXPECT_EQ(MarginForSide(7, c.screen), 10) << c.what;
    }
}

TEST(WindowPlacementTest, AdjustRectKeepsTheFrameInsideTheMarginsOfItsScreen)
{
    // Screen 1440 x 900, a 25 px top bar and a 70 px bottom panel: margins top 35, bottom 80, sides 10.
    const QVScreenFrames main = screen({0, 0}, {1440, 900}, 25, 70, 0, 0);
    // Starts at y 100, so margins have to be taken from this screen's origin and not the
    // desktop's: a top of 90 becomes 100 + 10.
    const QVScreenFrames second = screen({1440, 100}, {1280, 800}, 0, 0, 0, 0);
    struct Case
    {
        const char *what;
        QVScreenFrames screen;
        QRectF frame;
        QRectF expected;
    };
    // A frame that fits is moved just enough to clear the margin it crosses. In the bottom case
    // 700 + 350 is 1050, past 900 - 80, so the top goes to 470. Without a screen the frame comes
    // back as it was, although 5 is less than the margin of 10.
    const Case cases[] = {
        // Its top would be above the bar: moved down so that the top edge lies at the top margin, size kept.
        {"top overflow", main, {200, -40, 500, 350}, {200, 35, 500, 350}},
        {"bottom", main, {200, 700, 500, 350}, {200, 900 - 80 - 350, 500, 350}},
        {"right", main, {1200, 200, 500, 350}, {1440 - 10 - 500, 200, 500, 350}},
        {"left", main, {-30, 200, 500, 350}, {10, 200, 500, 350}},
        {"inside stays", main, {100, 100, 500, 350}, {100, 100, 500, 350}},
        // Larger than the space between the margins: shrunk to fit it.
        {"oversize", main, {-50, -50, 2000, 1200}, {10, 35, 1420, 900 - 35 - 80}},
        // A window on the second screen stays there, inside its margins.
        {"second screen", second, {2600, 850, 200, 100}, {1440 + 1280 - 10 - 200, 100 + 800 - 10 - 100, 200, 100}},
        {"second screen top", second, {1500, 90, 200, 100}, {1500, 110, 200, 100}},
        {"no screen", QVScreenFrames(), {5, 5, 100, 100}, {5, 5, 100, 100}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdjustRect(c.frame, c.screen), c.expected) << c.what;
}

TEST(WindowPlacementTest, TheRealScreenIsUsedForAFrameOnIt)
{
    const QVScreenFrames main = mainScreenFrames();
    ASSERT_FALSE(main.frame.isEmpty()); // the offscreen platform has one screen
    // The frame starts 100 outside the screen at the left and top, but 200 x 100 of it still lies
    // on the screen. No screen is passed, so it has to be found from the frame.
    const QRectF adjusted = AdjustRect(QRectF(main.frame.x() - 100, main.frame.y() - 100, 300, 200));
    EXPECT_GE(adjusted.left(), main.frame.left() + 10);
    EXPECT_GE(adjusted.top(), main.frame.top() + 10);
    EXPECT_EQ(adjusted.size(), QSizeF(300, 200));
}

// ---- The e-mail check ---------------------------------------------------------------

TEST(EmailTest, TheWholeTextMustBeAnAddress)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    // In Perl-style patterns a $ also matches just before a final line break, so the address
    // ending in one tells a whole-text match from a looser one. Before the at sign a line break is
    // refused although a space passes.
    const Case cases[] = {
        {"anna@example.org", true},
        {"a.b-c@mail.example.co", true},
        {"x@a-b.museum", true},
        {"a@b.c1", false},       // a digit in the last part
        {"a@b.c", false},        // one letter
        {"a@localhost", false},  // no full stop
        {"@example.org", false}, // nothing before the at sign
        {"", false},
        {"anna@example.org\n", false}, // a trailing line break
        {"anna@example.org ", false},
        {"anna@exa mple.org", false},
        {"a\n@example.org", false},
        // The pattern lets these through before the at sign: the caller encodes them.
        {"a b<c>&?@example.org", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST_F(PopoverWindowTest, TheHelpTakesTheColoursOfThePaneItExplains)
{
    auto *pane = new QWidget(&window);
    QPalette dark = pane->palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, Qt::white);
    pane->setPalette(dark);
    pane->setGeometry(200, 0, 200, 200);
    auto *button = new QPushButton(s("?"), pane);
    button->setAccessibleName(s("Help on the dark pane"));
    // A child added to a window that is already shown stays hidden until it is shown itself; its
    // button comes with it.
    pane->show();
    popover()->showPopoverWithView(button, button->rect(), s("Dark help"), QVInfoPopover::Edge::MinY);
    ASSERT_TRUE(popover()->isShown());
    EXPECT_EQ(popover()->popover()->palette().color(QPalette::Window), QColor(40, 40, 40));
    const QImage shown = popover()->popover()->grab().toImage();
    // A right palette can still be painted over, so a pixel near the right edge is read too: the
    // pane's red is 40, and a light ground would be far above 80.
    EXPECT_LT(qRed(shown.pixel(shown.width() - 5, shown.height() / 2)), 80);
}
