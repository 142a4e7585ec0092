/*
 * Tests the host that keeps one content pane for each source record and switches between them. The
 * host is driven by notifications, as in the application, and a factory gives it panes that only
 * write down what is called on them. They share one log, so a test can check the order of calls
 * across two panes and not just within one. Records are told apart by address, and the tests hold
 * the order of panes, the current pane and each record's own pane against each other.
 */
#include "ContentTestSupport.h"

#include "app/content/QVContentPane.h"

#include <QLabel>
#include <QWidget>

#include <thread>

using namespace contenttest;

namespace {

// Records what the host calls, in one log shared by every pane.
class RecordingPane : public QVContentPane
{
public:
    // The log belongs to the fixture and is only pointed to, so it has to outlive the panes.
    RecordingPane(QStringList *log, QString name) : m_log(log), m_name(std::move(name)) {}
    // Deleting a child widget also takes it out of its parent. The pane therefore has to go while
    // the host's widget still exists, or that parent would already have deleted the view.
    ~RecordingPane() override { delete m_view; }

    // The text logged depends on whether the record already points to this pane, so a wrong order
    // of the two assignments shows up in a plain comparison of the log.
    void setSourceItem(const std::shared_ptr<QVSourceItem> &record) override
    {
        // The host has made the pane the record's pane before.
        record_(record->contentCntrl().get() == this ? "setSourceItem(after contentCntrl)" : "setSourceItem");
        // Held weakly because the record owns its pane; a strong pointer back would keep both
        // alive for ever.
        m_sourceItem = record;
    }
    std::shared_ptr<QVSourceItem> sourceItem() const override { return m_sourceItem.lock(); }
    void setMainWindowViewCntrl(QObject *cntrl) override
    {
        windowCntrl = cntrl;
        record_("setMainWindowViewCntrl");
    }
    QWidget *loadView() override
    {
        record_("loadView");
        // Made on the first call only; later calls hand out the same widget.
        if (!m_view)
            m_view = new QWidget;
        return m_view;
    }
    QWidget *view() const override { return m_view; }
    void viewWillHide() override { record_("viewWillHide"); }
    void viewDidUnhide() override { record_("viewDidUnhide"); }
    void updateResultTableView() override { record_("updateResultTableView"); }
    void pauseUndo() override { record_("pauseUndo"); }
    void restoreUndo() override { record_("restoreUndo"); }
    void setSelectionInfo(bool clear) override { record_(clear ? "setSelectionInfo:YES" : "setSelectionInfo:NO"); }
    void updateMenusWithFlag(bool flag) override { record_(flag ? "updateMenus:YES" : "updateMenus:NO"); }
    int currentSelectedTabTag() const override { return tag; }
    void selectTabViewWithTag(int newTag) override
    {
        // A test can also set the tag directly, which changes the tab without leaving a log entry.
        tag = newTag;
        record_("selectTab:" + QString::number(newTag));
    }
    void loadSavedDupes() override { record_("loadSavedDupes"); }

    QObject *windowCntrl = nullptr;
    int tag = 0;

private:
    void record_(const QString &call) { m_log->append(m_name + "." + call); }

    QStringList *m_log;
    QString m_name;
    std::weak_ptr<QVSourceItem> m_sourceItem;
    QWidget *m_view = nullptr;
};

class ContentHostTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // Set before the host is made. Names count up with each pane made and are not used again,
        // so after a removal "p2" may well stand at index 1.
        QVMainContentViewCntrl::setPaneFactory([this] {
            auto pane = std::make_shared<RecordingPane>(&log, QStringLiteral("p%1").arg(made++));
            return pane;
        });
        host = std::make_unique<QVMainContentViewCntrl>();
        host->view()->resize(800, 500);
    }
    void TearDown() override
    {
        // The host goes before the fixture's log, into which its panes still write.
        host.reset();
        ContentTest::TearDown();
    }

    RecordingPane *paneAt(size_t index) const
    {
        // The cast holds because the factory makes no other kind of pane; at() throws when the
        // index is out of range.
        return static_cast<RecordingPane *>(host->viewCntrlItems().at(index).get());
    }
    QList<const QVSourceItem *> order() const
    {
        // Plain addresses, so two records that compare equal are still seen as different.
        QList<const QVSourceItem *> records;
        for (const auto &pane : host->viewCntrlItems())
            records.append(pane->sourceItem().get());
        return records;
    }

    QStringList log;
    int made = 0;
    std::unique_ptr<QVMainContentViewCntrl> host;
};

