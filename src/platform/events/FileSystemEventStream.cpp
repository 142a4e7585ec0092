/*
 * Wraps a FileSystemEventLoop, shared with the thread that runs it, in a handle for other threads.
 * create() checks the roots and opens the descriptors; start() or run() then takes the state from
 * Idle to Running, which happens once in a stream's life. From then on callers steer the loop by
 * setting an atomic flag and waking it, and learn of its progress through atomics and one
 * condition variable.
 */
#include "platform/events/FileSystemEventStream.h"

#include "platform/Log.h"
#include "platform/events/FileSystemEventIds.h"
#include "platform/events/FileSystemEventLoop.h"
#include "platform/PathBytes.h"
#include "platform/threads/ThreadGroup.h"
#include "platform/threads/Waits.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/eventfd.h>

namespace platform {

namespace {

bool isAtOrBelow(const std::string &path, const std::string &folder)
{
    // The byte after the prefix must be a slash, so /a/bc is not below /a/b.
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
           && (path.size() == folder.size() || path[folder.size()] == '/');
}

// For example, 0.5 becomes 500,000,000 ns and 7200 is cut to 3600 s; infinity is cut too, before
// the cast to an integer.
std::chrono::nanoseconds latencyFromSeconds(double seconds)
{
    if (!(seconds > 0)) // negative and NaN
        return std::chrono::nanoseconds::zero();
    // An hour is more than any caller means; it keeps the sum with a time point finite.
    return std::chrono::nanoseconds(qint64(std::min(seconds, 3600.0) * 1e9));
}

} // namespace

// ---- The stream ---------------------------------------------------------------

FileSystemEventStream::FileSystemEventStream() = default;

std::unique_ptr<FileSystemEventStream>
FileSystemEventStream::create(const QStringList &roots, quint64 sinceWhen, double latency, Callback callback,
                              std::shared_ptr<FileSystemEventHistorySource> historySource)
{
    if (roots.isEmpty() || !callback)
        return nullptr;
    auto loop = std::make_shared<FileSystemEventLoop>();
    for (QString name : roots) {
        // Trailing slashes go first, so /a/ and /a are the same root and the prefix tests work on
        // bare names; "//" shrinks to "/" and is refused below.
        while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (!name.startsWith(QLatin1Char('/')) || name == QLatin1String("/"))
            return nullptr;
        FileSystemEventLoop::Root root;
        root.path = platform::bytesOfPath(name).toStdString();
        // Tested both ways, since a new root may lie below an earlier one or hold it. Equal roots
        // are refused too, so a path belongs to one root at most.
        for (const FileSystemEventLoop::Root &other : loop->m_roots) {
            if (isAtOrBelow(root.path, other.path) || isAtOrBelow(other.path, root.path))
                return nullptr;
        }
        loop->m_roots.push_back(std::move(root));
        loop->m_rootNames.append(name);
    }
    if (!loop->m_tree.open()) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot make an inotify instance: %s", std::strerror(errno));
        return nullptr;
    }
    // The counter adds up wakes, so several before the loop reads it end in a single turn.
    loop->m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop->m_wakeFd < 0) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot make an eventfd: %s", std::strerror(errno));
        return nullptr;
    }
    loop->m_sinceWhen = sinceWhen;
    loop->m_latencyNs.store(latencyFromSeconds(latency).count());
    loop->m_callback = std::move(callback);
    loop->m_history = std::move(historySource);
    // Must come before next() below: with a saved position of 900 and a clock at 500, this run
    // then begins at 901.
    if (sinceWhen != kFSEventStreamEventIdSinceNow)
        FileSystemEventIds::advancePast(sinceWhen);
    // Gives latestEventId() a usable position before the first batch is delivered.
    loop->m_latestId.store(FileSystemEventIds::next());

    std::unique_ptr<FileSystemEventStream> stream(new FileSystemEventStream);
    stream->m_loop = std::move(loop);
    return stream;
}

FileSystemEventStream::~FileSystemEventStream()
{
    if (!m_loop)
        return;
    // The flag is set before the wake; the other way round, the loop could wake, see no stop and
    // sleep again.
    m_loop->m_stopRequested.store(true);
    m_loop->wake();
    // On the loop's own thread a wait for its end would never return.
    const bool onLoopThread = m_loop->m_loopThread.load() == std::this_thread::get_id();
    if (m_thread) {
        // Destroyed from the callback: the loop ends once it returns, and
        // its thread is joined then (the group keeps it till then).
        if (!onLoopThread)
            m_thread->waitForAll(std::chrono::hours(24 * 365));
    } else if (!onLoopThread && m_loop->m_state.load() == FileSystemEventLoop::Running) {
        waitUntilStopped(std::chrono::hours(24 * 365)); // run() on another thread: its loop must not outlive us
    }
}

QStringList FileSystemEventStream::roots() const
{
    return m_loop->m_rootNames;
}

quint64 FileSystemEventStream::sinceWhen() const
{
    return m_loop->m_sinceWhen;
}

