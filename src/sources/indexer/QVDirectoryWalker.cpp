#include "sources/indexer/QVDirectoryWalker.h"

#include "platform/files/OpenBelow.h"
#include "platform/files/PseudoFileSystems.h"
#include "sources/indexer/QVIndexAdmission.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <atomic>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex g_openMutex;
QVDirectoryWalker::OpenFolder g_openForTesting; // under g_openMutex

// Below the root a link is never followed, also when a folder was replaced by
// one since it was listed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int systemOpenFolder(int parentFd, const char *name, bool isRoot)
{
    const int flags = kFolderFlags | (isRoot ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::openat(parentFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QVDirectoryWalker::OpenFolder openHookForTesting()
{
    QMutexLocker locker(&g_openMutex);
    return g_openForTesting;
}

// A folder's open: the system call or the test's hook.
struct FolderOpener
{
    QVDirectoryWalker::OpenFolder testOpen = openHookForTesting();

    int operator()(int parentFd, const char *name, const QByteArray &path, bool isRoot) const
    {
        return testOpen ? testOpen(parentFd, name, path) : systemOpenFolder(parentFd, name, isRoot);
    }
    // A folder far below the root, by its path from there.
    int below(int rootFd, const std::string &relative, const QByteArray &path) const
    {
        const size_t slash = relative.rfind('/');
        if (!testOpen)
            return platform::openBelow(rootFd, relative, kFolderFlags);
        if (slash == std::string::npos)
            return testOpen(rootFd, relative.c_str(), path);
        // The hook opens the last step, from its parent.
        const int parent = platform::openBelow(rootFd, std::string_view(relative).substr(0, slash), O_PATH | O_DIRECTORY);
        if (parent < 0)
            return -1;
        const int fd = testOpen(parent, relative.c_str() + slash + 1, path);
        const int error = errno;
        ::close(parent);
        errno = error;
        return fd;
    }
};

// The mode a folder listing gives, or 0 when it does not tell.
mode_t modeOfType(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        return 0; // DT_REG is examined; DT_UNKNOWN must be
    }
}

// One entry of a folder as the walk reports it.
struct Entry
{
    std::string name;
    mode_t mode = 0; // the listing's type, or lstat's mode once examined
    quint64 size = 0;
    struct timespec modified = {};
    int error = 0; // of the examination; 0 when it worked or was not needed
};

bool entryBefore(const Entry &a, const Entry &b)
{
    return a.name < b.name; // byte order
}

// Reads the visible names of an open folder in byte order, and examines those
// whose type the listing does not settle. Answers 0, or the errno of a reading
// that could not go to its end (what was read is kept).
int readFolder(int fd, std::vector<Entry> &entries)
{
    alignas(struct dirent64) char buffer[32768];
    int error = 0;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            if (QVIndexAdmission::isHiddenName(entry->d_name)) // also "." and ".."
                continue;
            Entry &e = entries.emplace_back();
            e.name = entry->d_name;
            e.mode = modeOfType(entry->d_type);
        }
    }
    std::sort(entries.begin(), entries.end(), entryBefore);
    for (Entry &e : entries) {
        if (e.mode != 0)
            continue;
        struct stat st;
        if (::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            e.error = errno;
            continue;
        }
        e.mode = st.st_mode;
        e.size = quint64(st.st_size);
        e.modified = st.st_mtim;
    }
    return error;
}

QByteArray joined(const QByteArray &root, const std::string &relative)
{
    QByteArray path = root;
    if (!path.endsWith('/'))
        path += '/';
    path.append(relative.data(), qsizetype(relative.size()));
    return path;
}

