/*
 * Drives the widgets around the duplicates list without a real main window. Tab changes and button
 * clicks go in through the widgets, and what comes out is read from notices on the shared
 * notification center or from the widgets' state. Observers are bound to one sender by its
 * address, so each test hears its own objects. A fresh environment before each test keeps changed
 * settings from leaking into the next.
 */
#include "TestEnv.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "results/list/QVDupesView.h"
#include "results/list/QVNoDupesViewCntrl.h"
#include "results/list/QVResultBackView.h"
#include "results/list/QVWorkingProgressView.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

class DupesTabViewTest : public ::testing::Test
{
protected:
    void SetUp() override { testenv::installFreshEnvironment(); }

    // The notices of the duplicates view, in order.
    QStringList recordNotices(QVDupesView *view)
    {
        for (QLatin1String name : {QVDupesView::kSuperviewDidHide, QVDupesView::kSuperviewDidUnhide})
            tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, platform::NotificationObject(static_cast<const void *>(view)),
                [this](const platform::Notification &n) { notices << n.name(); }));
        return notices;
    }

    // The observers capture this fixture, so they have to be gone before it is destroyed.
    void TearDown() override
    {
        for (const platform::ObserverToken &token : tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }

    QStringList notices;
    std::vector<platform::ObserverToken> tokens;
};

TEST_F(DupesTabViewTest, TabSwitchesPostHideAndUnhideOnlyAroundTheDuplicatesTab)
{
    QTabWidget tabs;
    auto *settings = new QWidget;
    settings->setObjectName("0");
    // Not added to the tabs and without a parent, so the test deletes it itself, while the tab
    // widget it watches still exists.
    auto *dupes = new QVDupesView;
    auto *page = new QWidget;
    page->setObjectName("1");
    auto *other = new QWidget;
    other->setObjectName("2");
    tabs.addTab(settings, "Settings");
    tabs.addTab(page, "Duplicates");
    tabs.addTab(other, "Other");
    dupes->setTabView(&tabs);
    recordNotices(dupes);

    tabs.setCurrentIndex(1);
    EXPECT_EQ(notices, QStringList{"superviewDidUnhide"});
    EXPECT_TRUE(QVDupesView::dupesTabIsSelected(&tabs));
    tabs.setCurrentIndex(0);
    EXPECT_EQ(notices, (QStringList{"superviewDidUnhide", "superviewDidHide"}));
    // Going from tab 0 to tab 2 neither leaves nor enters the duplicates tab, so the count stays
    // at two.
    tabs.setCurrentIndex(2);
    EXPECT_EQ(notices.size(), 2);
    delete dupes;
}

TEST_F(DupesTabViewTest, NoDupesButtonFollowsTheBoxFlagsAndPostsTheClick)
{
    QWidget view;
    // Its address serves just as the sender's identity; the value is not used.
    int pane = 0;
    QVNoDupesViewCntrl cntrl(&view, &pane);
    view.show();
    // A set flag hides the button and a cleared one shows it.
    cntrl.backView()->setShowHiddenBtn(true);
    EXPECT_TRUE(cntrl.showHiddenDupesBtn()->isHidden());
    cntrl.backView()->setShowHiddenBtn(false);
    EXPECT_FALSE(cntrl.showHiddenDupesBtn()->isHidden());

    cntrl.backView()->setSwitchIsOn(false);
    EXPECT_FALSE(cntrl.showHiddenDupesBtn()->isEnabled());
    platform::standardUserDefaults().setBool(true, "show_result_when_paused");
    // The same call as before, repeated because the changed setting takes effect when the switch
    // state is set again. With the setting on, the button is enabled although the switch is off.
    cntrl.backView()->setSwitchIsOn(false);
    EXPECT_TRUE(cntrl.showHiddenDupesBtn()->isEnabled());

    QVariantMap clicked;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QVNoDupesViewCntrl::kShowHiddenBtnDidClick, platform::NotificationObject(static_cast<const void *>(&pane)),
        [&](const platform::Notification &n) { clicked = n.userInfo(); });
    cntrl.showHiddenDupesBtn()->click();
    EXPECT_EQ(clicked.value("state").toInt(), 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // The sender here is the back view, while the click above was posted for the pane.
    platform::NotificationCenter::defaultCenter().post(
        QVNoDupesViewCntrl::kLoadingHiddenisWorking,
        platform::NotificationObject(static_cast<const void *>(cntrl.backView())), {{"loadingHiddenisWorking", true}});
    EXPECT_TRUE(cntrl.showingItemsIsWorking());
    // A progress bar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // percentage.
    EXPECT_EQ(cntrl.spinner()->maximum(), 0);
    EXPECT_FALSE(cntrl.showHiddenDupesBtn()->accessibleName().isEmpty());
}

TEST_F(DupesTabViewTest, BoxLiesFiveInAndTenUpFromTheLowerLeft)
{
    // Qt counts y from the top: in a height of 200 the box starts at 30 and is 160 high, which
    // leaves 10 below it. The width is 300 less 20, the height 200 less 40.
    EXPECT_EQ(QVResultBackView::boxRect(QSize(300, 200)), QRect(5, 30, 280, 160));
}

TEST_F(DupesTabViewTest, WorkingOverlaySpinsOnlyWhileVisible)
{
    QVWorkingProgressView overlay;
    EXPECT_FALSE(overlay.isSpinning());
    overlay.show();
    EXPECT_TRUE(overlay.isSpinning());
    overlay.hide();
    EXPECT_FALSE(overlay.isSpinning());
}

} // namespace
