#include "platform/events/FileSystemEventLoop.h"

#include "platform/Log.h"
#include "platform/events/DirectoryTreeWalk.h"
#include "platform/events/FileSystemEventStream.h"
#include "platform/events/FileSystemHistoryReplay.h"
#include "platform/PathBytes.h"
#include "platform/threads/ThreadJob.h"
#include "platform/volumes/Volumes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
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

std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos)
        return "/";
    return path.substr(0, slash);
}

bool isAtOrBelow(const std::string &path, const std::string &folder)
{
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
           && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool isWatchableName(std::string_view name)
{
    return !DirectoryTreeWalk::isHiddenName(name) && !DirectoryTreeWalk::isPackageName(name);
}

// Watches a tree and nothing more (a folder moved in, a rebuilt root).
class WatchingVisitor : public DirectoryTreeWalk::Visitor
{
public:
    WatchingVisitor(std::function<bool(const std::string &, int)> enter, const std::atomic<bool> &stop)
        : m_enter(std::move(enter)), m_stop(stop)
    {
    }
    bool enterFolder(const std::string &path) override { return m_enter(path, -1); }
    bool enterOpenFolder(const std::string &path, int fd) override { return m_enter(path, fd); }
    void item(const std::string &, std::string_view, unsigned char, const struct stat *) override {}
    bool shouldStop() const override { return m_stop.load(std::memory_order_relaxed); }

private:
    std::function<bool(const std::string &, int)> m_enter;
    const std::atomic<bool> &m_stop;
};

// Watches a new folder's tree and reports everything already in it as created:
// items made before a watch existed would otherwise never be seen.
class CreatedScanVisitor : public WatchingVisitor
{
public:
    using Report = std::function<void(const std::string &, quint32)>;
    CreatedScanVisitor(std::function<bool(const std::string &, int)> enter, const std::atomic<bool> &stop, Report report)
        : WatchingVisitor(std::move(enter), stop), m_report(std::move(report))
    {
    }
    void folder(const std::string &path) override
    {
        m_report(path, kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsDir);
    }
    void item(const std::string &folder, std::string_view name, unsigned char type, const struct stat *) override
    {
        quint32 flags = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile;
        if (type == DT_LNK)
            flags |= kFSEventStreamEventFlagItemIsSymlink;
        m_report(DirectoryTreeWalk::childPath(folder, name), flags);
    }

private:
    Report m_report;
};

} // namespace

FileSystemEventLoop::~FileSystemEventLoop()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void FileSystemEventLoop::wake()
{
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
}

// ---- start and end -------------------------------------------------

