/*
 * Watches library applications start and quit, posts their availability, and quits or reopens them
 * on request. Workspace notices reach appLaunched and appTerminated, which pass on registered
 * applications only; a quit is confirmed by timers before it is posted. Managing an application
 * suspends these observers and waits in place, with polling and a separate launch observer. One
 * mutex guards the state and is let go before alerts, waits and the replaceable time functions.
 * Observers are attached only while they are wanted and no suspension is left.
 */
#include "library/apps/QVBRAppsSupport.h"

#include "library/QVErrorDelegate.h"
#include "library/SystemUtilities.h"
#include "library/apps/QVApplescript.h"
#include "library/apps/QVLibraryApplication.h"
#include "library/apps/ScriptBridge.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"
#include "platform/workspace/Workspace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

QVBRAppsSupport *QVBRAppsSupport::sharedControl()
{
    static QVBRAppsSupport control;
    return &control;
}

// ---- Registration and observers ---------------------------------------------------

void QVBRAppsSupport::registerAppWithIdentifier(const QString &identifier)
{
    // An unsupported identifier is not registered, but the observers are still asked for; their
    // handlers drop notices of unregistered applications. The lock ends with this block because
    // addObservers takes it again.
    if (supportedLibraryApplication(identifier)) {
        std::lock_guard lock(m_mutex);
        m_registered.insert(identifier);
    }
    addObservers();
}

void QVBRAppsSupport::addObservers()
{
    std::lock_guard lock(m_mutex);
    // The wish is noted even during a suspension, and the last resumeObservers then attaches them.
    m_observersWanted = true;
    if (m_suspensions == 0)
        attachObservers();
}

void QVBRAppsSupport::removeObservers()
{
    std::lock_guard lock(m_mutex);
    m_observersWanted = false;
    detachObservers();
}

std::shared_ptr<void> QVBRAppsSupport::suspendObservers()
{
    {
        std::lock_guard lock(m_mutex);
        // Suspensions are counted, so they can nest: with two holds out the count is 2, and the
        // observers return only when it has gone through 1 to 0.
        ++m_suspensions;
        detachObservers();
    }
    // A shared_ptr runs its deleter even for a null pointer, so letting go of the last copy
    // resumes the observers. The deleter uses this object, which must outlive the hold.
    return std::shared_ptr<void>(nullptr, [this](void *) { resumeObservers(); });
}

void QVBRAppsSupport::resumeObservers()
{
    std::lock_guard lock(m_mutex);
    // The check for above 0 matters after resetForTesting, which clears the count while a hold may
    // still be out. Its late release then does nothing instead of going below zero.
    if (m_suspensions > 0 && --m_suspensions == 0 && m_observersWanted)
        attachObservers();
}

void QVBRAppsSupport::attachObservers()
{
    // Called with m_mutex held, like detachObservers. Attaching twice would overwrite the tokens,
    // and the first pair could no longer be removed.
    if (m_observersAreActive)
        return;
    const std::shared_ptr<platform::Workspace> workspace = platform::sharedWorkspace();
    m_observersAreActive = true;
    // Kept so that detachObservers removes the tokens from the very centre that gave them out,
    // whatever sharedWorkspace() answers by then.
    m_observedWorkspace = workspace;
    platform::NotificationCenter &center = workspace->notificationCenter();
    m_terminateToken = center.observe<platform::WorkspaceDidTerminateApplication>(
        {}, [this](const platform::WorkspaceDidTerminateApplication &notice) { appTerminated(notice.bundleIdentifier); },
        this);
    m_launchToken = center.observe<platform::WorkspaceDidLaunchApplication>(
        {}, [this](const platform::WorkspaceDidLaunchApplication &notice) { appLaunched(notice.bundleIdentifier); },
        this);
}

void QVBRAppsSupport::detachObservers()
{
    if (!m_observersAreActive)
        return;
    m_observedWorkspace->notificationCenter().removeObserver(m_terminateToken);
    m_observedWorkspace->notificationCenter().removeObserver(m_launchToken);
    m_observedWorkspace.reset();
    m_observersAreActive = false;
}

bool QVBRAppsSupport::observersAreActive() const
{
    std::lock_guard lock(m_mutex);
    return m_observersAreActive;
}

