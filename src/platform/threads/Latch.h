#pragma once

#include "platform/threads/Waits.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

namespace platform {

// A count that threads lower and others wait to see reach zero (std::latch
// cannot wait with a deadline). Once released it stays released.
class Latch
{
public:
    explicit Latch(qint64 count = 1);
    Latch(const Latch &) = delete;
    Latch &operator=(const Latch &) = delete;

    // Lowers the count by n, never below zero; reaching zero wakes all waiters.
    void countDown(qint64 n = 1);
    qint64 count() const;
    bool isReleased() const { return count() == 0; }

    void wait();
    // True when released before the deadline.
    bool waitUntil(Deadline deadline);
    bool waitFor(std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    qint64 m_count;
};

} // namespace platform
