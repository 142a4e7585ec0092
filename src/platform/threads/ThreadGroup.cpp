#include "platform/threads/ThreadGroup.h"

#include "platform/threads/DedicatedThread.h"
#include "platform/threads/ThreadJob.h"
#include "platform/threads/Waits.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace platform {

struct ThreadGroup::State
{
    struct Member
    {
        DedicatedThread thread;
        std::thread::id id;
        bool ended = false;
        bool abandoned = false; // the group went first: the thread removes its member itself
    };
    using Members = std::list<Member>;

    std::mutex mutex;
    std::condition_variable ended;
    Members members; // list nodes stay in place while their thread runs

    Members takeEndedLocked()
    {
        Members taken;
        for (auto it = members.begin(); it != members.end();) {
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
}

ThreadGroup::~ThreadGroup()
{
    State::Members ended;
    {
        std::lock_guard lock(m_state->mutex);
        ended = m_state->takeEndedLocked();
        for (State::Member &member : m_state->members) {
            member.abandoned = true;
            member.thread.detach();
        }
    }
    for (State::Member &member : ended)
        member.thread.wait();
}

bool ThreadGroup::start(std::function<void()> job, std::size_t stackSize, const QString &name)
{
    State::Members ended;
    bool started = false;
    {
        std::lock_guard lock(m_state->mutex);
        ended = m_state->takeEndedLocked();
        m_state->members.emplace_back();
        const auto member = std::prev(m_state->members.end());
        const std::shared_ptr<State> state = m_state;
        // The job takes the lock first, so its member is complete by then.
        started = member->thread.start(
            [state, member, job = std::move(job)]() mutable {
                {
                    std::lock_guard running(state->mutex);
                    member->id = std::this_thread::get_id();
                }
                runThreadJob(job, "ThreadGroup");
                job = nullptr; // the captures go before the thread counts as ended
                std::lock_guard done(state->mutex);
                if (member->abandoned) {
                    state->members.erase(member);
                    return;
                }
                member->ended = true;
                state->ended.notify_all();
            },
            stackSize, name);
        if (!started)
            m_state->members.erase(member);
    }
    for (State::Member &old : ended)
        old.thread.wait();
    return started;
}

bool ThreadGroup::waitForAll(std::chrono::milliseconds timeout)
{
    State::Members ended;
    bool allEnded = false;
    {
        std::unique_lock lock(m_state->mutex);
        if (m_state->isOwnThreadLocked())
            return false;
        allEnded = platform::waitFor(lock, m_state->ended, timeout, [this] { return m_state->runningLocked() == 0; });
        ended = m_state->takeEndedLocked();
    }
    for (State::Member &member : ended)
        member.thread.wait();
    return allEnded;
}

qint64 ThreadGroup::runningCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->runningLocked();
}

} // namespace platform
