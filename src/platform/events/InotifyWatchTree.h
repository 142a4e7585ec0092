#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// The inotify instance of one event stream and what its watch descriptors
// stand for. A watch has one or both roles:
// - tree: a folder of a root's tree, watched for changes of its entries;
// - guard: the root itself or an ancestor of it, watched for its own move or
//   deletion and (ancestors) for the root's name reappearing below it.
// Paths are byte strings. Used on the stream's thread only.
class InotifyWatchTree
{
public:
    // inotify_add_watch by default; tests put ENOSPC and the like in its place.
    using WatchAdder = std::function<int(int fd, const char *path, std::uint32_t mask)>;

    enum class AddResult { Added, AlreadyWatched, LimitReached, Failed };

    struct Watch
    {
        std::string path;
        bool tree = false;
        std::vector<std::size_t> guardedRoots;
    };

    static constexpr std::uint32_t kTreeMask =
        0x00000002 /*IN_MODIFY*/ | 0x00000004                                       /*IN_ATTRIB*/
        | 0x00000008 /*IN_CLOSE_WRITE*/ | 0x00000040 /*IN_MOVED_FROM*/ | 0x00000080 /*IN_MOVED_TO*/
        | 0x00000100 /*IN_CREATE*/ | 0x00000200 /*IN_DELETE*/ | 0x00000400          /*IN_DELETE_SELF*/
        | 0x00000800 /*IN_MOVE_SELF*/ | 0x01000000 /*IN_ONLYDIR*/ | 0x02000000      /*IN_DONT_FOLLOW*/
        | 0x04000000 /*IN_EXCL_UNLINK*/;
    static constexpr std::uint32_t kGuardMask =
        0x00000080 /*IN_MOVED_TO*/ | 0x00000100                                    /*IN_CREATE*/
        | 0x00000400 /*IN_DELETE_SELF*/ | 0x00000800 /*IN_MOVE_SELF*/ | 0x01000000 /*IN_ONLYDIR*/
        | 0x02000000 /*IN_DONT_FOLLOW*/ | 0x20000000 /*IN_MASK_ADD*/;

    InotifyWatchTree();
    ~InotifyWatchTree();
    InotifyWatchTree(const InotifyWatchTree &) = delete;
    InotifyWatchTree &operator=(const InotifyWatchTree &) = delete;

    // False when no inotify instance could be made (errno tells why).
    bool open();
    // Drops every watch at once with a fresh instance (after a queue
    // overflow, when paths may no longer be what the table says).
    bool reset();
    // Drops every watch and the instance.
    void close();
    int fd() const { return m_fd; }

    void setWatchAdder(WatchAdder adder) { m_adder = std::move(adder); }

    // A tree watch on a folder (followLink: through a symbolic link, for a
    // root given as one). AlreadyWatched: the folder is in the tree already
    // under another path (a bind mount looping back). With fd, the folder's
    // open descriptor, the watch is added through it: the kernel does not
    // look the whole path up again, which in a deep tree costs more than the
    // rest of the watch.
    AddResult addTreeWatch(const std::string &path, bool followLink = false, int fd = -1);
    // A guard watch of root number root on path (the root or an ancestor).
    AddResult addGuardWatch(const std::string &path, std::size_t root);
    // Drops root's guard role everywhere.
    void dropGuards(std::size_t root);

    // Ends the tree watches of a folder and everything below it.
    void removeSubtree(const std::string &path);
    // A folder of the tree moved from one path to another inside the tree.
    void renameSubtree(const std::string &from, const std::string &to);
    // The kernel dropped the watch (IN_IGNORED).
    void forget(int wd);

    const Watch *find(int wd) const;
    std::size_t treeWatchCount() const { return m_treeWdOfPath.size(); }
    bool isTreeFolder(const std::string &path) const { return m_treeWdOfPath.count(path) != 0; }

private:
    int addWatch(const std::string &path, std::uint32_t mask, int folderFd = -1);
    void releaseIfUnused(int wd);
    // The tree paths equal to path or below it, in order.
    std::vector<std::pair<std::string, int>> treeSubtree(const std::string &path) const;

    int m_fd = -1;
    WatchAdder m_adder;
    std::unordered_map<int, Watch> m_watches;
    std::map<std::string, int> m_treeWdOfPath;
};

} // namespace platform
