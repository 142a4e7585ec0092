// The quit guard: its question table, "stop and quit", the paths that reach
// it, a quit with a real index running, and the uninstall.
#include "Gate.h"
#include "ShellTestSupport.h"

#include "app/preferences/QVLoginItem.h"
#include "app/shell/QVTerminationSignals.h"
#include "library/QVErrorDelegate.h"
#include "platform/alerts/QMessageBoxAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/TerminateRequest.h"
#include "removal/QVRemove.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "sources/model/QVSourceItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTest>

#include <csignal>
#include <thread>

using namespace shelltest;

namespace {

// Adds one gate to the shell fixture, with which a test keeps a background queue busy for exactly
// as long as it needs.
class ShellQuitTest : public ShellFixture
{
protected:
    // A task that holds the queue until the gate opens.
    void holdQueue(platform::OperationQueue &queue)
    {
        // The task blocks its worker inside pass(), so the queue counts as running until release
        // is opened. It captures the fixture, which must therefore outlive the task.
        queue.addOperation([this] { release.pass(); });
    }
    void TearDown() override
    {
        // Opened before the base class tears down, because a failed ASSERT can leave a test with
        // its task still blocked. Opening a gate that the test already opened is part of the
        // normal path.
        release.open();
        ShellFixture::TearDown();
    }
    // reached() tells the test that a task has arrived at the gate, and open() lets it go on.
    testenv::Gate release;
};

TEST(ShellQuitQuestionTest, TheQuestionFollowsTheCountsTable)
{
    struct Case
    {
        qint64 i, s, r;
        const char *title;
        QStringList names;
        const char *message;
        // The default lets the rows without such runs leave the value out.
        qint64 u = 0; // undo and restore runs
    };
    // Negative counts are taken as zero: {-3, 1, 0} asks about one search, not about -2 tasks. One
    // kind alone is named as itself, while mixed kinds are added up as "tasks", so {1, 1, 1} gives
    // 3. For the message a removal goes before a restore, and the index message appears only when
    // nothing but indexes run: {2, 1, 0} has none.
    const QList<Case> cases{
        {2, 1, 0, "is_indexing_plur", {"3", "tasks"}, ""},
        {0, 1, 0, "is_indexing_sing", {"a search"}, ""},
        {-3, 1, 0, "is_indexing_sing", {"a search"}, ""},
        {0, 4, 0, "is_indexing_plur", {"4", "searches"}, ""},
        {1, 0, 0, "is_indexing_sing", {"an index"}, "is_indexing_mess"},
        {1, -2, 0, "is_indexing_sing", {"an index"}, "is_indexing_mess"},
        {5, 0, 0, "is_indexing_plur", {"5", "indexes"}, "is_indexing_mess"},
        {1234, 0, 0, "is_indexing_plur", {QLocale().toString(1234), "indexes"}, "is_indexing_mess"},
        {0, 0, 1, "is_indexing_sing", {"a removal"}, "is_removing_mess"},
        {0, 0, 2, "is_indexing_plur", {"2", "removals"}, "is_removing_mess"},
        {1, 1, 1, "is_indexing_plur", {"3", "tasks"}, "is_removing_mess"},
        {0, 0, 0, "is_indexing_sing", {"an undo or a restore"}, "is_restoring_mess", 1},
        {-1, 0, 0, "is_indexing_sing", {"an undo or a restore"}, "is_restoring_mess", 1},
        {0, 0, 0, "is_indexing_plur", {"2", "undo or restore runs"}, "is_restoring_mess", 2},
        {0, 0, 1, "is_indexing_plur", {"2", "tasks"}, "is_removing_mess", 1},
        {0, 1, 0, "is_indexing_plur", {"2", "tasks"}, "is_restoring_mess", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << "," << c.s << "," << c.r << "," << c.u);
        const auto question = QVVelmoraDelegate::quitQuestion(c.i, c.s, c.r, c.u);
        // Must stop the test on failure, since the lines below dereference the optional.
        ASSERT_TRUE(question.has_value());
        EXPECT_EQ(question->titleKey, QString::fromLatin1(c.title));
        EXPECT_EQ(question->names, c.names);
        EXPECT_EQ(question->messageKey, QString::fromLatin1(c.message));
    }
    // No value means quit without asking. A count below zero can really occur: the guard zeroes it
    // while a job still runs, and the job's end then lowers it once more.
    for (const auto &[i, s] : QList<QPair<qint64, qint64>>{{0, 0}, {-1, 0}, {-5, 0}})
        EXPECT_FALSE(QVVelmoraDelegate::quitQuestion(i, s, 0).has_value()) << i << "," << s;
}

TEST_F(ShellQuitTest, NothingRunningQuitsAtOnceWithoutAQuestion)
{
    launch();
    // The action runs its handler before trigger() returns, so the quit is already counted on the
    // next line.
    delegate->quitAction()->trigger();
    EXPECT_EQ(quitCount, 1);
    EXPECT_EQ(alerts->requestCount(), 0);
}

TEST_F(ShellQuitTest, DontStopKeepsTheApplicationAndTheCounts)
{
    launch();
    // Each call with true raises the count by one, which is how the tests make up running work
    // without starting any.
    SetIsSearching(true);
    // Answers are queued ahead because the question is asked and answered inside trigger(). In
    // this alert the first button stops and quits and the second keeps the application.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    delegate->quitAction()->trigger();
    ASSERT_EQ(alerts->requestCount(), 1);
    const platform::AlertRequest request = alerts->requests().at(0);
    EXPECT_EQ(request.title, QStringLiteral("Velmora is running a search. Quit anyway?"));
    EXPECT_EQ(request.buttons.value(0), QStringLiteral("Stop and Quit"));
    EXPECT_EQ(request.buttons.value(1), QStringLiteral("Don’t Quit"));
    // value() gives an empty string past the end, so this checks that there is no third button.
    EXPECT_EQ(request.buttons.value(2), QString());
    EXPECT_EQ(quitCount, 0);
    EXPECT_EQ(runningSearchesCount(), 1);
}

TEST_F(ShellQuitTest, StopAndQuitPostsTheNoticeZeroesTheCountsAndTheRegistrysRequestPasses)
{
    launch();
    SetIsIndexing(true);
    SetIsIndexing(true);
    SetIsSearching(true);
    QVariantMap posted;
    int notices = 0;
    // The observer writes to locals by reference, so it has to be removed before the test returns.
    // The fixture pointer passed last is the key for that removal.
    platform::NotificationCenter::defaultCenter().addObserver(
        sourcekeys::kStopIndexingAndQuit, QString(sourcekeys::kStopIndexingAndQuit),
        [&](const platform::Notification &n) {
            ++notices;
            posted = n.userInfo();
        },
        this);
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    // Every path goes through the guard: here the tray's menu.
    QAction *quit = delegate->statusMenu()->actions().last();
    // The tray menu must hold the same action object as the one from the delegate, not a lookalike
    // that bypasses the guard.
    ASSERT_EQ(quit, delegate->quitAction());
    quit->trigger();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(alerts->requestCount(), 1);
    // Two indexes and one search are different kinds, so they are added up to 3 tasks.
    EXPECT_EQ(alerts->requests().at(0).title, QStringLiteral("Velmora is running 3 tasks. Quit anyway?"));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(posted.value(QStringLiteral("quit")), QVariant(true));
    // The counts drop as soon as the answer is given, not when the jobs end. By the table above,
    // zero counts raise no question, which lets the later request through in silence.
    EXPECT_EQ(runningIndexJobsCount(), 0);
    EXPECT_EQ(runningSearchesCount(), 0);
    EXPECT_EQ(quitCount, 0) << "the quit itself comes with the registry's request";
    // The request comes later through the event loop, which waitFor keeps running in the meantime.
    EXPECT_TRUE(testenv::waitFor([this] { return quitCount == 1; }));
    EXPECT_EQ(alerts->requestCount(), 1) << "the request passes without a second question";
}

TEST_F(ShellQuitTest, CtrlQGoesThroughTheGuard)
{
    launch();
    interface()->detachWindow();
    QApplication::setActiveWindow(window());
    // Qt delivers a shortcut only to the active window, so a key sent earlier could be lost and
    // the test would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    SetIsSearching(true);
    SetIsSearching(true);
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(alerts->requestCount(), 1);
    // Two of one kind keep the kind's own name; "tasks" is for a mixture.
    EXPECT_EQ(alerts->requests().at(0).title, QStringLiteral("Velmora is running 2 searches. Quit anyway?"));
    EXPECT_EQ(quitCount, 0);
    // With the counts back at zero the same key press has to quit at once, which shows that the
    // first one was held back by the guard and not by the shortcut.
    resetRunningCounts();
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitCount, 1);
}

