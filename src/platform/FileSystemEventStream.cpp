/*
 * Turns inotify events below a set of root folders into batches of file system events with ids,
 * handed to a callback. One loop, on its own thread after start() or on the caller's in run(),
 * arms the roots, replays history if asked, then polls the inotify descriptor and a wake-up
 * descriptor. Events go through handleEvent() and add() into a coalescer, and deliver() passes
 * them on once their deadline is due. Other threads steer the loop through atomics followed by
 * wake(). Handlers must be set before the loop starts, and a stream that has run cannot be started
 * again.
 */
#include "platform/FileSystemEventStream.h"

#include "platform/DedicatedThread.h"
#include "platform/DirectoryTreeWalk.h"
#include "platform/FileSystemEventCoalescer.h"
#include "platform/FileSystemEventIds.h"
#include "platform/FileSystemHistoryReplay.h"
#include "platform/InotifyWatchTree.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/Waits.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The two halves of a folder's move come one right after the other; a
// MOVED_FROM still unpaired after this long was a move out of the trees.
constexpr auto kMovePairingWindow = std::chrono::milliseconds(10);
// Reads per turn of the loop, so that a flood of events cannot hold off a delivery.
constexpr int kReadsPerTurn = 64;

// "/a/b" gives "/a"; "/a" and a name without a slash both give "/", so climbing repeatedly ends
// there.
std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos)
        return "/";
    return path.substr(0, slash);
}

// The character after the prefix must be a slash or the end: "/a/bc" is not below "/a/b", while
// "/a/b/c" and "/a/b" itself are. The folder must come without a trailing slash.
bool isAtOrBelow(const std::string &path, const std::string &folder)
{
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
        && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool isWatchableName(std::string_view name)
{
    return !DirectoryTreeWalk::isHiddenName(name) && !DirectoryTreeWalk::isPackageName(name);
}

// 0.5 gives 500,000,000 ns and 7200 is cut to one hour. The comparison is written as a negation
// because NaN compares false with everything and so ends up as zero too.
std::chrono::nanoseconds latencyFromSeconds(double seconds)
{
    if (!(seconds > 0)) // negative and NaN
        return std::chrono::nanoseconds::zero();
    // An hour is more than any caller means; it keeps the sum with a time point finite.
    return std::chrono::nanoseconds(qint64(std::min(seconds, 3600.0) * 1e9));
}

// Watches a tree and nothing more (a folder moved in, a rebuilt root).
class WatchingVisitor : public DirectoryTreeWalk::Visitor
{
public:
    // Keeps a reference to the stop flag, so the flag must outlive the visitor; the loop's own
    // stopRequested does.
    WatchingVisitor(std::function<bool(const std::string &)> enter, const std::atomic<bool> &stop)
        : m_enter(std::move(enter)), m_stop(stop)
    {
    }
    bool enterFolder(const std::string &path) override { return m_enter(path); }
    // Items are passed over in silence: a tree that is merely watched produces no events for what
    // it already holds.
    void item(const std::string &, std::string_view, unsigned char, const struct stat *) override {}
    bool shouldStop() const override { return m_stop.load(std::memory_order_relaxed); }

private:
    std::function<bool(const std::string &)> m_enter;
    const std::atomic<bool> &m_stop;
};

// Watches a new folder's tree and reports everything already in it as created:
// items made before a watch existed would otherwise never be seen.
class CreatedScanVisitor : public WatchingVisitor
{
public:
    using Report = std::function<void(const std::string &, quint32)>;
    CreatedScanVisitor(std::function<bool(const std::string &)> enter, const std::atomic<bool> &stop, Report report)
        : WatchingVisitor(std::move(enter), stop), m_report(std::move(report))
    {
    }
    void folder(const std::string &path) override
    {
        m_report(path, kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsDir);
    }
    void item(const std::string &folder, std::string_view name, unsigned char type, const struct stat *) override
    {
        // Whatever is not a folder counts as a file, so a symbolic link carries both the IsFile
        // and the IsSymlink flag.
        quint32 flags = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile;
        if (type == DT_LNK)
            flags |= kFSEventStreamEventFlagItemIsSymlink;
        m_report(DirectoryTreeWalk::childPath(folder, name), flags);
    }

private:
    Report m_report;
};

} // namespace

