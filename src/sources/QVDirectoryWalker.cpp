/*
 * Walks a folder tree depth first and hands each visible item to a visitor before going into it.
 * An explicit stack holds one open folder per level, and items are examined and opened relative to
 * their parent's descriptor. The visitor's answer decides whether the walk goes on, leaves out a
 * folder's contents or stops. Unreadable parts are logged and counted in the result while the walk
 * continues; only a root that cannot be opened ends it at once.
 */
#include "sources/QVDirectoryWalker.h"

#include "platform/Log.h"
#include "sources/QVIndexAdmission.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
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
    // A signal can interrupt the open; that is no failure of the folder, so it is tried again.
    do {
        fd = ::openat(parentFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One folder of the walk's stack, with its names and the position among them. It has no
// destructor, so moving it into the stack closes nothing, and every frame that leaves the stack
// must go through closeFrame.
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
    // On success the stream takes over the descriptor, which stays usable through fd for examining
    // and opening children. On failure fd is still the frame's own, and closeFrame closes it
    // directly.
    frame.dir = ::fdopendir(frame.fd);
    if (!frame.dir)
        return false;
    bool complete = true;
    for (;;) {
        // A null entry means either the end or an error, and only errno tells them apart, so it
        // must be cleared before each read.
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

} // namespace

void QVDirectoryWalker::setOpenFolderForTesting(OpenFolder open)
{
    QMutexLocker locker(&g_openMutex);
    g_openForTesting = std::move(open);
}

QVDirectoryWalker::Result QVDirectoryWalker::walk(const QByteArray &rootPath, const Visitor &visit)
{
    // Copied under the lock, so the walk itself runs without it and keeps one opener from start to
    // end.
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
        // A partly read folder counts as skipped but is still pushed, so the names it did give are
        // visited.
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
        // Cuts the shared buffer back to this folder before adding the name: after "a/b/c", folder
        // "a" (length 1) leaves "a", and its next name d makes "a/d". The root's length is 0, so
        // no slash is put in front.
        relative.resize(frame.relativeLength);
        if (!relative.empty())
            relative += '/';
        relative += name;

        struct stat st;
        // Links are examined as themselves, so a link to a folder is reported but never entered.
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
        // Both views point into the walk's own buffers; a visitor that keeps a name or path beyond
        // its call must copy it.
        item.name = QByteArrayView(name.data(), qsizetype(name.size()));
        item.relativePath = QByteArrayView(relative.data(), qsizetype(relative.size()));
        item.mode = st.st_mode;
        item.size = quint64(st.st_size);
        item.modified = st.st_mtim;
        item.isPackage = S_ISDIR(st.st_mode) && QVIndexAdmission::hasPackageName(item.name);

        const Action action = visit(item);
        if (action == Action::Stop) {
            // The stack's frames do not close themselves, so stopping early has to close every
            // level.
            for (Frame &open : stack)
                closeFrame(open);
            result.stopped = true;
            return result;
        }
        // Packages are reported as one item and not entered, whatever the visitor answered.
        if (!S_ISDIR(st.st_mode) || item.isPackage || action == Action::SkipDescendants)
            continue;

        Frame child;
        child.relativeLength = relative.size();
        // Opened from the parent's descriptor, so a renamed folder further up does not divert the
        // walk; the joined path only serves a replaced opener.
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