bool isGone(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// A folder that could not be opened: gone, or unreadable.
void noteUnopened(QVDirectoryWalker::Result &result, int error, const QByteArray &path)
{
    ++result.skippedFolders;
    (isGone(error) ? result.vanished : result.unreadableFolders).note(path);
}

void noteUnread(QVDirectoryWalker::Result &result, const QByteArray &path)
{
    ++result.skippedFolders;
    result.unreadableFolders.note(path);
}

// An entry that could not be examined: false, and it is counted.
bool examined(QVDirectoryWalker::Result &result, const Entry &entry, const QByteArray &root, const std::string &relative)
{
    if (entry.error == 0)
        return true;
    ++result.skippedItems;
    (entry.error == ENOENT ? result.vanished : result.unreadableItems).note(joined(root, relative));
    return false;
}

QVDirectoryWalker::Item itemOf(const Entry &entry, const std::string &relative)
{
    QVDirectoryWalker::Item item;
    item.name = QByteArrayView(entry.name.data(), qsizetype(entry.name.size()));
    item.relativePath = QByteArrayView(relative.data(), qsizetype(relative.size()));
    item.mode = entry.mode;
    item.size = entry.size;
    item.modified = entry.modified;
    item.isPackage = S_ISDIR(entry.mode) && QVIndexAdmission::hasPackageName(item.name);
    return item;
}

// Folders of the inline walk this deep keep no descriptor: the one below is
// opened from the root, so a deep walk holds few descriptors.
constexpr size_t kDepthWithDescriptors = 48;

struct Frame
{
    int fd = -1;
    std::vector<Entry> entries;
    size_t next = 0;
    size_t relativeLength = 0; // of the folder's own relative path
    int depth = 0;             // the root's is 0
};

void closeFrame(Frame &frame)
{
    if (frame.fd >= 0)
        ::close(frame.fd);
    frame.fd = -1;
}

// ---- The walk ahead ------------------------------------------------------------

// Folders read and not yet visited, at most (beyond the one the visitor waits
// for): a bound on memory. Wide enough that the threads find folders to read
// side by side in a deep tree, whose next folders in walk order are mostly
// one below the other.
constexpr long kFoldersAhead = 8192;
// Folders a helper takes at once: one lock for several folders.
constexpr size_t kFoldersPerTake = 4;
// Looks at a folder being read before the visitor sleeps until it is.
constexpr int kSpinsForAFolder = 64;

// A folder of the walk ahead. Its descriptor stays open until every folder
// below it that is read ahead has been opened through it.
struct AheadNode
{
    ~AheadNode()
    {
        if (fd >= 0)
            ::close(fd);
    }

    std::shared_ptr<AheadNode> parent; // until this folder is opened
    std::string name;
    std::string relative;
    int depth = 0;             // the root's is 0
    std::vector<quint32> rank; // the item numbers from the root down: walk order

    int fd = -1;
    int openError = 0;
    int readError = 0;
    bool pseudo = false; // on a pseudo file system: not read
    std::vector<Entry> entries;
    std::vector<int> childOfEntry; // index into children, or -1
    std::vector<std::shared_ptr<AheadNode>> children;

    // Under the walk's mutex:
    size_t toOpen = 0;  // children not opened yet
    bool taken = false; // by a helper
    bool cancelled = false;
    // Set under the mutex; the visitor looks without it.
    std::atomic<bool> read{false};
};

struct LaterInWalk
{
    bool operator()(const std::shared_ptr<AheadNode> &a, const std::shared_ptr<AheadNode> &b) const
    {
        return a->rank > b->rank;
    }
};

// Reads an open folder and notes the folders below that are read ahead.
void readAhead(AheadNode &node, const QVDirectoryWalker::FolderFilter &entersFolder)
{
    node.readError = readFolder(node.fd, node.entries);
    node.childOfEntry.assign(node.entries.size(), -1);
    if (node.depth + 1 >= QVDirectoryWalker::kMaxDepth)
        return; // its folders are not entered
    for (size_t i = 0; i < node.entries.size(); ++i) {
        const Entry &entry = node.entries[i];
        const QByteArrayView name(entry.name.data(), qsizetype(entry.name.size()));
        if (!S_ISDIR(entry.mode) || QVIndexAdmission::hasPackageName(name) || !entersFolder(name))
            continue;
        auto child = std::make_shared<AheadNode>();
        child->name = entry.name;
        child->relative = node.relative.empty() ? entry.name : node.relative + '/' + entry.name;
        child->depth = node.depth + 1;
        child->rank = node.rank;
        child->rank.push_back(quint32(i));
        node.childOfEntry[i] = int(node.children.size());
        node.children.push_back(std::move(child));
    }
}

// One walk ahead: the helpers read folders in walk order into a shared queue,
// and the visitor takes them in walk order once they are read. Folders to
// read wait in walk order, so the folders that hold a descriptor for children
// not opened yet are about those of a depth-first walk; the folder the
// visitor waits for jumps the queue.
class AheadWalk
{
public:
    using Result = QVDirectoryWalker::Result;

    AheadWalk(const QByteArray &rootPath, const QVDirectoryWalker::Visitor &visit,
              const QVDirectoryWalker::FolderFilter &entersFolder, const FolderOpener &openFolder)
        : m_rootPath(rootPath), m_visit(visit), m_entersFolder(entersFolder), m_openFolder(openFolder)
    {
    }

    // Walks below root (opened and read already) with threads helpers.
    Result run(const std::shared_ptr<AheadNode> &root, int threads);

private:
    // Under the mutex.
    void closeFolder(AheadNode &node);
    // Under the mutex: the parent has one folder fewer to open through it.
    void childOpened(AheadNode &parent);
    // Under the mutex: drops what is first in the queue and needs no reading.
    void dropDone();
    // Under the mutex: whether a helper may take a folder now.
    bool canTake();
    // Under the mutex, after a change that may let a helper go on: one is
    // woken, and wakes the next if there is more (a wake-up of all of them
    // for each folder costs more than the reading).
    void wakeHelper();
    // Under the mutex, once a folder was read: its children are queued, each
    // holding it (and its descriptor) until it was opened through it.
    void queueChildren(const std::shared_ptr<AheadNode> &node);
    // Under the mutex: the folder and all read below it are dropped.
    void cancel(AheadNode &node);
    // Under the mutex: the folders a helper reads next, the urgent one first.
    void takeFolders(std::vector<std::shared_ptr<AheadNode>> &taken);
    // Reading a folder taken (out of the lock), then handing it over (under it).
    void readTaken(AheadNode &node);
    void handOver(const std::shared_ptr<AheadNode> &node);
    // A helper's loop, until the walk ends.
    void help();

    // The visitor's side: waits until a folder was read (it asks for it first).
    void waitUntilRead(const std::shared_ptr<AheadNode> &node);
    // The folders in walk order, each once it was read; false: stopped.
    bool visitFolder(const std::shared_ptr<AheadNode> &node, bool isRoot);
    // Ends the helpers; every descriptor closes with its folder.
    void finish(std::vector<std::thread> &helpers);

    const QByteArray &m_rootPath;
    const QVDirectoryWalker::Visitor &m_visit;
    const QVDirectoryWalker::FolderFilter &m_entersFolder;
    const FolderOpener &m_openFolder;
    Result m_result;
    std::string m_relative; // the visitor's scratch path

    std::mutex m_mutex;
    std::condition_variable m_work;       // helpers wait for folders to read
    std::condition_variable m_folderRead; // the visitor waits for its next folder
    std::priority_queue<std::shared_ptr<AheadNode>, std::vector<std::shared_ptr<AheadNode>>, LaterInWalk> m_queue;
    std::shared_ptr<AheadNode> m_urgent; // the folder the visitor waits for, not taken yet
    const AheadNode *m_needed = nullptr;
    std::atomic<long> m_ahead{0}; // read, neither visited nor dropped
    int m_openFolders = 1;        // descriptors held by folders read ahead
    int m_idleHelpers = 0;
    bool m_abort = false;
};

AheadWalk::Result AheadWalk::run(const std::shared_ptr<AheadNode> &root, int threads)
{
    m_result.rootOpened = true;
    {
        std::lock_guard lock(m_mutex);
        queueChildren(root);
    }
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        helpers.emplace_back([this] { help(); });
    visitFolder(root, true);
    finish(helpers);
    return m_result;
}

void AheadWalk::closeFolder(AheadNode &node)
{
    if (node.fd < 0)
        return;
    ::close(node.fd);
    node.fd = -1;
    --m_openFolders;
}

void AheadWalk::childOpened(AheadNode &parent)
{
    if (--parent.toOpen == 0)
        closeFolder(parent);
}

void AheadWalk::dropDone()
{
    while (!m_queue.empty() && (m_queue.top()->taken || m_queue.top()->cancelled)) {
        const std::shared_ptr<AheadNode> node = m_queue.top();
        m_queue.pop();
        if (!node->taken) { // cancelled before anyone opened it
            node->taken = true;
            childOpened(*node->parent);
            node->parent.reset();
        }
    }
}

bool AheadWalk::canTake()
{
    dropDone();
    return (m_urgent && !m_urgent->taken)
           || (!m_queue.empty() && m_ahead.load() < kFoldersAhead && m_openFolders < QVDirectoryWalker::kOpenFoldersAhead);
}

void AheadWalk::wakeHelper()
{
    if (m_idleHelpers > 0 && canTake())
        m_work.notify_one();
}

void AheadWalk::queueChildren(const std::shared_ptr<AheadNode> &node)
{
    if (node->cancelled)
        node->children.clear();
    node->toOpen = node->children.size();
    for (const std::shared_ptr<AheadNode> &child : node->children) {
        child->parent = node;
        m_queue.push(child);
    }
    if (node->toOpen == 0)
        closeFolder(*node);
    node->read.store(true);
    if (node.get() == m_needed)
        m_folderRead.notify_one();
}

void AheadWalk::cancel(AheadNode &node)
{
    if (node.cancelled)
        return;
    node.cancelled = true;
    // A folder being read drops its children itself once it was read.
    if (!node.read.load())
        return;
    --m_ahead;
    for (const std::shared_ptr<AheadNode> &child : node.children)
        cancel(*child);
}

void AheadWalk::takeFolders(std::vector<std::shared_ptr<AheadNode>> &taken)
{
    if (m_urgent && !m_urgent->taken) {
        m_urgent->taken = true;
        taken.push_back(std::move(m_urgent));
        ++m_openFolders;
    }
    m_urgent.reset();
    for (;;) {
        dropDone();
        if (taken.size() == kFoldersPerTake || m_queue.empty() || m_ahead.load() >= kFoldersAhead
            || m_openFolders >= QVDirectoryWalker::kOpenFoldersAhead)
            break;
        std::shared_ptr<AheadNode> node = m_queue.top();
        m_queue.pop();
        node->taken = true;
        ++m_openFolders; // counted from here, so that helpers side by side keep to the bound
        taken.push_back(std::move(node));
    }
}

void AheadWalk::readTaken(AheadNode &node)
{
    // The parent's descriptor stays open until its child was opened.
    // The path is for the test's hook only.
    node.fd = m_openFolder.testOpen
                  ? m_openFolder(node.parent->fd, node.name.c_str(), joined(m_rootPath, node.relative), false)
                  : systemOpenFolder(node.parent->fd, node.name.c_str(), false);
    node.openError = node.fd < 0 ? errno : 0;
    if (node.fd >= 0 && platform::isPseudoFileSystem(node.fd)) {
        ::close(node.fd); // handed over as a folder that holds no descriptor
        node.fd = -1;
        node.pseudo = true;
    } else if (node.fd >= 0) {
        readAhead(node, m_entersFolder);
    }
}

void AheadWalk::handOver(const std::shared_ptr<AheadNode> &node)
{
    childOpened(*node->parent);
    node->parent.reset();
    if (!node->cancelled)
        ++m_ahead;
    if (node->fd < 0)
        --m_openFolders;
    queueChildren(node);
}

void AheadWalk::help()
{
    std::vector<std::shared_ptr<AheadNode>> taken;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            ++m_idleHelpers;
            m_work.wait(lock, [&] { return m_abort || canTake(); });
            --m_idleHelpers;
            if (m_abort)
                return;
            takeFolders(taken);
            wakeHelper();
        }
        // One lock for all.
        for (const std::shared_ptr<AheadNode> &node : taken)
            readTaken(*node);
        std::lock_guard lock(m_mutex);
        for (const std::shared_ptr<AheadNode> &node : taken)
            handOver(node);
        taken.clear();
        wakeHelper();
    }
}

