/*
 * One mutex guards the count both when it is lowered and when a waiter tests it, so the wake-up
 * sent at zero cannot be missed.
 */
#include "platform/threads/Latch.h"

#include <algorithm>

namespace platform {

// A negative count becomes 0, so the latch starts out released.
Latch::Latch(qint64 count) : m_count(std::max<qint64>(0, count))
{
}

void Latch::countDown(qint64 n)
{
    std::lock_guard lock(m_mutex);
    // A negative n would otherwise raise the count.
    if (m_count == 0 || n <= 0)
        return;
    m_count = std::max<qint64>(0, m_count - n);
    if (m_count == 0)
        m_released.notify_all();
}

qint64 Latch::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void Latch::wait()
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return m_count == 0; });
}

bool Latch::waitUntil(Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    return platform::waitUntil(lock, m_released, deadline, [this] { return m_count == 0; });
}

bool Latch::waitFor(std::chrono::milliseconds timeout)
{
    // The timeout becomes one deadline up front, so spurious wake-ups do not restart it.
    return waitUntil(deadlineAfter(timeout));
}

} // namespace platform
