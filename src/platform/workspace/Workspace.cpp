/*
 * Keeps the list of running applications and posts a notice after each change to it, and holds the
 * one workspace the process shares. m_mutex guards the list; the shared slot has a mutex of its
 * own. A change is made under the lock and its notice posted after the lock is released.
 */
#include "platform/workspace/Workspace.h"

#include "platform/threads/MainThread.h"
#include "platform/workspace/DesktopWorkspace.h"

#include <QMutexLocker>

#include <algorithm>

namespace platform {

Workspace::~Workspace() = default;

QList<RunningApplication> Workspace::runningApplications() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

QList<RunningApplication> Workspace::runningApplicationsWithBundleIdentifier(const QString &bundleIdentifier) const
{
    QList<RunningApplication> found;
    QMutexLocker lock(&m_mutex);
    for (const RunningApplication &application : m_running)
        if (application.bundleIdentifier == bundleIdentifier)
            found.append(application);
    return found;
}

void Workspace::noteApplicationLaunched(const RunningApplication &application)
{
    {
        // The inner block ends the lock before the post. On the main thread observers may run at
        // once, and one that calls runningApplications() would deadlock on the mutex.
        QMutexLocker lock(&m_mutex);
        m_running.append(application);
    }
    postNotice<WorkspaceDidLaunchApplication>(application.bundleIdentifier);
}

void Workspace::noteApplicationTerminated(const QString &bundleIdentifier)
{
    {
        QMutexLocker lock(&m_mutex);
        // Removes the first match only: if an identifier was noted twice, one quit leaves one
        // entry listed.
        const auto it = std::find_if(m_running.begin(), m_running.end(), [&](const RunningApplication &application) {
            return application.bundleIdentifier == bundleIdentifier;
        });
        if (it == m_running.end())
            return;
        m_running.erase(it);
    }
    postNotice<WorkspaceDidTerminateApplication>(bundleIdentifier);
}

template<class Notice>
void Workspace::postNotice(const QString &bundleIdentifier)
{
    Notice notice;
    notice.bundleIdentifier = bundleIdentifier;
    notice.workspaceApplication = bundleIdentifier;
    // Observers rely on getting the notices on the main thread.
    if (isMainThread()) {
        m_center.post(NotificationObject(this), notice);
        return;
    }
    // A workspace destroyed before the main thread gets to the post posts nothing.
    std::weak_ptr<int> alive = m_alive;
    Workspace *self = this;
    // The notice is captured by value, since the local one is gone when the queued work runs.
    runOnMain([alive, self, notice] {
        if (alive.lock())
            self->m_center.post(NotificationObject(self), notice);
    });
}

namespace {

struct WorkspaceSlot
{
    QMutex mutex;
    std::shared_ptr<Workspace> workspace;
};

WorkspaceSlot &slot()
{
    // Built on first use, and the language makes that initialisation thread-safe.
    static WorkspaceSlot theSlot;
    return theSlot;
}

} // namespace

std::shared_ptr<Workspace> sharedWorkspace()
{
    WorkspaceSlot &s = slot();
    // Held across the creation, so two threads asking first at the same time get the same
    // workspace.
    QMutexLocker lock(&s.mutex);
    if (!s.workspace)
        s.workspace = std::make_shared<DesktopWorkspace>();
    return s.workspace;
}

// Returns null if no workspace had been created or set yet. The old one is handed out rather than
// released here, so its destructor cannot run under the slot's lock.
std::shared_ptr<Workspace> setSharedWorkspace(std::shared_ptr<Workspace> workspace)
{
    WorkspaceSlot &s = slot();
    QMutexLocker lock(&s.mutex);
    std::shared_ptr<Workspace> previous = std::move(s.workspace);
    s.workspace = workspace ? std::move(workspace) : std::make_shared<DesktopWorkspace>();
    return previous;
}

} // namespace platform
