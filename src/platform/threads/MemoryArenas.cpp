#include "platform/threads/MemoryArenas.h"

#include "platform/threads/DedicatedThread.h"
#include "platform/threads/ThreadOwner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <malloc.h>

namespace platform {

namespace {
// Fewer arenas, more threads on each, and the GUI thread always uses the
// first: with four, a worker freeing or trimming a million rows' blocks on
// it held the GUI thread in malloc 14-30 ms at a time. Measured with
// bench_app_launch: eight took the longest stall of the catch-up after a
// launch of a million rows from 34-57 ms to 9-18 ms and the launch from
// 3.2-3.7 s to 2.4 s; with 100,000 rows the resident size after the load
// and after re-indexing stayed as it was (174 and 136-139 MB).
constexpr int kArenas = 8;
// Blocks from this size on get pages of their own, handed back when freed.
// Set, it also stops the allocator from raising the bar after each large
// free, which lets the next result's arrays fragment the heap instead.
constexpr int kMapThreshold = 256 * 1024;
// No fast bins: a million small blocks freed by a worker lay in them until
// the next large request on that arena gathered them all at once, and the
// GUI thread shares an arena with workers: measured with bench_app_launch
// (a million listed rows), its longest stall in the catch-up after the
// launch fell from 37-77 ms to 35-42 ms. The per-thread caches still serve
// the small requests first.
constexpr int kFastBinLimit = 0;
} // namespace

void limitMemoryArenas()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, kArenas);
#endif
#ifdef M_MMAP_THRESHOLD
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
#ifdef M_MXFAST
    ::mallopt(M_MXFAST, kFastBinLimit);
#endif
}

void returnFreeMemory()
{
    ::malloc_trim(0);
}

namespace {

// One thread that sleeps until a second after the last request.
class Trimmer : public ThreadOwner
{
public:
    void arm()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_ending)
                return;
            m_due = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (!m_started) {
                m_started = m_thread.start([this] { run(); }, 0, QStringLiteral("trim"));
                if (!m_started) {
                    m_due.reset();
                    returnFreeMemory(); // no thread: at once
                    return;
                }
            }
        }
        m_wake.notify_one();
    }

    QString threadOwnerName() const override { return QStringLiteral("trim"); }

    void refuseNewWork() override
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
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
            m_wake.wait(lock, [this] { return m_ending || m_due.has_value(); });
            while (!m_ending && m_due && std::chrono::steady_clock::now() < *m_due) {
                const auto due = *m_due;
                m_wake.wait_until(lock, due);
            }
            if (m_ending)
                return;
            m_due.reset();
            lock.unlock();
            returnFreeMemory();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_due;
    DedicatedThread m_thread;
    bool m_started = false;
    bool m_ending = false;
};

} // namespace

void returnFreeMemorySoon()
{
    // Lives as long as the process; the end of the process joins its thread.
    static Trimmer &trimmer = lastingThreadOwner<Trimmer>();
    trimmer.arm();
}

} // namespace platform