TEST_F(ContentHostTest, CreateViewSetsTheRecordsPaneWindowAndSourceBeforeTheView)
{
    QObject windowCntrl;
    const auto record = newRecord("a");
    createView(record, &windowCntrl);

    ASSERT_EQ(host->viewCntrlItems().size(), 1u);
    EXPECT_EQ(record->contentCntrl().get(), paneAt(0));
    EXPECT_EQ(paneAt(0)->windowCntrl, &windowCntrl);
    // The whole log is compared: a missing, extra or misplaced call fails, and no show hook may
    // run at creation.
    EXPECT_EQ(log, (QStringList{"p0.setMainWindowViewCntrl", "p0.setSourceItem(after contentCntrl)", "p0.loadView"}));
    // The view stays out of sight until it is shown.
    EXPECT_TRUE(paneAt(0)->view()->isHidden());
    EXPECT_EQ(paneAt(0)->view()->parentWidget(), host->view());
}

TEST_F(ContentHostTest, RecordsThatCompareEqualStillGetTwoPanes)
{
    // One folder for both gives records of equal value, so a lookup by value would find the first
    // pane for either of them.
    const QString folder = tree.createDir("same");
    const auto first = QVSourceItem::initWithDictionary(sourcetest::itemFor(folder), nullptr);
    const auto second = QVSourceItem::initWithDictionary(sourcetest::itemFor(folder), nullptr);
    createView(first);
    createView(second);
    createView(first); // already has its pane

    ASSERT_EQ(host->viewCntrlItems().size(), 2u);
    EXPECT_EQ(host->indexOfSourceItemInArray(first.get()), 0);
    EXPECT_EQ(host->indexOfSourceItemInArray(second.get()), 1);
    EXPECT_NE(first->contentCntrl(), second->contentCntrl());
}

TEST_F(ContentHostTest, ShowViewCallsTheHooksInOrderAndOnlyOnAChange)
{
    const auto a = newRecord("a");
    const auto b = newRecord("b");
    createView(a);
    createView(b);
    // Drops the entries of creation, so that the next comparison sees only the switch.
    log.clear();

    showView(a);
    // No viewWillHide comes first here, as no pane was current.
    EXPECT_EQ(log, (QStringList{"p0.viewDidUnhide", "p0.updateResultTableView", "p0.restoreUndo",
                                "p0.setSelectionInfo:NO", "p0.updateMenus:YES"}));
    EXPECT_EQ(host->currentViewCntrl().get(), paneAt(0));
    EXPECT_FALSE(paneAt(0)->view()->isHidden());

    log.clear();
    showView(b);
    // The calls of both panes interleave: the old one hears that it will hide before the new one
    // shows, and its undo is paused before the new one's is restored. At no point are both panes
    // active for undo and menus.
    EXPECT_EQ(log, (QStringList{"p0.viewWillHide", "p1.viewDidUnhide", "p1.updateResultTableView", "p0.pauseUndo",
                                "p0.updateMenus:NO", "p1.restoreUndo", "p1.setSelectionInfo:NO", "p1.updateMenus:YES"}));
    EXPECT_TRUE(paneAt(0)->view()->isHidden());
    EXPECT_FALSE(paneAt(1)->view()->isHidden());

    // The pane shown again, and a source without a pane: nothing.
    log.clear();
    showView(b);
    showView(newRecord("c"));
    post(sourcekeys::kShowView, {});
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    EXPECT_EQ(host->currentViewCntrl().get(), paneAt(1));
}