TEST_F(ShellQuitTest, AQuitDuringARemovalIsAskedAndWaitsForTheRemovalToEnd)
{
    launch();
    holdQueue(removeOperationQueue());
    // The task starts on another thread. Asking to quit before the removal is counted would find
    // nothing running and quit without a question.
    ASSERT_TRUE(testenv::waitFor([] { return QVVelmoraDelegate::runningRemovalsCount() > 0; }));
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    delegate->requestQuit();
    ASSERT_EQ(alerts->requestCount(), 1);
    EXPECT_EQ(alerts->requests().at(0).title, QStringLiteral("Velmora is running a removal. Quit anyway?"));
    // The registry's request comes and the removal still runs: no quit, no second question.
    platform::requestTerminateAfter(std::chrono::milliseconds(0), nullptr);
    testenv::runQueuedMainCalls();
    // Gives a wrong quit or a second question time to show up before the two checks that nothing
    // happened.
    QTest::qWait(150);
    EXPECT_EQ(quitCount, 0);
    EXPECT_EQ(alerts->requestCount(), 1);
    release.open();
    // No new request is made after the gate opens, so the quit that was put off has to resume by
    // itself.
    EXPECT_TRUE(testenv::waitFor([this] { return quitCount == 1; }));
}

// An undo or restore counts as well, and the quit waits for it however long
// its current item takes, past the registry's own request to quit.
TEST_F(ShellQuitTest, AQuitDuringAnUndoOrRestoreIsAskedAndWaitsForTheRunToEnd)
{
    launch();
    holdQueue(restoreOperationQueue());
    // As with the removal, the run must be counted before the quit is requested.
    ASSERT_TRUE(testenv::waitFor([] { return QVVelmoraDelegate::runningRestoresCount() > 0; }));
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    delegate->requestQuit();
    ASSERT_EQ(alerts->requestCount(), 1);
    EXPECT_EQ(alerts->requests().at(0).title, QStringLiteral("Velmora is running an undo or a restore. Quit anyway?"));
    // The text must tell the user that the current item is finished first, because the quit is
    // held up for that long.
    EXPECT_TRUE(alerts->requests().at(0).informativeText.startsWith(QStringLiteral("Velmora stops after the item")));
    // Longer than the registry's request (0.5 s) and the guard's first look.
    QTest::qWait(900);
    EXPECT_EQ(quitCount, 0);
    EXPECT_EQ(alerts->requestCount(), 1);
    release.open();
    EXPECT_TRUE(testenv::waitFor([this] { return quitCount == 1; }));
}

