/*
 * Checks how a tab bar is built from its entries, which tab it selects and whom it tells. A test
 * makes a bar through the fixture, acts on it by mouse, key, tag, name notice or cycling, and then
 * compares the bar's current tag, the tabs drawn selected, the panes shown and the notices sent.
 * Where a test counts what a request causes, the pane's record is cleared and the notice recorder
 * made after the bar, so that building it does not count.
 */
#include "TabsTestSupport.h"

#include <QAccessible>

#include <functional>

using namespace tabstest;

namespace {

class TabBarTest : public TabsFixture
{
protected:
    // Asks each tab in key order instead of trusting currSelectedTag(), so a bar that draws two
    // tabs selected, or none, is caught even when its current tag is right.
    std::vector<int> selectedTags() const
    {
        std::vector<int> tags;
        for (int tag : bar->allOrderedTabsKeys())
            if (bar->tabWithTag(tag)->isSelected())
                tags.push_back(tag);
        return tags;
    }
};

} // namespace

TEST_F(TabBarTest, DefaultBarHasTwoEqualTabsInABarOfThirty)
{
    // 500 is exactly the minimum, two tabs of 250. At 800 the tabs share the extra width: 400
    // each, the second starting at x = 400.
    for (int width : {500, 800}) {
        SCOPED_TRACE(width);
        makeDefaultBar(width);
        ASSERT_EQ(bar->allOrderedTabsKeys(), (QList<int>{0, 1}));
        EXPECT_EQ(bar->height(), 30);
        EXPECT_EQ(bar->minimumSizeHint().width(), 500) << "each tab at least 250 wide";
        EXPECT_DOUBLE_EQ(bar->minWidth(), 250);
        QVTabItemView *settings = bar->tabWithTag(0);
        QVTabItemView *dupes = bar->tabWithTag(1);
        // The tabs are 29 high in a bar of 30, which leaves one row of pixels below them.
        EXPECT_EQ(settings->geometry(), QRect(0, 0, width / 2, 29));
        EXPECT_EQ(dupes->geometry(), QRect(width / 2, 0, width / 2, 29));
        EXPECT_EQ(settings->accessibleName(), "Settings");
        EXPECT_EQ(dupes->accessibleName(), "Duplicates");
        EXPECT_EQ(bar->tabSettingsWithTag(1)->name(), "Duplicates");
        EXPECT_EQ(selectedTags(), std::vector<int>{0}) << "the settings tab is drawn selected at start";
        EXPECT_EQ(bar->currSelectedTag(), 0);
        EXPECT_FALSE(settings->isLastTab());
        EXPECT_TRUE(dupes->isLastTab());
    }
}

// Every way of choosing the duplicates tab, and exactly the notices each sends.
TEST_F(TabBarTest, SelectionPathsSendExactlyTheirNotices)
{
    const struct
    {
        const char *what;
        std::function<void(QVTabsView &, RecordingPane &)> select;
        // The tags expected in this notice. A click, a key, the press action and a selection by
        // name announce the change; selectTabWithTag and cycleTabs called from code leave the list
        // empty, although the update notice goes out in every case.
        std::vector<int> selectedTabDidChange;
    } paths[] = {
        {"click", [](QVTabsView &b, RecordingPane &) { QTest::mouseClick(b.tabWithTag(1), Qt::LeftButton); }, {1}},
        {"tag", [](QVTabsView &b, RecordingPane &) { b.selectTabWithTag(1); }, {}},
        {"name",
         [](QVTabsView &, RecordingPane &p) {
             platform::NotificationCenter::defaultCenter().post(tabkeys::kUpdateTabSelectionWithName,
                                                                p.tabSelectionObject(), {{"name", "Duplicates"}});
         },
         {1}},
        {"cycle", [](QVTabsView &b, RecordingPane &) { b.cycleTabs(); }, {}},
        // From the keyboard and from a screen reader, as a click.
        {"space", [](QVTabsView &b, RecordingPane &) { QTest::keyClick(b.tabWithTag(1), Qt::Key_Space); }, {1}},
        {"enter", [](QVTabsView &b, RecordingPane &) { QTest::keyClick(b.tabWithTag(1), Qt::Key_Return); }, {1}},
        {"press action",
         [](QVTabsView &b, RecordingPane &) {
             QAccessible::queryAccessibleInterface(b.tabWithTag(1))
                 ->actionInterface()
                 ->doAction(QAccessibleActionInterface::pressAction());
         },
         {1}},
    };
    for (const auto &path : paths) {
        SCOPED_TRACE(path.what);
        // Each path needs a new bar that starts on tag 0, since the path before it left tag 1
        // chosen and choosing it again would not be a change.
        makeDefaultBar();
        pane.shown.clear();
        TabNotices notices;
        path.select(*bar, pane);

        EXPECT_EQ(notices.updateTabSelection, std::vector<int>{1});
        EXPECT_EQ(notices.selectedTabDidChange, path.selectedTabDidChange);
        // Exactly one pane, and an assertion that stops the test, because the next lines index the
        // first record.
        ASSERT_EQ(pane.shown.size(), 1u);
        EXPECT_EQ(pane.shown[0].first, 1);
        // The pane is handed the tab itself along with its tag.
        EXPECT_EQ(pane.shown[0].second, bar->tabWithTag(1));
        EXPECT_EQ(bar->currSelectedTag(), 1);
        EXPECT_EQ(selectedTags(), std::vector<int>{1});
        EXPECT_FALSE(bar->tabWithTag(1)->hasSpinner()) << "the pane's stop notice ended the spinner";
    }
}

