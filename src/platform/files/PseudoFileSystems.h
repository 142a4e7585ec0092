#pragma once

namespace platform {

// Whether the open folder fd lies on a file system that the kernel makes up
// as it is read (proc, sysfs, devpts, debugfs, tracefs, cgroup, securityfs
// and the like), known by its statfs type. Its "files" are no user data: some
// claim size 0 and read without end (/proc/<pid>/pagemap), some block, some
// act when read. False when fd's file system cannot be told.
bool isPseudoFileSystem(int fd);

} // namespace platform
