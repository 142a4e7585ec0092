/*
 * Tests what a click on the pane's export button leads to: an export, a question about
 * downloading, or a panel laid over the result. The fixture builds a real pane over a temporary
 * tree, and desktop entries written there play the installed companion. Their identifier and
 * version decide which way a click goes. Alerts take queued answers and opened pages are recorded,
 * so the tests need neither a user nor a browser. The pane finishes part of its work in queued
 * main-thread calls, which have to be drained before its state is read.
 */
#include "ContentTestSupport.h"

#include "app/commercial/QVBuyBrindleCntrl.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "results/QVResultCntrl.h"
#include "results/export/QVSaveResult.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

// The content pane hands its result to the companion application, or says
// what is missing: the download question or the companion panel.
using namespace contenttest;

namespace {

const QString kDirect = QString::fromLatin1(QVContentViewCntrl::kBrindleDirectIdentifier);
const QString kStore = QString::fromLatin1(QVContentViewCntrl::kBrindleStoreIdentifier);

class ContentHandOffTest : public ContentTest
{
protected:
    void SetUp() override
    {
        // The base comes first: the temporary tree used just below belongs to it.
        ContentTest::SetUp();
        // Only our temporary applications folder is searched.
        previousDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", tree.createDir(QStringLiteral("system-data")).toUtf8());
        workspace = std::make_shared<platform::RecordingWorkspace>();
        previousWorkspace = platform::setSharedWorkspace(workspace);
        record = newRecord(QStringLiteral("source"));
        pane = QVContentViewCntrl::make();
        // The record gets its pane before the pane gets its record, the same order that the
        // content host keeps.
        record->setContentCntrl(pane);
        pane->setSourceItem(record);
        pane->loadView();
        // A real size and a shown view are needed by the tests that compare the panel's geometry
        // with the result area.
        pane->view()->resize(800, 500);
        pane->view()->show();
        pane->selectTabViewWithTag(QVContentViewCntrl::kDupesTabTag);
        // Queued calls can start a presentation change, and the end of that change can queue more
        // calls, hence drain, wait, drain.
        ASSERT_TRUE(testenv::runQueuedMainCalls());
        ASSERT_TRUE(testenv::waitFor([&] { return !pane->presentationIsPending(); }));
        ASSERT_TRUE(testenv::runQueuedMainCalls());
    }
    void TearDown() override
    {
        // An export still under way is waited for, so that the pane is not dropped in the middle
        // of one.
        ASSERT_TRUE(testenv::waitFor([&] { return !pane->saveCntrl(); }));
        ASSERT_TRUE(testenv::runQueuedMainCalls());
        pane.reset();
        platform::setSharedWorkspace(previousWorkspace);
        qputenv("XDG_DATA_DIRS", previousDataDirs);
        ContentTest::TearDown();
    }

    // A desktop entry of the companion under XDG_DATA_HOME/applications;
    // a null version writes none.
    static QString installEntry(const QString &identifier, const QString &version)
    {
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
        // Truncating lets a test write the same identifier again with another version between two
        // clicks.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text =
            "[Desktop Entry]\nType=Application\nName=Brindle\nExec=/opt/" + identifier.toUtf8() + "/brindle %f\n";
        // Null, not empty, is the mark for no version: an empty string would still write the key
        // with nothing after it.
        if (!version.isNull())
            text += "X-AppVersion=" + version.toUtf8() + "\n";
        // The file is flushed and closed when it goes out of scope on return, so the caller finds
        // a complete entry.
        file.write(text);
        return path;
    }

    void click() { pane->brindleBtn()->click(); }
    bool panelShown() const { return pane->brindleViewIsShown(); }
    bool removeEnabled() const { return pane->removeDupesBtn()->isEnabled(); }
    int questions() const
    {
        // Counts by title, so an alert about something else does not pass for the download
        // question.
        int count = 0;
        for (const platform::AlertRequest &request : alerts->requests())
            count += request.title == platform::localizedString(QStringLiteral("download_brindle_version"));
        return count;
    }

    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previousWorkspace;
    QByteArray previousDataDirs;
    std::shared_ptr<QVSourceItem> record;
    std::shared_ptr<QVContentViewCntrl> pane;
};

} // namespace