double FileSystemEventStream::latency() const
{
    return double(m_loop->m_latencyNs.load()) / 1e9;
}

void FileSystemEventStream::setLatency(double seconds)
{
    // The loop loads this value with each change it adds, so no wake is needed.
    m_loop->m_latencyNs.store(latencyFromSeconds(seconds).count());
}

void FileSystemEventStream::setErrorHandler(ErrorHandler handler)
{
    // Once running, the loop uses the handler without a lock, so later calls are ignored.
    if (m_loop->m_state.load() == FileSystemEventLoop::Idle)
        m_loop->m_errorHandler = std::move(handler);
}

void FileSystemEventStream::setWatchingHandler(std::function<void()> handler)
{
    if (m_loop->m_state.load() == FileSystemEventLoop::Idle)
        m_loop->m_watchingHandler = std::move(handler);
}

bool FileSystemEventStream::start()
{
    int idle = FileSystemEventLoop::Idle;
    // The exchange lets one caller of start() or run() win; the others get false.
    if (m_loop->m_stopRequested.load() || !m_loop->m_state.compare_exchange_strong(idle, FileSystemEventLoop::Running))
        return false;
    m_thread = std::make_unique<ThreadGroup>();
    // The job holds this strong reference for as long as the loop runs, while the stop handler's
    // weak one does not prolong the loop's life.
    std::shared_ptr<FileSystemEventLoop> loop = m_loop;
    // The end of the process stops a loop that nobody stopped.
    m_thread->setStopHandler([weak = std::weak_ptr<FileSystemEventLoop>(loop)] {
        if (const auto running = weak.lock()) {
            running->m_stopRequested.store(true);
            running->wake();
        }
    });
    if (!m_thread->start([loop] { loop->runLoop(); }, 0, QStringLiteral("velmora-fsevents"))) {
        m_thread.reset();
        // No thread will reach finish(), so the end state is set here for anyone waiting.
        std::lock_guard lock(m_loop->m_finishedMutex);
        m_loop->m_state.store(FileSystemEventLoop::Finished);
        m_loop->m_finished = true;
        m_loop->m_finishedCondition.notify_all();
        return false;
    }
    return true;
}

// Blocks the caller until the loop ends; the callback runs on this thread.
bool FileSystemEventStream::run()
{
    int idle = FileSystemEventLoop::Idle;
    if (m_loop->m_stopRequested.load() || !m_loop->m_state.compare_exchange_strong(idle, FileSystemEventLoop::Running))
        return false;
    std::shared_ptr<FileSystemEventLoop> loop = m_loop; // the stream may be destroyed from its callback
    loop->runLoop();
    return true;
}

void FileSystemEventStream::stop()
{
    // Does not wait for the end. On an idle stream it also bars a later start() or run().
    m_loop->m_stopRequested.store(true);
    m_loop->wake();
}

bool FileSystemEventStream::waitUntilStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_loop->m_finishedMutex);
    return platform::waitFor(lock, m_loop->m_finishedCondition, timeout, [this] {
        // A stream stopped before it was started never sets m_finished, so that case counts as
        // stopped too.
        return m_loop->m_finished
               || (m_loop->m_stopRequested.load() && m_loop->m_state.load() == FileSystemEventLoop::Idle);
    });
}

bool FileSystemEventStream::waitUntilWatching(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_loop->m_finishedMutex);
    platform::waitFor(lock, m_loop->m_finishedCondition, timeout,
                      [this] { return m_loop->m_watching || m_loop->m_finished || m_loop->m_stopRequested.load(); });
    // m_watching stays true after the loop ends, so the other two are tested again.
    return m_loop->m_watching && !m_loop->m_finished && !m_loop->m_stopRequested.load();
}

void FileSystemEventStream::reconcile()
{
    // Requests made before the loop looks at the flag merge into one pass, which raises
    // reconciliationsDone() by one unless a stop cuts it short.
    m_loop->m_reconcileRequested.store(true);
    m_loop->wake();
}

quint64 FileSystemEventStream::reconciliationsDone() const
{
    return m_loop->m_reconciliations.load();
}

quint64 FileSystemEventStream::latestEventId() const
{
    return m_loop->m_latestId.load();
}

bool FileSystemEventStream::watchLimitReached() const
{
    // Cleared when a reconciliation begins and set again if a watch is still refused for the
    // limit.
    return m_loop->m_limitReached.load();
}

quint64 FileSystemEventStream::currentEventId()
{
    return FileSystemEventIds::current();
}

void FileSystemEventStream::setWatchAdderForTesting(WatchAdder adder)
{
    if (m_loop->m_state.load() == FileSystemEventLoop::Idle)
        m_loop->m_tree.setWatchAdder(std::move(adder));
}

void FileSystemEventStream::injectQueueOverflowForTesting()
{
    // The loop handles this like a real overflow: it marks the roots for a rescan and rebuilds the
    // watches.
    m_loop->m_overflowInjected.store(true);
    m_loop->wake();
}

} // namespace platform
