/*
 * Lets tests drive a real QVTabsView and see what it tells the outside. A bar made by TabsFixture
 * gets the fixture's RecordingPane as its controller, so a request to show a tab lands in the
 * pane's list and, by default, is answered at once with the notification that stops the spinner.
 * TabNotices listens on the default notification center and keeps the announced tags. It hears
 * nothing posted before it is made, so create it ahead of the step it watches.
 */
#pragma once

#include "app/tabs/QVTabItemView.h"
#include "app/tabs/QVTabKeys.h"
#include "app/tabs/QVTabSettings.h"
#include "app/tabs/QVTabsSuperviewCntrl.h"
#include "app/tabs/QVTabsView.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"

#include <QApplication>
#include <QLayout>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace tabstest {

inline QPalette lightPalette()
{
    // A role set without a color group fills the active, inactive and disabled groups alike, so
    // these colors do not change with the window's focus.
    QPalette light;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setColor(QPalette::WindowText, QColor(0, 0, 0));
    light.setColor(QPalette::Base, QColor(255, 255, 255));
    light.setColor(QPalette::Text, QColor(0, 0, 0));
    return light;
}

inline QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(221, 221, 221));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(221, 221, 221));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(221, 221, 221));
    return dark;
}

// The pane's side of the bar: records what it is asked to show and, as the
// real pane does, ends the tab's spinner once shown (unless told not to).
class RecordingPane : public QVTabsSuperviewCntrl
{
public:
    bool postsStop = true;
    std::vector<std::pair<int, QWidget *>> shown;

    void showViewWithSelectedTabTag(int tag, QWidget *tab) override
    {
        // The record comes before the post, so whoever reacts to the notification already finds
        // this request in the list.
        shown.emplace_back(tag, tab);
        if (postsStop)
            platform::NotificationCenter::defaultCenter().post(tabkeys::kQVStopTabProgressIndicator,
                                                               static_cast<const void *>(tab));
    }
};

// The notifications of the tab bar, as anyone else sees them.
class TabNotices
{
public:
    TabNotices()
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        center.addObserver(
            tabkeys::kSelectedTabDidChange, QString(tabkeys::kSelectedTabDidChange),
            [this](const platform::Notification &n) {
                // A missing tag, or one that is not a number, is recorded as 0, just like a real
                // tag 0.
                selectedTabDidChange.push_back(n.userInfo().value("tag").toInt());
            },
            this);
        center.addObserver(
            tabkeys::kUpdateTabSelection, platform::NotificationObject(),
            [this](const platform::Notification &n) { updateTabSelection.push_back(n.userInfo().value("tag").toInt()); },
            this);
    }
    // Both callbacks capture this, so they are dropped before the two lists they append to are
    // destroyed.
    ~TabNotices() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<int> selectedTabDidChange;
    std::vector<int> updateTabSelection;
};

// Animations at 0, a light palette, the registered tabs.
class TabsFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        QVAnimationFactor::setFactor(0);
        QApplication::setPalette(lightPalette());
        QVTabSettings::registerTabDefaults();
    }
    void TearDown() override
    {
        // The bar goes while the light palette and the factor of 0 still hold, so restoring them
        // cannot reach a live bar.
        bar.reset();
        QApplication::setPalette(QPalette());
        QVAnimationFactor::setFactor(1);
    }

    // A bar of these entries (the registered ones by default), shown at width.
    QVTabsView *makeBar(const QVariantList &entries, int width = 500)
    {
        // A second call replaces and destroys the bar of the first, so a pointer returned earlier
        // is no longer valid.
        bar = std::make_unique<QVTabsView>();
        bar->setSuperviewCntrl(&pane);
        bar->createTabsWithTabInfo(entries);
        bar->resize(width, QVTabsView::kBarHeight);
        bar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        if (bar->layout())
            bar->layout()->activate();
        return bar.get();
    }
    QVTabsView *makeDefaultBar(int width = 500)
    {
        return makeBar(platform::standardUserDefaults().arrayForKey(tabkeys::kTabsSettings), width);
    }

    static QVariantMap entry(const QString &name, const QVariant &tag)
    {
        // An invalid variant leaves the tag key out altogether, while a valid 0 is stored as tag
        // 0.
        QVariantMap map{{tabkeys::kTabName, name}};
        if (tag.isValid())
            map.insert(tabkeys::kTabTag, tag);
        return map;
    }

    RecordingPane pane;
    std::unique_ptr<QVTabsView> bar;
};

} // namespace tabstest