void AheadWalk::waitUntilRead(const std::shared_ptr<AheadNode> &node)
{
    // A helper reading it is about done: a short spin spares a sleep and a
    // wake-up, which cost more than reading a folder.
    for (int spin = 0; spin < kSpinsForAFolder && !node->read.load(std::memory_order_acquire); ++spin)
        std::this_thread::yield();
    if (!node->read.load()) {
        std::unique_lock lock(m_mutex);
        if (!node->read.load()) {
            m_needed = node.get();
            if (!node->taken)
                m_urgent = node;
            wakeHelper();
            m_folderRead.wait(lock, [&] { return node->read.load(); });
            m_needed = nullptr;
        }
    }
    // Below the bound again: the helpers may go on.
    if (m_ahead.fetch_sub(1) == kFoldersAhead) {
        std::lock_guard lock(m_mutex);
        wakeHelper();
    }
}

bool AheadWalk::visitFolder(const std::shared_ptr<AheadNode> &node, bool isRoot)
{
    using Action = QVDirectoryWalker::Action;
    if (!isRoot)
        waitUntilRead(node);
    if (node->pseudo) {
        m_result.pseudoFileSystem.note(isRoot ? m_rootPath : joined(m_rootPath, node->relative));
        return true;
    }
    if (node->openError != 0) {
        noteUnopened(m_result, node->openError, isRoot ? m_rootPath : joined(m_rootPath, node->relative));
        return true;
    }
    if (node->readError != 0)
        noteUnread(m_result, isRoot ? m_rootPath : joined(m_rootPath, node->relative));
    const bool childrenTooDeep = node->depth + 1 >= QVDirectoryWalker::kMaxDepth;
    for (size_t i = 0; i < node->entries.size(); ++i) {
        const Entry &entry = node->entries[i];
        m_relative.assign(node->relative);
        if (!m_relative.empty())
            m_relative += '/';
        m_relative += entry.name;
        if (!examined(m_result, entry, m_rootPath, m_relative))
            continue;
        const QVDirectoryWalker::Item item = itemOf(entry, m_relative);
        const Action action = m_visit(item);
        if (action == Action::Stop) {
            m_result.stopped = true;
            return false;
        }
        const int childIndex = node->childOfEntry[i];
        if (childIndex < 0) {
            if (childrenTooDeep && S_ISDIR(entry.mode) && !item.isPackage && action == Action::Continue)
                m_result.tooDeep.note(joined(m_rootPath, m_relative));
            continue; // not a folder that is entered
        }
        std::shared_ptr<AheadNode> child = node->children[size_t(childIndex)];
        if (action == Action::SkipDescendants) {
            std::lock_guard lock(m_mutex);
            cancel(*child);
            wakeHelper();
        } else if (!visitFolder(child, false)) {
            return false;
        }
        // Done with it: what was read of it goes (no helper looks at a
        // folder's children once it was read).
        node->children[size_t(childIndex)].reset();
    }
    return true;
}