// The end of the event loop waits (bounded) for the restore queue as for the removal queue.
TEST_F(ShellQuitTest, TheEndWaitsForTheRestoreQueue)
{
    launch();
    holdQueue(restoreOperationQueue());
    // Makes sure that the task is already blocked on its worker, so the end has something to wait
    // for.
    ASSERT_TRUE(testenv::waitFor([this] { return release.reached(); }));
    // applicationWillTerminate() blocks the main thread while it waits, so the gate has to be
    // opened from another thread.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.open();
    });
    delegate->applicationWillTerminate();
    // Zero right after the return proves that the call waited for the task to end; a call that did
    // not wait would leave 1 here.
    EXPECT_EQ(restoreOperationQueue().operationCount(), 0);
    // A std::thread destroyed before it is joined ends the whole process.
    releaser.join();
}

// An accept run's index write holds the user's decisions: the quit waits for
// it longer than for the other jobs, which get the registry's wait.
TEST_F(ShellQuitTest, TheEndWaitsForTheListsIndexWritePastTheOtherJobsWait)
{
    launch();
    holdQueue(listOperationQueue());
    ASSERT_TRUE(testenv::waitFor([this] { return release.reached(); }));
    std::thread releaser([this] {
        // The gate stays shut 700 ms past the wait that the other jobs get. If the list queue had
        // the same limit, the call would return early and find one operation left.
        std::this_thread::sleep_for(std::chrono::milliseconds(QVSourcesCntrl::kQuitWaitMilliseconds + 700));
        release.open();
    });
    delegate->applicationWillTerminate();
    EXPECT_EQ(listOperationQueue().operationCount(), 0);
    releaser.join();
}

