#pragma once
// The shell's fixture: a delegate started as main() starts it, with a fake
// status item, the recording alert presenter, no web window, animations at 0
// and a recorded quit in place of the event loop's end.
#include "TestEnv.h"
#include "../../sources/SourceTestSupport.h"

#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVPopoverCntrl.h"
#include "app/interface/QVWindowCntrl.h"
#include "app/shell/QVApplicationParts.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/statusitem/FakeStatusItem.h"
#include "platform/statusitem/NoStatusItem.h"
#include "removal/QVRemoveDefaults.h"
#include "sources/list/QVSourceTableModel.h"
#include "sources/model/QVApplicationState.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace shelltest {

class ShellFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QVAnimationFactor::setFactor(0);
        resetRunningCounts();
        registerRemovalDefaults();
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        platform::setCurrentAlertPresenter(alerts);
        statusItem = std::make_shared<platform::FakeStatusItem>();
        statusItem->setGeometry(QRect(900, 0, 24, 24));
    }

    void TearDown() override
    {
        stop();
        resetRunningCounts();
        QVAnimationFactor::setFactor(1);
    }

    // Starts the delegate; withTray false: the "none" status item;
    // withApplicationParts: the program's parts around it, as main() installs them.
    void launch(bool withTray = true, bool withApplicationParts = false)
    {
        QVVelmoraDelegate::Options options;
        if (withTray) {
            options.makeStatusItem = [this] { return statusItem; };
        } else {
            options.makeStatusItem = [] { return std::make_shared<platform::NoStatusItem>(); };
        }
        options.showsWebInfo = false;
        options.quit = [this] { ++quitCount; };
        if (withApplicationParts) {
            QVApplicationParts::installProcessParts();
            // The lists' shared model lives as long as the process and keeps
            // what earlier tests listed: empty, as in a new process.
            QVSourceTableModel::sharedControl()->setItems({});
        }
        delegate = std::make_unique<QVVelmoraDelegate>(options);
        if (withApplicationParts)
            parts = std::make_unique<QVApplicationParts>(*delegate);
        delegate->applicationDidFinishLaunching();
        // The launch shows its windows a turn later; calls queued so run in order.
        auto shown = std::make_shared<std::atomic<bool>>(false);
        platform::runOnMainAfterPending([shown] { shown->store(true); });
        testenv::waitFor([shown] { return shown->load(); });
    }

    // What the end of the event loop does: the workers stop.
    void stop()
    {
        if (!delegate)
            return;
        delegate->applicationWillTerminate();
        // As main() ends: the parts before the delegate they refer to.
        parts.reset();
        delegate.reset();
        testenv::runQueuedMainCalls();
    }

    QVInterfaceCntrl *interface() const { return delegate->interfaceCntrl(); }
    QVPopoverCntrl *popover() const { return interface()->popoverCntrl(); }
    QVMainWindow *window() const { return interface()->windowController()->window(); }
    bool isWindowOpenStored() const
    {
        return platform::standardUserDefaults().boolForKey(QStringLiteral("is_window_open"));
    }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const platform::AlertRequest &request : alerts->requests())
            titles.append(request.title);
        return titles;
    }

    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::FakeStatusItem> statusItem;
    std::unique_ptr<QVVelmoraDelegate> delegate;
    std::unique_ptr<QVApplicationParts> parts;
    int quitCount = 0;
};

} // namespace shelltest