// Everything the stream's thread works with. Shared with that thread, so a
// stream destroyed from its own callback leaves the loop a live object to end in.
class FileSystemEventStream::Loop
{
public:
    // A watched folder and what is known of it. A root that is neither present nor unmounted is
    // being waited for through the guards on its ancestors.
    struct Root
    {
        std::string path;
        // Taken from the last successful stat of the root and handed to the tree walks; it means
        // nothing until the root has been present once.
        dev_t device = 0;
        bool present = false;
        // Final: once set, the root is no longer armed or reported, and nothing in the loop clears
        // it.
        bool unmounted = false;
        // The mount the root was on when last armed. Empty when it could not be determined, which
        // stillMounted() takes as still mounted.
        std::optional<MountTableEntry> mount;
    };

    // The first half of a folder's move, kept until a MOVED_TO with the same cookie arrives or the
    // deadline passes.
    struct PendingMove
    {
        std::uint32_t cookie = 0;
        std::string path;
        Deadline deadline;
    };

    // Moves forward only. Leaving Idle is done by compare-and-exchange, so just one start() or
    // run() can win.
    enum State { Idle, Running, Finished };

    Loop() = default;
    ~Loop()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Set up by create(), then read-only.
    std::vector<Root> roots;
    QStringList rootNames;
    quint64 sinceWhen = kFSEventStreamEventIdSinceNow;
    Callback callback;
    ErrorHandler errorHandler;
    std::shared_ptr<FileSystemEventHistorySource> history;
    // An eventfd polled next to the inotify descriptor, so that a flag set by another thread ends
    // a poll without a timeout.
    int wakeFd = -1;

    // Shared with other threads.
    std::atomic<qint64> latencyNs{0};
    // Also looked at by the tree walks and between delivery batches, so a stop does not have to
    // wait for a large tree to be finished.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> overflowInjected{false};
    std::atomic<bool> reconcileRequested{false};
    std::atomic<int> state{Idle};
    // The id of the last event delivered; before the first delivery, the id taken in create().
    std::atomic<quint64> latestId{0};
    std::atomic<bool> limitReached{false};
    // Holds the default id until runLoop() begins, which equals the id of no running thread.
    std::atomic<std::thread::id> loopThread{};
    // Guards finished and watching, the two conditions that waiters sleep on.
    std::mutex finishedMutex;
    std::condition_variable finishedCondition;
    bool finished = false;
    bool watching = false;

    // The stream's thread only.
    InotifyWatchTree tree;
    FileSystemEventCoalescer coalescer;
    std::vector<PendingMove> pendingMoves;
    // Keeps the log line and the error handler to one call per stream; unlike limitReached, a
    // reconcile does not clear it.
    bool limitReported = false;

    // The count written does not matter: several wake-ups before the next poll add up and are
    // taken by one read.
    void wake()
    {
        const std::uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!::write(wakeFd, &one, sizeof one);
    }

    void runLoop();

private:
    void finish();
    void startRoots();
    void reconcileNow();
    bool replayRoot(std::size_t index, std::vector<std::pair<std::string, quint32>> &events);
    void deliverInBatches(std::vector<std::pair<std::string, quint32>> &&events, bool withHistoryDone);
    void deliver(std::vector<FileSystemEvent> &&events);

    bool armGuardsAndStat(std::size_t index);
    void armRoot(std::size_t index);
    void rootVanished(std::size_t index);
    void rootUnmounted(std::size_t index);
    void checkRootReappeared(const std::string &path);
    bool stillMounted(const Root &root) const;

    bool watchFolder(const std::string &path);
    void noteWatchLimit(const std::string &path);
    void watchTree(const std::string &folder, dev_t device);
    void scanNewFolder(const std::string &folder, dev_t device);
    std::optional<std::size_t> rootHolding(const std::string &path) const;
    bool isRootPath(const std::string &path) const;

    void readEvents();
    void handleEvent(const struct inotify_event &event);
    void handleOverflow();
    void movedIn(std::uint32_t cookie, const std::string &path, std::string_view name);
    void expirePendingMoves(Deadline now);
    void add(const std::string &path, quint32 flags);
    int pollTimeout(Deadline now) const;
};

// ---- Loop: start and end -------------------------------------------------

