/*
 * Repeats a function on a thread of its own, sleeping one interval before each call, the first
 * included. The loop, stop() and runCount() meet in one mutex-guarded State, which the thread
 * shares by shared_ptr. Nothing clears the stopped flag once it is set.
 */
#include "sources/watcher/QVWatchReconciler.h"

#include "platform/threads/Waits.h"

// Zero or less becomes 1 ms, so the loop still sleeps between calls.
QVWatchReconciler::QVWatchReconciler(std::chrono::milliseconds interval, std::function<void()> work)
    : m_interval(std::max(interval, std::chrono::milliseconds(1))), m_work(std::move(work))
{
}

QVWatchReconciler::~QVWatchReconciler()
{
    stop();
    m_thread.wait(); // no thread of the watcher outlives it
}

bool QVWatchReconciler::start()
{
    std::shared_ptr<State> state = m_state;
    const std::chrono::milliseconds interval = m_interval;
    std::function<void()> work = m_work;
    if (!m_thread.start(
            [state, interval, work] {
                std::unique_lock lock(state->mutex);
                for (;;) {
                    if (platform::waitFor(lock, state->condition, interval, [&] { return state->stopped; }))
                        return;
                    ++state->runs;
                    // Unlocked for the call, so stop() and runCount() don't wait for the work; a
                    // stop made meanwhile is seen at the next wait.
                    lock.unlock();
                    work();
                    lock.lock();
                }
            },
            0, QStringLiteral("velmora-reconc")))
        return false;
    return true;
}

void QVWatchReconciler::stop()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    m_state->condition.notify_all();
}

int QVWatchReconciler::runCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->runs;
}
