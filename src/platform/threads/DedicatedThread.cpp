/*
 * Runs one job on a pthread and lets its owner wait for the end, with or without a deadline. Owner
 * and thread share a State, each through its own reference. The thread sets the finished flag
 * there, timed waits watch it, and join() then reclaims the thread and makes the object ready for
 * another start().
 */
#include "platform/threads/DedicatedThread.h"

#include "platform/Log.h"
#include "platform/threads/ThreadJob.h"
#include "platform/threads/Waits.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace platform {

struct DedicatedThread::State
{
    // Guards finished. The job and name are filled in before the thread exists and need no lock.
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    std::function<void()> job;
    QByteArray name;
};

namespace {

std::size_t roundedStackSize(std::size_t requested)
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    std::size_t size = std::max<std::size_t>(requested, PTHREAD_STACK_MIN);
    // Rounding up would overflow; 0 tells start() to refuse the size.
    if (size > SIZE_MAX - page)
        return 0;
    // Up to a whole page: with pages of 4096, 100000 becomes 25 pages, 102400 bytes.
    return (size + page - 1) / page * page;
}

} // namespace

DedicatedThread::~DedicatedThread()
{
    wait();
}

void *DedicatedThread::threadMain(void *arg)
{
    // Takes over the heap-held reference made by start(), which nobody else frees once the thread
    // runs.
    std::shared_ptr<State> state = std::move(*static_cast<std::shared_ptr<State> *>(arg));
    delete static_cast<std::shared_ptr<State> *>(arg);
    if (!state->name.isEmpty())
        pthread_setname_np(pthread_self(), state->name.constData());

    runThreadJob(state->job, "DedicatedThread");
    state->job = nullptr; // its captures go before a waiter is let go

    // The flag changes under the lock, so a waiter between its test and its sleep cannot miss the
    // wake-up.
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->condition.notify_all();
    return nullptr;
}

bool DedicatedThread::start(std::function<void()> job, std::size_t stackSize, const QString &name)
{
    // Stays true after the job has returned, until a wait joins the thread.
    if (m_joinable)
        return false;
    auto state = std::make_shared<State>();
    state->job = std::move(job);
    // Linux takes 15 bytes and a terminating NUL; pthread_setname_np rejects a longer name
    // outright.
    state->name = name.toUtf8().left(15);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0) {
        const std::size_t size = roundedStackSize(stackSize);
        const int rc = size ? pthread_attr_setstacksize(&attr, size) : EINVAL;
        if (rc != 0) {
            pthread_attr_destroy(&attr);
            qCWarning(lcVelmora, "DedicatedThread: cannot use a stack of %zu bytes: %s", stackSize, std::strerror(rc));
            return false;
        }
    }
    // Owned by the new thread if it is created, otherwise deleted below.
    auto *arg = new std::shared_ptr<State>(state);
    const int rc = pthread_create(&m_thread, &attr, &DedicatedThread::threadMain, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        qCWarning(lcVelmora, "DedicatedThread: cannot start thread %s: %s", state->name.constData(), std::strerror(rc));
        return false;
    }
    m_state = std::move(state);
    m_joinable = true;
    return true;
}

bool DedicatedThread::wait()
{
    if (!m_joinable)
        return false;
    join();
    return true;
}

bool DedicatedThread::waitFor(std::chrono::milliseconds timeout)
{
    return m_joinable && endedBy(deadlineAfter(timeout));
}

bool DedicatedThread::endedBy(Deadline deadline)
{
    if (!m_joinable)
        return true;
    {
        std::unique_lock lock(m_state->mutex);
        // After a timeout the thread is still joinable, so the owner can wait again.
        if (!platform::waitUntil(lock, m_state->condition, deadline, [this] { return m_state->finished; }))
            return false;
    }
    // The flag is set at the very end of threadMain, so little is left to wait for here.
    join();
    return true;
}

bool DedicatedThread::isRunning() const
{
    if (!m_joinable)
        return false;
    std::lock_guard lock(m_state->mutex);
    return !m_state->finished;
}

void DedicatedThread::join()
{
    pthread_join(m_thread, nullptr);
    m_joinable = false;
    m_state.reset();
}

} // namespace platform