void FileSystemEventStream::Loop::runLoop()
{
    loopThread.store(std::this_thread::get_id());
    // Runs before watching is set, so waitUntilWatching() returns after the roots are armed and
    // any history has been delivered.
    startRoots();
    {
        std::lock_guard lock(finishedMutex);
        watching = true;
        finishedCondition.notify_all();
    }

    while (!stopRequested.load()) {
        pollfd fds[2] = {{tree.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // A negative descriptor in the set is ignored by poll, so the wake-up descriptor works
        // even without an inotify instance.
        const int ready = ::poll(fds, 2, pollTimeout(Clock::now()));
        if (ready < 0 && errno != EINTR) {
            qCWarning(lcVelmora, "FileSystemEventStream: poll failed: %s", std::strerror(errno));
            break;
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            // Reading resets the eventfd's counter to zero; left unread, it would make each
            // following poll return at once.
            std::uint64_t count = 0;
            (void)!::read(wakeFd, &count, sizeof count);
        }
        if (stopRequested.load())
            break;
        // Handled before the queue is read: an overflow replaces the watches, and a reconcile
        // should then walk with the new ones. exchange() clears the request first, so one that
        // comes in during the work gets a turn of its own.
        if (overflowInjected.exchange(false))
            handleOverflow();
        if (reconcileRequested.exchange(false))
            reconcileNow();
        if (ready > 0 && (fds[0].revents & POLLIN))
            readEvents();
        // The clock is read after the events, so that a MOVED_TO already in the queue gets its
        // chance to pair before the MOVED_FROM is judged too old.
        const Deadline now = Clock::now();
        expirePendingMoves(now);
        if (const auto deadline = coalescer.deadline(); deadline && *deadline <= now)
            deliver(coalescer.take());
    }
    finish();
}

// Drops what was collected but not yet delivered; a stop does not flush. The finished flag is set
// last and under the mutex, so a waiter that sees it finds the watches already closed.
void FileSystemEventStream::Loop::finish()
{
    tree.close();
    coalescer.clear();
    pendingMoves.clear();
    state.store(Finished);
    std::lock_guard lock(finishedMutex);
    finished = true;
    finishedCondition.notify_all();
}

// Without history the roots are just armed. With history the events of all roots are collected
// first and delivered together, closed by one HistoryDone.
void FileSystemEventStream::Loop::startRoots()
{
    const bool withHistory = sinceWhen != kFSEventStreamEventIdSinceNow;
    std::vector<std::pair<std::string, quint32>> replayed;
    for (std::size_t i = 0; i < roots.size() && !stopRequested.load(); ++i) {
        if (!withHistory) {
            armRoot(i);
            continue;
        }
        if (!armGuardsAndStat(i)) {
            // Gone since the position was saved: that is a change, and not one
            // to report as every file removed.
            replayed.emplace_back(roots[i].path, kFSEventStreamEventFlagRootChanged);
            continue;
        }
        replayRoot(i, replayed);
    }
    if (withHistory && !stopRequested.load())
        deliverInBatches(std::move(replayed), true);
}

// Walks root number index, adding its watches, and compares it with what the
// history source answers. False when the comparison could not be made (then
// MustScanSubDirs is among the events).
bool FileSystemEventStream::Loop::replayRoot(std::size_t index, std::vector<std::pair<std::string, quint32>> &events)
{
    Root &root = roots[index];
    std::optional<FileSystemSnapshot> snapshot;
    if (history)
        snapshot = history->snapshotOfRoot(rootNames.at(qsizetype(index)));
    // Nothing to compare with: the tree is still watched from now on, and the caller is told to
    // scan the root itself.
    if (!snapshot) {
        watchTree(root.path, root.device);
        events.emplace_back(root.path, kFSEventStreamEventFlagMustScanSubDirs);
        return false;
    }
    // The walk that compares the tree also adds its watches through watchFolder(), so the replay
    // needs no separate watchTree().
    FileSystemHistoryReplay replay(root.path, std::move(*snapshot), history.get(),
                                   [this](const std::string &path) { return watchFolder(path); }, &stopRequested);
    if (!replay.run(root.device)) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot read %s", root.path.c_str());
        events.emplace_back(root.path, kFSEventStreamEventFlagMustScanSubDirs);
        return false;
    }
    auto found = replay.takeEvents();
    events.insert(events.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

void FileSystemEventStream::Loop::reconcileNow()
{
    // Cleared first, so that the flag afterwards tells whether the walks of this reconcile met the
    // limit again.
    limitReached.store(false);
    std::vector<std::pair<std::string, quint32>> events;
    for (std::size_t i = 0; i < roots.size() && !stopRequested.load(); ++i) {
        if (roots[i].present)
            replayRoot(i, events);
    }
    if (!stopRequested.load())
        deliverInBatches(std::move(events), false);
}

void FileSystemEventStream::Loop::deliverInBatches(std::vector<std::pair<std::string, quint32>> &&events,
                                                   bool withHistoryDone)
{
    // Appended last, so it follows the replayed events, and it makes the list non-empty even when
    // nothing changed. create() refuses an empty root list, so front() exists.
    if (withHistoryDone)
        events.emplace_back(roots.front().path, kFSEventStreamEventFlagHistoryDone);
    // Splits a long replay into several callbacks: with a batch size of N, 2N + 1 events make
    // three calls, the last with one event. A stop between two batches drops the rest.
    for (std::size_t begin = 0; begin < events.size() && !stopRequested.load(); begin += kReplayBatchSize) {
        const std::size_t end = std::min(events.size(), begin + kReplayBatchSize);
        std::vector<std::pair<std::string, quint32>> batch(std::make_move_iterator(events.begin() + qsizetype(begin)),
                                                           std::make_move_iterator(events.begin() + qsizetype(end)));
        deliver(makeFileSystemEvents(std::move(batch)));
    }
}

void FileSystemEventStream::Loop::deliver(std::vector<FileSystemEvent> &&events)
{
    if (events.empty() || stopRequested.load())
        return;
    // Stored before the call, so latestEventId() asked from inside the callback already answers
    // for this batch.
    latestId.store(events.back().eventId);
    // An exception let out of here would leave runLoop() without finish(), and waiters would never
    // see the stream end.
    try {
        callback(events);
    } catch (const std::exception &e) {
        qCWarning(lcVelmora, "FileSystemEventStream: the callback threw: %s", e.what());
    } catch (...) {
        qCWarning(lcVelmora, "FileSystemEventStream: the callback threw");
    }
}

// ---- Loop: roots ------------------------------------------------------------

// Guards the root's ancestors (a move or deletion of any of them moves the
// root away; the root's name reappearing below them brings it back) and
// answers whether the root is a folder now.
bool FileSystemEventStream::Loop::armGuardsAndStat(std::size_t index)
{
    Root &root = roots[index];
    // The old guards may sit on folders that have since moved elsewhere, so the chain is built
    // afresh from the path.
    tree.dropGuards(index);
    // For the root "/a/b/c" this guards "/a/b" and "/a"; "/" is left out. The guards go in before
    // the stat, so that a root appearing in between still raises an event.
    for (std::string ancestor = parentOf(root.path); ancestor != "/"; ancestor = parentOf(ancestor))
        tree.addGuardWatch(ancestor, index); // a missing ancestor simply is not guarded

    // A root given through a symbolic link is the folder it leads to.
    struct stat st {};
    root.present = ::stat(root.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!root.present)
        return false;
    root.device = st.st_dev;
    root.mount.reset();
    // The mount table holds real paths, so a root reached through a symbolic link must be resolved
    // before its mount is looked up.
    if (char *canonical = ::realpath(root.path.c_str(), nullptr)) {
        root.mount = MountTable::holding(MountTable::current(), QByteArray(canonical));
        ::free(canonical);
    }
    return true;
}

void FileSystemEventStream::Loop::armRoot(std::size_t index)
{
    if (armGuardsAndStat(index))
        watchTree(roots[index].path, roots[index].device);
}

// Called when the root or one of its ancestors was deleted or moved. A lost mount can look the
// same, so the mount table decides between Unmount and RootChanged.
void FileSystemEventStream::Loop::rootVanished(std::size_t index)
{
    Root &root = roots[index];
    if (!root.present || root.unmounted)
        return;
    if (!stillMounted(root)) {
        rootUnmounted(index);
        return;
    }
    root.present = false;
    tree.removeSubtree(root.path);
    // Reported once even if armRoot() finds a new folder under the same name right away: the one
    // RootChanged covers both the loss and the return.
    add(root.path, kFSEventStreamEventFlagRootChanged);
    armRoot(index); // it may be back already (deleted and made again)
}

void FileSystemEventStream::Loop::rootUnmounted(std::size_t index)
{
    Root &root = roots[index];
    if (root.unmounted)
        return;
    // The folder under a mount point is not the root: nothing more is watched.
    root.present = false;
    root.unmounted = true;
    tree.removeSubtree(root.path);
    tree.dropGuards(index);
    add(root.path, kFSEventStreamEventFlagUnmount);
}

// The path is a folder that has just appeared. For the missing root "/a/b/c", a new "/a/b"
// matches: armRoot() then guards it, and if "c" is not there yet, its creation brings the next
// call.
void FileSystemEventStream::Loop::checkRootReappeared(const std::string &path)
{
    for (std::size_t i = 0; i < roots.size(); ++i) {
        Root &root = roots[i];
        if (root.present || root.unmounted || !isAtOrBelow(root.path, path))
            continue;
        armRoot(i);
        if (root.present)
            add(root.path, kFSEventStreamEventFlagRootChanged);
    }
}

// Reads the mount table anew on each call, since the question is whether the recorded mount is
// still in it.
bool FileSystemEventStream::Loop::stillMounted(const Root &root) const
{
    if (!root.mount)
        return true;
    const QList<MountTableEntry> table = MountTable::current();
    return std::any_of(table.cbegin(), table.cend(),
                       [&](const MountTableEntry &entry) { return entry.sameMount(*root.mount); });
}

bool FileSystemEventStream::Loop::isRootPath(const std::string &path) const
{
    return std::any_of(roots.begin(), roots.end(), [&](const Root &root) { return root.path == path; });
}

// create() refuses roots that contain one another, so at most one root can match and the first hit
// is the answer.
std::optional<std::size_t> FileSystemEventStream::Loop::rootHolding(const std::string &path) const
{
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (isAtOrBelow(path, roots[i].path))
            return i;
    }
    return std::nullopt;
}

// ---- Loop: watches -------------------------------------------------------

bool FileSystemEventStream::Loop::watchFolder(const std::string &path)
{
    // The result tells the walk whether to go into the folder; it does not say whether a watch was
    // made.
    switch (tree.addTreeWatch(path, isRootPath(path))) {
    case InotifyWatchTree::AddResult::Added:
        return true;
    case InotifyWatchTree::AddResult::AlreadyWatched:
        return false; // a second path to a watched folder: walking it again would loop
    case InotifyWatchTree::AddResult::LimitReached:
        noteWatchLimit(path);
        return true; // still walked: what is in it now is reported
    case InotifyWatchTree::AddResult::Failed:
        return true; // unreadable or gone: the walk finds out
    }
    return true;
}

void FileSystemEventStream::Loop::noteWatchLimit(const std::string &path)
{
    limitReached.store(true);
    if (limitReported)
        return;
    limitReported = true;
    qCWarning(lcVelmora, "FileSystemEventStream: the inotify watch limit is reached at %s "
                         "(fs.inotify.max_user_watches); changes below it go unseen", path.c_str());
    // The whole root is flagged, not just this folder, because further folders of the same walk
    // may stay without a watch as well.
    if (const auto root = rootHolding(path))
        add(roots[*root].path, kFSEventStreamEventFlagMustScanSubDirs);
    if (errorHandler) {
        try {
            errorHandler(FileSystemEventStreamError{FileSystemEventStreamErrorKind::WatchLimitReached,
                                                    QFile::decodeName(QByteArray::fromStdString(path))});
        } catch (...) {
            qCWarning(lcVelmora, "FileSystemEventStream: the error handler threw");
        }
    }
}

void FileSystemEventStream::Loop::watchTree(const std::string &folder, dev_t device)
{
    WatchingVisitor visitor([this](const std::string &path) { return watchFolder(path); }, stopRequested);
    DirectoryTreeWalk::walk(folder, device, visitor, isRootPath(folder));
}

// Used after a folder's creation. An item made after the watch was added but before the folder is
// read can show up twice, by the scan and by its own event; both say ItemCreated for the same
// path.
void FileSystemEventStream::Loop::scanNewFolder(const std::string &folder, dev_t device)
{
    CreatedScanVisitor visitor([this](const std::string &path) { return watchFolder(path); }, stopRequested,
                               [this](const std::string &path, quint32 flags) { add(path, flags); });
    DirectoryTreeWalk::walk(folder, device, visitor);
}

// ---- Loop: events ---------------------------------------------------------

void FileSystemEventStream::Loop::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    // At most 64 reads of 64 KiB, 4 MiB in all, per turn. What is left stays queued and makes the
    // next poll return at once.
    for (int turn = 0; turn < kReadsPerTurn && tree.fd() >= 0; ++turn) {
        const ssize_t length = ::read(tree.fd(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN)
                qCWarning(lcVelmora, "FileSystemEventStream: cannot read events: %s", std::strerror(errno));
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            // Events vary in length: the 16-byte header is followed by len bytes of name, padding
            // included. With len 16 the next event starts 32 bytes on.
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                handleOverflow(); // what is still queued belongs to the old watches
                return;
            }
            handleEvent(*event);
        }
    }
}