// Tab reaches each tab; a screen reader sees page tabs, the chosen one selected.
TEST_F(TabBarTest, TabsAreKeyboardStopsAndPageTabsToScreenReaders)
{
    makeDefaultBar();
    for (int tag : {0, 1}) {
        QVTabItemView *tab = bar->tabWithTag(tag);
        SCOPED_TRACE(tab->accessibleName().toStdString());
        EXPECT_TRUE(tab->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tab);
        // Stops here on null, as the interface is dereferenced below.
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::PageTab);
        EXPECT_EQ(accessible->text(QAccessible::Name), tab->accessibleName());
        EXPECT_TRUE(accessible->state().focusable);
        // Only tag 0 is chosen in a new bar, so the state must be true for the first tab and false
        // for the second.
        EXPECT_EQ(bool(accessible->state().selected), tag == 0);
    }
    // A modifier leaves the key to others; Space on the chosen tab changes nothing.
    TabNotices notices;
    pane.shown.clear();
    QTest::keyClick(bar->tabWithTag(1), Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(bar->tabWithTag(0), Qt::Key_Space);
    EXPECT_TRUE(notices.updateTabSelection.empty());
    EXPECT_TRUE(pane.shown.empty());
    EXPECT_EQ(bar->currSelectedTag(), 0);
}

TEST_F(TabBarTest, RequestsThatSelectNothing)
{
    const struct
    {
        const char *what;
        std::function<void(QVTabsView &, RecordingPane &)> request;
    } requests[] = {
        {"unknown tag", [](QVTabsView &b, RecordingPane &) { b.selectTabWithTag(7); }},
        {"unknown name",
         [](QVTabsView &, RecordingPane &p) {
             // Differs from the stored "Duplicates" only in its first letter: the lookup by name
             // is case-sensitive.
             platform::NotificationCenter::defaultCenter().post(tabkeys::kUpdateTabSelectionWithName,
                                                                p.tabSelectionObject(), {{"name", "duplicates"}});
         }},
        {"name for another pane",
         [](QVTabsView &, RecordingPane &) {
             // The name is a valid one; just the object it is posted for differs, so this shows
             // that the bar listens to its own pane's object alone.
             RecordingPane other;
             platform::NotificationCenter::defaultCenter().post(tabkeys::kUpdateTabSelectionWithName,
                                                                other.tabSelectionObject(), {{"name", "Duplicates"}});
         }},
        {"selection posted to another bar",
         [](QVTabsView &, RecordingPane &) {
             // A second bar alive at the same time: a request made on it must not move the
             // selection of the first.
             QVTabsView other;
             other.selectTabWithTag(1);
         }},
    };
    for (const auto &r : requests) {
        SCOPED_TRACE(r.what);
        makeDefaultBar();
        pane.shown.clear();
        TabNotices notices;
        r.request(*bar, pane);
        EXPECT_TRUE(pane.shown.empty());
        EXPECT_TRUE(notices.selectedTabDidChange.empty());
        EXPECT_EQ(bar->currSelectedTag(), 0);
        EXPECT_EQ(selectedTags(), std::vector<int>{0});
    }
}

TEST_F(TabBarTest, OneTabBarSelectsItsOnlyTabWhateverTheTag)
{
    makeBar({entry("Only", qint64(3))});
    ASSERT_EQ(bar->allOrderedTabsKeys(), QList<int>{3});
    EXPECT_EQ(bar->tabWithTag(3)->geometry(), QRect(0, 0, 500, 29)) << "one tab spans the bar";
    EXPECT_TRUE(selectedTags().empty()) << "only tag 0 starts selected";
    // No tab has tag 9, yet the only tab, tag 3, is chosen. In a bar of two tabs an unknown tag is
    // ignored, as the "unknown tag" request above shows.
    bar->selectTabWithTag(9);
    ASSERT_EQ(pane.shown.size(), 1u);
    EXPECT_EQ(pane.shown[0].first, 3);
    EXPECT_EQ(bar->currSelectedTag(), 3);
    EXPECT_EQ(selectedTags(), std::vector<int>{3});
}

