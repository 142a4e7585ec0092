#include "platform/events/DirectoryTreeWalk.h"

#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"

#include "platform/files/ResourceValues.h"

#include <QString>

#include <memory>
#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool DirectoryTreeWalk::isPackageName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return ResourceValues::hasPackageExtension(pathFromBytes(QByteArrayView(name.data(), qsizetype(name.size()))));
}

namespace {

unsigned char typeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return DT_DIR;
    if (S_ISREG(mode))
        return DT_REG;
    if (S_ISLNK(mode))
        return DT_LNK;
    if (S_ISFIFO(mode))
        return DT_FIFO;
    if (S_ISSOCK(mode))
        return DT_SOCK;
    if (S_ISCHR(mode))
        return DT_CHR;
    if (S_ISBLK(mode))
        return DT_BLK;
    return DT_UNKNOWN;
}

// Folders this deep below the root are not entered (and are told as
// unreadable, so nothing below them is claimed gone): a bind mount of a
// folder inside itself would otherwise be walked without end. Paths past
// PATH_MAX are walked (the index holds such files): the bound is the index
// walk's own depth.
constexpr long kMaxDepth = 2048;

} // namespace

std::string DirectoryTreeWalk::childPath(const std::string &folder, std::string_view name)
{
    std::string child;
    child.reserve(folder.size() + 1 + name.size());
    child = folder;
    if (child.empty() || child.back() != '/')
        child += '/';
    child += name;
    return child;
}

namespace {

// A folder's descriptor, kept while folders below it wait to be opened through it.
struct OpenFolder
{
    explicit OpenFolder(int descriptor) : fd(descriptor) {}
    ~OpenFolder() { ::close(fd); }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    const int fd;
};

struct Pending
{
    std::string path;
    std::shared_ptr<OpenFolder> parent; // none: opened by its path
    std::size_t nameOffset = 0;         // of its own name in path
    long depth = 0;                     // the root's is 0
};

// Folders down to this depth lend their descriptor to the folders below: a
// folder opened through its parent costs one short lookup instead of its
// whole path, and the walk being depth-first, the folders that hold one are
// about the ancestors of the folder being read, so a deep tree holds no
// descriptor per level.
constexpr long kLendingDepth = 64;

} // namespace

bool DirectoryTreeWalk::walk(const std::string &root, dev_t device, Visitor &visitor, bool followRootLink)
{
    std::vector<Pending> pending;
    pending.push_back({root, nullptr, 0, 0});
    bool isRoot = true;
    std::vector<std::pair<std::string, unsigned char>> entries;
    alignas(struct dirent64) char buffer[16384];
    while (!pending.empty() && !visitor.shouldStop()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        const std::string &folder = next.path;
        const bool readingRoot = isRoot;
        isRoot = false;

        const int noFollow = readingRoot && followRootLink ? 0 : O_NOFOLLOW;
        const int flags = O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC;
        const int fd = next.parent ? ::openat(next.parent->fd, folder.c_str() + next.nameOffset, flags)
                                   : platform::openAnyLength(folder.c_str(), flags);
        next.parent.reset();
        if (fd < 0) {
            if (readingRoot)
                return false;
            // A folder the walk cannot open is not watched either.
            if (visitor.enterFolder(folder))
                visitor.folderUnreadable(folder);
            continue;
        }
        auto open = std::make_shared<OpenFolder>(fd);
        // Before the entries are read, so that a watch added here misses nothing.
        if (!visitor.enterOpenFolder(folder, fd))
            continue;

        entries.clear();
        bool complete = true;
        for (;;) {
            const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                complete = n == 0;
                break;
            }
            for (ssize_t offset = 0; offset < n;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
                offset += entry->d_reclen;
                const std::string_view name(entry->d_name);
                if (name == "." || name == ".." || isHiddenName(name))
                    continue;
                entries.emplace_back(std::string(name), entry->d_type);
            }
        }
        if (!complete)
            visitor.folderUnreadable(folder);
        const bool lend = next.depth < kLendingDepth;
        const bool wantsStat = visitor.wantsItemStat();
        for (const auto &[name, listedType] : entries) {
            unsigned char type = listedType;
            struct stat st = {};
            bool haveStat = false;
            if (type == DT_UNKNOWN || type == DT_DIR || wantsStat) {
                haveStat = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
                if (!haveStat && (type == DT_DIR || type == DT_UNKNOWN))
                    continue; // gone already
                if (haveStat)
                    type = typeOfMode(st.st_mode);
            }
            if (type == DT_DIR) {
                if (st.st_dev != device || isPackageName(name))
                    continue;
                std::string child = childPath(folder, name);
                if (next.depth + 1 >= kMaxDepth) {
                    visitor.folderUnreadable(child);
                    continue;
                }
                visitor.folder(child);
                const std::size_t nameOffset = child.size() - name.size();
                pending.push_back({std::move(child), lend ? open : nullptr, nameOffset, next.depth + 1});
                continue;
            }
            visitor.item(folder, name, type, haveStat ? &st : nullptr);
        }
    }
    return true;
}

} // namespace platform
