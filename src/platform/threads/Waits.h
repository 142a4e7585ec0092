#pragma once

#include <chrono>
#include <utility>

namespace platform {

// Waits in this layer sleep on a condition until it is signalled or a deadline
// on the monotonic clock passes; nothing spins and a change of the wall clock
// does not shorten or stretch a wait.
using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// now + timeout, saturating instead of overflowing (a huge timeout: no deadline).
inline Deadline deadlineAfter(std::chrono::milliseconds timeout)
{
    const Deadline now = Clock::now();
    if (timeout <= std::chrono::milliseconds::zero())
        return now;
    if (timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Deadline::max() - now))
        return Deadline::max();
    return now + timeout;
}

// Waits on condition, with lock held on entry and on return, until predicate
// holds or deadline passes; answers predicate(). Lock may be a
// std::unique_lock<std::mutex> with a std::condition_variable, or any lock with
// a std::condition_variable_any (a recursive mutex must be held only once: the
// wait releases it once).
template<typename Lock, typename Condition, typename Predicate>
bool waitUntil(Lock &lock, Condition &condition, Deadline deadline, Predicate predicate)
{
    return condition.wait_until(lock, deadline, std::move(predicate));
}

template<typename Lock, typename Condition, typename Predicate>
bool waitFor(Lock &lock, Condition &condition, std::chrono::milliseconds timeout, Predicate predicate)
{
    return waitUntil(lock, condition, deadlineAfter(timeout), std::move(predicate));
}

} // namespace platform