TEST_F(TabBarTest, CyclingGoesRoundAndNeedsASelectedTab)
{
    // The entries come as 0, 4, 2, so the order of the keys can only be right if it is sorted by
    // tag and not taken from the list.
    makeBar({entry("A", qint64(0)), entry("B", qint64(4)), entry("C", qint64(2))});
    ASSERT_EQ(bar->allOrderedTabsKeys(), (QList<int>{0, 2, 4})) << "ascending tag order";
    EXPECT_EQ(bar->tabWithTag(2)->accessibleName(), "C");
    std::vector<int> order;
    // From tag 0 the steps give 2, 4, then 0 again past the end; the fourth gives 2 and shows that
    // cycling goes on after the wrap.
    for (int i = 0; i < 4; ++i) {
        bar->cycleTabs();
        order.push_back(bar->currSelectedTag());
    }
    EXPECT_EQ(order, (std::vector<int>{2, 4, 0, 2}));

    // With no tag 0 among the entries nothing starts selected, so cycling has no tab to start
    // from.
    makeBar({entry("B", qint64(1)), entry("C", qint64(2))});
    pane.shown.clear();
    bar->cycleTabs();
    EXPECT_TRUE(pane.shown.empty()) << "no tab selected: cycling does nothing";
    EXPECT_TRUE(selectedTags().empty());
}

TEST_F(TabBarTest, EntriesOfOddShape)
{
    // Two entries of one tag: the later's model, one tab.
    makeBar({entry("First", qint64(1)), entry("Second", qint64(1)), entry("Settings", QVariant())});
    // Three entries make two tabs, because the tag is the key and a repeated one replaces the
    // model.
    EXPECT_EQ(bar->allOrderedTabsKeys(), (QList<int>{0, 1}));
    EXPECT_EQ(bar->tabSettingsWithTag(1)->name(), "Second");
    EXPECT_EQ(bar->tabWithTag(1)->accessibleName(), "Second");
    EXPECT_EQ(bar->tabWithTag(0)->accessibleName(), "Settings") << "no tab_tag is tag 0";
    EXPECT_EQ(selectedTags(), std::vector<int>{0});

    // Entries that are no dictionaries are passed over.
    makeBar({QString("junk"), qint64(3), entry("Dupes", qint64(1))});
    EXPECT_EQ(bar->allOrderedTabsKeys(), QList<int>{1});

    // An empty array, and a stored value that is no list: no tabs, no layout,
    // and no request selects anything.
    platform::standardUserDefaults().setString("not a list", tabkeys::kTabsSettings);
    // The second list is what arrayForKey gives for the string just stored, so both rounds must
    // end in the same empty bar.
    for (const QVariantList &entries :
         {QVariantList(), platform::standardUserDefaults().arrayForKey(tabkeys::kTabsSettings)}) {
        makeBar(entries);
        EXPECT_TRUE(bar->allOrderedTabsKeys().isEmpty());
        EXPECT_EQ(bar->layout(), nullptr);
        pane.shown.clear();
        bar->selectTabWithTag(0);
        bar->cycleTabs();
        EXPECT_TRUE(pane.shown.empty());
    }
}

TEST_F(TabBarTest, SelectionByNameReadsTheSettingNotTheBar)
{
    // The bar was built from other entries; the name is looked up in "tabs_settings".
    makeBar({entry("Eins", qint64(0)), entry("Zwei", qint64(1))});
    TabNotices notices;
    auto &center = platform::NotificationCenter::defaultCenter();
    // "Zwei" is a tab of this bar but not a name in the setting, so nothing happens. "Duplicates"
    // is in the setting with tag 1, and that tag then selects the bar's "Zwei".
    center.post(tabkeys::kUpdateTabSelectionWithName, pane.tabSelectionObject(), {{"name", "Zwei"}});
    EXPECT_TRUE(pane.shown.empty());
    center.post(tabkeys::kUpdateTabSelectionWithName, pane.tabSelectionObject(), {{"name", "Duplicates"}});
    EXPECT_EQ(bar->currSelectedTag(), 1);
    EXPECT_EQ(notices.selectedTabDidChange, std::vector<int>{1});

    // Rebuilding the tabs listens once, not twice.
    bar->createTabsWithTabInfo({entry("Eins", qint64(0)), entry("Zwei", qint64(1))});
    // Drops the 1 recorded above. If the rebuild had added a second observer, the post below would
    // record 0 twice.
    notices.selectedTabDidChange.clear();
    center.post(tabkeys::kUpdateTabSelectionWithName, pane.tabSelectionObject(), {{"name", "Settings"}});
    EXPECT_EQ(notices.selectedTabDidChange, std::vector<int>{0});
}