// A sources job queued after the quit's wait, holding the registry until after
// the interface goes: the registry is gone when the interface is, not later on
// the job's thread while the process ends.
TEST_F(ShellQuitTest, ARegistryAJobStillHoldsGoesBeforeTheInterfaceIsGone)
{
    launch();
    // A weak pointer, so that the test can watch the registry go without keeping it alive.
    const std::weak_ptr<QVSourcesCntrl> registry = interface()->sourcesCntrl();
    ASSERT_FALSE(registry.expired());
    // Comes before the job is queued, so the wait at the end does not cover the job.
    delegate->applicationWillTerminate();
    sourcesOperationQueue().addOperation([this, registry] {
        // From here the job is an owner of the registry, and it stays one until the gate opens and
        // the lambda returns.
        const std::shared_ptr<QVSourcesCntrl> held = registry.lock();
        release.pass();
    });
    // The job locks the pointer before it reaches the gate, so once this holds, the job is known
    // to share ownership.
    ASSERT_TRUE(testenv::waitFor([this] { return release.reached(); }));
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.open();
    });
    // The interface is dropped while the job still holds the registry for about 300 ms. The
    // registry can only be gone on the next check if this teardown waits for the job to let go.
    parts.reset();
    delegate.reset();
    EXPECT_TRUE(registry.expired());
    releaser.join();
}

TEST_F(ShellQuitTest, AQuitWithARealIndexRunningStopsItRecordsItStoppedAndQuits)
{
    testenv::TempTree tree;
    const QString folder = tree.createDir(QStringLiteral("Big"));
    // Enough files to catch the index while it runs. They spread over 40 folders and repeat 500
    // contents, 16 files each: number 1234 becomes d34/f1234.txt with the content "234".
    for (int i = 0; i < 8000; ++i)
        tree.createFile(QStringLiteral("Big/d%1/f%2.txt").arg(i % 40).arg(i), QByteArray::number(i % 500));
    // Must be stored before launch(), which takes the folder to index from these settings.
    sourcetest::writeStoredSettings({{sourcekeys::kFoldersToObserve, QVariantList{sourcetest::newEntry(folder, true)}},
                                     {QStringLiteral("is_first_run"), false}});
    launch();
    const std::optional<QVSourcesCntrl::SourceItems> records = interface()->sourcesCntrl()->sourceItems();
    ASSERT_TRUE(records && records->size() == 1);
    // A shared pointer of its own keeps the record readable after stop() below.
    const std::shared_ptr<QVSourceItem> record = records->at(0);
    // Waits for the count and for the record itself, so the quit meets this source's index in
    // progress and not just a raised counter.
    ASSERT_TRUE(testenv::waitFor([&] { return runningIndexJobsCount() > 0 && record->isIndexing(); },
                                 std::chrono::seconds(20)));
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    delegate->requestQuit();
    ASSERT_EQ(alerts->requestCount(), 1);
    EXPECT_EQ(alerts->requests().at(0).title, QStringLiteral("Velmora is running an index. Quit anyway?"));
    // The running job has to notice the stop before the quit can come, hence the longer limit.
    EXPECT_TRUE(testenv::waitFor([this] { return quitCount == 1; }, std::chrono::seconds(10)));
    // The flags are read after the shutdown, when they have their final state.
    stop();
    EXPECT_FALSE(record->switchIsOn()) << "a stopped source is switched off";
    EXPECT_TRUE(record->indexWasStopped()) << "the next launch indexes it again";
    // The guard zeroed the count while the job still ran; its end lowers it below 0.
    EXPECT_LE(runningIndexJobsCount(), 0);
}

