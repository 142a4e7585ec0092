#pragma once

#include <QByteArray>

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace platform {

// Writes all of data to the descriptor, again after an interruption or a
// short write; answers 0 or the errno value of the failure.
inline int writeAllToDescriptor(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

inline int writeAllToDescriptor(int fd, const QByteArray &data)
{
    return writeAllToDescriptor(fd, data.constData(), std::size_t(data.size()));
}

} // namespace platform
