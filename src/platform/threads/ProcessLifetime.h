#pragma once

#include <chrono>

namespace platform {

// The end of the process as one rule. Made first in main() and in every
// test main; its end() runs on the main thread once the event loop (or the
// tests) are over, while the application object still exists:
//  1. calls to the main thread are no longer served (those queued are
//     dropped, their waiting callers let go);
//  2. every ThreadOwner (operation queues, thread groups, the chunk helpers,
//     the release and trim threads) refuses new work and drops what has not
//     started; a run loop is asked to stop;
//  3. every thread of theirs is joined.
// Only then do main()'s locals and the statics go, so no job of ours runs
// while the objects it may touch (the settings, the notification centre,
// the security-scope counts, Qt's MIME database and image caches) are
// destroyed. The process-wide objects of our own that jobs reach are either
// never destroyed or statics, destroyed after this point.
class ProcessLifetime
{
public:
    // How long the end waits for jobs still running; the quit has already
    // waited for the ones whose work must not be cut off.
    static constexpr std::chrono::milliseconds kEndWait{10000};

    ProcessLifetime() = default;
    // An early return of main() ends here (with status 0).
    ~ProcessLifetime();
    ProcessLifetime(const ProcessLifetime &) = delete;
    ProcessLifetime &operator=(const ProcessLifetime &) = delete;

    // Ends the work and answers status. Should a thread still run at the
    // deadline, destroying the statics under it could crash: the owners are
    // logged and the process ends at once with stuckStatus, without running
    // the static destructors (the settings are written as they change).
    int end(int status, int stuckStatus);
    int end(int status) { return end(status, status); }

private:
    bool m_ended = false;
};

} // namespace platform