void FileSystemEventStream::Loop::handleEvent(const struct inotify_event &event)
{
    // Events can still be queued for a watch that is no longer in the table; they are dropped
    // here.
    const InotifyWatchTree::Watch *watch = tree.find(event.wd);
    if (!watch)
        return;
    // The kernel has already removed this watch, so just the table entry goes.
    if (event.mask & IN_IGNORED) {
        tree.forget(event.wd);
        return;
    }
    // Copies: handling may change the table.
    const std::string folder = watch->path;
    // One watch can serve both purposes: a folder inside a tree and a guard for one or more roots.
    const bool inTree = watch->tree;
    const std::vector<std::size_t> guarded = watch->guardedRoots;

    if (event.mask & IN_UNMOUNT) {
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (isAtOrBelow(folder, roots[i].path) || std::find(guarded.begin(), guarded.end(), i) != guarded.end())
                rootUnmounted(i);
        }
        return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A folder inside a tree is reported by its parent; only roots and
        // their ancestors matter here.
        for (std::size_t i = 0; i < roots.size(); ++i) {
            const bool isRoot = inTree && folder == roots[i].path;
            const bool guards = std::find(guarded.begin(), guarded.end(), i) != guarded.end();
            // For a present root, losing the folder itself or an ancestor is the same thing. For a
            // missing root, a lost guard just means that the chain must be set up again.
            if (isRoot || (guards && roots[i].present)) {
                rootVanished(i);
            } else if (guards && !roots[i].unmounted) {
                armRoot(i); // the guard now watches a folder elsewhere
                if (roots[i].present)
                    add(roots[i].path, kFSEventStreamEventFlagRootChanged);
            }
        }
        return;
    }
    if (event.len == 0 || event.name[0] == '\0')
        return; // the folder's own attributes: its parent reports them

    const std::string_view name(event.name);
    const std::string path = DirectoryTreeWalk::childPath(folder, name);
    const bool isDir = event.mask & IN_ISDIR;
    // Done before the inTree test, since a missing root comes back below a folder that may be
    // watched as a guard alone.
    if (isDir && (event.mask & (IN_CREATE | IN_MOVED_TO)))
        checkRootReappeared(path);
    // A guard also sees the neighbours of a root, and those are not the caller's concern.
    if (!inTree)
        return;

    // inotify marks folders and nothing else, so a symbolic link is reported as a file here.
    const quint32 kind = isDir ? kFSEventStreamEventFlagItemIsDir : kFSEventStreamEventFlagItemIsFile;
    if (event.mask & IN_CREATE) {
        add(path, kFSEventStreamEventFlagItemCreated | kind);
        // A hidden folder or a package is reported itself but not looked into. The scan comes
        // after add(), so the folder is recorded ahead of its contents.
        if (isDir && isWatchableName(name)) {
            if (const auto root = rootHolding(path))
                scanNewFolder(path, roots[*root].device);
        }
    }
    if (event.mask & IN_DELETE)
        add(path, kFSEventStreamEventFlagItemRemoved | kind);
    if ((event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) && !isDir)
        add(path, kFSEventStreamEventFlagItemModified | kind);
    if (event.mask & IN_ATTRIB)
        add(path, kFSEventStreamEventFlagItemInodeMetaMod | kind);
    if (event.mask & IN_MOVED_FROM) {
        add(path, kFSEventStreamEventFlagItemRenamed | kind);
        // Files need no pairing, since watches sit on folders: both halves of a file's move are
        // simply reported as renamed.
        if (isDir)
            pendingMoves.push_back({event.cookie, path, Clock::now() + kMovePairingWindow});
    }
    if (event.mask & IN_MOVED_TO) {
        add(path, kFSEventStreamEventFlagItemRenamed | kind);
        if (isDir)
            movedIn(event.cookie, path, name);
    }
}

