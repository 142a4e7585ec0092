#include "TabsTestSupport.h"

#include "library/interface/QVInterfaceUtilities.h"
#include "TestEnv.h"

#include <QImage>
#include <QMouseEvent>

#include <cmath>
#include <thread>

using namespace tabstest;

namespace {

class TabItemDrawingTest : public TabsFixture
{
protected:
    static QImage picture(QWidget *tab) { return tab->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

int level(double grey)
{
    return int(std::lround(grey * 255));
}

// The window behind the bar: what a translucent fill is seen over.
double windowGrey()
{
    return QApplication::palette().color(QPalette::Window).redF();
}

// A pixel showing grey `grey` at alpha `alpha` over the window (over `under`
// at alpha `underAlpha` first, when given), within rounding.
::testing::AssertionResult isGrey(const QImage &image, QPoint at, double grey, double alpha, double under = -1,
                                  double underAlpha = 0)
{
    double behind = windowGrey();
    if (under >= 0)
        behind = underAlpha * under + (1 - underAlpha) * behind;
    const int expected = level(alpha * grey + (1 - alpha) * behind);
    const QColor c = image.pixelColor(at);
    const int tolerance = 2;
    if (std::abs(c.red() - expected) <= tolerance && std::abs(c.green() - expected) <= tolerance
        && std::abs(c.blue() - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << at.x() << ", " << at.y() << ") is rgb(" << c.red() << ", "
                                         << c.green() << ", " << c.blue() << "), not " << expected << " (grey "
                                         << level(grey) << " at alpha " << alpha << " over " << level(behind) << ")";
}

// The darkest and the lightest grey inside the title's box.
std::pair<int, int> titleRange(const QImage &image)
{
    int darkest = 255, lightest = 0;
    for (int y = 8; y < 22; ++y)
        for (int x = 60; x < image.width() - 60; ++x) {
            const int v = qGray(image.pixel(x, y));
            darkest = std::min(darkest, v);
            lightest = std::max(lightest, v);
        }
    return {darkest, lightest};
}

void press(QWidget *tab, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mousePress(tab, Qt::LeftButton, modifiers, QPoint(20, 10));
}

} // namespace

// Fill, outline and title of the selected, the unselected and the pressed
// tab, in a bar made light and in one switched from light to dark.
TEST_F(TabItemDrawingTest, PixelsOfEachLook)
{
    struct Look
    {
        double fill, fillAlpha, stroke, title;
    };
    const struct
    {
        const char *what;
        bool dark;
        Look selected, unselected, pressed;
    } cases[] = {
        // In the light the selected tab has the deeper fill, and the pressed look of an
        // unselected one leads to it; in the dark the selected one is the lighter.
        {"light", false, {0.482, 0.8, 0.382, 1.0}, {0.682, 0.6, 0.582, 0.15}, {0.532, 1.0, 0.382, 0.15}},
        {"dark", true, {0.337, 0.6, 0.437, 1.0}, {0.137, 0.8, 0.237, 1.0}, {0.187, 1.0, 0.237, 1.0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        makeDefaultBar();
        if (c.dark) {
            QApplication::setPalette(darkPalette()); // recoloured where it stands
            QCoreApplication::processEvents();
        }
        QVTabItemView *settings = bar->tabWithTag(0);
        QVTabItemView *dupes = bar->tabWithTag(1);
        const QImage sel = picture(settings);
        const QImage unsel = picture(dupes);
        ASSERT_EQ(sel.size(), QSize(250, 29));

        EXPECT_TRUE(isGrey(sel, {3, 3}, c.selected.fill, c.selected.fillAlpha));
        EXPECT_TRUE(isGrey(sel, {3, 28}, c.selected.stroke, 1)) << "bottom line";
        EXPECT_TRUE(isGrey(sel, {249, 3}, c.selected.stroke, 1)) << "line to the next tab";
        EXPECT_TRUE(isGrey(sel, {3, 0}, c.selected.fill, c.selected.fillAlpha)) << "no top line";
        EXPECT_TRUE(isGrey(sel, {0, 3}, c.selected.fill, c.selected.fillAlpha)) << "no left line";
        EXPECT_NEAR(settings->titleColor().redF(), c.selected.title, 1e-4);

        EXPECT_TRUE(isGrey(unsel, {3, 3}, c.unselected.fill, c.unselected.fillAlpha));
        EXPECT_TRUE(isGrey(unsel, {3, 28}, c.unselected.stroke, 1));
        EXPECT_TRUE(isGrey(unsel, {249, 3}, c.unselected.fill, c.unselected.fillAlpha)) << "the last tab: bottom only";
        EXPECT_NEAR(dupes->titleColor().redF(), c.unselected.title, 1e-4);

        // The title is drawn in its colour: its extreme pixel reaches it.
        const auto [selDark, selLight] = titleRange(sel);
        const auto [unselDark, unselLight] = titleRange(unsel);
        if (c.selected.title < 0.5)
            EXPECT_LE(selDark, level(c.selected.title) + 12);
        else
            EXPECT_GE(selLight, level(c.selected.title) - 12);
        if (c.unselected.title < 0.5)
            EXPECT_LE(unselDark, level(c.unselected.title) + 12);
        else
            EXPECT_GE(unselLight, level(c.unselected.title) - 12);

        press(dupes);
        EXPECT_TRUE(dupes->mouseIsDown());
        const QImage pressed = picture(dupes);
        EXPECT_TRUE(isGrey(pressed, {3, 3}, c.pressed.fill, c.pressed.fillAlpha));
        EXPECT_TRUE(isGrey(pressed, {3, 28}, c.pressed.stroke, 1));
        EXPECT_NEAR(dupes->titleColor().redF(), c.pressed.title, 1e-4);
        QTest::mouseRelease(dupes, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        QApplication::setPalette(lightPalette());
    }
}

// The selected tab reads as chosen in either appearance: in the light one
// its fill is deeper than an unselected tab's (pressed in), in the dark one
// lighter (the deeper tab read as a hole, the other as raised); its title
// keeps its contrast.
TEST_F(TabItemDrawingTest, TheSelectedTabIsTheDeeperOneInTheLightAndTheLighterInTheDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        makeDefaultBar();
        for (const int selectedTag : {0, 1}) {
            SCOPED_TRACE(selectedTag);
            bar->tabWithTag(0)->setSelected(selectedTag == 0);
            bar->tabWithTag(1)->setSelected(selectedTag == 1);
            const int selected = qGray(picture(bar->tabWithTag(selectedTag)).pixel(3, 3));
            const int unselected = qGray(picture(bar->tabWithTag(1 - selectedTag)).pixel(3, 3));
            if (dark)
                EXPECT_GT(selected, unselected + 20);
            else
                EXPECT_LT(selected, unselected - 20);
            const QVTabItemView *tab = bar->tabWithTag(selectedTag);
            EXPECT_GT(std::abs(tab->titleColor().redF() - tab->fillColor().redF()), 0.4);
        }
    }
    QApplication::setPalette(lightPalette());
}

TEST_F(TabItemDrawingTest, FreshDarkBarMatchesARecolouredOne)
{
    QApplication::setPalette(darkPalette());
    makeDefaultBar();
    const QImage sel = picture(bar->tabWithTag(0));
    EXPECT_TRUE(isGrey(sel, {3, 3}, 0.337, 0.6)) << "the selected tab is the lighter in the dark";
    EXPECT_TRUE(isGrey(sel, {3, 28}, 0.437, 1));
    EXPECT_TRUE(isGrey(picture(bar->tabWithTag(1)), {3, 3}, 0.137, 0.8));
    QApplication::setPalette(lightPalette());
    QCoreApplication::processEvents();
    EXPECT_TRUE(isGrey(picture(bar->tabWithTag(0)), {3, 3}, 0.482, 0.8)) << "and back";
}

TEST_F(TabItemDrawingTest, DerivedColoursOfTheDefaults)
{
    const struct
    {
        const char *what;
        QPalette palette;
        double mainOff, strokeOn, strokeOff, pressedFill, spinnerDot;
    } cases[] = {{"light", lightPalette(), 0.482, 0.582, 0.382, 0.532, 0.282},
                 {"dark", darkPalette(), 0.137, 0.437, 0.237, 0.187, 0.852}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setPalette(c.palette);
        makeDefaultBar();
        const QVTabItemView *tab = bar->tabWithTag(0);
        EXPECT_NEAR(tab->mainOffColor().redF(), c.mainOff, 1e-4);
        EXPECT_NEAR(tab->mainOffColor().alphaF(), 0.8, 1e-4);
        EXPECT_NEAR(tab->strokeOnColor().redF(), c.strokeOn, 1e-4);
        EXPECT_NEAR(tab->strokeOffColor().redF(), c.strokeOff, 1e-4);
        EXPECT_NEAR(tab->pressedFillColor().redF(), c.pressedFill, 1e-4);
        EXPECT_NEAR(tab->spinnerDotColor().redF(), c.spinnerDot, 1e-4);
        EXPECT_NEAR(tab->spinnerDotColor().blueF(), c.spinnerDot, 1e-4);
    }
}

TEST_F(TabItemDrawingTest, ContrastColorAtTheEdge)
{
    const struct
    {
        double grey;
        bool black;
        double expected;
    } cases[] = {{0.5, false, 1.0}, {0.5, true, 1.0}, {0.51, false, 0.15},
                 {0.51, true, 0.0}, {0.0, true, 1.0}, {1.0, false, 0.15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.grey << (c.black ? " black" : ""));
        EXPECT_DOUBLE_EQ(QVTabSuperview::ContrastColor(c.black, c.grey, c.grey, c.grey), c.expected);
    }
}

TEST_F(TabItemDrawingTest, ClicksThatSelectAndThatDoNot)
{
    const struct
    {
        const char *what;
        int tag;
        Qt::KeyboardModifiers modifiers;
        QPoint release;
        bool selects;
    } cases[] = {
        {"unselected tab", 1, Qt::NoModifier, {20, 10}, true},
        // Caps Lock comes with no Qt modifier; keypad and group switch do not count either.
        {"Caps Lock, keypad, group switch", 1, Qt::KeypadModifier | Qt::GroupSwitchModifier, {20, 10}, true},
        {"selected tab", 0, Qt::NoModifier, {20, 10}, false},
        {"Shift", 1, Qt::ShiftModifier, {20, 10}, false},
        {"Control", 1, Qt::ControlModifier, {20, 10}, false},
        {"Alt", 1, Qt::AltModifier, {20, 10}, false},
        {"Meta", 1, Qt::MetaModifier, {20, 10}, false},
        {"released outside", 1, Qt::NoModifier, {20, 40}, false},
        {"released left of it", 1, Qt::NoModifier, {-3, 10}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        makeDefaultBar();
        pane.shown.clear();
        TabNotices notices;
        QVTabItemView *tab = bar->tabWithTag(c.tag);
        const QColor plainFill = tab->fillColor();
        press(tab, c.modifiers);
        QTest::mouseRelease(tab, Qt::LeftButton, c.modifiers, c.release);
        EXPECT_FALSE(tab->mouseIsDown());
        if (c.selects) {
            EXPECT_EQ(bar->currSelectedTag(), c.tag);
            EXPECT_EQ(notices.selectedTabDidChange, std::vector<int>{c.tag});
            EXPECT_EQ(tab->fillColor(), tab->mainOffColor()) << "pressed look gone, selected look on";
        } else {
            EXPECT_EQ(bar->currSelectedTag(), 0);
            EXPECT_TRUE(pane.shown.empty());
            EXPECT_TRUE(notices.selectedTabDidChange.empty());
            EXPECT_TRUE(notices.updateTabSelection.empty());
            EXPECT_EQ(tab->fillColor(), plainFill) << "no pressed look left behind";
        }
    }
}

TEST_F(TabItemDrawingTest, PressedLookOnlyWhileTheButtonIsDown)
{
    makeDefaultBar();
    QVTabItemView *tab = bar->tabWithTag(1);
    press(tab, Qt::ShiftModifier);
    EXPECT_FALSE(tab->mouseIsDown()) << "a refused press draws nothing";
    EXPECT_EQ(tab->fillColor(), tab->mainOnColor());
    QTest::mouseRelease(tab, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 10));

    QVTabItemView *selected = bar->tabWithTag(0);
    press(selected);
    EXPECT_FALSE(selected->mouseIsDown());
    EXPECT_EQ(selected->fillColor(), selected->mainOffColor());
    QTest::mouseRelease(selected, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
}

// The full name as tool tip once the title needs the tab width less 39 or more.
TEST_F(TabItemDrawingTest, ToolTipFromTabWidthLess39)
{
    const QFont font = QVInterfaceUtilities::systemFont(QVTabItemView::kTitlePointSize);
    // A name whose measured width is whole, so "exactly" can be met; else the
    // widest whole width that still reaches it.
    QString name;
    double measured = 0;
    for (const char *candidate : {"Duplicates", "Settings", "Tab", "iiii", "MMMM", "Aa", "W", "Wide title here"}) {
        measured = QVInterfaceUtilities::sharedControl()->sizeOfString(candidate, font).width();
        name = candidate;
        if (measured == std::floor(measured))
            break;
    }
    const int exact = int(std::floor(measured)) + 39; // measured >= exact - 39
    const struct
    {
        int width;
        bool toolTip;
    } cases[] = {
        {exact, true}, {exact - 10, true}, {exact + 1, measured >= exact + 1 - 39}, {exact + 2, false}, {400, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << name.toStdString() << " " << measured << " in " << c.width);
        // A tab on its own: in a bar a single tab is at least 500 wide.
        auto settings = std::make_shared<QVTabSettings>(QVTabSettings::initWithInfo(entry(name, qint64(0))));
        QVTabItemView tab(QRect(0, 0, 400, 29), settings);
        tab.resize(c.width, 29);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        ASSERT_EQ(tab.width(), c.width);
        EXPECT_EQ(tab.toolTip(), c.toolTip ? name : QString());
    }
}

TEST_F(TabItemDrawingTest, SpinnerLivesUntilItsStopNotice)
{
    pane.postsStop = false;
    makeDefaultBar();
    QVTabItemView *dupes = bar->tabWithTag(1);
    QVTabItemView *settings = bar->tabWithTag(0);
    bar->cycleTabs();
    ASSERT_TRUE(dupes->hasSpinner());
    EXPECT_EQ(bar->currSelectedTag(), 1);

    // Drawn: the disc in the main on colour, right of the title.
    const QRect spin = dupes->spinnerRect();
    EXPECT_EQ(spin, QRect(250 - 20, 6, 16, 16));
    EXPECT_TRUE(isGrey(picture(dupes), spin.center() + QPoint(1, 1), 0.682, 0.6, 0.482, 0.8))
        << "the disc over the selected fill";

    // Time passes, other tabs' notices come: it stays.
    QTest::qWait(150);
    auto &center = platform::NotificationCenter::defaultCenter();
    center.post(tabkeys::kQVStopTabProgressIndicator, static_cast<const void *>(settings));
    center.post(tabkeys::kQVStopTabProgressIndicator, QString("QVStopTabProgressIndicator"));
    EXPECT_TRUE(dupes->hasSpinner());

    // Its own notice, from a worker: removed on the main thread, the worker waiting.
    std::thread worker([&] { center.post(tabkeys::kQVStopTabProgressIndicator, static_cast<const void *>(dupes)); });
    EXPECT_TRUE(testenv::waitFor([&] { return !dupes->hasSpinner(); }));
    worker.join();
    EXPECT_TRUE(isGrey(picture(dupes), spin.center() + QPoint(1, 1), 0.482, 0.8)) << "the disc is gone";

    // A second spinner listens again.
    dupes->manageSpinner();
    EXPECT_TRUE(dupes->hasSpinner());
    center.post(tabkeys::kQVStopTabProgressIndicator, static_cast<const void *>(dupes));
    EXPECT_FALSE(dupes->hasSpinner());
}

TEST_F(TabItemDrawingTest, FadesInOverAQuarterSecondScaledByTheFactor)
{
    makeDefaultBar();
    EXPECT_DOUBLE_EQ(bar->tabWithTag(0)->contentOpacity(), 1) << "factor 0: at once";

    QVAnimationFactor::setFactor(1);
    makeDefaultBar();
    QVTabItemView *tab = bar->tabWithTag(0);
    EXPECT_LT(tab->contentOpacity(), 1);
    EXPECT_TRUE(testenv::waitFor([&] { return tab->contentOpacity() == 1; }, std::chrono::seconds(3)));
}

// The spinner is painted with a synchronous repaint: nothing queued before the
// click (a timer, a queued call, a second click) runs inside it.
TEST_F(TabItemDrawingTest, ClickRunsNoNestedEventLoop)
{
    makeDefaultBar();
    bool timerFired = false;
    bool firedDuringClick = true;
    pane.postsStop = false;
    QVTabItemView *dupes = bar->tabWithTag(1);
    auto &center = platform::NotificationCenter::defaultCenter();
    int marker = 0;
    center.addObserver(
        tabkeys::kSelectedTabDidChange, QString(tabkeys::kSelectedTabDidChange),
        [&](const platform::Notification &) { firedDuringClick = timerFired; }, &marker);
    press(dupes);
    QTimer::singleShot(0, [&] { timerFired = true; });
    QTest::mouseRelease(dupes, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    center.removeObserver(&marker);
    EXPECT_FALSE(firedDuringClick);
    EXPECT_TRUE(dupes->hasSpinner());
    EXPECT_TRUE(testenv::waitFor([&] { return timerFired; }));
}
