#include "platform/threads/OperationQueue.h"

#include "platform/Log.h"
#include "platform/threads/ThreadJob.h"
#include "platform/threads/ThreadOwner.h"
#include "platform/threads/Waits.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kIdleThreadExpiry = std::chrono::seconds(30);

// The queue whose job runs on this thread, to catch a job waiting for its own queue.
thread_local const void *t_currentQueue = nullptr;

int defaultConcurrency()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

using Threads = std::list<std::thread>;

void joinAll(Threads &threads)
{
    for (std::thread &thread : threads) {
        if (thread.joinable())
            thread.join();
    }
    threads.clear();
}

} // namespace

// The queue's state, shared with the end of the process, which may still be
// joining the workers when the queue object goes.
struct OperationQueue::Core : ThreadOwner
{
    Core(const QString &name, int maxConcurrent)
        : name(name), maxConcurrent(maxConcurrent), idleExpiry(kIdleThreadExpiry)
    {
    }

    QString threadOwnerName() const override { return QStringLiteral("queue ") + name; }

    void refuseNewWork() override
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex);
            if (!refusing && !pending.empty())
                logWorkRefusedAtEnd(name, "the jobs not yet started are dropped");
            refusing = true;
            dropped.swap(pending);
            if (running == 0)
                allFinished.notify_all();
        }
        // Destroyed outside the lock: a job's captures may add operations.
    }

    bool joinThreads(Deadline deadline) override
    {
        Threads threads;
        bool ended = false;
        {
            std::unique_lock lock(mutex);
            stopping = true;
            jobAvailable.notify_all();
            // A worker ends once its job has returned; then its handle is joined at once.
            ended = platform::waitUntil(lock, workerEnded, deadline, [this] { return liveWorkers == 0; });
            threads.splice(threads.end(), finishedThreads);
            if (ended)
                threads.splice(threads.end(), this->threads);
        }
        joinAll(threads);
        return ended;
    }

    bool canStartJobLocked() const { return !pending.empty() && running < maxConcurrent; }
    void startThreadsLocked();
    void workerLoop(Threads::iterator self);

    const QString name;
    mutable std::mutex mutex;
    std::condition_variable jobAvailable;
    std::condition_variable allFinished;
    std::condition_variable workerEnded;
    std::deque<std::function<void()>> pending;
    Threads threads;         // workers alive
    Threads finishedThreads; // workers that ended and await their join
    int maxConcurrent;
    qint64 running = 0;
    qint64 liveWorkers = 0; // workers whose loop has not returned
    std::chrono::milliseconds idleExpiry;
    bool refusing = false; // the process is ending: no new job
    bool stopping = false; // the workers end
};

OperationQueue::OperationQueue(const QString &name, int maxConcurrentOperationCount)
    : m_core(std::make_shared<Core>(name, maxConcurrentOperationCount < 1 ? defaultConcurrency()
                                                                          : maxConcurrentOperationCount))
{
    m_core->refusing = processWorkIsEnding(); // made at the end: refuses at once
    registerThreadOwner(m_core);
}

OperationQueue::~OperationQueue()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->refusing = true;
        dropped.swap(m_core->pending);
    }
    dropped.clear();
    m_core->joinThreads(Deadline::max());
}

QString OperationQueue::name() const
{
    return m_core->name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard lock(m_core->mutex);
    m_core->maxConcurrent = count < 1 ? defaultConcurrency() : count;
    m_core->startThreadsLocked();
    m_core->jobAvailable.notify_all();
}

bool OperationQueue::addOperation(std::function<void()> job)
{
    if (!job)
        return false;
    Threads finished;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->refusing || m_core->stopping) {
            logWorkRefusedAtEnd(m_core->name, "a new job is dropped");
            // Falls through to destroy the job outside the lock.
        } else {
            m_core->pending.push_back(std::move(job));
            m_core->startThreadsLocked();
            m_core->jobAvailable.notify_one();
            finished.swap(m_core->finishedThreads);
        }
    }
    if (job) {
        job = nullptr;
        return false;
    }
    joinAll(finished);
    return true;
}

qint64 OperationQueue::operationCount() const
{
    std::lock_guard lock(m_core->mutex);
    return qint64(m_core->pending.size()) + m_core->running;
}

void OperationQueue::cancelAllOperations()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_core->mutex);
        dropped.swap(m_core->pending);
        if (m_core->running == 0)
            m_core->allFinished.notify_all();
    }
    // Destroyed outside the lock: a job's captures may add operations.
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    waitUntilAllOperationsAreFinished(std::chrono::milliseconds::max());
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout)
{
    if (t_currentQueue == m_core.get()) {
        qCWarning(lcVelmora, "%s: waitUntilAllOperationsAreFinished called from its own job", qPrintable(m_core->name));
        return false;
    }
    std::unique_lock lock(m_core->mutex);
    return platform::waitFor(lock, m_core->allFinished, timeout,
                             [this] { return m_core->pending.empty() && m_core->running == 0; });
}

qint64 OperationQueue::threadCount() const
{
    std::lock_guard lock(m_core->mutex);
    return qint64(m_core->threads.size());
}

void OperationQueue::setIdleThreadExpiryForTesting(std::chrono::milliseconds expiry)
{
    std::lock_guard lock(m_core->mutex);
    m_core->idleExpiry = expiry; // idle workers keep the wait they started with
}

// Makes workers until every queued job that may start now has one waiting for it.
void OperationQueue::Core::startThreadsLocked()
{
    for (;;) {
        const qint64 idle = qint64(threads.size()) - running;
        const qint64 startable = std::min<qint64>(qint64(pending.size()), maxConcurrent - running);
        if (idle >= startable || qint64(threads.size()) >= maxConcurrent)
            return;
        threads.emplace_back();
        const auto self = std::prev(threads.end());
        try {
            // The worker takes the mutex before it touches its handle, so the
            // handle is in place by then.
            *self = std::thread([this, self] { workerLoop(self); });
            ++liveWorkers;
        } catch (const std::system_error &e) {
            threads.erase(self);
            qCWarning(lcVelmora, "%s: cannot start a worker thread: %s", qPrintable(name), e.what());
            return; // the jobs wait for a thread that is already there, or for the next try
        }
    }
}

void OperationQueue::Core::workerLoop(Threads::iterator self)
{
    if (!name.isEmpty())
        pthread_setname_np(pthread_self(), name.toUtf8().left(15).constData());
    t_currentQueue = this;

    std::unique_lock lock(mutex);
    const auto end = [&] {
        --liveWorkers;
        workerEnded.notify_all();
    };
    for (;;) {
        const bool gotWork = jobAvailable.wait_for(lock, idleExpiry, [this] { return stopping || canStartJobLocked(); });
        if (stopping) {
            end(); // the joiner takes the handle
            return;
        }
        if (!gotWork) {
            // Idle too long: hand the handle over to be joined and end.
            finishedThreads.splice(finishedThreads.end(), threads, self);
            end();
            return;
        }
        std::function<void()> job = std::move(pending.front());
        pending.pop_front();
        ++running;
        lock.unlock();

        runThreadJob(job, "OperationQueue");
        job = nullptr; // the captures go before the job counts as finished

        lock.lock();
        --running;
        if (running == 0 && pending.empty())
            allFinished.notify_all();
    }
}

} // namespace platform