// Brings the watches in line with a folder's new place. The Renamed events have been added by
// handleEvent(); the folder's contents are not reported.
void FileSystemEventStream::Loop::movedIn(std::uint32_t cookie, const std::string &path, std::string_view name)
{
    const auto pending = std::find_if(pendingMoves.begin(), pendingMoves.end(),
                                      [&](const PendingMove &move) { return move.cookie == cookie; });
    std::optional<std::string> from;
    // No match means that the folder came from outside the watched folders, or that its first half
    // has already expired.
    if (pending != pendingMoves.end()) {
        from = std::move(pending->path);
        pendingMoves.erase(pending);
    }
    if (!isWatchableName(name)) {
        if (from)
            tree.removeSubtree(*from); // moved below a hidden name or into a package: out of sight
        return;
    }
    // inotify watches follow the folder itself, so they stay valid and only the recorded paths
    // change: after "/r/a" becomes "/r/b", the watch for "/r/a/x" must report "/r/b/x".
    if (from && tree.isTreeFolder(*from)) {
        tree.renameSubtree(*from, path);
        return;
    }
    if (const auto root = rootHolding(path))
        watchTree(path, roots[*root].device); // moved in, or made visible by a rename
}

// Watches would follow a folder out of the trees and go on reporting changes there under its old
// path, so they are removed once no second half has come.
void FileSystemEventStream::Loop::expirePendingMoves(Deadline now)
{
    for (auto it = pendingMoves.begin(); it != pendingMoves.end();) {
        if (it->deadline > now) {
            ++it;
            continue;
        }
        tree.removeSubtree(it->path); // moved out of the trees
        it = pendingMoves.erase(it);
    }
}

