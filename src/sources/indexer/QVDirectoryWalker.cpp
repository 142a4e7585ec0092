#include "sources/indexer/QVDirectoryWalker.h"

#include "platform/Log.h"
#include "sources/indexer/QVIndexAdmission.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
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

int systemOpenFolder(int parentFd, const char *name, bool isRoot)
{
    // Below the root a link is never followed, also when a folder was replaced
    // by one since it was examined.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::openat(parentFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

struct Frame
{
    DIR *dir = nullptr;
    int fd = -1;
    std::vector<std::string> names;
    size_t next = 0;
    size_t relativeLength = 0; // of the folder's own relative path
};

// Reads the visible names of an open folder, in byte order. Answers false when
// the folder could not be read to its end (what was read is kept).
bool readNames(Frame &frame)
{
    frame.dir = ::fdopendir(frame.fd);
    if (!frame.dir)
        return false;
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(frame.dir);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        if (QVIndexAdmission::isHiddenName(entry->d_name)) // also "." and ".."
            continue;
        frame.names.emplace_back(entry->d_name);
    }
    std::sort(frame.names.begin(), frame.names.end());
    return complete;
}

void closeFrame(Frame &frame)
{
    if (frame.dir)
        ::closedir(frame.dir); // closes fd too
    else if (frame.fd >= 0)
        ::close(frame.fd);
    frame.dir = nullptr;
    frame.fd = -1;
}

QByteArray joined(const QByteArray &root, const std::string &relative)
{
    QByteArray path = root;
    if (!path.endsWith('/'))
        path += '/';
    path.append(relative.data(), qsizetype(relative.size()));
    return path;
}

QVDirectoryWalker::OpenFolder openHookForTesting()
{
    QMutexLocker locker(&g_openMutex);
    return g_openForTesting;
}

// ---- The walk ahead ------------------------------------------------------------

// Folders read and not yet visited, at most (beyond those the visitor waits
// for): a bound on memory and on open descriptors.
constexpr size_t kFoldersAhead = 256;

struct AheadEntry
{
    std::string name;
    struct stat st = {};
    int error = 0; // of the lstat-like call; 0 when it worked
};

// A folder of the walk ahead. Its descriptor stays open until every folder
// below it that is read ahead has been opened through it.
struct AheadNode
{
    ~AheadNode()
    {
        if (dir)
            ::closedir(dir);
        else if (fd >= 0)
            ::close(fd);
    }
    void closeFolder()
    {
        if (dir)
            ::closedir(dir); // closes fd too
        else if (fd >= 0)
            ::close(fd);
        dir = nullptr;
        fd = -1;
    }

    std::shared_ptr<AheadNode> parent; // until this folder is opened
    std::string name;
    std::string relative;
    std::vector<quint32> rank; // the item numbers from the root down: walk order

    DIR *dir = nullptr;
    int fd = -1;
    int openError = 0;
    int readError = 0;
    bool complete = true;
    std::vector<AheadEntry> entries;
    std::vector<int> childOfEntry; // index into children, or -1
    std::vector<std::shared_ptr<AheadNode>> children;
    size_t toOpen = 0; // children not opened yet

    // Under the walk's mutex:
    bool read = false;
    bool cancelled = false;
    bool visited = false;
};

struct LaterInWalk
{
    bool operator()(const std::shared_ptr<AheadNode> &a, const std::shared_ptr<AheadNode> &b) const
    {
        return a->rank > b->rank;
    }
};

// Reads the names of an open folder (in byte order, hidden ones left out) and
// examines each; notes the folders below that are read ahead.
void readAhead(AheadNode &node, const QVDirectoryWalker::FolderFilter &entersFolder)
{
    node.dir = ::fdopendir(node.fd);
    std::vector<std::string> names;
    if (!node.dir) {
        node.complete = false;
        node.readError = errno;
    } else {
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(node.dir);
            if (!entry) {
                node.complete = errno == 0;
                node.readError = errno;
                break;
            }
            if (QVIndexAdmission::isHiddenName(entry->d_name)) // also "." and ".."
                continue;
            names.emplace_back(entry->d_name);
        }
        std::sort(names.begin(), names.end());
    }
    node.entries.resize(names.size());
    node.childOfEntry.assign(names.size(), -1);
    for (size_t i = 0; i < names.size(); ++i) {
        AheadEntry &entry = node.entries[i];
        entry.name = std::move(names[i]);
        if (::fstatat(node.fd, entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.error = errno;
            continue;
        }
        const QByteArrayView name(entry.name.data(), qsizetype(entry.name.size()));
        if (!S_ISDIR(entry.st.st_mode) || QVIndexAdmission::hasPackageName(name) || !entersFolder(name))
            continue;
        auto child = std::make_shared<AheadNode>();
        child->name = entry.name;
        child->relative = node.relative.empty() ? entry.name : node.relative + '/' + entry.name;
        child->rank = node.rank;
        child->rank.push_back(quint32(i));
        node.childOfEntry[i] = int(node.children.size());
        node.children.push_back(std::move(child));
    }
}

} // namespace