TEST_F(ContentHostTest, RemovalsDropThePaneAndTheRecordLetsItGo)
{
    const auto a = newRecord("a");
    const auto b = newRecord("b");
    const auto c = newRecord("c");
    createView(a);
    createView(b);
    createView(c);
    showView(b);
    // A weak pointer tells whether the pane was destroyed, not just taken off the host's list.
    std::weak_ptr<QVSourceContentPane> paneOfB = b->contentCntrl();

    post(sourcekeys::kRemoveItem,
         {{sourcekeys::kUrl, b->url()}, {sourcekeys::kSourceItem, platform::variantFromPointer(b)}});
    EXPECT_EQ(order(), (QList<const QVSourceItem *>{a.get(), c.get()}));
    EXPECT_TRUE(paneOfB.expired());
    EXPECT_EQ(b->contentCntrl(), nullptr);
    // Removing the shown pane leaves none current; the host does not move on to a neighbour by
    // itself.
    EXPECT_EQ(host->currentViewCntrl(), nullptr);

    // Unknown records do nothing; an unmount drops the panes of its sources.
    post(sourcekeys::kRemoveItem, {{sourcekeys::kSourceItem, platform::variantFromPointer(newRecord("d"))}});
    EXPECT_EQ(host->viewCntrlItems().size(), 2u);
    // Index 2 is the place of c among the three sources, but only the panes of a and c are left,
    // at 0 and 1. The record in the payload, not the index, has to pick the pane.
    platform::NotificationCenter::defaultCenter().post(
        sourcekeys::kSourceItemsRemoved, QString(sourcekeys::kSourceItemsRemoved),
        {{sourcekeys::kIndexes, QVariantList{2}},
         {sourcekeys::kSourceItems, QVariantList{platform::variantFromPointer(c)}}});
    EXPECT_EQ(order(), (QList<const QVSourceItem *>{a.get()}));

    // A source shown after the current one went is shown without a fade-out.
    log.clear();
    showView(a);
    EXPECT_EQ(log.first(), "p0.viewDidUnhide");
}

TEST_F(ContentHostTest, UndoRemovedMakesPanesAtTheIndexesAsTheRecordsPanes)
{
    std::vector<std::shared_ptr<QVSourceItem>> kept;
    for (const char *name : {"k1", "k2", "k3"}) {
        kept.push_back(newRecord(name));
        createView(kept.back());
    }
    const auto x = newRecord("x");
    const auto y = newRecord("y");
    const auto z = newRecord("z");
    log.clear();
    // Each index counts in the list as it has grown so far. From k1 k2 k3, x at 0 gives x k1 k2
    // k3, y at 2 gives x k1 y k2 k3, and z at 4 gives x k1 y k2 z k3.
    post(sourcekeys::kUndoRemoved,
         {{sourcekeys::kSourceItems, QVariantList{platform::variantFromPointer(x), platform::variantFromPointer(y),
                                                  platform::variantFromPointer(z)}},
          {sourcekeys::kInsertAtIndex, QVariantList{0, 2, 4}}});

    EXPECT_EQ(order(),
              (QList<const QVSourceItem *>{x.get(), kept[0].get(), y.get(), kept[1].get(), z.get(), kept[2].get()}));
    // Being in the right place is not enough: each record must also point to the very pane that
    // stands there.
    for (const auto &record : {x, y, z}) {
        ASSERT_NE(record->contentCntrl(), nullptr);
        EXPECT_EQ(record->contentCntrl().get(),
                  host->viewCntrlItems()[size_t(host->indexOfSourceItemInArray(record.get()))].get());
    }
    // Indexes beyond the end append; mismatched lengths use the shorter.
    const auto w = newRecord("w");
    // One record meets two indexes: 99 lies beyond the six panes and appends, and the second index
    // is left over.
    post(sourcekeys::kUndoRemoved, {{sourcekeys::kSourceItems, QVariantList{platform::variantFromPointer(w)}},
                                    {sourcekeys::kInsertAtIndex, QVariantList{99, 1}}});
    EXPECT_EQ(order().last(), w.get());
}