void FileSystemEventLoop::runLoop()
{
    m_loopThread.store(std::this_thread::get_id());
    startRoots();
    // Before the waiters are told: what the handler does is done by then.
    if (m_watchingHandler && !m_stopRequested.load())
        runThreadJob(m_watchingHandler, "FileSystemEventStream");
    {
        std::lock_guard lock(m_finishedMutex);
        m_watching = true;
        m_finishedCondition.notify_all();
    }

    while (!m_stopRequested.load()) {
        pollfd fds[2] = {{m_tree.fd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollTimeout(Clock::now()));
        if (ready < 0 && errno != EINTR) {
            qCWarning(lcVelmora, "FileSystemEventStream: poll failed: %s", std::strerror(errno));
            break;
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        if (m_stopRequested.load())
            break;
        if (m_overflowInjected.exchange(false))
            handleOverflow();
        if (m_reconcileRequested.exchange(false))
            reconcileNow();
        if (ready > 0 && (fds[0].revents & POLLIN))
            readEvents();
        const Deadline now = Clock::now();
        expirePendingMoves(now);
        if (const auto deadline = m_coalescer.deadline(); deadline && *deadline <= now)
            deliver(m_coalescer.take());
    }
    finish();
}

void FileSystemEventLoop::finish()
{
    m_tree.close();
    m_coalescer.clear();
    m_pendingMoves.clear();
    m_state.store(Finished);
    std::lock_guard lock(m_finishedMutex);
    m_finished = true;
    m_finishedCondition.notify_all();
}

void FileSystemEventLoop::startRoots()
{
    const bool withHistory = m_sinceWhen != kFSEventStreamEventIdSinceNow;
    std::vector<std::pair<std::string, quint32>> replayed;
    for (std::size_t i = 0; i < m_roots.size() && !m_stopRequested.load(); ++i) {
        if (!withHistory) {
            armRoot(i);
            continue;
        }
        if (!armGuardsAndStat(i)) {
            // Gone since the position was saved: that is a change, and not one
            // to report as every file removed.
            replayed.emplace_back(m_roots[i].path, kFSEventStreamEventFlagRootChanged);
            continue;
        }
        replayRoot(i, replayed);
    }
    if (withHistory && !m_stopRequested.load())
        deliverInBatches(std::move(replayed), true);
}

// Walks root number index, adding its watches, and compares it with what the
// history source answers. False when the comparison could not be made (then
// MustScanSubDirs is among the events).
bool FileSystemEventLoop::replayRoot(std::size_t index, std::vector<std::pair<std::string, quint32>> &events)
{
    Root &root = m_roots[index];
    std::optional<FileSystemSnapshot> snapshot;
    if (m_history)
        snapshot = m_history->snapshotOfRoot(m_rootNames.at(qsizetype(index)));
    if (!snapshot) {
        watchTree(root.path, root.device);
        events.emplace_back(root.path, kFSEventStreamEventFlagMustScanSubDirs);
        return false;
    }
    FileSystemHistoryReplay replay(
        root.path, std::move(*snapshot), m_history.get(), [this](const std::string &path) { return watchFolder(path); },
        &m_stopRequested);
    if (!replay.run(root.device)) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot read %s", root.path.c_str());
        events.emplace_back(root.path, kFSEventStreamEventFlagMustScanSubDirs);
        return false;
    }
    auto found = replay.takeEvents();
    events.insert(events.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

void FileSystemEventLoop::reconcileNow()
{
    m_limitReached.store(false);
    std::vector<std::pair<std::string, quint32>> events;
    for (std::size_t i = 0; i < m_roots.size() && !m_stopRequested.load(); ++i) {
        if (m_roots[i].present)
            replayRoot(i, events);
    }
    if (m_stopRequested.load())
        return;
    deliverInBatches(std::move(events), false);
    m_reconciliations.fetch_add(1);
}

void FileSystemEventLoop::deliverInBatches(std::vector<std::pair<std::string, quint32>> &&events, bool withHistoryDone)
{
    constexpr std::size_t kBatch = FileSystemEventStream::kReplayBatchSize;
    if (withHistoryDone)
        events.emplace_back(m_roots.front().path, kFSEventStreamEventFlagHistoryDone);
    for (std::size_t begin = 0; begin < events.size() && !m_stopRequested.load(); begin += kBatch) {
        const std::size_t end = std::min(events.size(), begin + kBatch);
        std::vector<std::pair<std::string, quint32>> batch(std::make_move_iterator(events.begin() + qsizetype(begin)),
                                                           std::make_move_iterator(events.begin() + qsizetype(end)));
        deliver(makeFileSystemEvents(std::move(batch)));
    }
}

void FileSystemEventLoop::deliver(std::vector<FileSystemEvent> &&events)
{
    if (events.empty() || m_stopRequested.load())
        return;
    const quint64 last = events.back().eventId;
    try {
        m_callback(events);
    } catch (const std::exception &e) {
        qCWarning(lcVelmora, "FileSystemEventStream: the callback threw: %s", e.what());
        m_deliveryFailed = true;
    } catch (...) {
        qCWarning(lcVelmora, "FileSystemEventStream: the callback threw");
        m_deliveryFailed = true;
    }
    // The position covers only batches the callback took. After one it did not,
    // it stays before that batch: a stream started later from the saved
    // position compares the folders again, and the lost changes come back.
    if (!m_deliveryFailed)
        m_latestId.store(last);
}

// ---- roots ------------------------------------------------------------

// Guards the root's ancestors (a move or deletion of any of them moves the
// root away; the root's name reappearing below them brings it back) and
// answers whether the root is a folder now.
bool FileSystemEventLoop::armGuardsAndStat(std::size_t index)
{
    Root &root = m_roots[index];
    m_tree.dropGuards(index);
    for (std::string ancestor = parentOf(root.path); ancestor != "/"; ancestor = parentOf(ancestor))
        m_tree.addGuardWatch(ancestor, index); // a missing ancestor simply is not guarded

    // A root given through a symbolic link is the folder it leads to.
    struct stat st = {};
    root.present = ::stat(root.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!root.present)
        return false;
    root.device = st.st_dev;
    root.mount.reset();
    if (char *canonical = ::realpath(root.path.c_str(), nullptr)) {
        root.mount = Volumes::shared()->mountFor(platform::pathFromBytes(canonical));
        ::free(canonical);
    }
    return true;
}

void FileSystemEventLoop::armRoot(std::size_t index)
{
    if (armGuardsAndStat(index))
        watchTree(m_roots[index].path, m_roots[index].device);
}

void FileSystemEventLoop::rootVanished(std::size_t index)
{
    Root &root = m_roots[index];
    if (!root.present || root.unmounted)
        return;
    if (!stillMounted(root)) {
        rootUnmounted(index);
        return;
    }
    root.present = false;
    m_tree.removeSubtree(root.path);
    add(root.path, kFSEventStreamEventFlagRootChanged);
    armRoot(index); // it may be back already (deleted and made again)
}

void FileSystemEventLoop::rootUnmounted(std::size_t index)
{
    Root &root = m_roots[index];
    if (root.unmounted)
        return;
    // The folder under a mount point is not the root: nothing more is watched.
    root.present = false;
    root.unmounted = true;
    m_tree.removeSubtree(root.path);
    m_tree.dropGuards(index);
    add(root.path, kFSEventStreamEventFlagUnmount);
}

void FileSystemEventLoop::checkRootReappeared(const std::string &path)
{
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
        Root &root = m_roots[i];
        if (root.present || root.unmounted || !isAtOrBelow(root.path, path))
            continue;
        armRoot(i);
        if (root.present)
            add(root.path, kFSEventStreamEventFlagRootChanged);
    }
}

bool FileSystemEventLoop::stillMounted(const Root &root) const
{
    if (!root.mount)
        return true;
    const MountTable table = Volumes::shared()->mountTable();
    return std::any_of(table.mounts().cbegin(), table.mounts().cend(),
                       [&](const MountEntry &entry) { return entry.isSameMount(*root.mount); });
}

bool FileSystemEventLoop::isRootPath(const std::string &path) const
{
    return std::any_of(m_roots.begin(), m_roots.end(), [&](const Root &root) { return root.path == path; });
}

std::optional<std::size_t> FileSystemEventLoop::rootHolding(const std::string &path) const
{
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
        if (isAtOrBelow(path, m_roots[i].path))
            return i;
    }
    return std::nullopt;
}

// ---- watches -------------------------------------------------------

bool FileSystemEventLoop::watchFolder(const std::string &path, int fd)
{
    switch (m_tree.addTreeWatch(path, isRootPath(path), fd)) {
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

void FileSystemEventLoop::noteWatchLimit(const std::string &path)
{
    m_limitReached.store(true);
    if (m_limitReported)
        return;
    m_limitReported = true;
    qCWarning(lcVelmora,
              "FileSystemEventStream: the inotify watch limit is reached at %s "
              "(fs.inotify.max_user_watches); changes below it go unseen",
              path.c_str());
    if (const auto root = rootHolding(path))
        add(m_roots[*root].path, kFSEventStreamEventFlagMustScanSubDirs);
    if (m_errorHandler) {
        try {
            m_errorHandler(FileSystemEventStreamError{FileSystemEventStreamErrorKind::WatchLimitReached,
                                                      platform::pathFromBytes(QByteArray::fromStdString(path))});
        } catch (...) {
            qCWarning(lcVelmora, "FileSystemEventStream: the error handler threw");
        }
    }
}

void FileSystemEventLoop::watchTree(const std::string &folder, dev_t device)
{
    WatchingVisitor visitor([this](const std::string &path, int fd) { return watchFolder(path, fd); }, m_stopRequested);
    DirectoryTreeWalk::walk(folder, device, visitor, isRootPath(folder));
}

void FileSystemEventLoop::scanNewFolder(const std::string &folder, dev_t device)
{
    CreatedScanVisitor visitor([this](const std::string &path, int fd) { return watchFolder(path, fd); },
                               m_stopRequested, [this](const std::string &path, quint32 flags) { add(path, flags); });
    DirectoryTreeWalk::walk(folder, device, visitor);
}

// ---- events ---------------------------------------------------------

void FileSystemEventLoop::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (int turn = 0; turn < kReadsPerTurn && m_tree.fd() >= 0; ++turn) {
        const ssize_t length = ::read(m_tree.fd(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN)
                qCWarning(lcVelmora, "FileSystemEventStream: cannot read events: %s", std::strerror(errno));
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                handleOverflow(); // what is still queued belongs to the old watches
                return;
            }
            handleEvent(*event);
        }
    }
}

void FileSystemEventLoop::handleEvent(const struct inotify_event &event)
{
    const InotifyWatchTree::Watch *watch = m_tree.find(event.wd);
    if (!watch)
        return;
    if (event.mask & IN_IGNORED) {
        m_tree.forget(event.wd);
        return;
    }
    // Copies: handling may change the table.
    const std::string folder = watch->path;
    const bool inTree = watch->tree;
    const std::vector<std::size_t> guarded = watch->guardedRoots;

    if (event.mask & IN_UNMOUNT) {
        for (std::size_t i = 0; i < m_roots.size(); ++i) {
            if (isAtOrBelow(folder, m_roots[i].path) || std::find(guarded.begin(), guarded.end(), i) != guarded.end())
                rootUnmounted(i);
        }
        return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A folder inside a tree is reported by its parent; only roots and
        // their ancestors matter here.
        for (std::size_t i = 0; i < m_roots.size(); ++i) {
            const bool isRoot = inTree && folder == m_roots[i].path;
            const bool guards = std::find(guarded.begin(), guarded.end(), i) != guarded.end();
            if (isRoot || (guards && m_roots[i].present)) {
                rootVanished(i);
            } else if (guards && !m_roots[i].unmounted) {
                armRoot(i); // the guard now watches a folder elsewhere
                if (m_roots[i].present)
                    add(m_roots[i].path, kFSEventStreamEventFlagRootChanged);
            }
        }
        return;
    }
    if (event.len == 0 || event.name[0] == '\0')
        return; // the folder's own attributes: its parent reports them

    const std::string_view name(event.name);
    const std::string path = DirectoryTreeWalk::childPath(folder, name);
    const bool isDir = event.mask & IN_ISDIR;
    if (isDir && (event.mask & (IN_CREATE | IN_MOVED_TO)))
        checkRootReappeared(path);
    if (!inTree)
        return;

    const quint32 kind = isDir ? kFSEventStreamEventFlagItemIsDir : kFSEventStreamEventFlagItemIsFile;
    if (event.mask & IN_CREATE) {
        add(path, kFSEventStreamEventFlagItemCreated | kind);
        if (isDir && isWatchableName(name)) {
            if (const auto root = rootHolding(path))
                scanNewFolder(path, m_roots[*root].device);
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
        if (isDir)
            m_pendingMoves.push_back({event.cookie, path, Clock::now() + kMovePairingWindow});
    }
    if (event.mask & IN_MOVED_TO) {
        add(path, kFSEventStreamEventFlagItemRenamed | kind);
        if (isDir)
            movedIn(event.cookie, path, name);
    }
}

void FileSystemEventLoop::movedIn(std::uint32_t cookie, const std::string &path, std::string_view name)
{
    const auto pending = std::find_if(m_pendingMoves.begin(), m_pendingMoves.end(),
                                      [&](const PendingMove &move) { return move.cookie == cookie; });
    std::optional<std::string> from;
    if (pending != m_pendingMoves.end()) {
        from = std::move(pending->path);
        m_pendingMoves.erase(pending);
    }
    if (!isWatchableName(name)) {
        if (from)
            m_tree.removeSubtree(*from); // moved below a hidden name or into a package: out of sight
        return;
    }
    if (from && m_tree.isTreeFolder(*from)) {
        m_tree.renameSubtree(*from, path);
        return;
    }
    if (const auto root = rootHolding(path))
        watchTree(path, m_roots[*root].device); // moved in, or made visible by a rename
}

void FileSystemEventLoop::expirePendingMoves(Deadline now)
{
    for (auto it = m_pendingMoves.begin(); it != m_pendingMoves.end();) {
        if (it->deadline > now) {
            ++it;
            continue;
        }
        m_tree.removeSubtree(it->path); // moved out of the trees
        it = m_pendingMoves.erase(it);
    }
}

void FileSystemEventLoop::handleOverflow()
{
    qCWarning(lcVelmora, "FileSystemEventStream: the event queue overflowed; watches are set up again");
    for (const Root &root : m_roots) {
        if (!root.unmounted)
            add(root.path, kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagKernelDropped);
    }
    m_pendingMoves.clear();
    if (!m_tree.reset()) {
        qCWarning(lcVelmora, "FileSystemEventStream: cannot make a new inotify instance: %s", std::strerror(errno));
        return;
    }
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
        if (!m_roots[i].unmounted)
            armRoot(i);
    }
}

void FileSystemEventLoop::add(const std::string &path, quint32 flags)
{
    m_coalescer.add(path, flags, Clock::now(), std::chrono::nanoseconds(m_latencyNs.load()));
}

int FileSystemEventLoop::pollTimeout(Deadline now) const
{
    std::optional<Deadline> next = m_coalescer.deadline();
    for (const PendingMove &move : m_pendingMoves)
        next = next ? std::min(*next, move.deadline) : move.deadline;
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up, so that a wake-up never comes before the deadline and spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return int(std::min<qint64>(wait.count(), INT_MAX));
}

} // namespace platform