void QVDirectoryWalker::setOpenFolderForTesting(OpenFolder open)
{
    QMutexLocker locker(&g_openMutex);
    g_openForTesting = std::move(open);
}

QVDirectoryWalker::Result QVDirectoryWalker::walk(const QByteArray &rootPath, const Visitor &visit)
{
    OpenFolder testOpen;
    {
        QMutexLocker locker(&g_openMutex);
        testOpen = g_openForTesting;
    }
    auto openFolder = [&testOpen](int parentFd, const char *name, const QByteArray &path, bool isRoot) {
        return testOpen ? testOpen(parentFd, name, path) : systemOpenFolder(parentFd, name, isRoot);
    };

    Result result;
    std::vector<Frame> stack;
    {
        Frame root;
        root.fd = openFolder(AT_FDCWD, rootPath.constData(), rootPath, true);
        if (root.fd < 0) {
            qCWarning(lcVelmora, "index walk: cannot open %s: %s", rootPath.constData(), std::strerror(errno));
            return result;
        }
        result.rootOpened = true;
        if (!readNames(root)) {
            qCWarning(lcVelmora, "index walk: cannot read all of %s: %s", rootPath.constData(), std::strerror(errno));
            ++result.skippedFolders;
        }
        stack.push_back(std::move(root));
    }

    std::string relative;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.names.size()) {
            closeFrame(frame);
            stack.pop_back();
            continue;
        }
        const std::string &name = frame.names[frame.next++];
        relative.resize(frame.relativeLength);
        if (!relative.empty())
            relative += '/';
        relative += name;

        struct stat st;
        if (::fstatat(frame.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the folder was read, or not examinable: nothing to report.
            if (errno == ENOENT)
                qCDebug(lcVelmora, "index walk: %s vanished", joined(rootPath, relative).constData());
            else
                qCWarning(lcVelmora, "index walk: skipped %s: %s", joined(rootPath, relative).constData(),
                          std::strerror(errno));
            ++result.skippedItems;
            continue;
        }

        Item item;
        item.name = QByteArrayView(name.data(), qsizetype(name.size()));
        item.relativePath = QByteArrayView(relative.data(), qsizetype(relative.size()));
        item.mode = st.st_mode;
        item.size = quint64(st.st_size);
        item.modified = st.st_mtim;
        item.isPackage = S_ISDIR(st.st_mode) && QVIndexAdmission::hasPackageName(item.name);

        const Action action = visit(item);
        if (action == Action::Stop) {
            for (Frame &open : stack)
                closeFrame(open);
            result.stopped = true;
            return result;
        }
        if (!S_ISDIR(st.st_mode) || item.isPackage || action == Action::SkipDescendants)
            continue;

        Frame child;
        child.relativeLength = relative.size();
        child.fd = openFolder(frame.fd, name.c_str(), joined(rootPath, relative), false);
        if (child.fd < 0) {
            qCWarning(lcVelmora, "index walk: skipped unreadable folder %s: %s", joined(rootPath, relative).constData(),
                      std::strerror(errno));
            ++result.skippedFolders;
            continue;
        }
        if (!readNames(child)) {
            qCWarning(lcVelmora, "index walk: cannot read all of %s: %s", joined(rootPath, relative).constData(),
                      std::strerror(errno));
            ++result.skippedFolders;
        }
        stack.push_back(std::move(child)); // frame may dangle from here on
    }
    return result;
}