void AheadWalk::finish(std::vector<std::thread> &helpers)
{
    {
        std::lock_guard lock(m_mutex);
        m_abort = true;
        m_work.notify_all();
    }
    for (std::thread &helper : helpers)
        helper.join();
    // Folders never opened let their parents go.
    while (!m_queue.empty()) {
        m_queue.top()->parent.reset();
        m_queue.pop();
    }
    m_urgent.reset();
}

} // namespace

void QVDirectoryWalker::setOpenFolderForTesting(OpenFolder open)
{
    QMutexLocker locker(&g_openMutex);
    g_openForTesting = std::move(open);
}

QVDirectoryWalker::Result QVDirectoryWalker::walk(const QByteArray &rootPath, const Visitor &visit)
{
    const FolderOpener openFolder;
    Result result;
    std::vector<Frame> stack;
    {
        Frame root;
        root.fd = openFolder(AT_FDCWD, rootPath.constData(), rootPath, true);
        if (root.fd < 0) {
            result.rootError = errno;
            return result;
        }
        result.rootOpened = true;
        if (platform::isPseudoFileSystem(root.fd)) {
            result.pseudoFileSystem.note(rootPath);
            ::close(root.fd);
            return result;
        }
        if (readFolder(root.fd, root.entries) != 0)
            noteUnread(result, rootPath);
        stack.push_back(std::move(root));
    }
    const int rootFd = stack.front().fd;

    std::string relative;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.entries.size()) {
            if (stack.size() > 1) // the root's closes last
                closeFrame(frame);
            stack.pop_back();
            continue;
        }
        const Entry &entry = frame.entries[frame.next++];
        relative.resize(frame.relativeLength);
        if (!relative.empty())
            relative += '/';
        relative += entry.name;
        if (!examined(result, entry, rootPath, relative))
            continue;

        const Item item = itemOf(entry, relative);
        const Action action = visit(item);
        if (action == Action::Stop) {
            result.stopped = true;
            break;
        }
        if (!S_ISDIR(entry.mode) || item.isPackage || action == Action::SkipDescendants)
            continue;
        if (frame.depth + 1 >= kMaxDepth) {
            result.tooDeep.note(joined(rootPath, relative));
            continue;
        }

        Frame child;
        child.relativeLength = relative.size();
        child.depth = frame.depth + 1;
        const QByteArray path = joined(rootPath, relative);
        child.fd = frame.fd >= 0 ? openFolder(frame.fd, entry.name.c_str(), path, false)
                                 : openFolder.below(rootFd, relative, path);
        if (child.fd < 0) {
            noteUnopened(result, errno, path);
            continue;
        }
        if (platform::isPseudoFileSystem(child.fd)) {
            result.pseudoFileSystem.note(path);
            closeFrame(child);
            continue;
        }
        if (readFolder(child.fd, child.entries) != 0)
            noteUnread(result, path);
        if (size_t(child.depth) >= kDepthWithDescriptors)
            closeFrame(child);
        stack.push_back(std::move(child)); // frame may dangle from here on
    }
    for (size_t i = stack.size(); i > 1; --i)
        closeFrame(stack[i - 1]);
    ::close(rootFd);
    return result;
}

QVDirectoryWalker::Result QVDirectoryWalker::walkAhead(const QByteArray &rootPath, const Visitor &visit,
                                                       const FolderFilter &entersFolder, int threads)
{
    if (threads < 1)
        return walk(rootPath, visit);
    const FolderOpener openFolder;
    auto root = std::make_shared<AheadNode>();
    root->fd = openFolder(AT_FDCWD, rootPath.constData(), rootPath, true);
    if (root->fd < 0) {
        Result result;
        result.rootError = errno;
        return result;
    }
    if (platform::isPseudoFileSystem(root->fd)) {
        Result result;
        result.rootOpened = true;
        result.pseudoFileSystem.note(rootPath);
        return result; // the node closes its descriptor
    }
    readAhead(*root, entersFolder);
    return AheadWalk(rootPath, visit, entersFolder, openFolder).run(root, threads);
}
