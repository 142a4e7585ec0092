/*
 * Drives the shared QVBRAppsSupport through quits, opens and leave questions, with recording fakes
 * in place of the alerts, the workspace and the script runner. The fixture closes the loop: a quit
 * script handed to the runner becomes a termination on FakeDesktop, the support object hears of
 * it, and the availability notices it posts are collected in posts. Tests that call useFakeTime()
 * replace the clock, the pauses and the delayed calls, so long waits pass at once on one thread;
 * the others run on the real clock. The support object and the installed fakes are global, so
 * SetUp and TearDown must stay paired.
 */
#include "AppsTestSupport.h"
#include "TestEnv.h"

#include "library/SystemUtilities.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "library/apps/ScriptBridge.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/scripting/AppleScriptText.h"
#include "platform/scripting/RecordingScriptRunner.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using platform::AlertRequest;
using platform::RecordingAlertPresenter;
using platform::RecordingScriptRunner;
using platform::ScriptRunResult;

using namespace appstest;

namespace {

// The spaces and quotes are there on purpose: the path has to reach openFile unchanged, which a
// plain path would not show.
const QString kLibrary = s("/p/My \"Photos\" Library.photoslibrary");

// A desktop whose applications start when a file is opened with them, at
// once or when the test says.
class FakeDesktop : public platform::RecordingWorkspace
{
public:
    // The base class records the call and gives the answer set by the test. Only a successful open
    // can start the application, and openFile is given a name while launch needs an identifier,
    // hence the lookup.
    bool openFile(const QString &path, const QString &application, bool deactivate = true) override
    {
        const bool answer = RecordingWorkspace::openFile(path, application, deactivate);
        if (answer && startsOnOpen)
            launch(identifierOfName(application));
        return answer;
    }
    void launch(const QString &identifier)
    {
        noteApplicationLaunched(platform::RunningApplication{identifier, identifierOfName(identifier), 42});
    }
    // Goes from "Photos" to the Photos identifier. A name that no supported application has comes
    // back unchanged, so an unsupported application can still be launched and terminated under it.
    static QString identifierOfName(const QString &name)
    {
        for (const QVLibraryApplication &application : supportedLibraryApplications()) {
            if (application.name == name)
                return application.identifier;
        }
        return name;
    }
    // While this is off an open is only recorded, and the application stays down until the test
    // calls launch().
    bool startsOnOpen = false;
};

// One availability notice as the observer in SetUp received it, with the time and the thread it
// arrived on.
struct Post
{
    QString object;
    bool isOpened = false;
    std::chrono::milliseconds at{0}; // fake time since the test began
    bool onMain = false;
};

class BRAppsSupportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The support object is shared by all the tests in the process, so what an earlier one
        // registered or switched on is cleared before the fakes go in.
        support->resetForTesting();
        m_previousPresenter = platform::setCurrentAlertPresenter(alerts);
        platform::setSharedWorkspace(desktop);
        platform::setCurrentScriptRunner(runner);
        // A quit script quits the application it names, unless the test says it hangs.
        runner->setPlayer([this](const QString &source) {
            // The script names its application, as in tell application "Photos" to quit, while the
            // desktop knows it by identifier: "Photos" is turned into kPhotos here.
            const QString identifier = FakeDesktop::identifierOfName(platform::appleScriptTargetName(source));
            // Noted before the termination below, so it shows whether the observers were paused at
            // the moment the quit was sent.
            observedWhileQuitting.append(support->observersAreActive());
            // For a hanging application the script still succeeds, but no termination follows, so
            // the caller's wait has to run into its limit.
            if (!hangingOnQuit.contains(identifier))
                desktop->noteApplicationTerminated(identifier);
            return ScriptRunResult{platform::ScriptValue(), std::nullopt};
        });
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            s(kAppAvailabilityDidChangeNotification), {}, [this](const platform::Notification &notice) {
                // The time is the fake one, so it stays at 0 in tests that run on the real clock.
                posts.push_back(Post{notice.object().string(), notice.userInfo().value(s(kIsOpenedKey)).toBool(),
                                     elapsed(), platform::isMainThread()});
            });
    }
    void TearDown() override
    {
        // The observer's callback writes into this fixture, so it goes first: a notice posted
        // during the rest of the teardown must not reach it.
        platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        support->resetForTesting();
        // A test may have installed a finder that holds references to its own local variables,
        // which are gone by now.
        setProcessFinder({});
        platform::setCurrentScriptRunner(nullptr);
        platform::setSharedWorkspace(nullptr);
        platform::setCurrentAlertPresenter(m_previousPresenter);
    }

    // Fake time: pauses pass at once, calls after a delay run when the time has come.
    void useFakeTime()
    {
        QVBRAppsSupport::Timing timing;
        // The time moves only when advance() is called, so the times a test compares are exact.
        timing.now = [this] { return m_start + m_fakeElapsed; };
        // A pause runs the timers that fall due within it on the calling thread, before the pause
        // returns.
        timing.pause = [this](std::chrono::milliseconds duration) { advance(duration); };
        timing.after = [this](std::chrono::milliseconds delay, std::function<void()> call) {
            // Keyed by the time the call is due, counted from the start of the test. Calls due at
            // the same time keep the order in which they were added.
            m_timers.emplace(m_fakeElapsed + delay, std::move(call));
        };
        support->setTimingForTesting(timing);
    }
    // Moves the fake time forward and runs each due call at its own time. With 10s to pass and a
    // call due at 2s that adds another for 3s later, the clock reads 2s, then 5s, then 10s, and
    // both calls run.
    void advance(std::chrono::milliseconds duration)
    {
        const std::chrono::milliseconds until = m_fakeElapsed + duration;
        // The first timer is looked up afresh each turn, because a call may add timers or advance
        // the time itself.
        while (!m_timers.empty() && m_timers.begin()->first <= until) {
            // A call that pauses may already have taken the clock past the next due time. The
            // maximum keeps the time from running backwards.
            m_fakeElapsed = std::max(m_fakeElapsed, m_timers.begin()->first);
            // Taken out of the map before it runs, so that a nested advance() cannot run it a
            // second time.
            auto call = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            call();
        }
        m_fakeElapsed = std::max(m_fakeElapsed, until);
        // Comes after the due calls and with the new time, which lets a test act in the middle of
        // a wait, for example by starting an application.
        if (onTime)
            onTime(m_fakeElapsed);
    }
    std::chrono::milliseconds elapsed() const { return m_fakeElapsed; }

    // Builds the dictionary that manageAppWithDict reads. The three flags are the steps in their
    // order: quit first, open the library, quit again.
    QVariantMap request(const QString &identifier, bool closeFirst, bool openIt, bool closeAgain) const
    {
        return {
            {s(kManageAppPathKey), kLibrary},         {s(kManageAppNameKey), libraryAppNameWithIdentifier(identifier)},
            {s(kManageAppIdentifierKey), identifier}, {s(kManageAppCloseFirstKey), closeFirst},
            {s(kManageAppOpenItKey), openIt},         {s(kManageAppCloseAgainKey), closeAgain}};
    }

    // Not owned by the fixture: it is the one shared object, which is why it is reset and not
    // replaced.
    QVBRAppsSupport *support = QVBRAppsSupport::sharedControl();
    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<RecordingScriptRunner> runner = std::make_shared<RecordingScriptRunner>();
    // Identifiers whose quit script succeeds without the application quitting.
    QSet<QString> hangingOnQuit;
    // One entry for each script the player ran, in order.
    QList<bool> observedWhileQuitting;
    std::vector<Post> posts;
    std::function<void(std::chrono::milliseconds)> onTime;

