#include "platform/files/PseudoFileSystems.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <sys/vfs.h>

namespace platform {

namespace {

// statfs f_type values (linux/magic.h), written out so that an older header
// does not drop one.
constexpr unsigned long kPseudoTypes[] = {
    0x9fa0,     // proc
    0x62656572, // sysfs
    0x1cd1,     // devpts
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x73636673, // securityfs
    0xf97cff8c, // selinuxfs
    0x43415d53, // smackfs
    0xcafe4a11, // bpf
    0x6165676c, // pstore
    0x62656570, // configfs
    0x65735543, // fusectl
    0xde5e81e4, // efivarfs
    0x42494e4d, // binfmt_misc
    0x19800202, // mqueue
    0x6e736673, // nsfs
    0x67596969, // rpc_pipefs
};

} // namespace

bool isPseudoFileSystem(int fd)
{
    struct statfs fs;
    int rc;
    do {
        rc = ::fstatfs(fd, &fs);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return false;
    const unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) != std::end(kPseudoTypes);
}

} // namespace platform
