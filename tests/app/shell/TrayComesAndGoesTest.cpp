// A tray that appears after the program started, or goes away while it runs:
// the shell follows it between tray mode and window mode.
#include "ShellTestSupport.h"

#include "platform/statusitem/TrayAvailability.h"
#include "platform/statusitem/TrayStatusItem.h"

#include <QSignalSpy>
#include <QToolButton>

using namespace shelltest;

namespace {

// Launches as a program that has run before. Its tests call launchLater() in place of launch(), so
// each one fixes the stored window choice the delegate starts from.
class TrayComesAndGoesTest : public ShellFixture
{
protected:
    void launchLater(bool windowOpen = false)
    {
        // Has to come before launch(), which runs the delegate's whole start and waits for the
        // turn in which the windows are shown.
        sourcetest::writeStoredSettings(
            {{QStringLiteral("is_first_run"), false}, {QStringLiteral("is_window_open"), windowOpen}});
        launch();
    }
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false for a
    // shown button in a closed window.
    bool reattachShown() const { return !interface()->windowController()->reattachButton()->isHidden(); }
};

} // namespace

TEST_F(TrayComesAndGoesTest, ATrayGoingAwayShowsTheWindowWhoseCloseThenQuits)
{
    launchLater();
    statusItem->click();
    ASSERT_TRUE(popover()->isVisible());
    // The popover is open at this moment, so the change has to close it as well as show the
    // window.
    statusItem->setAvailable(false);
    EXPECT_TRUE(window()->isVisible()) << "the only way left into the program";
    EXPECT_FALSE(popover()->isVisible());
    EXPECT_FALSE(reattachShown()) << "no icon to reattach to";
    EXPECT_FALSE(isWindowOpenStored()) << "the user's choice is kept for the tray's return";
    window()->close();
    EXPECT_TRUE(testenv::waitFor([this] { return quitCount == 1; }));
}

TEST_F(TrayComesAndGoesTest, ATrayAppearingLaterMovesTheWindowToTheIconAndPopover)
{
    // The fake exists since SetUp() and launch() hands out that same object, so it can be made
    // unavailable before the delegate asks for it.
    statusItem->setAvailable(false);
    launchLater();
    ASSERT_TRUE(window()->isVisible()) << "window mode at start";
    EXPECT_FALSE(reattachShown());
    statusItem->setAvailable(true);
    ASSERT_TRUE(testenv::waitFor([this] { return !window()->isVisible(); }));
    EXPECT_TRUE(popover()->isVisible());
    EXPECT_FALSE(isWindowOpenStored());
    // Tray mode now: the window comes back detached, and its close is no quit.
    interface()->detachWindow();
    EXPECT_TRUE(reattachShown());
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    // Runs what the close may have queued; a quit coming a turn later would otherwise escape the
    // count below.
    testenv::runQueuedMainCalls();
    EXPECT_EQ(quitCount, 0);
}

TEST_F(TrayComesAndGoesTest, ADetachedWindowStaysWhenTheTrayComesBack)
{
    launchLater(true);
    statusItem->click();
    ASSERT_TRUE(window()->isVisible());
    statusItem->setAvailable(false);
    statusItem->setAvailable(true);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(reattachShown());
    EXPECT_TRUE(isWindowOpenStored());
}

TEST(TrayAvailabilityTest, TheTrayIsAskedAgainAndAChangeIsToldOnce)
{
    // The lambda below reads this by reference, so changing it acts as a panel starting or ending.
    bool tray = false;
    auto availability =
        std::make_shared<platform::TrayAvailability>([&tray] { return tray; }, std::chrono::milliseconds(10));
    platform::TrayStatusItem item(availability);
    QList<bool> told;
    item.setAvailabilityHandler([&told](bool available) { told.append(available); });
    QSignalSpy changes(availability.get(), &platform::TrayAvailability::availabilityChanged);
    EXPECT_FALSE(item.isAvailable());

    tray = true; // a panel starts
    ASSERT_TRUE(testenv::waitFor([&] { return item.isAvailable(); })) << "found by the interval alone";
    // Nothing has changed since the last answer, so this must add no second true to the list.
    availability->check();
    tray = false; // the panel ends
    availability->check();
    availability->check();
    EXPECT_FALSE(item.isAvailable());
    EXPECT_EQ(told, (QList<bool>{true, false}));
    EXPECT_EQ(changes.size(), 2);
}