private:
    std::shared_ptr<platform::AlertPresenter> m_previousPresenter;
    platform::ObserverToken m_token;
    platform::Clock::time_point m_start = platform::Clock::now();
    std::chrono::milliseconds m_fakeElapsed{0};
    // Calls still waiting for their time. What is left when a test ends is dropped without being
    // run.
    std::multimap<std::chrono::milliseconds, std::function<void()>> m_timers;
};

} // namespace

TEST_F(BRAppsSupportTest, OnlyRegisteredApplicationsAreReportedAndRegisteringStartsTheObservers)
{
    useFakeTime();
    EXPECT_FALSE(support->observersAreActive());
    // Photos starts before there are observers, so nothing is posted, though it is registered
    // later.
    desktop->launch(kPhotos);
    EXPECT_TRUE(posts.empty());

    support->registerAppWithIdentifier(kPhotos);
    support->registerAppWithIdentifier(s("org.example.Other")); // not one of the five: observers only
    EXPECT_TRUE(support->observersAreActive());
    EXPECT_EQ(support->registeredIdentifierWithIdentifier(kPhotos), kPhotos);
    EXPECT_EQ(support->registeredIdentifierWithIdentifier(s("org.example.Other")), std::nullopt);
    EXPECT_EQ(support->registeredIdentifierWithIdentifier(kiTunes), std::nullopt);

    // Lightroom is supported but not registered here, so neither its start nor its quit may add to
    // posts.
    desktop->launch(kLightroom);
    desktop->noteApplicationTerminated(kLightroom);
    // The quit comes before the start, yet the start is posted first: it goes out at once, while
    // the quit has to settle and then wait for its delay.
    desktop->noteApplicationTerminated(kPhotos);
    desktop->launch(kPhotos);
    advance(10s);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].object, kPhotos);
    EXPECT_TRUE(posts[0].isOpened);
    // The quit, not managed: once, two seconds after it had closed (and settled).
    EXPECT_EQ(posts[1].object, kPhotos);
    EXPECT_FALSE(posts[1].isOpened);
    EXPECT_EQ(posts[1].at, QVBRAppsSupport::kSettleAfterQuit + QVBRAppsSupport::kClosedPostDelay);
    for (const Post &post : posts)
        EXPECT_TRUE(post.onMain);

    // With the observers gone, a quit of an application that is still registered is no longer
    // posted.
    support->removeObservers();
    desktop->noteApplicationTerminated(kPhotos);
    advance(10s);
    EXPECT_EQ(posts.size(), 2u);
}

