#include "platform/files/OpenBelow.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<bool> g_noOpenat2{false};

int openPlain(int folderFd, const char *path, int flags)
{
    int fd;
    do {
        fd = ::openat(folderFd, path, flags | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One piece, shorter than PATH_MAX.
int openPiece(int folderFd, const char *path, int flags)
{
    flags |= O_CLOEXEC;
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how = {};
        how.flags = unsigned(flags);
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd;
        do {
            fd = ::syscall(SYS_openat2, folderFd, path, &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        // A sandbox that does not know the call answers ENOSYS, or EPERM
        // (older seccomp profiles): the plain call tells which it was.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return int(fd);
        const int error = errno;
        const int plain = openPlain(folderFd, path, flags);
        if (error == ENOSYS || plain >= 0)
            g_noOpenat2.store(true, std::memory_order_relaxed);
        return plain;
    }
    return openPlain(folderFd, path, flags);
}

} // namespace

int openBelow(int folderFd, std::string_view relativePath, int flags)
{
    if (relativePath.empty()) {
        errno = ENOENT;
        return -1;
    }
    int folder = folderFd;
    std::string piece;
    while (relativePath.size() >= PATH_MAX) {
        // The longest run of whole folders that fits.
        const size_t slash = relativePath.rfind('/', PATH_MAX - 1);
        if (slash == std::string_view::npos || slash == 0) {
            if (folder != folderFd)
                ::close(folder);
            errno = ENAMETOOLONG;
            return -1;
        }
        piece.assign(relativePath.substr(0, slash));
        const int next = openPiece(folder, piece.c_str(), O_PATH | O_DIRECTORY);
        const int error = errno;
        if (folder != folderFd)
            ::close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        folder = next;
        relativePath.remove_prefix(slash + 1);
    }
    piece.assign(relativePath);
    const int fd = openPiece(folder, piece.c_str(), flags);
    const int error = errno;
    if (folder != folderFd)
        ::close(folder);
    errno = error;
    return fd;
}

int lstatAnyLength(const char *path, struct stat *status)
{
    if (::lstat(path, status) == 0)
        return 0;
    if (errno != ENAMETOOLONG || path[0] != '/')
        return errno;
    std::string_view rest(path + 1);
    const size_t lastSlash = rest.rfind('/');
    if (lastSlash == std::string_view::npos)
        return ENAMETOOLONG; // one name longer than PATH_MAX
    const std::string name(rest.substr(lastSlash + 1));
    rest = rest.substr(0, lastSlash);
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    std::string piece;
    while (!rest.empty()) {
        size_t cut = rest.size();
        if (cut >= PATH_MAX) {
            cut = rest.rfind('/', PATH_MAX - 1);
            if (cut == std::string_view::npos || cut == 0) {
                ::close(folder);
                return ENAMETOOLONG;
            }
        }
        piece.assign(rest.substr(0, cut));
        int next;
        do {
            next = ::openat(folder, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        const int error = errno;
        ::close(folder);
        if (next < 0)
            return error;
        folder = next;
        rest.remove_prefix(cut < rest.size() ? cut + 1 : cut);
    }
    const int answer = ::fstatat(folder, name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    ::close(folder);
    return answer;
}

} // namespace platform
