#pragma once

#include "platform/threads/Latch.h"

#include <atomic>
#include <chrono>

namespace testenv {

// Holds the calls that pass it until the test opens it, or until its limit
// passes, so that a failing test ends instead of hanging. Once open it stays
// open: later calls go straight through.
class Gate
{
public:
    explicit Gate(std::chrono::milliseconds limit = std::chrono::seconds(30)) : m_limit(limit) {}
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    // On the held thread: waits at the gate; true when it was opened in time.
    bool pass()
    {
        ++m_holding;
        m_reached.countDown();
        const bool opened = m_open.waitFor(m_limit);
        --m_holding;
        return opened;
    }

    // Whether a call came to the gate; for a test whose main thread must keep
    // its event loop running, through testenv::waitFor.
    bool reached() const { return m_reached.isReleased(); }
    // Blocks until a call came to the gate, at most timeout.
    bool waitUntilReached(std::chrono::milliseconds timeout) { return m_reached.waitFor(timeout); }
    // Whether a call waits at the gate now.
    bool holding() const { return m_holding.load() > 0; }

    void open() { m_open.countDown(); }

private:
    const std::chrono::milliseconds m_limit;
    platform::Latch m_reached;
    platform::Latch m_open;
    std::atomic<int> m_holding{0};
};

} // namespace testenv
