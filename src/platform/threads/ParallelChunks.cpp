#include "platform/threads/ParallelChunks.h"

#include "platform/threads/DedicatedThread.h"
#include "platform/threads/ThreadOwner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr unsigned kMostThreads = 8;
constexpr unsigned kMostThreadsReadingFiles = 32;

// One call's chunks, shared by the caller and the helpers that joined it.
struct Job
{
    const std::function<void(std::size_t, std::size_t)> *work = nullptr;
    std::size_t count = 0;
    std::size_t chunkSize = 1;
    std::atomic<std::size_t> next{0};
    unsigned seats = 0;  // helpers that may still join, under the pool's mutex
    unsigned inside = 0; // helpers running it, under the pool's mutex

    void run()
    {
        for (std::size_t begin = next.fetch_add(chunkSize); begin < count; begin = next.fetch_add(chunkSize))
            (*work)(begin, std::min(count, begin + chunkSize));
    }
};

// Helpers made once and kept: a thread made per call maps a stack and its
// TLS, which on the GUI thread waits for the address space's lock while
// workers fault in pages of a million rows. The end of the process joins
// them; callers after that do their chunks alone.
class Pool : public ThreadOwner
{
public:
    static Pool &shared()
    {
        // Never destroyed: the helpers wait on it until the process ends.
        static Pool &pool = lastingThreadOwner<Pool>();
        return pool;
    }

    QString threadOwnerName() const override { return QStringLiteral("chunk helpers"); }

    void refuseNewWork() override
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }

    bool joinThreads(Deadline deadline) override
    {
        std::vector<std::unique_ptr<DedicatedThread>> helpers;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
            helpers.swap(m_threads);
        }
        std::vector<std::unique_ptr<DedicatedThread>> running;
        for (std::unique_ptr<DedicatedThread> &helper : helpers) {
            if (!helper->endedBy(deadline))
                running.push_back(std::move(helper));
        }
        if (running.empty())
            return true;
        std::lock_guard lock(m_mutex);
        for (std::unique_ptr<DedicatedThread> &helper : running)
            m_threads.push_back(std::move(helper));
        return false;
    }

    void run(Job &job, unsigned helpersWanted)
    {
        {
            std::lock_guard lock(m_mutex);
            startHelpers(helpersWanted);
            job.seats = m_stopping ? 0u : std::min<unsigned>(helpersWanted, unsigned(m_helpers));
            if (job.seats > 0)
                m_jobs.push_back(&job);
        }
        if (job.seats > 0)
            m_wake.notify_all();
        job.run();
        // No helper joins once the chunks are all taken; those inside finish theirs.
        std::unique_lock lock(m_mutex);
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), &job), m_jobs.end());
        job.seats = 0;
        m_left.wait(lock, [&] { return job.inside == 0; });
    }

private:
    void startHelpers(unsigned wanted)
    {
        while (!m_stopping && m_helpers < wanted) {
            auto helper = std::make_unique<DedicatedThread>();
            if (!helper->start([this] { helperLoop(); }, 0, QStringLiteral("chunks")))
                return; // fewer helpers: the callers do the rest
            m_threads.push_back(std::move(helper));
            ++m_helpers;
        }
    }

    void helperLoop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping: a job still queued is finished first
            Job *job = m_jobs.front();
            if (--job->seats == 0)
                m_jobs.pop_front();
            ++job->inside;
            lock.unlock();
            job->run();
            lock.lock();
            if (--job->inside == 0)
                m_left.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_left;
    std::deque<Job *> m_jobs;
    std::vector<std::unique_ptr<DedicatedThread>> m_threads;
    unsigned m_helpers = 0;
    bool m_stopping = false;
};

void runChunks(std::size_t count, std::size_t chunkSize, const std::function<void(std::size_t, std::size_t)> &work,
               unsigned mostThreads)
{
    Job job;
    job.work = &work;
    job.count = count;
    job.chunkSize = std::max<std::size_t>(1, chunkSize);
    const unsigned wanted = count < 4 * job.chunkSize ? 1u : mostThreads;
    if (wanted <= 1) {
        job.run();
        return;
    }
    Pool::shared().run(job, wanted - 1);
}

} // namespace

void forEachChunk(std::size_t count, std::size_t chunkSize, const std::function<void(std::size_t, std::size_t)> &work)
{
    runChunks(count, chunkSize, work, std::min(kMostThreads, std::max(1u, std::thread::hardware_concurrency())));
}

void forEachChunkReadingFiles(std::size_t count, std::size_t chunkSize,
                              const std::function<void(std::size_t, std::size_t)> &work)
{
    runChunks(count, chunkSize, work, kMostThreadsReadingFiles);
}

} // namespace platform
