#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {
class OperationQueue;
}

// The index jobs of one source, run one at a time and in the order they were
// queued, on threads of a shared queue. A source with no job waiting holds no
// thread: a job of another source never waits behind it, and a queued job
// never blocks a thread of the queue on a lock (the shared queue runs jobs of
// all sources side by side).
//
// A job added from inside a running job of the same strand runs after it, and
// after every job queued before it.
//
// Any thread. Jobs still queued when the strand goes are run all the same: a
// job owns what it needs.
class QVIndexJobStrand
{
public:
    explicit QVIndexJobStrand(platform::OperationQueue &queue);
    ~QVIndexJobStrand();
    QVIndexJobStrand(const QVIndexJobStrand &) = delete;
    QVIndexJobStrand &operator=(const QVIndexJobStrand &) = delete;

    void addJob(std::function<void()> job);

    // Jobs queued or running.
    qint64 jobCount() const;
    // Waits until no job is queued or running, at most timeout; true when idle.
    // Never from one of the strand's own jobs (it would wait for itself: it
    // answers false at once).
    bool waitUntilIdle(std::chrono::milliseconds timeout) const;

private:
    struct State;
    static void runNext(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};
