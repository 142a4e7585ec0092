#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

// Threads of their own (as DedicatedThread makes them) that an owner starts
// and, at quit, waits for with a deadline: a search pass, a watcher's run
// loop. Unlike a detached thread, one that still runs cannot be forgotten.
//
//     platform::ThreadGroup threads;
//     threads.start(job, platform::DedicatedThread::kDeepStackSize, QStringLiteral("search"));
//     ...
//     if (!threads.waitForAll(std::chrono::seconds(3))) ... // still running
//
// Any thread may start and wait. A thread counts as ended once its job has
// returned and the job's captures are gone; ended threads are joined by the
// next start() or wait. The group may be destroyed from one of its own jobs
// (the last owner of the group can be a job's capture): its destructor never
// waits; threads still running are joined once they end, at the latest by
// the end of the process (ProcessLifetime), which also refuses new threads.
class ThreadGroup
{
public:
    ThreadGroup();
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup &) = delete;
    ThreadGroup &operator=(const ThreadGroup &) = delete;

    // Starts job on a new thread (stackSize 0: the system default). False when
    // the system cannot make the thread or the process is ending; the job
    // then never runs.
    bool start(std::function<void()> job, std::size_t stackSize = 0, const QString &name = QString());

    // Waits until every thread of the group has ended, those started meanwhile
    // included, at most timeout. True when none runs. From one of the group's
    // own threads it would wait for itself: false at once.
    bool waitForAll(std::chrono::milliseconds timeout);

    // Threads started and not yet ended.
    qint64 runningCount() const;

    // Asks the running jobs to end when the process ends (a run loop that
    // waits for a stop request); called once, on the ending thread.
    void setStopHandler(std::function<void()> handler);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform
