#pragma once

#include "platform/threads/Waits.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <pthread.h>

namespace platform {

// One long job on a thread of its own, never a pool thread: a search or a
// merge that recurses deeply, or a watcher's blocking run loop.
//
//     platform::DedicatedThread thread;
//     thread.start(job, platform::DedicatedThread::kDeepStackSize, QStringLiteral("search"));
//     thread.wait();
//
// Its owner waits for it: nothing detaches a thread, so none can outlive the
// statics it uses (a thread that may outlive its starter belongs in a
// ThreadGroup). Waiting and destroying are for the owner's thread; on the
// main thread mind the deadlock rule in MainThread.h.
class DedicatedThread
{
public:
    // The stack of a search and of a merge of its result.
    static constexpr std::size_t kDeepStackSize = std::size_t(40) * 1024 * 1024;

    DedicatedThread() = default;
    // Waits for the job. Never destroy it from its own job.
    ~DedicatedThread();
    DedicatedThread(const DedicatedThread &) = delete;
    DedicatedThread &operator=(const DedicatedThread &) = delete;

    // Starts job on a new thread with a stack of at least stackSize bytes (0:
    // the system default) and name (as far as the system keeps: 15 bytes).
    // False when a job was started and has not been waited for,
    // or when the system cannot make the thread; the job then never runs.
    bool start(std::function<void()> job, std::size_t stackSize = 0, const QString &name = QString());

    // Waits until the job has returned; true when it has (false when nothing
    // was started or the deadline passed first).
    bool wait();
    bool waitFor(std::chrono::milliseconds timeout);

    bool isRunning() const;

    // For an owner's end: true when no thread is left, none started or the
    // job returned by deadline and was waited for.
    bool endedBy(Deadline deadline);

private:
    struct State;
    static void *threadMain(void *arg);
    void join();

    std::shared_ptr<State> m_state;
    pthread_t m_thread{};
    bool m_joinable = false;
};

} // namespace platform
