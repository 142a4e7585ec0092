#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>

namespace resulttest {

// Holds every call that arrives until calls from `wanted` different threads
// have come, or until the limit since the first one passed: work done on
// one thread alone only gets through late, and threads() then tells.
class ThreadMeeting
{
public:
    explicit ThreadMeeting(std::size_t wanted, std::chrono::milliseconds limit = std::chrono::seconds(10))
        : m_wanted(wanted), m_limit(limit)
    {
    }

    void arrive()
    {
        std::unique_lock lock(m_mutex);
        if (m_threads.empty())
            m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_threads.insert(std::this_thread::get_id());
        m_changed.notify_all();
        m_changed.wait_until(lock, m_deadline, [&] { return m_threads.size() >= m_wanted; });
    }

    std::set<std::thread::id> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    const std::size_t m_wanted;
    const std::chrono::milliseconds m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::thread::id> m_threads;
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace resulttest