void FileSystemEventStream::Loop::handleOverflow()
{
    qCWarning(lcVelmora, "FileSystemEventStream: the event queue overflowed; watches are set up again");
    // Events were lost, so what changed is unknown: the caller must scan each root that is not
    // unmounted, whether present or not.
    for (const Root &root : roots) {
        if (!root.unmounted)
            add(root.path, kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagKernelDropped);
    }
    // The second halves may be among the lost events, and the paths belong to watches that are
    // about to go.
    pendingMoves.clear();
    if (!tree.reset()) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot make a new inotify instance: %s", std::strerror(errno));
        return;
    }
    // Arms missing roots too, which renews their guards and finds a root whose return was lost
    // with the queue.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (!roots[i].unmounted)
            armRoot(i);
    }
}

void FileSystemEventStream::Loop::add(const std::string &path, quint32 flags)
{
    // The latency is read for each event, so setLatency() takes effect without waking the loop.
    coalescer.add(path, flags, Clock::now(), std::chrono::nanoseconds(latencyNs.load()));
}

// The nearest of the coalescer's deadline and those of the pending moves. With neither, -1 lets
// poll sleep until an event or a wake-up; a deadline 2.3 ms away gives 3.
int FileSystemEventStream::Loop::pollTimeout(Deadline now) const
{
    std::optional<Deadline> next = coalescer.deadline();
    for (const PendingMove &move : pendingMoves)
        next = next ? std::min(*next, move.deadline) : move.deadline;
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up, so that a wake-up never comes before the deadline and spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return int(std::min<qint64>(wait.count(), INT_MAX));
}

