#include "platform/events/DirectoryTreeWalk.h"

#include "platform/files/ResourceValues.h"

#include <QString>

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
    return ResourceValues::hasPackageExtension(QString::fromUtf8(name.data(), qsizetype(name.size())));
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

// Deeper than the system's path limit can only be a loop (a bind mount of a
// folder inside itself).
constexpr std::size_t kMaxPathBytes = 4096;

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

bool DirectoryTreeWalk::walk(const std::string &root, dev_t device, Visitor &visitor, bool followRootLink)
{
    std::vector<std::string> pending{root};
    bool isRoot = true;
    while (!pending.empty() && !visitor.shouldStop()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const bool readingRoot = isRoot;
        isRoot = false;
        if (!visitor.enterFolder(folder))
            continue;

        const int noFollow = readingRoot && followRootLink ? 0 : O_NOFOLLOW;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
        DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            if (readingRoot)
                return false;
            visitor.folderUnreadable(folder);
            continue;
        }
        const bool wantsStat = visitor.wantsItemStat();
        for (;;) {
            errno = 0;
            const struct dirent *entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    visitor.folderUnreadable(folder);
                break;
            }
            const std::string_view name(entry->d_name);
            if (name == "." || name == ".." || isHiddenName(name))
                continue;
            unsigned char type = entry->d_type;
            struct stat st {};
            bool haveStat = false;
            if (type == DT_UNKNOWN || type == DT_DIR || wantsStat) {
                haveStat = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                if (!haveStat && (type == DT_DIR || type == DT_UNKNOWN))
                    continue; // gone already
                if (haveStat)
                    type = typeOfMode(st.st_mode);
            }
            if (type == DT_DIR) {
                if (st.st_dev != device || isPackageName(name) || folder.size() + name.size() >= kMaxPathBytes)
                    continue;
                std::string child = childPath(folder, name);
                visitor.folder(child);
                pending.push_back(std::move(child));
                continue;
            }
            visitor.item(folder, name, type, haveStat ? &st : nullptr);
        }
        ::closedir(dir);
    }
    return true;
}

} // namespace platform