std::optional<QString> QVBRAppsSupport::registeredIdentifierWithIdentifier(const QString &identifier) const
{
    std::lock_guard lock(m_mutex);
    if (m_registered.contains(identifier))
        return identifier;
    return std::nullopt;
}

std::optional<bool> QVBRAppsSupport::isAnSupportedAppIdentifier(const QString &identifier) const
{
    std::lock_guard lock(m_mutex);
    const auto record = m_inSource.constFind(identifier);
    // Three answers: nullopt for an application never managed, false while a request is under way,
    // true once it is done.
    if (record == m_inSource.constEnd())
        return std::nullopt;
    return record.value();
}

bool QVBRAppsSupport::hasFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_hasFinished;
}

void QVBRAppsSupport::setManagedRecord(const QString &identifier, bool done)
{
    if (!supportedLibraryApplication(identifier))
        return;
    std::lock_guard lock(m_mutex);
    m_inSource.insert(identifier, done);
}

// ---- Notices ---------------------------------------------------------------------

void QVBRAppsSupport::appLaunched(const QString &bundleIdentifier)
{
    if (const auto identifier = registeredIdentifierWithIdentifier(bundleIdentifier))
        postAppDidOpenWithIndentifier(*identifier);
}

void QVBRAppsSupport::appTerminated(const QString &bundleIdentifier)
{
    const auto identifier = registeredIdentifierWithIdentifier(bundleIdentifier);
    if (!identifier)
        return;
    // On the main thread: timers look until it is gone, nothing waits.
    const QString closed = *identifier;
    lookWhetherAppIsClosed(closed, now());
}

// One look per call. The start time is handed on unchanged, so the limit counts from the notice
// and not from the latest look.
void QVBRAppsSupport::lookWhetherAppIsClosed(const QString &identifier, platform::Clock::time_point start)
{
    if (!FindAProcess(identifier)) {
        after(kSettleAfterQuit, [this, identifier] { appDidSettleAfterQuit(identifier); });
        return;
    }
    if (now() - start >= kAppWaitLimit) {
        showAbortedErrorForClosed(true, identifier);
        // After the limit the user is told, and the application is still treated as closed, so
        // those waiting for the notice get one.
        appDidSettleAfterQuit(identifier);
        return;
    }
    after(kQuitPollInterval, [this, identifier, start] { lookWhetherAppIsClosed(identifier, start); });
}

void QVBRAppsSupport::appDidSettleAfterQuit(const QString &identifier)
{
    // The closed notice is posted after a delay in every case, and also at once for an application
    // that has a record. The test asks whether there is a record, not what it says, so a record of
    // false counts too.
    after(kClosedPostDelay, [this, identifier] { postAppDidCloseWithIndentifier(identifier); });
    if (isAnSupportedAppIdentifier(identifier))
        postAppDidCloseWithIndentifier(identifier);
}

void QVBRAppsSupport::postAppDidOpenWithIndentifier(const QString &identifier)
{
    // The identifier is the sender of the notice, and the flag tells open (true) from closed
    // (false).
    platform::NotificationCenter::defaultCenter().post(identifier, AppAvailabilityDidChange{true});
}

void QVBRAppsSupport::postAppDidCloseWithIndentifier(const QString &identifier)
{
    platform::NotificationCenter::defaultCenter().post(identifier, AppAvailabilityDidChange{false});
}

// ---- Leave and management ------------------------------------------------------

bool QVBRAppsSupport::askToManageAppWithIndentifier(const QString &identifier)
{
    const QVLibraryApplication *application = supportedLibraryApplication(identifier);
    {
        std::lock_guard lock(m_mutex);
        const bool alertIsOut = m_alertIsOut;
        // An unsupported application, or one already allowed, needs no question. The answer is
        // still false while an alert for another application is open.
        if (!application || m_manageWasAsked.contains(identifier))
            return !alertIsOut;
        if (alertIsOut)
            return false;
        // Checked and taken at once: two threads never both ask.
        m_alertIsOut = true;
    }
    // Asked without the mutex, since the user may take long; m_alertIsOut keeps other threads from
    // asking meanwhile.
    const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUserWithView(
        application->manageTitleKey, QStringLiteral("manage_app_msg"), QStringList(), QStringLiteral("allow_button"),
        QStringLiteral("dont_allow_button"), QString(QLatin1String("")), application->askCloseKey, false);
    std::lock_guard lock(m_mutex);
    m_alertIsOut = false;
    // A refusal is not recorded, so the next call asks again; only consent is remembered.
    if (answer != platform::kAlertFirstButtonReturn)
        return false;
    m_manageWasAsked.insert(identifier);
    return true;
}

