/*
 * Keeps each started thread as a node of a list inside a shared State, guarded by one mutex. A
 * thread marks its own node as ended when its job is over; the next start() or wait splices such
 * nodes out under the lock and joins them outside it. The State is registered as a ThreadOwner, so
 * the end of the process can refuse new threads and join those running. Threads hold the State by
 * raw pointer, so it must outlive them.
 */
#include "platform/threads/ThreadGroup.h"

#include "platform/threads/DedicatedThread.h"
#include "platform/threads/ThreadJob.h"
#include "platform/threads/ThreadOwner.h"
#include "platform/threads/Waits.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace platform {

struct ThreadGroup::State : ThreadOwner
{
    struct Member
    {
        DedicatedThread thread;
        std::thread::id id;
        bool ended = false;
    };
    using Members = std::list<Member>;

    std::mutex mutex;
    std::condition_variable ended;
    Members members; // list nodes stay in place while their thread runs
    QString name;    // of the first thread, for the log
    std::function<void()> stopHandler;
    bool refusing = false;

    QString threadOwnerName() const override { return QStringLiteral("threads ") + name; }

    void refuseNewWork() override
    {
        std::function<void()> stop;
        {
            std::lock_guard lock(mutex);
            refusing = true;
            // The handler is moved out and called after the lock is released, so it may call back
            // into the group. With no thread running there is nobody to stop, and it is dropped
            // uncalled.
            if (runningLocked() > 0)
                stop = std::move(stopHandler);
            stopHandler = nullptr;
        }
        if (stop)
            stop();
    }

    bool joinThreads(Deadline deadline) override
    {
        Members taken;
        bool allEnded = false;
        {
            std::unique_lock lock(mutex);
            allEnded = platform::waitUntil(lock, ended, deadline, [this] { return runningLocked() == 0; });
            taken = takeEndedLocked();
        }
        for (Member &member : taken)
            member.thread.wait();
        return allEnded;
    }

    Members takeEndedLocked()
    {
        Members taken;
        for (auto it = members.begin(); it != members.end();) {
            // Read before the splice, which moves the node into the other list: going on from it
            // afterwards would walk taken instead of members.
            const auto next = std::next(it);
            if (it->ended)
                taken.splice(taken.end(), members, it);
            it = next;
        }
        return taken;
    }

    bool isOwnThreadLocked() const
    {
        const std::thread::id self = std::this_thread::get_id();
        for (const Member &member : members) {
            // Ended members are skipped because the system may give a finished thread's id to a
            // new one.
            if (!member.ended && member.id == self)
                return true;
        }
        return false;
    }

    qint64 runningLocked() const
    {
        qint64 n = 0;
        for (const Member &member : members)
            n += member.ended ? 0 : 1;
        return n;
    }
};

ThreadGroup::ThreadGroup() : m_state(std::make_shared<State>())
{
    registerThreadOwner(m_state);
}

ThreadGroup::~ThreadGroup()
{
    // A deadline of now joins only what has ended. If a thread still runs, the registry takes over
    // the State and keeps the thread's raw pointer valid.
    if (!m_state->joinThreads(Clock::now()))
        keepThreadOwnerUntilJoined(std::move(m_state)); // joined once its threads have ended
}

bool ThreadGroup::start(std::function<void()> job, std::size_t stackSize, const QString &name)
{
    State::Members ended;
    bool started = false;
    {
        std::lock_guard lock(m_state->mutex);
        // refuseNewWork() sets refusing under this same lock, so a start either sees it or has its
        // member in the list before the end joins the group.
        if (m_state->refusing || processWorkIsEnding()) {
            logWorkRefusedAtEnd(name, "no new thread is started");
            return false;
        }
        ended = m_state->takeEndedLocked();
        if (m_state->name.isEmpty())
            m_state->name = name;
        m_state->members.emplace_back();
        const auto member = std::prev(m_state->members.end());
        // The thread holds the state only through its member's list, which
        // the state owns: a raw pointer, so a group never keeps itself alive.
        State *const state = m_state.get();
        // The job takes the lock first, so its member is complete by then.
        started = member->thread.start(
            [state, member, job = std::move(job)]() mutable {
                {
                    std::lock_guard running(state->mutex);
                    member->id = std::this_thread::get_id();
                }
                runThreadJob(job, "ThreadGroup");
                // This may destroy the group itself. The member still counts as running then, so
                // the destructor hands the State to the registry and the lock below still has a
                // mutex to take.
                job = nullptr; // the captures go before the thread counts as ended
                std::lock_guard done(state->mutex);
                member->ended = true;
                state->ended.notify_all();
            },
            stackSize, name);
        // No thread will ever mark this node as ended, so leaving it would keep the running count
        // above zero.
        if (!started)
            m_state->members.erase(member);
    }
    for (State::Member &old : ended)
        old.thread.wait();
    reapEndedThreadOwners();
    return started;
}

bool ThreadGroup::waitForAll(std::chrono::milliseconds timeout)
{
    {
        // The lock ends with this scope because joinThreads() takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(m_state->mutex);
        if (m_state->isOwnThreadLocked())
            return false;
    }
    return m_state->joinThreads(deadlineAfter(timeout));
}

qint64 ThreadGroup::runningCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->runningLocked();
}

void ThreadGroup::setStopHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopHandler = std::move(handler);
}

} // namespace platform