QVDirectoryWalker::Result QVDirectoryWalker::walkAhead(const QByteArray &rootPath, const Visitor &visit,
                                                       const FolderFilter &entersFolder, int threads)
{
    if (threads < 1)
        return walk(rootPath, visit);
    const OpenFolder testOpen = openHookForTesting();
    auto openFolder = [&testOpen](int parentFd, const char *name, const QByteArray &path, bool isRoot) {
        return testOpen ? testOpen(parentFd, name, path) : systemOpenFolder(parentFd, name, isRoot);
    };

    Result result;
    auto root = std::make_shared<AheadNode>();
    root->fd = openFolder(AT_FDCWD, rootPath.constData(), rootPath, true);
    if (root->fd < 0) {
        qCWarning(lcVelmora, "index walk: cannot open %s: %s", rootPath.constData(), std::strerror(errno));
        return result;
    }
    result.rootOpened = true;
    readAhead(*root, entersFolder);

    std::mutex mutex;
    std::condition_variable work;       // helpers wait for folders to read
    std::condition_variable folderRead; // the visitor waits for its next folder
    std::priority_queue<std::shared_ptr<AheadNode>, std::vector<std::shared_ptr<AheadNode>>, LaterInWalk> queue;
    size_t ahead = 0; // read, neither visited nor dropped
    const AheadNode *needed = nullptr;
    bool abort = false;

    // Under the mutex, once a folder was read: its children are queued, each
    // holding it (and its descriptor) until it was opened through it.
    auto queueChildren = [&](const std::shared_ptr<AheadNode> &node) {
        node->read = true;
        if (node->cancelled)
            node->children.clear();
        node->toOpen = node->children.size();
        for (const std::shared_ptr<AheadNode> &child : node->children) {
            child->parent = node;
            queue.push(child);
        }
        if (node->toOpen == 0)
            node->closeFolder();
        work.notify_all();
        folderRead.notify_all();
    };
    // Under the mutex: the parent has one folder fewer to open through it.
    auto childOpened = [](AheadNode &parent) {
        if (--parent.toOpen == 0)
            parent.closeFolder();
    };
    // Under the mutex: the folder and all read below it are dropped.
    std::function<void(AheadNode &)> cancel = [&](AheadNode &node) {
        if (node.cancelled)
            return;
        node.cancelled = true;
        // A folder being read drops its children itself once it was read.
        if (!node.read)
            return;
        if (!node.visited)
            --ahead;
        for (const std::shared_ptr<AheadNode> &child : node.children)
            cancel(*child);
        work.notify_all();
    };

    {
        std::lock_guard lock(mutex);
        queueChildren(root);
    }

    auto help = [&] {
        for (;;) {
            std::shared_ptr<AheadNode> node;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] {
                    return abort
                           || (!queue.empty()
                               && (queue.top()->cancelled || ahead < kFoldersAhead || queue.top().get() == needed));
                });
                if (abort)
                    return;
                node = queue.top();
                queue.pop();
                if (node->cancelled) {
                    childOpened(*node->parent);
                    node->parent.reset();
                    continue;
                }
            }
            // The parent's descriptor stays open until this child was opened.
            const int fd = openFolder(node->parent->fd, node->name.c_str(), joined(rootPath, node->relative), false);
            const int openError = errno;
            {
                std::lock_guard lock(mutex);
                childOpened(*node->parent);
                node->parent.reset();
                node->fd = fd;
                node->openError = fd < 0 ? openError : 0;
                if (fd < 0) {
                    node->read = true;
                    if (!node->cancelled)
                        ++ahead;
                    folderRead.notify_all();
                    continue;
                }
            }
            readAhead(*node, entersFolder);
            std::lock_guard lock(mutex);
            if (!node->cancelled)
                ++ahead;
            queueChildren(node);
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        helpers.emplace_back(help);

    // The visitor's side: the folders in walk order, each once it was read.
    std::string relative;
    std::function<bool(const std::shared_ptr<AheadNode> &, bool)> visitFolder =
        [&](const std::shared_ptr<AheadNode> &node, bool isRoot) -> bool {
        if (!isRoot) {
            std::unique_lock lock(mutex);
            needed = node.get();
            work.notify_all();
            folderRead.wait(lock, [&] { return node->read; });
            needed = nullptr;
            node->visited = true;
            --ahead;
            work.notify_all();
        }
        const QByteArray folderPath = isRoot ? rootPath : joined(rootPath, node->relative);
        if (node->openError != 0) {
            qCWarning(lcVelmora, "index walk: skipped unreadable folder %s: %s", folderPath.constData(),
                      std::strerror(node->openError));
            ++result.skippedFolders;
            return true;
        }
        if (!node->complete) {
            qCWarning(lcVelmora, "index walk: cannot read all of %s: %s", folderPath.constData(),
                      std::strerror(node->readError));
            ++result.skippedFolders;
        }
        for (size_t i = 0; i < node->entries.size(); ++i) {
            const AheadEntry &entry = node->entries[i];
            relative = node->relative.empty() ? entry.name : node->relative + '/' + entry.name;
            if (entry.error != 0) {
                if (entry.error == ENOENT)
                    qCDebug(lcVelmora, "index walk: %s vanished", joined(rootPath, relative).constData());
                else
                    qCWarning(lcVelmora, "index walk: skipped %s: %s", joined(rootPath, relative).constData(),
                              std::strerror(entry.error));
                ++result.skippedItems;
                continue;
            }
            Item item;
            item.name = QByteArrayView(entry.name.data(), qsizetype(entry.name.size()));
            item.relativePath = QByteArrayView(relative.data(), qsizetype(relative.size()));
            item.mode = entry.st.st_mode;
            item.size = quint64(entry.st.st_size);
            item.modified = entry.st.st_mtim;
            item.isPackage = S_ISDIR(entry.st.st_mode) && QVIndexAdmission::hasPackageName(item.name);

            const Action action = visit(item);
            if (action == Action::Stop) {
                result.stopped = true;
                return false;
            }
            const int childIndex = node->childOfEntry[i];
            if (childIndex < 0)
                continue; // not a folder that is entered
            std::shared_ptr<AheadNode> child = node->children[size_t(childIndex)];
            if (action == Action::SkipDescendants) {
                std::lock_guard lock(mutex);
                cancel(*child);
            } else if (!visitFolder(child, false)) {
                return false;
            }
            // Done with it: what was read of it goes.
            std::lock_guard lock(mutex);
            node->children[size_t(childIndex)].reset();
        }
        return true;
    };
    visitFolder(root, true);

    {
        std::lock_guard lock(mutex);
        abort = true;
        work.notify_all();
    }
    for (std::thread &helper : helpers)
        helper.join();
    // Folders never opened let their parents go; every descriptor closes with its folder.
    while (!queue.empty()) {
        queue.top()->parent.reset();
        queue.pop();
    }
    return result;
}