bool QVBRAppsSupport::mayManageAppWithIndentifier(const QString &identifier) const
{
    std::lock_guard lock(m_mutex);
    return m_manageWasAsked.contains(identifier);
}

void QVBRAppsSupport::manageAppWithDict(const QVariantMap &request)
{
    const QString identifier = request.value(key(kManageAppIdentifierKey)).toString();
    const QString path = request.value(key(kManageAppPathKey)).toString();
    // Callers name the application from its desktop entry, which this system lacks.
    QString appName = request.value(key(kManageAppNameKey)).toString();
    if (appName.isEmpty())
        appName = libraryAppNameWithIdentifier(identifier);

    // iTunes is only recorded as done: it is neither quit nor opened here.
    if (identifier == QLatin1String(kiTunesAppIdentifier)) {
        setManagedRecord(identifier, true);
        return;
    }
    // Our own quit and start are no news to post.
    const std::shared_ptr<void> hold = suspendObservers();
    // The record stays false during the work and becomes true at the end, also when opening failed
    // or a wait ran out.
    setManagedRecord(identifier, false);

    if (request.value(key(kManageAppCloseFirstKey)).toBool())
        quitAndWait(appName, identifier);
    if (request.value(key(kManageAppOpenItKey)).toBool()) {
        bool opened = false;
        // The lambda writes to a local variable by reference, which works because this call
        // returns only after the lambda has run.
        platform::runOnMainAndWait([&] { opened = platform::sharedWorkspace()->openFile(path, appName, false); });
        if (!opened) {
            // Nothing was started, so nothing can be waited for.
            showAbortedErrorForClosed(false, identifier);
        } else {
            // A wait that runs out shows its alert and returns, and the quit below still follows
            // when it was asked for.
            waitUntilAppIsOpened(identifier);
            if (request.value(key(kManageAppCloseAgainKey)).toBool())
                quitAndWait(appName, identifier);
        }
    }
    setManagedRecord(identifier, true);
}

// ---- Waits -----------------------------------------------------------------------

void QVBRAppsSupport::quitAndWait(const QString &appName, const QString &identifier)
{
    // One that was not running has nothing to finish: no settling time to wait.
    const bool running = FindAProcess(identifier);
    QVApplescript::sharedControl()->quitApp(appName);
    if (running)
        waitUntilAppIsClosed(identifier);
}

// Looks at intervals until the application is gone, then gives it time to settle. The process
// check comes before the time check, so one that has gone by the last look counts as closed. After
// the limit there is an alert and no settling time.
void QVBRAppsSupport::waitUntilAppIsClosed(const QString &identifier)
{
    const platform::Clock::time_point start = now();
    for (;;) {
        pause(kPollInterval);
        if (!FindAProcess(identifier)) {
            pause(kSettleAfterQuit);
            return;
        }
        if (now() - start >= kAppWaitLimit) {
            showAbortedErrorForClosed(true, identifier);
            return;
        }
    }
}

void QVBRAppsSupport::waitUntilAppIsOpened(const QString &identifier)
{
    const platform::Clock::time_point start = now();
    {
        // Cleared together with setting the identifier and before observing, so an earlier launch
        // cannot pass for this one.
        std::lock_guard lock(m_mutex);
        m_hasFinished = false;
        m_currentIdentifier = identifier;
    }
    // Observed before it is looked for: a start in between is not missed.
    const std::shared_ptr<platform::Workspace> workspace = platform::sharedWorkspace();
    const platform::ObserverToken token = workspace->notificationCenter().observe<platform::WorkspaceDidLaunchApplication>(
        {}, [this](const platform::WorkspaceDidLaunchApplication &notice) { appDidLaunch(notice.workspaceApplication); });
    // An application that is already running may send no launch notice, so finding it counts as
    // finished.
    if (FindAProcess(identifier)) {
        std::lock_guard lock(m_mutex);
        m_hasFinished = true;
    }
    bool finished = hasFinished();
    while (!finished) {
        pause(kPollInterval);
        // Read after the pause and before the time check: a launch seen during the last pause
        // counts even when the limit has passed.
        finished = hasFinished();
        if (now() - start >= kAppWaitLimit)
            break;
    }
    workspace->notificationCenter().removeObserver(token);
    {
        std::lock_guard lock(m_mutex);
        // An empty identifier means that no wait is under way; appDidLaunch and pause both rely on
        // that.
        m_currentIdentifier.clear();
    }
    if (!finished)
        showAbortedErrorForClosed(false, identifier);
}

