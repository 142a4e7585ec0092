#include "platform/threads/OperationQueue.h"

#include "platform/Log.h"
#include "platform/threads/ThreadJob.h"
#include "platform/threads/Waits.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kIdleThreadExpiry = std::chrono::seconds(30);

// The queue whose job runs on this thread, to catch a job waiting for its own queue.
thread_local const OperationQueue *t_currentQueue = nullptr;

int defaultConcurrency()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void joinAll(std::list<std::thread> &threads)
{
    for (std::thread &thread : threads) {
        if (thread.joinable())
            thread.join();
    }
    threads.clear();
}

} // namespace

OperationQueue::OperationQueue(const QString &name, int maxConcurrentOperationCount)
    : m_name(name),
      m_maxConcurrent(maxConcurrentOperationCount < 1 ? defaultConcurrency() : maxConcurrentOperationCount),
      m_idleExpiry(kIdleThreadExpiry)
{
}

OperationQueue::~OperationQueue()
{
    std::deque<std::function<void()>> dropped;
    Threads threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_pending);
        m_jobAvailable.notify_all();
        threads.splice(threads.end(), m_threads);
        threads.splice(threads.end(), m_finishedThreads);
    }
    dropped.clear();
    joinAll(threads);
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard lock(m_mutex);
    m_maxConcurrent = count < 1 ? defaultConcurrency() : count;
    startThreadsLocked();
    m_jobAvailable.notify_all();
}

void OperationQueue::addOperation(std::function<void()> job)
{
    if (!job)
        return;
    Threads finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_pending.push_back(std::move(job));
        startThreadsLocked();
        m_jobAvailable.notify_one();
        finished = takeFinishedThreadsLocked();
    }
    joinAll(finished);
}

qint64 OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return qint64(m_pending.size()) + m_running;
}

void OperationQueue::cancelAllOperations()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_pending);
        if (m_running == 0)
            m_allFinished.notify_all();
    }
    // Destroyed outside the lock: a job's captures may add operations.
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    if (t_currentQueue == this) {
        qCWarning(lcVelmora, "%s: waitUntilAllOperationsAreFinished called from its own job", qPrintable(m_name));
        return;
    }
    std::unique_lock lock(m_mutex);
    m_allFinished.wait(lock, [this] { return m_pending.empty() && m_running == 0; });
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout)
{
    if (t_currentQueue == this) {
        qCWarning(lcVelmora, "%s: waitUntilAllOperationsAreFinished called from its own job", qPrintable(m_name));
        return false;
    }
    std::unique_lock lock(m_mutex);
    return m_allFinished.wait_until(lock, deadlineAfter(timeout), [this] { return m_pending.empty() && m_running == 0; });
}

qint64 OperationQueue::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return qint64(m_threads.size());
}

void OperationQueue::setIdleThreadExpiryForTesting(std::chrono::milliseconds expiry)
{
    std::lock_guard lock(m_mutex);
    m_idleExpiry = expiry; // idle workers keep the wait they started with
}

bool OperationQueue::canStartJobLocked() const
{
    return !m_pending.empty() && m_running < m_maxConcurrent;
}

// Makes workers until every queued job that may start now has one waiting for it.
void OperationQueue::startThreadsLocked()
{
    for (;;) {
        const qint64 idle = qint64(m_threads.size()) - m_running;
        const qint64 startable = std::min<qint64>(qint64(m_pending.size()), m_maxConcurrent - m_running);
        if (idle >= startable || qint64(m_threads.size()) >= m_maxConcurrent)
            return;
        m_threads.emplace_back();
        const auto self = std::prev(m_threads.end());
        try {
            // The worker takes m_mutex before it touches its handle, so the
            // handle is in place by then.
            *self = std::thread([this, self] { workerLoop(self); });
        } catch (const std::system_error &e) {
            m_threads.erase(self);
            qCWarning(lcVelmora, "%s: cannot start a worker thread: %s", qPrintable(m_name), e.what());
            return; // the jobs wait for a thread that is already there, or for the next try
        }
    }
}

OperationQueue::Threads OperationQueue::takeFinishedThreadsLocked()
{
    Threads finished;
    finished.splice(finished.end(), m_finishedThreads);
    return finished;
}

void OperationQueue::workerLoop(Threads::iterator self)
{
    if (!m_name.isEmpty())
        pthread_setname_np(pthread_self(), m_name.toUtf8().left(15).constData());
    t_currentQueue = this;

    std::unique_lock lock(m_mutex);
    for (;;) {
        const bool gotWork =
            m_jobAvailable.wait_for(lock, m_idleExpiry, [this] { return m_stopping || canStartJobLocked(); });
        if (m_stopping)
            return; // the destructor joins this thread
        if (!gotWork) {
            // Idle too long: hand the handle over to be joined and end.
            m_finishedThreads.splice(m_finishedThreads.end(), m_threads, self);
            return;
        }
        std::function<void()> job = std::move(m_pending.front());
        m_pending.pop_front();
        ++m_running;
        lock.unlock();

        runThreadJob(job, "OperationQueue");
        job = nullptr; // the captures go before the job counts as finished

        lock.lock();
        --m_running;
        if (m_running == 0 && m_pending.empty())
            m_allFinished.notify_all();
    }
}

} // namespace platform
