#include "TabsTestSupport.h"

#include <QLabel>
#include <QVBoxLayout>

// Not a check: tab bars to look at on a real display:
//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*Tabs*' -platform xcb
// VELMORA_SHOWCASE_DARK: a dark palette. From the top: the settings tab
// selected; the duplicates tab selected with its spinner running; the
// duplicates tab pressed; one tab with a title too long for it.
TEST(ShowcaseTest, DISABLED_Tabs)
{
    const bool dark = qEnvironmentVariableIsSet("VELMORA_SHOWCASE_DARK");
    QApplication::setPalette(dark ? tabstest::darkPalette() : tabstest::lightPalette());
    QVTabSettings::registerTabDefaults();
    const QVariantList tabs = platform::standardUserDefaults().arrayForKey(tabkeys::kTabsSettings);

    tabstest::RecordingPane pane;
    pane.postsStop = false;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tabs"));
    auto *layout = new QVBoxLayout(&window);
    layout->setSpacing(14);
    std::vector<QVTabsView *> bars;
    for (int i = 0; i < 4; ++i) {
        auto *bar = new QVTabsView(&window);
        bar->setSuperviewCntrl(&pane);
        if (i < 3)
            bar->createTabsWithTabInfo(tabs);
        else
            bar->createTabsWithTabInfo({QVariantMap{
                {"tab_name", "A title far too long for its tab, cut at its end with the full name as tool tip"},
                {"tab_tag", 0}}});
        layout->addWidget(bar);
        bars.push_back(bar);
    }
    layout->addWidget(new QLabel(dark ? QStringLiteral("dark palette") : QStringLiteral("light palette"), &window));
    window.resize(540, 220);
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bars[1]->cycleTabs();
    QTest::mousePress(bars[2]->tabWithTag(1), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    QTest::qWait(std::max(1, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS")) * 1000);
    QApplication::setPalette(QPalette());
}