void QVBRAppsSupport::appDidLaunch(const QString &identifier)
{
    std::lock_guard lock(m_mutex);
    // Outside a wait m_currentIdentifier is empty, so a notice with an empty identifier would
    // match it without the first test.
    if (!identifier.isEmpty() && identifier == m_currentIdentifier) {
        m_hasFinished = true;
        m_wake.notify_all();
    }
}

void QVBRAppsSupport::showAbortedErrorForClosed(bool closed, const QString &identifier)
{
    const QString name = libraryAppNameWithIdentifier(identifier);
    QVErrorDelegate::sharedControl()->showError(closed ? QStringLiteral("supported_app_aborted_closing")
                                                       : QStringLiteral("supported_app_aborted_opening"),
                                                QString(), {name, name});
}

// ---- Time ------------------------------------------------------------------------

platform::Clock::time_point QVBRAppsSupport::now() const
{
    // The function is copied under the mutex and called without it, so it may call back into this
    // object. The same holds in pause and after.
    std::function<platform::Clock::time_point()> fake;
    {
        std::lock_guard lock(m_mutex);
        fake = m_timing.now;
    }
    return fake ? fake() : platform::Clock::now();
}

// Waits in one of three ways: the function set for tests, a local event loop on the main thread,
// or the condition variable on other threads. Only the last can end early, when appDidLaunch
// reports the expected start.
void QVBRAppsSupport::pause(std::chrono::milliseconds duration)
{
    std::function<void(std::chrono::milliseconds)> fake;
    {
        std::lock_guard lock(m_mutex);
        fake = m_timing.pause;
    }
    if (fake) {
        fake(duration);
    } else if (platform::isMainThread()) {
        // The main thread goes on serving its queue: the launch notice comes that way.
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        std::unique_lock lock(m_mutex);
        // The mutex is free while waiting, so appDidLaunch can get in. m_hasFinished stays true
        // after a successful opening, and the identifier test keeps it from cutting short the
        // pauses of a later quit, which must last their full time.
        m_wake.wait_for(lock, duration, [this] { return m_hasFinished && !m_currentIdentifier.isEmpty(); });
    }
}

void QVBRAppsSupport::after(std::chrono::milliseconds delay, std::function<void()> call)
{
    std::function<void(std::chrono::milliseconds, std::function<void()>)> fake;
    {
        std::lock_guard lock(m_mutex);
        fake = m_timing.after;
    }
    if (fake) {
        fake(delay, std::move(call));
        return;
    }
    // The timer is started on the main thread because it needs an event loop, which a worker
    // thread may not run. With the application object as its context, a pending call is dropped
    // once that object is gone.
    platform::runOnMain(
        [delay, call = std::move(call)] { QTimer::singleShot(delay, QCoreApplication::instance(), call); });
}

void QVBRAppsSupport::setTimingForTesting(Timing timing)
{
    std::lock_guard lock(m_mutex);
    m_timing = std::move(timing);
}

void QVBRAppsSupport::resetForTesting()
{
    // Called before the lock, since it takes m_mutex itself.
    removeObservers();
    std::lock_guard lock(m_mutex);
    m_suspensions = 0;
    m_hasFinished = false;
    m_currentIdentifier.clear();
    m_alertIsOut = false;
    m_registered.clear();
    m_inSource.clear();
    m_manageWasAsked.clear();
    // Empty functions bring back the real clock, pauses and timers.
    m_timing = Timing();
}