TEST_F(ShellQuitTest, AnUninstallLeavesNoPreferencesFileAfterTheEnd)
{
    testenv::TempTree tree;
    const QString folder = tree.createDir(QStringLiteral("Docs"));
    tree.createFile(QStringLiteral("Docs/a.txt"), "same");
    tree.createFile(QStringLiteral("Docs/b.txt"), "same");
    sourcetest::writeStoredSettings({{sourcekeys::kFoldersToObserve, QVariantList{sourcetest::newEntry(folder, true)}},
                                     {QStringLiteral("is_first_run"), false}});
    launch();
    // A precondition: without a preferences file the uninstall does nothing after its question,
    // and the checks at the end would prove little.
    ASSERT_TRUE(QFileInfo::exists(platform::userDefaultsFile()));
    // Created by hand so that its removal can be seen.
    QDir().mkpath(platform::databasesFolder());
    // The answers are used in the order they are queued. Here the second button is the one that
    // goes ahead, the reverse of the quit question.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn); // uninstall
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);  // the message
    delegate->actionWithTag(QVVelmoraDelegate::MenuName::Help, 10)->trigger();
    ASSERT_TRUE(alertTitles().contains(QStringLiteral("Velmora’s data has been deleted.")));
    // indexOf is safe to use as an index because the ASSERT above has found the title.
    EXPECT_EQ(alerts->requests().at(alertTitles().indexOf(QStringLiteral("Velmora’s data has been deleted."))).style,
              platform::AlertStyle::Informational)
        << "a success, not a warning";
    EXPECT_EQ(quitCount, 1);
    EXPECT_FALSE(QFileInfo::exists(platform::databasesFolder()));
    // Checked once more after the full shutdown, since saving the settings at the end could bring
    // the file back.
    stop();
    EXPECT_FALSE(QFileInfo::exists(platform::userDefaultsFile())) << "no watcher writes it back";
}

TEST_F(ShellQuitTest, AnUninstallWithoutAResolvedHomeDeletesNothing)
{
    sourcetest::writeStoredSettings({{QStringLiteral("is_first_run"), false}});
    launch();
    QDir().mkpath(platform::databasesFolder());
    // Read while HOME is still set, so the check further down looks at the real file.
    const QString preferences = platform::userDefaultsFile();
    // Forces the settings to disk; otherwise the later check for the file could fail although the
    // uninstall touched nothing.
    ASSERT_TRUE(platform::standardUserDefaults().synchronize());
    // A relative "Databases" in the working folder must survive.
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    // With no home, a path built from it could shrink to a relative one. The decoy folder made
    // here would then be what gets deleted.
    QDir::setCurrent(cwd.path());
    QDir().mkpath(QStringLiteral("Databases"));
    const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_DATA_HOME");
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    delegate->uninstall();
    // Put back right after the call and before the checks, so nothing later runs without a home.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", data);
    EXPECT_TRUE(QFileInfo(cwd.path() + QStringLiteral("/Databases")).isDir());
    // The working folder is changed back while the temporary one still exists; it is deleted when
    // cwd goes out of scope.
    QDir::setCurrent(before);
    EXPECT_TRUE(alertTitles().contains(QStringLiteral("Velmora’s data cannot be found.")));
    EXPECT_TRUE(QFileInfo::exists(preferences));
    EXPECT_EQ(quitCount, 0);
}