TEST_F(ContentHostTest, AppAvailabilityReachesEveryPaneOnTheArrivingThread)
{
    const auto a = newRecord("a");
    const auto b = newRecord("b");
    createView(a);
    createView(b);
    std::vector<std::pair<const void *, bool>> heard;
    // Needed because the observers run on the worker thread.
    std::mutex heardMutex;
    std::vector<platform::ObserverToken> tokens;
    // One observer for each pane's own object: the notice arrives under the application's
    // identifier and has to be passed on to both.
    for (size_t i = 0; i < 2; ++i)
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            "appAvailabilityDidChange", platform::NotificationObject(paneAt(i)->appAvailabilityObject()),
            [&, i](const platform::Notification &notification) {
                std::lock_guard lock(heardMutex);
                heard.emplace_back(paneAt(i), notification.userInfo().value("isOpened").toBool());
            }));
    // No queued main-thread call is run between the post and the checks. That both panes are heard
    // right after join() proves that the host passes the notice on directly in the posting thread.
    std::thread worker([] {
        platform::NotificationCenter::defaultCenter().post("appAvailabilityDidChange", "com.apple.Photos",
                                                           {{"isOpened", true}});
    });
    worker.join();
    // The observers refer to local variables of this test, so they must be gone before it returns.
    for (const auto token : tokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(static_cast<const void *>(paneAt(0)), true));
    EXPECT_EQ(heard[1], std::make_pair(static_cast<const void *>(paneAt(1)), true));
}

TEST_F(ContentHostTest, ATabChosenInOnePaneIsChosenInAllOthers)
{
    for (const char *name : {"a", "b", "c"})
        createView(newRecord(name));
    // Pane 1 plays the one in which the tab was chosen. It already has tag 1, so it is left out
    // and only the other two are told.
    paneAt(1)->tag = 1;
    log.clear();
    post("selectedTabDidChange", {{"tag", 1u}});
    EXPECT_EQ(log, (QStringList{"p0.selectTab:1", "p2.selectTab:1"}));
}

TEST_F(ContentHostTest, TheCrossFadeFadesAPictureOfTheOldPaneNeverItsLiveView)
{
    // Gives the fade a real length; without it the state between start and end could not be looked
    // at.
    QVAnimationFactor::setFactor(1);
    const auto a = newRecord("a");
    const auto b = newRecord("b");
    createView(a);
    createView(b);
    host->view()->show();
    showView(a);
    log.clear();

    showView(b);
    ASSERT_TRUE(host->isSwitching());
    // The old pane is out at once; a still picture of it fades over the new one.
    EXPECT_TRUE(paneAt(0)->view()->isHidden());
    EXPECT_FALSE(paneAt(1)->view()->isHidden());
    EXPECT_EQ(paneAt(0)->view()->graphicsEffect(), nullptr);
    EXPECT_EQ(paneAt(1)->view()->graphicsEffect(), nullptr);
    // Only direct children count, so a label inside a pane is not taken for the picture.
    const auto pictures = host->view()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_FALSE(pictures.first()->pixmap().isNull());
    // Just the hiding hook has run: the remaining ones wait for the end of the fade.
    EXPECT_EQ(log, QStringList{"p0.viewWillHide"});

    ASSERT_TRUE(testenv::waitFor([&] { return !host->isSwitching(); }));
    EXPECT_EQ(host->currentViewCntrl().get(), paneAt(1));
    EXPECT_TRUE(log.contains("p1.updateMenus:YES"));

    // A switch asked for during a fade ends that fade first.
    showView(a);
    showView(b);
    // Going back to a adds the first hide of p1. Asking for b during that fade first completes it,
    // hence one unhide of p0, and then hides p0 again, its second time since the log was cleared.
    EXPECT_EQ(log.count("p1.viewWillHide"), 1);
    EXPECT_EQ(log.count("p0.viewDidUnhide"), 1);
    EXPECT_EQ(log.count("p0.viewWillHide"), 2);
    ASSERT_TRUE(testenv::waitFor([&] { return !host->isSwitching(); }));
    // One from the first switch to b and one from this last.
    EXPECT_EQ(log.count("p1.viewDidUnhide"), 2);
    EXPECT_EQ(host->currentViewCntrl().get(), paneAt(1));
}

} // namespace
