#pragma once

#include "platform/notifications/NoticeFields.h"
#include "platform/notifications/ObserverToken.h"
#include "platform/threads/Waits.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class Workspace;
}

// Posted on the main thread when a registered library application starts or
// quits; object its bundle identifier, user info {kIsOpenedKey: bool}.
inline constexpr char kAppAvailabilityDidChangeNotification[] = "appAvailabilityDidChange";
inline constexpr char kIsOpenedKey[] = "isOpened";
struct AppAvailabilityDidChange
{
    static constexpr QLatin1String kName = platform::noticeName(kAppAvailabilityDidChangeNotification);
    bool isOpened = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&AppAvailabilityDidChange::isOpened, QLatin1String(kIsOpenedKey)));
    }
};

// Keeps watch over the library applications (Photos, iTunes, Lightroom
// Classic, Aperture, iPhoto): posts their starts and quits, asks once per run
// for leave to quit and reopen one, and quits and reopens it on request,
// waiting up to 90 seconds for each step.
//
// Starts and quits come from the running-applications registry of
// platform::sharedWorkspace() (on the main thread); whether one runs, from
// FindAProcess. This system runs none of them, so nothing is ever posted and a
// request returns at once: the quit script fails unreported, nothing was
// running to wait for, and an open that fails is reported at once instead of
// being waited for.
//
// Any thread. The waits let the main thread's pending work run when they are
// on it, and sleep on a condition elsewhere; the launch notice that ends a
// wait for a start wakes it. One wait for a start at a time.
class QVBRAppsSupport
{
public:
    // How long a quit or a start is waited for, and the pauses of the waits.
    static constexpr std::chrono::milliseconds kAppWaitLimit{90000};
    static constexpr std::chrono::milliseconds kPollInterval{1};
    static constexpr std::chrono::milliseconds kSettleAfterQuit{2000};
    static constexpr std::chrono::milliseconds kClosedPostDelay{2000};
    // How often a quit noticed by its notice is looked at again.
    static constexpr std::chrono::milliseconds kQuitPollInterval{100};

    static QVBRAppsSupport *sharedControl();

    void registerAppWithIdentifier(const QString &identifier);
    void addObservers();
    void removeObservers();
    // Whether the notices are heard now (off while suspended).
    bool observersAreActive() const;
    // Holds the notices back while the answered hold lives (a quit and reopen
    // of our own, a script): holds nest, and when the last one ends the
    // observers are back as addObservers/removeObservers last left them.
    [[nodiscard]] std::shared_ptr<void> suspendObservers();
    // YES when the application may be quit and reopened (asks the user the
    // first time, unless another such question is on screen: then NO).
    bool askToManageAppWithIndentifier(const QString &identifier);
    // YES when that leave was given in this run; asks nothing.
    bool mayManageAppWithIndentifier(const QString &identifier) const;
    // The request of ScriptBridge.h (kManageApp...Key); returns when every step
    // has finished or timed out.
    void manageAppWithDict(const QVariantMap &request);

    // The identifier when it is a registered supported application, else none.
    std::optional<QString> registeredIdentifierWithIdentifier(const QString &identifier) const;
    // The managed record: none until a request first works on the application,
    // then NO while one works on it and YES after.
    std::optional<bool> isAnSupportedAppIdentifier(const QString &identifier) const;
    bool hasFinished() const;

    // Test seams. Time: now, a pause that lets pending work run (the waits'
    // sleeps), and a call after a delay on the main thread. Empty members
    // restore the real ones.
    struct Timing
    {
        std::function<platform::Clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> pause;
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
    };
    void setTimingForTesting(Timing timing);
    // Back to the state of a new run: observers removed, nothing registered,
    // asked or managed, the real timing.
    void resetForTesting();

private:
    QVBRAppsSupport() = default;

    void attachObservers(); // under m_mutex
    void detachObservers(); // under m_mutex
    void resumeObservers();
    // The workspace's notices, by the identifier they carry.
    void appLaunched(const QString &bundleIdentifier);
    void appTerminated(const QString &bundleIdentifier);
    void lookWhetherAppIsClosed(const QString &identifier, platform::Clock::time_point start);
    void appDidSettleAfterQuit(const QString &identifier);
    void appDidLaunch(const QString &bundleIdentifier);
    void postAppDidOpenWithIndentifier(const QString &identifier);
    void postAppDidCloseWithIndentifier(const QString &identifier);
    // Quits it by name; waits for the quit when it was running.
    void quitAndWait(const QString &appName, const QString &identifier);
    void waitUntilAppIsClosed(const QString &identifier);
    void waitUntilAppIsOpened(const QString &identifier);
    void showAbortedErrorForClosed(bool closed, const QString &identifier);
    void setManagedRecord(const QString &identifier, bool done);

    platform::Clock::time_point now() const;
    void pause(std::chrono::milliseconds duration);
    void after(std::chrono::milliseconds delay, std::function<void()> call);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // a launch came, or time to look again
    bool m_observersAreActive = false; // attached now
    bool m_observersWanted = false;
    int m_suspensions = 0;
    std::shared_ptr<platform::Workspace> m_observedWorkspace;
    platform::ObserverToken m_launchToken;
    platform::ObserverToken m_terminateToken;
    bool m_hasFinished = false;
    QString m_currentIdentifier;
    bool m_alertIsOut = false;
    QSet<QString> m_registered;
    QHash<QString, bool> m_inSource; // the managed records
    QSet<QString> m_manageWasAsked;  // leave given this run
    Timing m_timing;
};