TEST_F(ShellQuitTest, AnUninstallAnsweredNoOrWithoutPreferencesDoesNothing)
{
    launch();
    QDir().mkpath(platform::databasesFolder());
    // The first button declines, so the data must stay.
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    delegate->uninstall();
    EXPECT_TRUE(QFileInfo::exists(platform::databasesFolder()));
    // Now the user agrees, but the missing preferences file has to stop the uninstall before it
    // deletes the databases.
    QFile::remove(platform::userDefaultsFile());
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    delegate->uninstall();
    EXPECT_TRUE(QFileInfo::exists(platform::databasesFolder()));
    // One question for each of the two calls.
    EXPECT_EQ(alerts->requestCount(), 2) << "no message after the question";
    EXPECT_EQ(quitCount, 0);
}

// The login item after an uninstall: gone, so the next login starts no
// first run; hiding a system-wide entry where one exists; a removal that
// fails is told, and the uninstall does not report success.
struct LoginItemCase
{
    const char *name;
    bool launchAtLogin; // the setting, which writes the entry at launch
    bool systemEntry;   // an entry of the same name in XDG_CONFIG_DIRS
    bool entryIsFolder; // the entry's path is a folder: it cannot be removed
    bool entryAfter;    // an entry is left in the user's autostart folder
    bool hiddenAfter;   // and it hides the system-wide one
};

// Googletest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const LoginItemCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second Test base
// beside the one from ShellFixture.
class UninstallLoginItemTest : public ShellFixture, public testing::WithParamInterface<LoginItemCase>
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Set before the test body launches the shell, so system-wide entries are looked up in the
        // test's folder and not in the machine's own.
        qputenv("XDG_CONFIG_DIRS", platform::bytesOfPath(systemFolder()));
    }
    void TearDown() override
    {
        // The base goes first, so the variable still holds while the shell is taken down.
        ShellFixture::TearDown();
        qunsetenv("XDG_CONFIG_DIRS");
    }
    static QString systemFolder() { return testenv::root() + QStringLiteral("/etc-xdg"); }
};

TEST_P(UninstallLoginItemTest, TheLoginItemGoesWithTheData)
{
    const LoginItemCase &c = GetParam();
    const QString system = systemFolder();
    if (c.systemEntry) {
        ASSERT_TRUE(QDir().mkpath(system + QStringLiteral("/autostart")));
        // The file name has to match the user's entry, because under the desktop autostart rules a
        // user's entry overrides the system-wide one of the same name.
        QFile entry(system + QStringLiteral("/autostart/") + QFileInfo(QVLoginItem::entryPath()).fileName());
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QVLoginItem::entryText(QStringLiteral("/usr/bin/velmora")));
    }
    if (c.entryIsFolder) {
        // The folder stands where the entry file belongs. Its child keeps it from being empty, so
        // removing it as a file or as an empty folder fails.
        ASSERT_TRUE(QDir().mkpath(QVLoginItem::entryPath() + QStringLiteral("/kept")));
    }
    sourcetest::writeStoredSettings(
        {{QStringLiteral("is_first_run"), false}, {QStringLiteral("launch_at_login"), c.launchAtLogin}});
    launch();
    // At launch an entry exists if the setting wrote one; the blocking folder counts as existing
    // too.
    ASSERT_EQ(QFileInfo::exists(QVLoginItem::entryPath()), c.launchAtLogin || c.entryIsFolder);
    QDir().mkpath(platform::databasesFolder());
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn); // uninstall
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);  // the message
    delegate->uninstall();
    stop();

    // These two hold for every row: the settings and databases go even when the login item cannot
    // be removed.
    EXPECT_FALSE(QFileInfo::exists(platform::userDefaultsFile()));
    EXPECT_FALSE(QFileInfo::exists(platform::databasesFolder()));
    EXPECT_EQ(QFileInfo::exists(QVLoginItem::entryPath()), c.entryAfter);
    if (c.hiddenAfter) {
        // The line breaks on both sides make it match the whole line and not part of another one.
        EXPECT_TRUE(testenv::contents(QVLoginItem::entryPath()).contains("\nHidden=true\n"));
    }
    // A row ends in one of two ways: the success message and a quit, or the login item warning
    // with no success message and no quit.
    const bool succeeded = alertTitles().contains(QStringLiteral("Velmora’s data has been deleted."));
    EXPECT_EQ(succeeded, !c.entryIsFolder);
    EXPECT_EQ(quitCount, succeeded ? 1 : 0);
    EXPECT_EQ(alertTitles().contains(QStringLiteral("Velmora cannot change whether it opens at login.")),
              c.entryIsFolder);
}