// ---- The stream ---------------------------------------------------------------

FileSystemEventStream::FileSystemEventStream() = default;

// Validates and prepares but does not watch yet. Answers null for no roots, no callback, a
// relative path, "/" itself, roots that are equal or nested, or when a descriptor cannot be made.
std::unique_ptr<FileSystemEventStream> FileSystemEventStream::create(const QStringList &roots, quint64 sinceWhen,
                                                                     double latency, Callback callback,
                                                                     std::shared_ptr<FileSystemEventHistorySource> historySource)
{
    if (roots.isEmpty() || !callback)
        return nullptr;
    auto loop = std::make_shared<Loop>();
    for (QString name : roots) {
        // "/a/b//" becomes "/a/b", the form isAtOrBelow() and the path comparisons rely on. The
        // size test keeps "/" from becoming empty; it is refused just below.
        while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (!name.startsWith(QLatin1Char('/')) || name == QLatin1String("/"))
            return nullptr;
        Loop::Root root;
        root.path = QFile::encodeName(name).toStdString();
        for (const Loop::Root &other : loop->roots) {
            if (isAtOrBelow(root.path, other.path) || isAtOrBelow(other.path, root.path))
                return nullptr;
        }
        loop->roots.push_back(std::move(root));
        loop->rootNames.append(name);
    }
    if (!loop->tree.open()) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot make an inotify instance: %s", std::strerror(errno));
        return nullptr;
    }
    loop->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop->wakeFd < 0) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot make an eventfd: %s", std::strerror(errno));
        return nullptr;
    }
    loop->sinceWhen = sinceWhen;
    loop->latencyNs.store(latencyFromSeconds(latency).count());
    loop->callback = std::move(callback);
    loop->history = std::move(historySource);
    // The id source is told of the caller's saved position before next() is asked, so the stream's
    // first id is taken with that position known.
    if (sinceWhen != kFSEventStreamEventIdSinceNow)
        FileSystemEventIds::advancePast(sinceWhen);
    loop->latestId.store(FileSystemEventIds::next());

    std::unique_ptr<FileSystemEventStream> stream(new FileSystemEventStream);
    stream->m_loop = std::move(loop);
    return stream;
}

// Waits for the loop to end unless it runs on this very thread, where waiting would deadlock. In
// that case the shared Loop stays alive through the reference held by the thread's function or by
// run().
FileSystemEventStream::~FileSystemEventStream()
{
    if (!m_loop)
        return;
    m_loop->stopRequested.store(true);
    m_loop->wake();
    const bool onLoopThread = m_loop->loopThread.load() == std::this_thread::get_id();
    if (m_thread) {
        if (onLoopThread)
            m_thread->detach(); // destroyed from the callback: the loop ends once it returns
        else
            m_thread->wait();
    } else if (!onLoopThread && m_loop->state.load() == Loop::Running) {
        waitUntilStopped(std::chrono::hours(24 * 365)); // run() on another thread: its loop must not outlive us
    }
}