TEST_F(BRAppsSupportTest, AQuitOfAManagedApplicationIsPostedAtOnceAndTwoSecondsLater)
{
    useFakeTime();
    support->registerAppWithIdentifier(kPhotos);
    desktop->launch(kPhotos);
    // Asking only for the quit is enough to leave a record for Photos, and that record makes it
    // managed for the rest of the test.
    support->manageAppWithDict(request(kPhotos, true, false, false)); // observers paused: not posted
    EXPECT_EQ(support->isAnSupportedAppIdentifier(kPhotos), true);
    // Drops the notice of the first launch, so that the indexes below start at the second one.
    posts.clear();

    desktop->launch(kPhotos);
    // The request above has used up fake time of its own, so the expected times are counted from
    // here and not from 0.
    const auto closedAt = elapsed();
    desktop->noteApplicationTerminated(kPhotos);
    advance(5s);
    const auto settled = closedAt + QVBRAppsSupport::kSettleAfterQuit;
    // One start and two notices for the same quit: the first as soon as it has settled, the second
    // kClosedPostDelay after that.
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_TRUE(posts[0].isOpened);
    EXPECT_FALSE(posts[1].isOpened);
    EXPECT_EQ(posts[1].at, settled);
    EXPECT_FALSE(posts[2].isOpened);
    EXPECT_EQ(posts[2].at, settled + QVBRAppsSupport::kClosedPostDelay);
}

TEST_F(BRAppsSupportTest, QuitOpenAndQuitAgainEachWaitForTheApplication)
{
    useFakeTime();
    support->addObservers();
    desktop->launch(kPhotos);
    // Photos starts five seconds after it was asked to open the library.
    std::optional<std::chrono::milliseconds> openedAt;
    bool started = false;
    // Stands in for a slow start: the first pause after the open sets openedAt, and the first one
    // at least 5s later launches Photos.
    onTime = [&](std::chrono::milliseconds now) {
        // Pauses during the first quit come before any openFile and are ignored. Without started,
        // Photos would be launched again while the second quit is being waited for.
        if (started || desktop->count(s("openFile")) == 0)
            return;
        if (!openedAt)
            openedAt = now;
        else if (now - *openedAt >= 5s) {
            started = true;
            desktop->launch(kPhotos);
        }
    };
    support->manageAppWithDict(request(kPhotos, true, true, true));

    EXPECT_EQ(runner->sources(),
              (QStringList{s("tell application \"Photos\" to quit"), s("tell application \"Photos\" to quit")}));
    // The two quits go through the script runner, so the open is the only call the desktop sees.
    ASSERT_EQ(desktop->calls().size(), 1);
    EXPECT_EQ(desktop->calls().first().operation, s("openFile"));
    EXPECT_EQ(desktop->calls().first().arguments, (QVariantList{kLibrary, s("Photos"), false}));
    // Both quits were sent with the observers paused, so the request's own quits are not taken for
    // the user's. The check after this one shows that they came back on.
    EXPECT_EQ(observedWhileQuitting, (QList<bool>{false, false}));
    EXPECT_TRUE(support->observersAreActive());
    EXPECT_EQ(support->isAnSupportedAppIdentifier(kPhotos), true);
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_FALSE(FindAProcess(kPhotos));
    // The lower bound is the 5s start plus the settling after each of the two quits. Staying under
    // the limit for one wait shows that no step timed out.
    EXPECT_GE(elapsed(), 5s + 2 * QVBRAppsSupport::kSettleAfterQuit);
    EXPECT_LT(elapsed(), QVBRAppsSupport::kAppWaitLimit);
}

