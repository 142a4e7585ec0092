#include "platform/threads/BackgroundRelease.h"

#include "platform/threads/DedicatedThread.h"
#include "platform/threads/MemoryArenas.h"
#include "platform/threads/ThreadOwner.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

namespace {

class Releaser : public ThreadOwner
{
public:
    void add(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_started && !m_ending)
                m_started = m_thread.start([this] { run(); }, 0, QStringLiteral("release"));
            if (m_started && !m_ending) {
                m_jobs.push_back(std::move(job));
                m_wake.notify_one();
                return;
            }
        }
        job(); // no thread, or the process is ending: here
        returnFreeMemorySoon();
    }

    QString threadOwnerName() const override { return QStringLiteral("release"); }

    void refuseNewWork() override
    {
        std::lock_guard lock(m_mutex);
        m_ending = true; // what is queued is still released, by the thread
        m_wake.notify_one();
    }

    bool joinThreads(Deadline deadline) override
    {
        refuseNewWork();
        return m_thread.endedBy(deadline);
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // ending, and all released
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr; // what it captured goes here too, not under the lock
            returnFreeMemorySoon();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    DedicatedThread m_thread;
    bool m_started = false;
    bool m_ending = false;
};

Releaser &releaser()
{
    // Lives as long as the process; the end of the process joins its thread.
    static Releaser &made = lastingThreadOwner<Releaser>();
    return made;
}

} // namespace

void runReleaseJob(std::function<void()> job)
{
    releaser().add(std::move(job));
}

} // namespace platform