TEST(ContentHandOffVersionTest, AtLeastFivePointTwoByMajorThenMinor)
{
    // The parts are compared as whole numbers, not as a decimal fraction: 5.10 passes because 10
    // is at least 2, and 4.10 fails on its major part. A higher major needs no minor, so "6"
    // passes, while "5" alone fails. Blanks around the number are accepted, and parts after the
    // minor do not matter.
    const struct
    {
        const char *version;
        bool sufficient;
    } cases[] = {
        {"5.2", true}, {"5.1", false},  {"5.10", true}, {"4.10", false}, {"5", false}, {"", false},   {"x.y", false},
        {"6", true},   {"5.2.7", true}, {"10.0", true}, {"5.x", false},  {".", false}, {"5.", false}, {" 5.3 ", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QVContentViewCntrl::brindleVersionIsSufficient(QString::fromLatin1(c.version)), c.sufficient)
            << c.version;
}

TEST_F(ContentHandOffTest, TheInstalledVersionDecidesBetweenTheExportAndTheDownloadQuestion)
{
    const struct
    {
        const char *version;
        bool exports;
    } cases[] = {{"5.2", true}, {"5.1", false}, {"5.10", true}, {"4.10", false}, {"5", false}, {"x.y", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        installEntry(kDirect, QString::fromLatin1(c.version));
        // Requests pile up over the rounds, so each round compares with the count taken before its
        // own click.
        const int asked = questions();
        // An export round asks nothing and may leave its answer in the queue. As each round queues
        // the same answer, a leftover cannot change a later one.
        alerts->enqueueAnswer(1001); // don't download
        click();
        if (c.exports) {
            EXPECT_NE(pane->saveCntrl(), nullptr);
            EXPECT_EQ(questions(), asked);
            // The export of a list with nothing in it ends at once.
            EXPECT_TRUE(testenv::waitFor([&] { return !pane->saveCntrl(); }));
        } else {
            // Holds only because an export round before this one waited for its save controller to
            // go.
            EXPECT_EQ(pane->saveCntrl(), nullptr);
            EXPECT_EQ(questions(), asked + 1);
        }
        EXPECT_FALSE(panelShown());
    }
    EXPECT_EQ(workspace->count(QStringLiteral("openURL")), 0);
}

TEST_F(ContentHandOffTest, TheDownloadQuestionOpensTheCompanionPageOnlyOnItsFirstButton)
{
    installEntry(kDirect, QStringLiteral("5.1"));
    // Answers count up from 1000 in button order: 1000 is the download button, 1001 the one that
    // declines.
    alerts->enqueueAnswer(1001);
    click();
    ASSERT_EQ(alerts->requestCount(), 1);
    const platform::AlertRequest request = alerts->requests().constFirst();
    EXPECT_EQ(request.buttons.value(0), platform::localizedString(QStringLiteral("download_button")));
    EXPECT_EQ(request.buttons.value(1), platform::localizedString(QStringLiteral("dont_download_button")));
    EXPECT_TRUE(request.buttons.value(2).isEmpty());
    // Whatever the answer has set off must have run before the zero below means anything; an
    // opening still queued would be missed.
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace->count(QStringLiteral("openURL")), 0);

    alerts->enqueueAnswer(1000);
    click();
    // Waited for rather than checked at once, because the page may open only after the click has
    // returned.
    ASSERT_TRUE(testenv::waitFor([&] { return workspace->count(QStringLiteral("openURL")) == 1; }));
    EXPECT_EQ(workspace->calls().constFirst().arguments.value(0).toUrl(), QUrl(QVBuyBrindleCntrl::link()));
    EXPECT_FALSE(panelShown());
}

TEST_F(ContentHandOffTest, TheEditionsAreTriedDirectFirstThenStore)
{
    bool sufficient = false;
    QString path;
    // With no entry at all the search fails and the path stays empty.
    EXPECT_FALSE(pane->isBrindlePresent(&sufficient, &path));
    EXPECT_TRUE(path.isEmpty());

    const QString store = installEntry(kStore, QStringLiteral("5.4"));
    ASSERT_TRUE(pane->isBrindlePresent(&sufficient, &path));
    EXPECT_TRUE(sufficient);
    EXPECT_EQ(path, store);
    click();
    EXPECT_NE(pane->saveCntrl(), nullptr);
    EXPECT_EQ(alerts->requestCount(), 0);
    EXPECT_FALSE(panelShown());
    ASSERT_TRUE(testenv::waitFor([&] { return !pane->saveCntrl(); }));

    // With both, the direct edition answers, even when it is the older one.
    const QString direct = installEntry(kDirect, QStringLiteral("5.1"));
    // The store entry is still 5.4, yet the answer is the direct 5.1 and not sufficient. The
    // search stops at the first edition it finds and does not look for the newest.
    ASSERT_TRUE(pane->isBrindlePresent(&sufficient, &path));
    EXPECT_FALSE(sufficient);
    EXPECT_EQ(path, direct);
}

TEST_F(ContentHandOffTest, AMissingCompanionShowsThePanelOverTheResultAtOnce)
{
    // No sandbox: nothing to ask about the home folder, nothing waits.
    EXPECT_TRUE(pane->homeAlreadyAsked());
    click();
    EXPECT_EQ(alerts->requestCount(), 0);
    ASSERT_TRUE(panelShown());
    QWidget *area = pane->mainResultView();
    QWidget *backing = pane->buyBrindleCntrl()->vibrantView();
    QWidget *panel = pane->buyBrindleCntrl()->mainView();
    EXPECT_EQ(backing->parentWidget(), area);
    EXPECT_EQ(panel->parentWidget(), area);
    // The backing is one pixel narrower and lower than the area: an area of 700 by 400 gets a
    // backing of 699 by 399 at its top left corner.
    EXPECT_EQ(backing->geometry(), QRect(0, 0, area->width() - 1, area->height() - 1));
    EXPECT_TRUE(backing->geometry().contains(panel->geometry()));
    // On top: the panel last, the backing just below it.
    const QObjectList children = area->children();
    EXPECT_EQ(children.value(children.size() - 1), panel);
    EXPECT_EQ(children.value(children.size() - 2), backing);
    // Fully shown: no opacity effect left.
    EXPECT_EQ(backing->graphicsEffect(), nullptr);
    // An effect left behind would keep drawing the widget through an extra step after the fade, so
    // none may remain.
    EXPECT_EQ(panel->graphicsEffect(), nullptr);
    EXPECT_FALSE(removeEnabled());
    EXPECT_EQ(pane->saveCntrl(), nullptr);
}

TEST_F(ContentHandOffTest, AnEntryWithoutAVersionCountsAsMissing)
{
    // Without a version the entry leads to the panel. An unreadable one such as "x.y" leads to the
    // download question instead.
    installEntry(kDirect, QString());
    click();
    EXPECT_EQ(alerts->requestCount(), 0);
    EXPECT_TRUE(panelShown());
}

TEST_F(ContentHandOffTest, TheExportControlTogglesThePanelButARetryOfOurOwnDoesNot)
{
    click();
    ASSERT_TRUE(panelShown());
    // A call without a sender counts as the pane's own retry: it leaves the panel up, where a
    // click would close it.
    pane->manageInBrindleAction(nullptr);
    EXPECT_TRUE(panelShown());
    EXPECT_FALSE(removeEnabled());

    click();
    EXPECT_FALSE(panelShown());
    // The backing is taken out of the widget tree, not just hidden. Its controller stays, so the
    // next click can show the panel again.
    EXPECT_EQ(pane->buyBrindleCntrl()->vibrantView()->parentWidget(), nullptr);
    EXPECT_TRUE(removeEnabled());
    EXPECT_EQ(alerts->requestCount(), 0);

    click();
    EXPECT_TRUE(panelShown());
    // The panel's own buttons take it away.
    pane->buyBrindleCntrl()->useVelmoraBtn()->click();
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(removeEnabled());
    EXPECT_EQ(workspace->count(QStringLiteral("openURL")), 0);
}

TEST_F(ContentHandOffTest, ClosingThePanelDuringItsFadeInLeavesTheRemoveButtonRight)
{
    // With factor 1 the fade has its real length, so there is a middle in which to close the
    // panel.
    QVAnimationFactor::setFactor(1);
    click();
    ASSERT_TRUE(panelShown());
    // Off as soon as the panel starts to show.
    EXPECT_FALSE(removeEnabled());
    // A guarded pointer turns null when the animation is deleted, which is awaited further down.
    const QPointer<QVariantAnimation> show = pane->brindleShowAnimation();
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->duration(), QVContentViewCntrl::kBrindleShowMs);
    // Jumps one second into the fade instead of waiting for it. An opacity strictly between 0 and
    // 1 then proves that the fade is still under way.
    show->setCurrentTime(1000);
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(pane->buyBrindleCntrl()->mainView()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_GT(effect->opacity(), 0.0);
    EXPECT_LT(effect->opacity(), 1.0);

    click();
    // The fade-in is stopped: its end can no longer disable the button.
    EXPECT_EQ(pane->brindleShowAnimation(), nullptr);
    ASSERT_NE(pane->brindleHideAnimation(), nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return !panelShown(); }));
    EXPECT_TRUE(removeEnabled());
    // The old fade-in has to be really gone and the events processed, so that a late end handler
    // would have had its chance to disable the button.
    ASSERT_TRUE(testenv::waitFor([&] { return show.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(removeEnabled());
}

TEST_F(ContentHandOffTest, ClosingThePanelEnablesTheRemoveButtonOnlyWhenTheResultAllowsIt)
{
    click();
    ASSERT_TRUE(panelShown());
    // A running removal also forbids the button. Closing the panel therefore has to ask the result
    // for its state and may not simply enable the button.
    pane->resultCntrl()->setIsRemoving(true);
    click();
    EXPECT_FALSE(panelShown());
    EXPECT_FALSE(removeEnabled());
    pane->resultCntrl()->setIsRemoving(false);
}

TEST_F(ContentHandOffTest, ThePanelFollowsTheResultAreaSize)
{
    click();
    ASSERT_TRUE(panelShown());
    pane->view()->resize(1000, 640);
    // The new size reaches the inner areas through layout events, so these must run before the
    // geometry is compared.
    QCoreApplication::processEvents();
    QWidget *area = pane->mainResultView();
    EXPECT_EQ(pane->buyBrindleCntrl()->vibrantView()->geometry(), QRect(0, 0, area->width() - 1, area->height() - 1));
}

// Not a check: the panel over a pane's list, to be looked at on a display:
//   VELMORA_SHOWCASE_SECONDS=10 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*DISABLED_BrindlePanelShowcase*' -platform xcb
TEST_F(ContentHandOffTest, DISABLED_BrindlePanelShowcase)
{
    QVAnimationFactor::setFactor(1);
    QVResultListCntrl::registerListFactory();
    const auto shown = newRecord(QStringLiteral("Photos"));
    auto listed = QVContentViewCntrl::make();
    shown->setContentCntrl(listed);
    listed->setSourceItem(shown);
    listed->loadView();
    std::vector<QVFoundItemPtr> items;
    quint64 id = 1;
    for (const QString &path : {QStringLiteral("Photos/holiday.jpg"), QStringLiteral("Backup/holiday.jpg"),
                                QStringLiteral("Documents/report.pdf"), QStringLiteral("Downloads/report (1).pdf")}) {
        // Integer division pairs the files: ids 1 and 2 give 1, ids 3 and 4 give 2. The two
        // holiday pictures thus share one number and the two reports the other.
        items.push_back(foundItemOf(tree.createFile(path, QByteArray(3000, 'x')), id, qint64(1 + (id - 1) / 2)));
        ++id;
    }
    ASSERT_TRUE(listItems(*listed, items));
    shown->setSwitchIsOn(true);
    shown->setDupesCount(items.size());
    shown->setAllItemsShownCount(items.size());
    listed->selectTabViewWithTag(QVContentViewCntrl::kDupesTabTag);
    listed->showViewWithSelectedTabTag(QVContentViewCntrl::kDupesTabTag, nullptr);
    listed->view()->setWindowTitle(QStringLiteral("Companion panel"));
    listed->view()->resize(900, 560);
    listed->view()->show();
    QTest::qWait(300);
    listed->brindleBtn()->click();
    // Waits three seconds at least, also when the variable is unset, which reads as 0.
    QTest::qWait(std::max(3, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS")) * 1000);
    // The pane goes before the list factory is cleared, and clearing it keeps later tests from
    // getting real list controllers.
    listed.reset();
    QVResultCntrl::setListCntrlFactory({});
}