TEST_F(BRAppsSupportTest, RequestsThatQuitOrOpenNothing)
{
    useFakeTime();
    // iTunes is running, so closeFirst would have something to quit if it were obeyed.
    desktop->launch(kiTunes);
    desktop->launch(kPhotos);
    // All three flags are set, yet nothing is quit or opened for iTunes. The request still leaves
    // its record.
    support->manageAppWithDict(request(kiTunes, true, true, true));
    EXPECT_TRUE(runner->sources().isEmpty());
    EXPECT_TRUE(desktop->calls().isEmpty());
    EXPECT_EQ(support->isAnSupportedAppIdentifier(kiTunes), true);
    // Without a record the answer is nullopt, which is not the same as false.
    EXPECT_EQ(support->isAnSupportedAppIdentifier(kPhotos), std::nullopt);

    // Without openIt, closeAgain has nothing to quit.
    support->manageAppWithDict(request(kPhotos, true, false, true));
    EXPECT_EQ(runner->sources().size(), 1);
    EXPECT_TRUE(desktop->calls().isEmpty());
    EXPECT_FALSE(support->observersAreActive()); // none were on: none are put on

    // Unsupported: quit and opened like the others, but no record.
    desktop->startsOnOpen = true;
    support->manageAppWithDict(request(s("org.example.Viewer"), false, true, false));
    EXPECT_EQ(desktop->count(s("openFile")), 1);
    EXPECT_EQ(support->isAnSupportedAppIdentifier(s("org.example.Viewer")), std::nullopt);
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(BRAppsSupportTest, AStepThatTimesOutIsReportedAndTheRequestGoesOn)
{
    useFakeTime();
    support->addObservers();
    desktop->launch(kPhotos);
    hangingOnQuit.insert(kPhotos);
    support->manageAppWithDict(request(kPhotos, true, false, false));
    // The text has two places for a name, and both are filled with the application's name.
    EXPECT_EQ(alertTitles(*alerts), QStringList{errorText("supported_app_aborted_closing", {s("Photos"), s("Photos")})});
    EXPECT_TRUE(alertTitles(*alerts).first().startsWith(s("Photos")));
    EXPECT_GE(elapsed(), QVBRAppsSupport::kAppWaitLimit);
    EXPECT_EQ(support->isAnSupportedAppIdentifier(kPhotos), true);
    EXPECT_TRUE(support->observersAreActive());

    // Opened, but it never starts; the quit after it is still tried.
    const auto before = elapsed();
    // The hanging quit left Photos running. It is ended by hand, so that the next request really
    // has to wait for a start.
    hangingOnQuit.clear();
    desktop->noteApplicationTerminated(kPhotos);
    // startsOnOpen is off: the open succeeds, but no launch follows, and the wait runs to its
    // limit.
    support->manageAppWithDict(request(kPhotos, false, true, true));
    EXPECT_EQ(alertTitles(*alerts).last(), errorText("supported_app_aborted_opening", {s("Photos"), s("Photos")}));
    EXPECT_EQ(alerts->requestCount(), 2);
    EXPECT_GE(elapsed() - before, QVBRAppsSupport::kAppWaitLimit);
    // One script from the first request and one from closeAgain in the second, which is sent
    // although the start was never seen.
    EXPECT_EQ(runner->sources().size(), 2);
    EXPECT_FALSE(support->hasFinished());
}

TEST_F(BRAppsSupportTest, AnOpenThatFailsIsReportedAtOnceAndNotWaitedFor)
{
    useFakeTime();
    // Makes openFile itself report failure, unlike the test before, where the open worked and the
    // start was missing.
    desktop->setAnswer(false);
    QVariantMap photos = request(kPhotos, false, true, true);
    photos.insert(s(kManageAppNameKey), QString(QLatin1String(""))); // no desktop entry names it here
    support->manageAppWithDict(photos);
    EXPECT_EQ(alertTitles(*alerts), QStringList{errorText("supported_app_aborted_opening", {s("Photos"), s("Photos")})});
    EXPECT_EQ(desktop->calls().first().arguments, (QVariantList{kLibrary, s("Photos"), false}));
    // The alert is the same as for a start that timed out, so only the short time shows that there
    // was no wait.
    EXPECT_LT(elapsed(), 1s);
    EXPECT_TRUE(runner->sources().isEmpty()); // nothing started, nothing to quit again
}

// A start between the look and the launch observer's registration is not
// missed (that would wait the whole limit and report a start that happened).
TEST_F(BRAppsSupportTest, AStartWhileTheWaitBeginsEndsTheWait)
{
    useFakeTime();
    bool launchWhileLooking = true;
    // Looks first and launches afterwards, so the caller is told "not running" about an
    // application that has just started. The flag lets this happen once.
    setProcessFinder([&](const QString &identifier) {
        const bool running = !desktop->runningApplicationsWithBundleIdentifier(identifier).isEmpty();
        if (!running && launchWhileLooking) {
            launchWhileLooking = false;
            desktop->launch(identifier);
        }
        return running; // the answer from just before it started
    });
    support->manageAppWithDict(request(kPhotos, false, true, false));
    // Proves that the launch did fall into the look, without which the test would show nothing.
    EXPECT_FALSE(launchWhileLooking);
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_LT(elapsed(), 1s);
}

TEST_F(BRAppsSupportTest, TheLeaveQuestionIsAskedOncePerRunAndApplication)
{
    // A single answer is queued for two calls: the second must be answered from memory, and the
    // request count stays at 1.
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    EXPECT_TRUE(support->askToManageAppWithIndentifier(kPhotos));
    ASSERT_EQ(alerts->requestCount(), 1);
    const AlertRequest asked = alerts->requests().first();
    EXPECT_EQ(asked.title, platform::localizedString(s("manage_photos_app")));
    EXPECT_EQ(asked.informativeText, platform::localizedString(s("manage_app_msg")));
    EXPECT_EQ(asked.buttons, (QStringList{platform::localizedString(s("allow_button")),
                                          platform::localizedString(s("dont_allow_button")), QString()}));
    EXPECT_FALSE(asked.checkBoxTitle.isEmpty());
    EXPECT_TRUE(support->askToManageAppWithIndentifier(kPhotos));
    EXPECT_EQ(alerts->requestCount(), 1);

    // Declined: asked again next time.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    // The box is ticked along with the refusal. That must not be kept for later runs, as the check
    // of the defaults below shows.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn, true);
    EXPECT_FALSE(support->askToManageAppWithIndentifier(kiTunes));
    EXPECT_FALSE(support->askToManageAppWithIndentifier(kiTunes));
    EXPECT_EQ(alerts->requests().last().title, platform::localizedString(s("manage_iTunes_app")));
    EXPECT_EQ(alerts->requestCount(), 3);
    EXPECT_FALSE(platform::standardUserDefaults().boolForKey(s("ask_close_iTunes")));

    // Not one of the five: allowed without a question.
    EXPECT_TRUE(support->askToManageAppWithIndentifier(s("org.example.Viewer")));
    EXPECT_EQ(alerts->requestCount(), 3);

    // A ticked box with the first button answers for later runs too.
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn, true);
    EXPECT_TRUE(support->askToManageAppWithIndentifier(kLightroom));
    // The reset forgets the answers of this run, so the yes that follows can only come from the
    // stored setting. The count stays at 4.
    support->resetForTesting();
    EXPECT_TRUE(support->askToManageAppWithIndentifier(kLightroom));
    EXPECT_EQ(alerts->requestCount(), 4);
}

