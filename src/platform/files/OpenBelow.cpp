/*
 * Opens and examines items whose paths may be longer than the kernel takes in one call, by walking
 * down through O_PATH folder descriptors and passing only pieces shorter than PATH_MAX. openBelow
 * starts at the caller's folder and opens its pieces through openPiece, which refuses links; the
 * functions for absolute paths try the ordinary call first and, on ENAMETOOLONG alone, have
 * openParentAnyLength walk to the parent folder, following links. Folders opened on the way are
 * closed again, with errno saved around the close. The one piece of shared state is the flag that
 * openat2 is of no use here.
 */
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

// Goes from false to true and never back. Relaxed order is enough: a thread that still reads false
// merely makes one more failing openat2 call.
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
        // EPERM can also be a real refusal of this item, so it gives up openat2 only if the plain
        // call then succeeds; if both fail, the next call tries openat2 again. ENOSYS settles it
        // even when the plain call fails, say with ENOENT.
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
            // folderFd stays the caller's and is never closed here; only folders this loop opened
            // are.
            if (folder != folderFd)
                ::close(folder);
            errno = ENAMETOOLONG;
            return -1;
        }
        // With a PATH_MAX of 4096, a path of 5000 bytes whose last slash within reach is at 4090
        // gives a piece of 4090 bytes and leaves 5000 - 4091 = 909 for the final open.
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

namespace {

// The folder that holds the last part of an absolute path of any length,
// opened O_PATH piece by piece (links on the way followed, as a path lookup
// does), and that last part. Answers a descriptor, or -1 with errno set.
int openParentAnyLength(const char *path, std::string *name)
{
    if (path[0] != '/') {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::string_view rest(path + 1);
    const size_t lastSlash = rest.rfind('/');
    if (lastSlash == std::string_view::npos) {
        errno = ENAMETOOLONG; // one name longer than PATH_MAX
        return -1;
    }
    name->assign(rest.substr(lastSlash + 1));
    rest = rest.substr(0, lastSlash);
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    std::string piece;
    while (!rest.empty()) {
        size_t cut = rest.size();
        if (cut >= PATH_MAX) {
            cut = rest.rfind('/', PATH_MAX - 1);
            if (cut == std::string_view::npos || cut == 0) {
                ::close(folder);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        piece.assign(rest.substr(0, cut));
        int next;
        do {
            next = ::openat(folder, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        const int error = errno;
        ::close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        folder = next;
        // The slash is dropped with the piece, except after the last piece, which has none. A rest
        // of 6000 bytes cut at 4000 leaves 1999; that is then taken whole and leaves nothing,
        // which ends the loop.
        rest.remove_prefix(cut < rest.size() ? cut + 1 : cut);
    }
    return folder;
}

int statAnyLength(const char *path, struct stat *status, int flags)
{
    if (::fstatat(AT_FDCWD, path, status, flags) == 0)
        return 0;
    if (errno != ENAMETOOLONG)
        return errno;
    std::string name;
    const int folder = openParentAnyLength(path, &name);
    if (folder < 0)
        return errno;
    // The errno is taken before the close, which could overwrite it.
    const int answer = ::fstatat(folder, name.c_str(), status, flags) == 0 ? 0 : errno;
    ::close(folder);
    return answer;
}

} // namespace

int lstatAnyLength(const char *path, struct stat *status)
{
    return statAnyLength(path, status, AT_SYMLINK_NOFOLLOW);
}

int statAnyLength(const char *path, struct stat *status)
{
    return statAnyLength(path, status, 0);
}

int openAnyLength(const char *path, int flags)
{
    // No mode is passed to the open calls below, so flags must not hold O_CREAT or O_TMPFILE.
    flags |= O_CLOEXEC;
    int fd;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    std::string name;
    const int folder = openParentAnyLength(path, &name);
    if (folder < 0)
        return -1;
    do {
        fd = ::openat(folder, name.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    ::close(folder);
    errno = error;
    return fd;
}

} // namespace platform
