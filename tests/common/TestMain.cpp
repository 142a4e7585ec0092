#include "TestMain.h"

#include "EndCases.h"
#include "TestEnv.h"

#include "platform/alerts/AlertPresenter.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/ProcessLifetime.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace testenv {

namespace {

class FreshEnvironmentListener : public testing::EmptyTestEventListener
{
public:
    explicit FreshEnvironmentListener(std::function<void()> reset) : m_reset(std::move(reset)) {}

private:
    void OnTestStart(const testing::TestInfo &) override
    {
        installFreshEnvironment();
        m_reset();
    }

    std::function<void()> m_reset;
};

void failTheRunningTest(const QString &message)
{
    ADD_FAILURE() << message.toStdString();
}

} // namespace

void resetPlatformParts()
{
    // Settings as on a first launch, read from this test's own folder.
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    // An alert nobody expected is recorded and answered, instead of a modal
    // box that nobody clicks.
    platform::setCurrentAlertPresenter(std::make_shared<platform::RecordingAlertPresenter>());
    // Nothing a test does opens a real file manager or program.
    const auto workspace = std::make_shared<platform::RecordingWorkspace>();
    workspace->notificationCenter().setUntypedNameHandler(failTheRunningTest);
    platform::setSharedWorkspace(workspace);
}

int runTests(int argc, char **argv, const std::function<void()> &prepare, const std::function<void()> &reset)
{
    // The program's own end: every thread joined before the statics go.
    platform::ProcessLifetime lifetime;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    installFreshEnvironment(); // before any Qt path is read
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    if (prepare)
        prepare();
    // A payload of the wrong struct for a typed name, or a name posted without
    // any struct, fails the test it happens in.
    platform::NotificationCenter::defaultCenter().setMismatchHandler(failTheRunningTest);
    platform::NotificationCenter::defaultCenter().setUntypedNameHandler(failTheRunningTest);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshEnvironmentListener(reset));
    int status = 0;
    if (const QString endCase = endCaseToRun(); !endCase.isEmpty()) {
        // A child of an end test: its work outlives the case, and the end follows.
        status = startEndCase(endCase) ? 0 : 2;
    } else {
        status = RUN_ALL_TESTS();
    }
    // A thread that cannot be joined is a fault of the tests that left it.
    status = lifetime.end(status, status == 0 ? 1 : status);
    markTheStaticsBoundary();
    return status;
}

} // namespace testenv
