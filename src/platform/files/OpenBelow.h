#pragma once

#include <string_view>

#include <sys/stat.h>

namespace platform {

// Opens the item at relativePath (no leading "/", no "." or ".." parts) below
// the open folder folderFd, with open(2) flags (O_CLOEXEC is added). The path
// may be of any length: past PATH_MAX it is opened piece by piece. No
// symbolic link is followed on the way, the last part included, where the
// kernel can tell (openat2 with RESOLVE_NO_SYMLINKS); on a kernel without
// openat2, only the last part is guarded (O_NOFOLLOW). Answers a descriptor,
// or -1 with errno set.
int openBelow(int folderFd, std::string_view relativePath, int flags);

// lstat(2) for an absolute path of any length: past PATH_MAX the folders are
// opened piece by piece, following links on the way as lstat does, and the
// last part is examined without following it. Answers 0, or the errno.
int lstatAnyLength(const char *path, struct stat *status);
// The same as stat(2): the last part is followed when it is a link.
int statAnyLength(const char *path, struct stat *status);

// open(2) for an absolute path of any length, the same way (O_CLOEXEC is
// added). Answers a descriptor, or -1 with errno set.
int openAnyLength(const char *path, int flags);

} // namespace platform
