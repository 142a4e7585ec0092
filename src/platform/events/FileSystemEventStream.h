#pragma once

#include "platform/events/FileSystemEvent.h"
#include "platform/events/FileSystemEventHistorySource.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class ThreadGroup;
class FileSystemEventLoop;

// A file-system event stream on one or more folder trees, built on inotify:
//
//     auto stream = platform::FileSystemEventStream::create({root}, sinceWhen, 1.0,
//         [](const std::vector<platform::FileSystemEvent> &events) { ... }, historySource);
//     stream->start();            // its loop on a thread of its own
//     ...
//     stream->stop();             // any thread, also from the callback
//     const quint64 position = stream->latestEventId();
//
// - One watch per folder of each tree (hidden folders, packages and other file
//   systems below a root are neither watched nor walked: the index never holds
//   their files). A new folder is watched and then scanned, so the items put in
//   it before its watch existed are reported as created.
// - Both halves of a move get ItemRenamed; a folder moved inside a tree keeps
//   its watches under the new path, one moved out loses them, one moved in
//   gets watches over its tree.
// - Events are collected for `latency` seconds from the first one, merged per
//   path (flags OR-ed, first-seen order) and delivered as one batch.
// - A queue overflow gives one MustScanSubDirs|KernelDropped event per root
//   and a fresh set of watches. A watch that cannot be added for the watch
//   limit gives the error handler's WatchLimitReached and one MustScanSubDirs
//   on the root. A root moved or deleted gives RootChanged (again when it
//   reappears at its path); an unmount gives Unmount, never RootChanged.
//   A root whose folder goes away is judged unmounted when the mount that
//   held it is no longer in Volumes::shared()'s table.
// - A root missing at start is watched for: RootChanged when it appears (and
//   at once, before HistoryDone, when replaying from a saved position).
// - History: Linux keeps none. A stream started from a saved position (not
//   kFSEventStreamEventIdSinceNow) asks its history source for what the index
//   holds, compares the trees on disk with it, delivers the differences
//   (created, removed, modified; in batches of at most kReplayBatchSize) and
//   then one HistoryDone event. Without a history source, or when it cannot
//   answer, the history is reported lost: MustScanSubDirs on each root, then
//   HistoryDone. Live events seen during the comparison follow HistoryDone.
//
// - Items of hidden names directly in a watched folder are reported like any
//   other (the watcher leaves them out); what lies below them is not seen.
// - Each stream has its own inotify instance (fs.inotify.max_user_instances,
//   128 by default, is shared with every program of the user).
//
// The callback and the error handler run on the stream's thread, one call at
// a time.
class FileSystemEventStream
{
public:
    using Callback = FileSystemEventCallback;
    using ErrorHandler = FileSystemEventErrorHandler;
    // inotify_add_watch(fd, path, mask) or a stand-in for tests.
    using WatchAdder = std::function<int(int fd, const char *path, std::uint32_t mask)>;

    static constexpr double kDefaultLatency = 1.0;
    static constexpr std::size_t kReplayBatchSize = 10000;

    // None when there is no root, a root is not an absolute path below "/",
    // two roots overlap, the callback is empty, or inotify cannot be set up.
    // Trailing "/" of a root are dropped; otherwise events carry the root as
    // given. A root that does not exist is watched for (RootChanged when it
    // appears). historySource may be null.
    static std::unique_ptr<FileSystemEventStream>
    create(const QStringList &roots, quint64 sinceWhen, double latency, Callback callback,
           std::shared_ptr<FileSystemEventHistorySource> historySource = {});

    // Stops; waits for the thread that start() made, unless called on it (from
    // the callback), in which case the thread ends by itself once the callback
    // returns. A stream driven by run() must be destroyed after run() returned.
    ~FileSystemEventStream();
    FileSystemEventStream(const FileSystemEventStream &) = delete;
    FileSystemEventStream &operator=(const FileSystemEventStream &) = delete;

    QStringList roots() const;
    quint64 sinceWhen() const;
    double latency() const;
    // Any time; applies from the next window. Negative values count as 0.
    void setLatency(double seconds);
    // Before start().
    void setErrorHandler(ErrorHandler handler);
    // Before start(): called once on the stream's thread when every root is
    // watched (and a replay at start delivered), before any live event and
    // before waitUntilWatching() answers. What happens on disk from then on
    // reaches the callback.
    void setWatchingHandler(std::function<void()> handler);

    // Runs the loop on a thread of its own. False when it was started or run
    // already, was stopped, or no thread could be made.
    bool start();
    // Runs the loop on the calling thread until stop(). False at once in the
    // same cases as start().
    bool run();
    // Ends the loop: thread-safe, idempotent, allowed before start() and from
    // the callback. Never waits (so it never deadlocks with a callback that
    // waits for the caller): a delivery already handed to the callback runs
    // to its end; pending events are dropped.
    void stop();
    // For a thread other than the stream's: true once the loop has ended (or
    // never ran and is stopped).
    bool waitUntilStopped(std::chrono::milliseconds timeout);

    // For a thread other than the stream's: true once every root is watched
    // (and a replay at start delivered); false when the deadline passed or the
    // loop ended first.
    bool waitUntilWatching(std::chrono::milliseconds timeout);

    // Compares the trees with a fresh answer of the history source again,
    // delivers the differences (no HistoryDone), and tries again to watch the
    // folders that could not be watched. Meant to be run now and then while
    // watchLimitReached(), or once after the index the history source reads
    // was rebuilt while the watches were being added. Any thread: it runs on
    // the stream's. Without a history source: MustScanSubDirs per root.
    void reconcile();
    // How many reconciliations were delivered to their end. Any thread.
    quint64 reconciliationsDone() const;

    // The identifier of the last event of the last batch the callback returned
    // from; before any, one taken when the stream was created. Once a callback
    // threw, it no longer moves: the batch was not taken. Never
    // kFSEventStreamEventIdSinceNow. Any thread.
    quint64 latestEventId() const;
    // Whether some folder is left unwatched for the watch limit. Any thread.
    bool watchLimitReached() const;

    // The last identifier handed out in this process.
    static quint64 currentEventId();

    // Tests only, before start(): adds watches through adder.
    void setWatchAdderForTesting(WatchAdder adder);
    // Tests only: acts as if the kernel reported a queue overflow.
    void injectQueueOverflowForTesting();

private:
    FileSystemEventStream();
    std::shared_ptr<FileSystemEventLoop> m_loop;
    std::unique_ptr<ThreadGroup> m_thread;
};

} // namespace platform
