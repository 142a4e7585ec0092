#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A queue of jobs run on worker threads of its own, first in first out, at
// most maxConcurrentOperationCount() at a time (1: a serial queue). Threads
// are made when jobs need them and end after a while without work.
//
// Components reach their queue through a plain function that makes it on the
// first call and never destroys it (made once, thread-safe):
//
//     platform::OperationQueue &indexingQueue()
//     {
//         static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("indexing"));
//         return queue;
//     }
//
// Such a queue lives as long as the process: a static destroyed at exit would
// wait there for jobs that use other statics already gone. The quit waits for
// the jobs, with a deadline (waitUntilAllOperationsAreFinished); the end of
// the process (ProcessLifetime) then drops what is queued, refuses new jobs
// and joins the workers, before any static is destroyed.
//
// A job that blocks for long (a watcher's run loop) takes a thread of the
// queue for all that time; a job that needs a deep stack belongs on a
// DedicatedThread instead.
class OperationQueue
{
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1; // the number of cores

    explicit OperationQueue(const QString &name = QString(),
                            int maxConcurrentOperationCount = kDefaultMaxConcurrentOperationCount);
    // Drops the jobs not yet started and waits for the running ones. Never
    // destroy a queue from one of its own jobs.
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const;

    // The limit in force; setting a value below 1 restores the default.
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // False when the job is refused: the process is ending (logged) or job is empty.
    bool addOperation(std::function<void()> job);

    // Jobs queued or running.
    qint64 operationCount() const;

    // Drops the jobs not yet started; running jobs finish as they would.
    void cancelAllOperations();

    // Blocks until no job is queued or running, jobs added meanwhile included.
    // From one of the queue's own jobs it would wait for itself: it warns and
    // returns at once. On the main thread mind the deadlock rule in
    // MainThread.h: a job waiting in runOnMainAndWait() never finishes.
    void waitUntilAllOperationsAreFinished();
    // The same, at most timeout; true when no job is queued or running. From
    // one of the queue's own jobs: false at once.
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout);

    // Worker threads alive now (for diagnostics and tests).
    qint64 threadCount() const;

    // How long an idle worker waits for a job before it ends (tests shorten it).
    void setIdleThreadExpiryForTesting(std::chrono::milliseconds expiry);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace platform
