#include "AppsTestSupport.h"
#include "FakePhotos.h"

#include "library/apps/LibraryAppsScriptBridge.h"
#include "library/apps/QVApplescript.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "library/apps/UnavailableScriptBridge.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/scripting/RecordingAutomationPermission.h"
#include "platform/scripting/RecordingScriptRunner.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <gtest/gtest.h>

using namespace appstest;

namespace {

class LibraryAppsScriptBridgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QVBRAppsSupport::sharedControl()->resetForTesting();
        QVApplescript::resetUnavailableNoticesForTesting();
        m_previousPresenter = platform::setCurrentAlertPresenter(alerts);
        platform::setSharedWorkspace(workspace);
    }
    void TearDown() override
    {
        // An installed bridge would otherwise go on serving later tests, with a runner that calls
        // into this fixture.
        setCurrentScriptBridge(nullptr);
        platform::setCurrentScriptRunner(nullptr);
        platform::setCurrentAutomationPermission(nullptr);
        QVBRAppsSupport::sharedControl()->resetForTesting();
        QVApplescript::resetUnavailableNoticesForTesting();
        platform::setSharedWorkspace(nullptr);
        platform::setCurrentAlertPresenter(m_previousPresenter);
    }

    // The scripting service of a system where both applications can be scripted.
    void scriptable()
    {
        // Must come before the install, which looks at the permissions to decide whether the
        // bridge can be used.
        platform::setCurrentAutomationPermission(permission);
        platform::setCurrentScriptRunner(runner);
        // FakePhotos knows only the marking and unmarking scripts and answers others with a syntax
        // error. Tests that run iTunes scripts have to change the player first.
        runner->setPlayer([this](const QString &source) { return photos.play(source); });
    }

    std::shared_ptr<platform::RecordingAlertPresenter> alerts = std::make_shared<platform::RecordingAlertPresenter>();
    std::shared_ptr<platform::RecordingWorkspace> workspace = std::make_shared<platform::RecordingWorkspace>();
    std::shared_ptr<platform::RecordingAutomationPermission> permission =
        std::make_shared<platform::RecordingAutomationPermission>();
    std::shared_ptr<platform::RecordingScriptRunner> runner = std::make_shared<platform::RecordingScriptRunner>();
    FakePhotos photos;

private:
    std::shared_ptr<platform::AlertPresenter> m_previousPresenter;
};

} // namespace

TEST_F(LibraryAppsScriptBridgeTest, OnThisSystemTheStandInStaysTheBridge)
{
    // scriptable() is not called here, so the bridge finds no scripting service and the install is
    // turned down.
    EXPECT_FALSE(LibraryAppsScriptBridge().isAvailable());
    EXPECT_FALSE(installLibraryAppsScriptBridge());
    EXPECT_NE(dynamic_cast<UnavailableScriptBridge *>(currentScriptBridge().get()), nullptr);
    EXPECT_TRUE(alerts->requests().isEmpty()); // looking asks and tells nobody

    // One of the two is not enough.
    platform::setCurrentAutomationPermission(permission);
    // Photos keeps the default answer, so iTunes alone is what stops the install.
    permission->setAnswer(kiTunes, platform::kAutomationUnavailable);
    EXPECT_FALSE(installLibraryAppsScriptBridge());
    EXPECT_NE(dynamic_cast<UnavailableScriptBridge *>(currentScriptBridge().get()), nullptr);
    // Looking whether the bridge can be used must not bring up a permission question for the user.
    for (const auto &question : permission->questions())
        EXPECT_FALSE(question.askUserIfNeeded);
}

TEST_F(LibraryAppsScriptBridgeTest, WhereBothCanBeScriptedTheBridgeServesTheRemovalAndItsUndo)
{
    scriptable();
    ASSERT_TRUE(installLibraryAppsScriptBridge());
    const std::shared_ptr<ScriptBridge> bridge = currentScriptBridge();
    ASSERT_NE(dynamic_cast<LibraryAppsScriptBridge *>(bridge.get()), nullptr);
    EXPECT_TRUE(bridge->isAvailable());

    // An item whose keywords are missing, not empty, which is the harder case for marking.
    photos.items = {{s("known"), std::nullopt}};
    // An old entry that the call must replace and not add to.
    QStringList notMarked{s("stale")};
    // The identifiers are separated by line breaks. "known" gets the keyword and "gone" is not in
    // the library, so it comes back in the list, and the call still counts as a success.
    EXPECT_TRUE(bridge->markPhotosItems(s("known\ngone"), s("Velmora Trash"), &notMarked));
    EXPECT_EQ(notMarked, QStringList{s("gone")});
    EXPECT_TRUE(bridge->markPhotosItems(s("known"), s("Velmora Trash"), &notMarked));
    EXPECT_TRUE(notMarked.isEmpty()); // it knew them all
    // Marked twice, yet the keyword is there once: a second mark does not add it again.
    EXPECT_EQ(photos.items.value(s("known")), QStringList{s("Velmora Trash")});
    EXPECT_TRUE(bridge->undoPhotosItems(s("known"), s("Velmora Trash")));
    // The undo leaves an empty list, not missing keywords as at the start.
    EXPECT_EQ(photos.items.value(s("known")), QStringList{});

    // A refused permission: NO, and the out list is left as it was.
    permission->enqueueAnswer(kPhotos, platform::kAutomationProcessNotFound);
    // The enqueued answer is for one question only, so the later calls are not refused.
    notMarked = QStringList{s("untouched")};
    EXPECT_FALSE(bridge->markPhotosItems(s("known"), s("Velmora Trash"), &notMarked));
    EXPECT_EQ(notMarked, QStringList{s("untouched")});

    // Takes FakePhotos away, which would refuse the iTunes script that comes next.
    runner->setPlayer({});
    EXPECT_TRUE(bridge->notifyiTunesRemotion(s("1a2b")));
    // The undo and the removal hold the launch and quit notices back only
    // while they work: afterwards they are heard again.
    QVBRAppsSupport::sharedControl()->addObservers();
    // Starts as true, so the false expected below also proves that the script was run.
    bool heardDuringUndo = true;
    runner->setPlayer([&](const QString &) {
        heardDuringUndo = QVBRAppsSupport::sharedControl()->observersAreActive();
        return platform::ScriptRunResult{platform::ScriptValue(), std::nullopt};
    });
    EXPECT_TRUE(bridge->undoDeletion(s("/m/a.mp3")));
    EXPECT_FALSE(heardDuringUndo);
    EXPECT_TRUE(QVBRAppsSupport::sharedControl()->observersAreActive());
    runner->setPlayer({});
    // The bridge keeps no observers of its own: this switches off those of the shared control.
    bridge->removeObservers();
    EXPECT_FALSE(QVBRAppsSupport::sharedControl()->observersAreActive());

    bridge->manageAppWithDict({{s(kManageAppIdentifierKey), kiTunes}, {s(kManageAppCloseFirstKey), true}});
    EXPECT_EQ(QVBRAppsSupport::sharedControl()->isAnSupportedAppIdentifier(kiTunes), true);
    // The observers were off before this request. Given straight to the control, a request leaves
    // them off, but through the bridge they end up on.
    EXPECT_TRUE(QVBRAppsSupport::sharedControl()->observersAreActive());

    // Observers the application side switched off stay off.
    QVBRAppsSupport::sharedControl()->removeObservers();
    // The undo puts back the state it found, so it must not simply switch the observers on when it
    // is done.
    EXPECT_TRUE(bridge->undoDeletion(s("/m/a.mp3")));
    EXPECT_FALSE(QVBRAppsSupport::sharedControl()->observersAreActive());
}
