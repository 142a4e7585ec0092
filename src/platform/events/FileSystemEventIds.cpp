/*
 * Keeps one atomic counter for the whole process, which the three methods move forward by
 * compare-and-exchange without a lock.
 */
#include "platform/events/FileSystemEventIds.h"

#include <algorithm>
#include <atomic>

#include <time.h>

namespace platform {

namespace {

constexpr quint64 kLimit = quint64(1) << 63;

std::atomic<quint64> g_last{0};

quint64 wallClockNanoseconds()
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0)
        return 0;
    return quint64(now.tv_sec) * 1000000000ull + quint64(now.tv_nsec);
}

} // namespace

quint64 FileSystemEventIds::next()
{
    quint64 last = g_last.load(std::memory_order_relaxed);
    for (;;) {
        // With last at 100, a clock at 90 gives 101 and a clock at 500 gives 500.
        const quint64 candidate = std::min(std::max(last + 1, wallClockNanoseconds()), kLimit - 1);
        // A failed exchange loads the newer value into last, so the next turn works out a fresh
        // candidate.
        if (g_last.compare_exchange_weak(last, candidate, std::memory_order_relaxed))
            return candidate;
    }
}

quint64 FileSystemEventIds::current()
{
    const quint64 last = g_last.load(std::memory_order_relaxed);
    return last ? last : next();
}

void FileSystemEventIds::advancePast(quint64 position)
{
    // Storing kLimit - 1 would leave next() no greater number to give.
    if (position >= kLimit - 1)
        return;
    quint64 last = g_last.load(std::memory_order_relaxed);
    while (last < position && !g_last.compare_exchange_weak(last, position, std::memory_order_relaxed)) {}
}

} // namespace platform
