/*
 * Keeps two tables in step with the kernel's inotify watches: one from watch descriptor to path
 * and roles, one from tree path back to descriptor. The kernel gives one descriptor per folder
 * however often it is added, so the tree and guard roles share a record, and the watch is removed
 * only when neither role is left. The path table is sorted, which lets a whole subtree be dropped
 * or renamed by walking a range.
 */
#include "platform/events/InotifyWatchTree.h"

#include <algorithm>
#include <cstdio>

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

// The header spells the masks as plain numbers and does not include sys/inotify.h; these checks
// tie the numbers to the real constants at compile time.
static_assert(InotifyWatchTree::kTreeMask
              == (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
                  | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK));
// IN_MASK_ADD matters when a guarded folder already has a tree watch: without it the smaller guard
// mask would replace the tree mask. The other order needs no such flag, since the tree mask
// contains every guard event.
static_assert(InotifyWatchTree::kGuardMask
              == (IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD));

InotifyWatchTree::InotifyWatchTree() = default;

InotifyWatchTree::~InotifyWatchTree()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InotifyWatchTree::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return m_fd >= 0;
}

bool InotifyWatchTree::reset()
{
    close();
    return open();
}

void InotifyWatchTree::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Descriptors mean nothing outside the instance that issued them, so both tables go with it.
    m_watches.clear();
    m_treeWdOfPath.clear();
}

int InotifyWatchTree::addWatch(const std::string &path, std::uint32_t mask, int folderFd)
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (m_adder)
        return m_adder(m_fd, path.c_str(), mask);
    if (folderFd >= 0) {
        // The descriptor's link in /proc leads to the folder itself (opened
        // without following a link), so the link is followed here.
        char viaDescriptor[40];
        std::snprintf(viaDescriptor, sizeof viaDescriptor, "/proc/self/fd/%d", folderFd);
        const int wd = ::inotify_add_watch(m_fd, viaDescriptor, mask & ~std::uint32_t(IN_DONT_FOLLOW));
        // Only ENOENT leads to the second attempt; other errors, such as ENOSPC at the watch
        // limit, go back to the caller with errno intact.
        if (wd >= 0 || errno != ENOENT)
            return wd;
        // No /proc: by the path.
    }
    return ::inotify_add_watch(m_fd, path.c_str(), mask);
}

InotifyWatchTree::AddResult InotifyWatchTree::addTreeWatch(const std::string &path, bool followLink, int fd)
{
    const int wd = addWatch(path, followLink ? kTreeMask & ~std::uint32_t(IN_DONT_FOLLOW) : kTreeMask, fd);
    if (wd < 0)
        return errno == ENOSPC ? AddResult::LimitReached : AddResult::Failed;
    Watch &watch = m_watches[wd];
    // If "/r/a" holds descriptor 3 and a bind mount at "/r/b" shows the same folder, the kernel
    // answers 3 again. The first path is kept.
    if (watch.tree && watch.path != path)
        return AddResult::AlreadyWatched;
    if (watch.tree)
        return AddResult::Added; // the same folder again (a rescan)
    watch.path = path;
    watch.tree = true;
    m_treeWdOfPath[path] = wd;
    return AddResult::Added;
}

InotifyWatchTree::AddResult InotifyWatchTree::addGuardWatch(const std::string &path, std::size_t root)
{
    const int wd = addWatch(path, kGuardMask);
    if (wd < 0)
        return errno == ENOSPC ? AddResult::LimitReached : AddResult::Failed;
    Watch &watch = m_watches[wd];
    // A tree watch keeps its path; addTreeWatch(), in turn, takes over a record that was only a
    // guard.
    if (!watch.tree)
        watch.path = path;
    if (std::find(watch.guardedRoots.begin(), watch.guardedRoots.end(), root) == watch.guardedRoots.end())
        watch.guardedRoots.push_back(root);
    return AddResult::Added;
}

void InotifyWatchTree::dropGuards(std::size_t root)
{
    // Collected first, because releaseIfUnused() erases from the map this loop is iterating over.
    std::vector<int> unused;
    for (auto &[wd, watch] : m_watches) {
        auto &roots = watch.guardedRoots;
        roots.erase(std::remove(roots.begin(), roots.end(), root), roots.end());
        if (!watch.tree && roots.empty())
            unused.push_back(wd);
    }
    for (const int wd : unused)
        releaseIfUnused(wd);
}

std::vector<std::pair<std::string, int>> InotifyWatchTree::treeSubtree(const std::string &path) const
{
    // The folder is looked up apart from its children because they need not be neighbours: "/a-b"
    // sorts between "/a" and "/a/c".
    std::vector<std::pair<std::string, int>> result;
    if (const auto it = m_treeWdOfPath.find(path); it != m_treeWdOfPath.end())
        result.emplace_back(*it);
    // Everything beginning with path + "/" sorts between path + "/" and path + "0".
    const std::string below = path + '/';
    for (auto it = m_treeWdOfPath.lower_bound(below);
         it != m_treeWdOfPath.end() && it->first.compare(0, below.size(), below) == 0; ++it)
        result.emplace_back(*it);
    return result;
}

void InotifyWatchTree::removeSubtree(const std::string &path)
{
    for (const auto &[folder, wd] : treeSubtree(path)) {
        m_treeWdOfPath.erase(folder);
        auto it = m_watches.find(wd);
        if (it == m_watches.end())
            continue;
        it->second.tree = false;
        releaseIfUnused(wd);
    }
}

void InotifyWatchTree::renameSubtree(const std::string &from, const std::string &to)
{
    if (from == to)
        return;
    // Kernel watches follow the folder, not its name, so only the tables change: moving "/r/a" to
    // "/r/b" turns "/r/a/x" into "/r/b/x".
    for (const auto &[folder, wd] : treeSubtree(from)) {
        m_treeWdOfPath.erase(folder);
        const std::string moved = to + folder.substr(from.size());
        m_treeWdOfPath[moved] = wd;
        if (auto it = m_watches.find(wd); it != m_watches.end())
            it->second.path = moved;
    }
}

void InotifyWatchTree::forget(int wd)
{
    const auto it = m_watches.find(wd);
    if (it == m_watches.end())
        return;
    if (it->second.tree) {
        const auto pathIt = m_treeWdOfPath.find(it->second.path);
        // The path may belong to a newer descriptor by now, if the folder was recreated and
        // watched again before this notice was handled. That mapping must stay.
        if (pathIt != m_treeWdOfPath.end() && pathIt->second == wd)
            m_treeWdOfPath.erase(pathIt);
    }
    m_watches.erase(it);
}

const InotifyWatchTree::Watch *InotifyWatchTree::find(int wd) const
{
    const auto it = m_watches.find(wd);
    return it == m_watches.end() ? nullptr : &it->second;
}

void InotifyWatchTree::releaseIfUnused(int wd)
{
    const auto it = m_watches.find(wd);
    if (it == m_watches.end() || it->second.tree || !it->second.guardedRoots.empty())
        return;
    m_watches.erase(it);
    if (m_fd >= 0)
        ::inotify_rm_watch(m_fd, wd); // EINVAL when the kernel dropped it already
}

} // namespace platform