// Over a system-wide entry, deleting the user's file would bring that entry back into force, so a
// hidden one has to remain: entryAfter and hiddenAfter are both true. With the setting off there
// was no user entry, and the uninstall must not create one.
const LoginItemCase kLoginItemCases[] = {
    {"Enabled", true, false, false, false, false},
    {"Disabled", false, false, false, false, false},
    {"EnabledOverASystemEntry", true, true, false, true, true},
    {"DisabledBesideASystemEntryWritesNothing", false, true, false, false, false},
    {"EntryCannotBeRemoved", false, false, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, UninstallLoginItemTest, testing::ValuesIn(kLoginItemCases),
                         [](const testing::TestParamInfo<LoginItemCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(ShellQuitTest, ASignalStopsAndQuitsWithoutTheQuestion)
{
    launch();
    QVTerminationSignals signalPipe;
    // Has to succeed before the signal is raised: SIGTERM without a handler would end the test
    // program itself.
    ASSERT_TRUE(signalPipe.install());
    int received = 0;
    // The delegate is the context object, so the connection ends with it and the handler cannot
    // run on a deleted delegate.
    QObject::connect(&signalPipe, &QVTerminationSignals::terminationRequested, delegate.get(), [&](int number) {
        received = number;
        delegate->terminateWithoutQuestion();
    });
    // With one index counted an ordinary quit would ask, so the absence of an alert below says
    // something.
    SetIsIndexing(true);
    ::raise(SIGTERM);
    // The notice arrives through the event loop, so the quit is waited for here.
    EXPECT_TRUE(testenv::waitFor([&] { return quitCount == 1; }));
    EXPECT_EQ(received, SIGTERM);
    EXPECT_EQ(alerts->requestCount(), 0) << "a signal is not asked";
}

} // namespace

namespace {

TEST_F(ShellQuitTest, ATerminationWhileAnAlertIsOpenAnswersItSoNoWorkerWaitsForEver)
{
    launch();
    // Replaces the fixture's scripted answers with real message boxes, because this test needs an
    // alert that stays open.
    platform::setCurrentAlertPresenter(std::make_shared<platform::QMessageBoxAlertPresenter>());
    std::atomic<bool> answered{false};
    // The question is asked from a worker, which blocks until it has an answer. The flag after the
    // call is the sign that it got one.
    std::thread worker([&] {
        QVErrorDelegate::sharedControl()->askToTheUser(
            QStringLiteral("ask_uninstall"), QString(), {}, QStringLiteral("dont_uninstall_button"),
            QStringLiteral("uninstall_button"), QString(), false, nullptr, false);
        answered = true;
    });
    // The main thread has to keep its event loop running here, or the dialog asked for by the
    // worker would not appear.
    ASSERT_TRUE(testenv::waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    delegate->terminateWithoutQuestion();
    EXPECT_EQ(quitCount, 1);
    // The worker is freed by the termination alone; the test has not clicked or closed anything so
    // far.
    EXPECT_TRUE(testenv::waitFor([&] { return answered.load(); }));
    // If the termination did not answer the alert, join() below would block for ever, so the
    // dialog is closed by hand after the failure has been recorded.
    if (!answered) {
        // Do not leave the worker hanging past the test.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        testenv::waitFor([&] { return answered.load(); });
    }
    worker.join();
}

} // namespace
