#include "platform/threads/BackgroundRelease.h"

#include "platform/threads/MemoryArenas.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

class Releaser
{
public:
    void add(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_started) {
                try {
                    std::thread([this] { run(); }).detach();
                    m_started = true;
                } catch (const std::system_error &) {
                }
            }
            if (m_started) {
                m_jobs.push_back(std::move(job));
                m_wake.notify_one();
                return;
            }
        }
        job(); // no thread: here
        returnFreeMemorySoon();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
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
    bool m_started = false;
};

} // namespace

void runReleaseJob(std::function<void()> job)
{
    // Lives as long as the process: its thread never ends.
    static Releaser &releaser = *new Releaser;
    releaser.add(std::move(job));
}

} // namespace platform