TEST_F(BRAppsSupportTest, WhileOneLeaveQuestionIsOnScreenAnotherAnswersNoWithoutAsking)
{
    // A modal alert holds its caller until it is answered, so the first question is asked on a
    // worker and the test thread stays free to ask the second.
    alerts->setModal(true);
    std::atomic<bool> answered{false};
    std::atomic<bool> answer{false};
    std::thread worker([&] {
        answer = support->askToManageAppWithIndentifier(kPhotos);
        answered = true;
    });
    // Only once the alert is open do the calls below meet a question on screen.
    ASSERT_TRUE(testenv::waitFor([&] { return alerts->openCount() == 1; }));
    EXPECT_FALSE(support->askToManageAppWithIndentifier(kiTunes));
    // Even an application that is otherwise allowed without a question is refused meanwhile.
    EXPECT_FALSE(support->askToManageAppWithIndentifier(s("org.example.Viewer")));
    EXPECT_EQ(alerts->requestCount(), 1);
    EXPECT_TRUE(alerts->answerOpenAlert(platform::AlertAnswer{platform::kAlertFirstButtonReturn, false}));
    EXPECT_TRUE(testenv::waitFor([&] { return answered.load(); }));
    worker.join();
    EXPECT_TRUE(answer.load());
    // The yes given on the worker is remembered for this thread too, so no further answer is
    // needed.
    EXPECT_TRUE(support->askToManageAppWithIndentifier(kPhotos));
}

