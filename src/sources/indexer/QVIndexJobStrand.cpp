#include "sources/indexer/QVIndexJobStrand.h"

#include "platform/threads/OperationQueue.h"
#include "platform/threads/ThreadJob.h"
#include "platform/threads/Waits.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
// The strand whose job runs on this thread, to catch a job waiting for its own strand.
thread_local const void *t_currentStrand = nullptr;
} // namespace

struct QVIndexJobStrand::State
{
    explicit State(platform::OperationQueue &q) : queue(q) {}

    platform::OperationQueue &queue;
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;   // a turn of the strand is queued on the shared queue or runs
    bool executing = false; // a job runs now
};

QVIndexJobStrand::QVIndexJobStrand(platform::OperationQueue &queue) : m_state(std::make_shared<State>(queue))
{
}

QVIndexJobStrand::~QVIndexJobStrand() = default;

void QVIndexJobStrand::addJob(std::function<void()> job)
{
    if (!job)
        return;
    bool start = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        start = !m_state->running;
        m_state->running = true;
    }
    if (start) {
        const std::shared_ptr<State> state = m_state;
        state->queue.addOperation([state] { runNext(state); });
    }
}

// One job per operation of the shared queue, so that a source with many jobs
// takes its turn with the others.
void QVIndexJobStrand::runNext(const std::shared_ptr<State> &state)
{
    std::function<void()> job;
    {
        std::lock_guard lock(state->mutex);
        if (state->jobs.empty()) {
            state->running = false;
            state->idle.notify_all();
            return;
        }
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->executing = true;
    }
    t_currentStrand = state.get();
    platform::runThreadJob(job, "index job");
    job = nullptr; // what the job held (its source record) goes before the next one starts
    t_currentStrand = nullptr;

    bool more = false;
    {
        std::lock_guard lock(state->mutex);
        state->executing = false;
        more = !state->jobs.empty();
        if (!more) {
            state->running = false;
            state->idle.notify_all();
        }
    }
    if (more)
        state->queue.addOperation([state] { runNext(state); });
}

qint64 QVIndexJobStrand::jobCount() const
{
    std::lock_guard lock(m_state->mutex);
    return qint64(m_state->jobs.size()) + (m_state->executing ? 1 : 0);
}

bool QVIndexJobStrand::waitUntilIdle(std::chrono::milliseconds timeout) const
{
    if (t_currentStrand == m_state.get())
        return false;
    std::unique_lock lock(m_state->mutex);
    return platform::waitFor(lock, m_state->idle, timeout, [this] { return !m_state->running; });
}
