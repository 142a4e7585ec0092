// Shared main of every test executable: a QApplication on the offscreen
// platform, and a fresh HOME and XDG folders for each test.
#include "TestEnv.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "library/apps/ScriptBridge.h"
#include "platform/alerts/AlertPresenter.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class FreshEnvironmentListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override
    {
        testenv::installFreshEnvironment();
        // Settings as on a first launch, read from this test's own folder.
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        // An alert nobody expected is recorded and answered, instead of a modal
        // box that nobody clicks.
        platform::setCurrentAlertPresenter(std::make_shared<platform::RecordingAlertPresenter>());
        // The bridge of this system, whatever fake the test before installed.
        setCurrentScriptBridge(nullptr);
        // Nothing a test does opens a real file manager or program.
        platform::setSharedWorkspace(std::make_shared<platform::RecordingWorkspace>());
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testenv::installFreshEnvironment(); // before any Qt path is read
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // The crypto library sets itself up once, here: its per-thread state would
    // otherwise live on whichever worker thread hashes first.
    prepareContentHashing();
    // A payload of the wrong struct for a typed name fails the test it happens in.
    platform::NotificationCenter::defaultCenter().setMismatchHandler(
        [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    testing::UnitTest::GetInstance()->listeners().Append(new FreshEnvironmentListener);
    return RUN_ALL_TESTS();
}
