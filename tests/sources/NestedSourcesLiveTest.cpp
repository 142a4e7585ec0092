/*
 * Plays the pausing of nested sources through the registry's real list and real watchers, in the
 * steps of a user: a folder is added by a notification, a switch is clicked, and the result is
 * read from the records and from which watchers run. The observer set in SetUp runs the rule when
 * the list is shown, and click runs it through the switch action, both on the one rule and view of
 * the fixture. add and click settle before they return, because the expectations after them read
 * the state straight away.
 */
#include "SourceListTestSupport.h"
#include "SourcesWatchingSupport.h"

using namespace sourcetest;

namespace {

// The rule over the registry's list with real watchers, run where the list
// controller runs it: when the list is shown, and when a switch is clicked.
class NestedSourcesLiveTest : public SourcesWatchingFixture
{
protected:
    void SetUp() override
    {
        SourcesWatchingFixture::SetUp();
        platform::NotificationCenter::defaultCenter().addObserver(
            sourcekeys::kShowItems, QString(sourcekeys::kWindowTableView),
            [this](const platform::Notification &) { rule.pauseRelativeFolders(items()); }, this);
    }
    void TearDown() override
    {
        // The callback uses the rule and the registry's list, so it is removed before the base
        // class takes down what it set up.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        SourcesWatchingFixture::TearDown();
    }
    QVNestedSourceRule::SourceItems items() const
    {
        // No registry, or a registry without a list, gives an empty list; rowOf then returns -1
        // for every folder.
        return registry ? registry->sourceItems().value_or(QVNestedSourceRule::SourceItems())
                        : QVNestedSourceRule::SourceItems();
    }
    qint64 rowOf(const QString &folder) const
    {
        const auto list = items();
        for (qint64 row = 0; row < list.size(); ++row)
            if (list.at(row)->path() == folder)
                return row;
        return -1;
    }
    void add(const QString &folder)
    {
        const qsizetype before = items().size();
        platform::NotificationCenter::defaultCenter().post(
            sourcekeys::kAddFoldersAction, QString(sourcekeys::kAddFoldersAction),
            {{sourcekeys::kItems, QVariantList{QUrl::fromLocalFile(folder)}}});
        // A failed ASSERT leaves add but not the test that called it, so the test goes on without
        // the new row and without settling.
        ASSERT_TRUE(testenv::waitFor([&] { return items().size() == before + 1; }, kTimeout));
        settle();
    }
    void click(const QString &folder)
    {
        rule.switchAction(items(), rowOf(folder));
        settle();
    }
    bool watched(const QString &folder) const
    {
        // A source without a watcher gives false at once, while a watcher still starting gets up
        // to kTimeout. A stopped source is therefore checked by watcherOf being null.
        const auto watcher = watcherOf(folder);
        return watcher && watcher->waitUntilWatching(kTimeout);
    }
    void expectConsistent()
    {
        EXPECT_TRUE(registry->isConsistent());
        EXPECT_TRUE(QVNestedSourceRule::isConsistent(items()));
    }

    RecordingListView view;
    QVNestedSourceRule rule{&view};
};

TEST_F(NestedSourcesLiveTest, AFolderAddedInsideAWatchedOneIsPausedUntilTheOuterGoesOff)
{
    const QString work = tree.createDir(QStringLiteral("Work"));
    const QString inbox = tree.createDir(QStringLiteral("Work/Inbox"));
    launch({entryWithIndex(work, Index::Complete, true)});
    // The outer source must really be watching before the inner one is added, or the pause below
    // would show nothing about a running source.
    ASSERT_TRUE(watched(work));

    add(inbox);
    const auto inner = record(inbox);
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->switchIsOn());
    EXPECT_TRUE(inner->isForcePaused());
    EXPECT_EQ(inner->parentPath(), work);
    EXPECT_EQ(watcherOf(inbox), nullptr);
    expectConsistent();

    // Switching it on is undone at once; the first switch-on is only remembered.
    click(inbox);
    EXPECT_FALSE(inner->switchIsOn());
    EXPECT_TRUE(inner->isForcePaused());
    // The switch ends off as before, but the start is now noted. This is what makes the release
    // below turn the folder on; a folder without it stays off.
    EXPECT_TRUE(inner->observingStarted());
    EXPECT_EQ(watcherOf(inbox), nullptr);
    expectConsistent();

    // /Work off: /Work/Inbox gets the switch it was last given, and is watched.
    click(work);
    EXPECT_EQ(watcherOf(work), nullptr);
    EXPECT_FALSE(inner->isForcePaused());
    EXPECT_TRUE(inner->parentPath().isEmpty());
    EXPECT_TRUE(inner->switchIsOn());
    EXPECT_TRUE(watched(inbox));
    expectConsistent();
}

TEST_F(NestedSourcesLiveTest, AFolderNeverSwitchedOnStaysOffWhenTheOuterGoesOff)
{
    const QString work = tree.createDir(QStringLiteral("Work"));
    const QString inbox = tree.createDir(QStringLiteral("Work/Inbox"));
    launch({entryWithIndex(work, Index::Complete, true)});
    add(inbox);
    // Never switched on by the user: /Work off leaves it off and asks nothing.
    RequestLog log;
    click(work);
    // The log starts after the folder was added, so it holds what this one click asked for. A
    // "start Inbox" here would mean that the release had switched on a folder that never ran.
    EXPECT_EQ(log.lines(), QStringList{"pause Work"});
    EXPECT_FALSE(record(inbox)->switchIsOn());
    EXPECT_FALSE(record(inbox)->isForcePaused());
    EXPECT_EQ(watcherOf(inbox), nullptr);
    expectConsistent();
}

TEST_F(NestedSourcesLiveTest, AnOuterFolderAddedLaterPausesTheInnerOneOnlyWhileItIsOn)
{
    const QString top = tree.createDir(QStringLiteral("Top"));
    const QString a = tree.createDir(QStringLiteral("Top/A"));
    launch({entryWithIndex(a, Index::Complete, true)});
    ASSERT_TRUE(watched(a));
    // Kept for two checks: the same pointer after adding /Top shows that the watcher was not
    // restarted, and its end can still be awaited once the registry has let go of it.
    const auto watcherBefore = watcherOf(a);

    add(top);
    const auto inner = record(a);
    EXPECT_TRUE(inner->switchIsOn()) << "nothing changes while /Top is off";
    EXPECT_FALSE(inner->isForcePaused());
    EXPECT_EQ(watcherOf(a), watcherBefore);
    expectConsistent();

    click(top);
    EXPECT_TRUE(record(top)->switchIsOn());
    EXPECT_TRUE(watched(top));
    EXPECT_FALSE(inner->switchIsOn());
    EXPECT_TRUE(inner->isForcePaused());
    EXPECT_EQ(inner->parentPath(), top);
    EXPECT_EQ(watcherOf(a), nullptr) << "paused: its watcher stopped";
    EXPECT_TRUE(watcherBefore->waitUntilFinished(kTimeout));
    expectConsistent();

    // The second click on the same row turns /Top off again.
    click(top);
    EXPECT_EQ(watcherOf(top), nullptr);
    EXPECT_TRUE(inner->switchIsOn());
    EXPECT_FALSE(inner->isForcePaused());
    EXPECT_TRUE(watched(a)) << "released when /Top goes off";
    expectConsistent();
}

} // namespace