// With the real clock a worker's wait for a start ends with the launch notice,
// which comes through the main thread.
TEST_F(BRAppsSupportTest, AWorkersWaitForAStartEndsWithTheLaunchFromTheMainThread)
{
    desktop->setAnswer(true);
    // Written by the worker and read by the main thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Opened from the main thread; the test starts it from there.
        support->manageAppWithDict(request(kPhotos, false, true, false));
        done = true;
    });
    // Waiting this way lets the main thread serve the worker's open. Joining the worker here would
    // block both.
    ASSERT_TRUE(testenv::waitFor([&] { return desktop->count(s("openFile")) == 1; }));
    desktop->launch(kPhotos);
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }, std::chrono::milliseconds(30000)));
    worker.join();
    // A wait that ran out would have raised the opening alert, so its absence shows that the
    // launch ended it.
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_TRUE(FindAProcess(kPhotos));
}

TEST_F(BRAppsSupportTest, OnThisSystemARequestReturnsAtOnce)
{
    // No fakes but the workspace: the quit script cannot run, nothing runs, the open fails.
    platform::setCurrentScriptRunner(nullptr);
    desktop->setAnswer(false);
    useFakeTime();
    support->manageAppWithDict(request(kPhotos, true, true, false));
    // The alert for the open is the only one: Photos is not running, so the quit has nothing to
    // wait for or report.
    EXPECT_TRUE(alerts->requests().size() == 1);
    EXPECT_EQ(alertTitles(*alerts).first(), errorText("supported_app_aborted_opening", {s("Photos"), s("Photos")}));
    EXPECT_EQ(elapsed(), 0ms); // nothing waited for
}

// The real clock: the wait for the quit lets the main thread's event loop run,
// and the later notice comes from the main thread's timer.
TEST_F(BRAppsSupportTest, WithTheRealClockAQuitIsPostedLaterFromTheMainThread)
{
    support->registerAppWithIdentifier(kPhotos);
    desktop->launch(kPhotos);
    // The start is posted before launch() returns, with no event loop needed.
    ASSERT_EQ(posts.size(), 1u);
    bool served = false;
    // A marker queued for the main thread. It stays unserved until the event loop runs, so it
    // tells whether the quit notice below ran the loop.
    platform::runOnMain([&] { served = true; });
    desktop->noteApplicationTerminated(kPhotos);
    // The notice returns at once: the main thread is not held while the quit settles.
    EXPECT_FALSE(served);
    EXPECT_EQ(posts.size(), 1u); // not managed: nothing at once
    // The wait runs the event loop, which serves both the marker and the timer of the later
    // notice.
    ASSERT_TRUE(testenv::waitFor([&] { return posts.size() == 2; }, std::chrono::milliseconds(20000)));
    EXPECT_TRUE(served);
    EXPECT_EQ(posts[1].object, kPhotos);
    EXPECT_FALSE(posts[1].isOpened);
    EXPECT_TRUE(posts[1].onMain);
}
