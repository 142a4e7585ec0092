/*
 * Shows the application's windows for a set time so that they can be judged by eye. Each test
 * first applies the palette, then builds and shows its window, waits until it is exposed, keeps it
 * up with waitSeconds and puts the default palette back. The tests bear the DISABLED_ prefix, so
 * an ordinary run passes over them. Environment variables choose the colours, the time and, for
 * some windows, the state shown.
 */
#include "TestEnv.h"
#include "app/about/QVAboutCntrl.h"
#include "app/commercial/QVBuyBrindleCntrl.h"
#include "app/preferences/QVPreferencesDelegate.h"
#include "app/subscribe/QVSubscribe.h"
#include "app/welcome/QVWelcomeCntrl.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "platform/settings/UserDefaults.h"

#include <QApplication>
#include <QListWidget>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

// Not checks: the windows of the application, to be looked at on a real display:
//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*Preferences*' -platform xcb
// VELMORA_SHOWCASE_DARK: a dark palette; VELMORA_SHOWCASE_RESULT: the result pane.
namespace {

// Offers no defaults, so the test that uses it registers its own; a restore button pressed in that
// window writes nothing through it.
class NoDelegate : public QVPreferencesDelegate
{
public:
    QVariantMap defaultGeneralPreferences() const override { return {}; }
    QVariantMap defaultResultPreferences() const override { return {}; }
    void revertToInitialValuesInDictionary(const QVariantMap &) override {}
    QVariantMap initialWarningValues() const override { return {}; }
};

void applyPalette()
{
    // Only the variable's presence counts, so even VELMORA_SHOWCASE_DARK=0 gives the dark palette.
    if (!qEnvironmentVariableIsSet("VELMORA_SHOWCASE_DARK"))
        return;
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(221, 221, 221));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(221, 221, 221));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(221, 221, 221));
    QApplication::setPalette(dark);
}

void waitSeconds()
{
    // An unset variable or one that is no number reads as 0 and becomes one second; 20 gives 20000
    // milliseconds. qWait keeps the events running, so the window repaints and answers clicks
    // meanwhile.
    QTest::qWait(std::max(1, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS")) * 1000);
}

} // namespace

TEST(ShowcaseTest, DISABLED_Preferences)
{
    applyPalette();
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        {{"security_moving_to_trash", 2}, {"size_unit", 4}, {"autostarts_preview", false}});
    NoDelegate delegate;
    QVPreferencesWindow prefs(&delegate);
    prefs.window()->move(40, 40);
    prefs.openWindowInModal(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window()));
    if (qEnvironmentVariableIsSet("VELMORA_SHOWCASE_RESULT"))
        prefs.toolbarItem(QStringLiteral("result"))->trigger();
    waitSeconds();
    QApplication::setPalette(QPalette());
}

//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*About*' -platform xcb
TEST(ShowcaseTest, DISABLED_About)
{
    applyPalette();
    // An int serves as delegate, since just its address is passed; declared first, it outlives the
    // window.
    int delegate = 0;
    QVAboutCntrl about(&delegate);
    about.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
    waitSeconds();
    QApplication::setPalette(QPalette());
}

//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*Welcome*' -platform xcb
// VELMORA_SHOWCASE_PAGE: the page to slide to (1 to 5).
TEST(ShowcaseTest, DISABLED_Welcome)
{
    applyPalette();
    int delegate = 0;
    QVWelcomeCntrl welcome(&delegate);
    welcome.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(welcome.window()));
    // The first page is already shown: 3 makes two steps, from page 1 to 2 and on to 3, while an
    // unset variable reads as 0 and makes none.
    for (int page = 1; page < qEnvironmentVariableIntValue("VELMORA_SHOWCASE_PAGE"); ++page)
        welcome.navAction(1);
    waitSeconds();
    QApplication::setPalette(QPalette());
}

//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*Newsletter*' -platform xcb
// VELMORA_SHOWCASE_REFUSED: a refused (red) address.
TEST(ShowcaseTest, DISABLED_Newsletter)
{
    applyPalette();
    // Pressing the subscribe button in the shown window is recorded by this workspace and opens no
    // mail program.
    auto workspace = std::make_shared<platform::RecordingWorkspace>();
    auto previous = platform::setSharedWorkspace(workspace);
    int delegate = 0;
    QVSubscribe subscribe(&delegate);
    subscribe.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(subscribe.window()));
    subscribe.nameFld()->setText(QStringLiteral("Ann Example"));
    const bool refused = qEnvironmentVariableIsSet("VELMORA_SHOWCASE_REFUSED");
    subscribe.emailFld()->setText(refused ? QStringLiteral("ann@example") : QStringLiteral("ann@example.com"));
    // Sending the address is what has it checked and the field turned red.
    if (refused)
        subscribe.subscribeAction();
    waitSeconds();
    platform::setSharedWorkspace(previous);
    QApplication::setPalette(QPalette());
}

// The companion panel over a list, as the content pane lays it:
//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*Companion*' -platform xcb
TEST(ShowcaseTest, DISABLED_CompanionPanel)
{
    applyPalette();
    QWidget window;
    window.resize(700, 420);
    window.move(20, 20);
    auto *list = new QListWidget(&window);
    list->setGeometry(window.rect());
    for (int i = 0; i < 30; ++i)
        list->addItem(QStringLiteral("/home/ann/Pictures/IMG_%1.jpg").arg(1000 + i));
    QVBuyBrindleCntrl panel(nullptr);
    // Both views move into this window; the panel is declared after the window, so it is destroyed
    // first, while their parent still stands.
    panel.vibrantView()->setParent(&window);
    panel.vibrantView()->setGeometry(0, 0, window.width() - 1, window.height() - 1);
    panel.mainView()->setParent(&window);
    panel.mainView()->move((window.width() - panel.mainView()->width()) / 2,
                           (window.height() - panel.mainView()->height()) / 2);
    // The order matters: the vibrant view goes above the list, then the main view above it; the
    // other way round the main view would lie underneath.
    panel.vibrantView()->raise();
    panel.mainView()->raise();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    waitSeconds();
    QApplication::setPalette(QPalette());
}