QStringList FileSystemEventStream::roots() const
{
    return m_loop->rootNames;
}

quint64 FileSystemEventStream::sinceWhen() const
{
    return m_loop->sinceWhen;
}

double FileSystemEventStream::latency() const
{
    // Answers the value in use, not the one passed in: after -1 it is 0, after 7200 it is 3600.
    return double(m_loop->latencyNs.load()) / 1e9;
}

void FileSystemEventStream::setLatency(double seconds)
{
    m_loop->latencyNs.store(latencyFromSeconds(seconds).count());
}

void FileSystemEventStream::setErrorHandler(ErrorHandler handler)
{
    // The loop reads the handler without a lock, so it is fixed once the stream has started; a
    // later call has no effect.
    if (m_loop->state.load() == Loop::Idle)
        m_loop->errorHandler = std::move(handler);
}

bool FileSystemEventStream::start()
{
    int idle = Loop::Idle;
    // Fails after stop() as well as on a second start, since the state never returns to Idle.
    if (m_loop->stopRequested.load() || !m_loop->state.compare_exchange_strong(idle, Loop::Running))
        return false;
    m_thread = std::make_unique<DedicatedThread>();
    // The thread's function holds its own reference and does not touch the stream, which may be
    // gone before the loop ends.
    std::shared_ptr<Loop> loop = m_loop;
    if (!m_thread->start([loop] { loop->runLoop(); }, 0, QStringLiteral("velmora-fsevents"))) {
        m_thread.reset();
        // No loop will ever call finish(), so its closing steps are done here; otherwise
        // waitUntilStopped() would sit out its timeout.
        std::lock_guard lock(m_loop->finishedMutex);
        m_loop->state.store(Loop::Finished);
        m_loop->finished = true;
        m_loop->finishedCondition.notify_all();
        return false;
    }
    return true;
}

// Blocks until the loop ends and then answers true; false means that it did not run at all.
bool FileSystemEventStream::run()
{
    int idle = Loop::Idle;
    if (m_loop->stopRequested.load() || !m_loop->state.compare_exchange_strong(idle, Loop::Running))
        return false;
    std::shared_ptr<Loop> loop = m_loop; // the stream may be destroyed from its callback
    // The stream may no longer exist when this returns, so no member is used afterwards.
    loop->runLoop();
    return true;
}

void FileSystemEventStream::stop()
{
    // The flag goes first: woken before it is set, the loop could find nothing to do and go back
    // to sleep. This only asks for the end; waitUntilStopped() waits for it.
    m_loop->stopRequested.store(true);
    m_loop->wake();
}

// A stream stopped before it was ever started counts as stopped. Called from the callback while
// the loop runs, this can only time out, because the loop cannot finish until the callback
// returns.
bool FileSystemEventStream::waitUntilStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_loop->finishedMutex);
    return platform::waitFor(lock, m_loop->finishedCondition, timeout, [this] {
        return m_loop->finished || (m_loop->stopRequested.load() && m_loop->state.load() == Loop::Idle);
    });
}

bool FileSystemEventStream::waitUntilWatching(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_loop->finishedMutex);
    platform::waitFor(lock, m_loop->finishedCondition, timeout, [this] {
        return m_loop->watching || m_loop->finished || m_loop->stopRequested.load();
    });
    // The wait also ends on a stop, a finished loop or the timeout, so the state is checked again,
    // still under the lock.
    return m_loop->watching && !m_loop->finished && !m_loop->stopRequested.load();
}

void FileSystemEventStream::reconcile()
{
    // A flag, not a count: several requests before the loop's next turn lead to one pass. Set
    // before the start, it is served once the roots are armed.
    m_loop->reconcileRequested.store(true);
    m_loop->wake();
}

quint64 FileSystemEventStream::latestEventId() const
{
    return m_loop->latestId.load();
}

bool FileSystemEventStream::watchLimitReached() const
{
    return m_loop->limitReached.load();
}

quint64 FileSystemEventStream::currentEventId()
{
    return FileSystemEventIds::current();
}

void FileSystemEventStream::setWatchAdderForTesting(WatchAdder adder)
{
    // From the start on, the tree belongs to the loop's thread and has no lock.
    if (m_loop->state.load() == Loop::Idle)
        m_loop->tree.setWatchAdder(std::move(adder));
}

void FileSystemEventStream::injectQueueOverflowForTesting()
{
    // Takes the same way through handleOverflow() as a real overflow, on the loop's thread.
    m_loop->overflowInjected.store(true);
    m_loop->wake();
}

} // namespace platform
