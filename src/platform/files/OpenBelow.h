#pragma once

#include <string_view>

namespace platform {

// Opens the item at relativePath (no leading "/", no "." or ".." parts) below
// the open folder folderFd, with open(2) flags (O_CLOEXEC is added). The path
// may be of any length: past PATH_MAX it is opened piece by piece. No
// symbolic link is followed on the way, the last part included, where the
// kernel can tell (openat2 with RESOLVE_NO_SYMLINKS); on a kernel without
// openat2, only the last part is guarded (O_NOFOLLOW). Answers a descriptor,
// or -1 with errno set.
int openBelow(int folderFd, std::string_view relativePath, int flags);

} // namespace platform
