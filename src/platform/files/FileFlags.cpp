/*
 * Answers whether an item carries the immutable flag, through an installed reader or else by
 * lstat, open and the FS_IOC_GETFLAGS ioctl.
 */
#include "platform/files/FileFlags.h"

#include "platform/PathBytes.h"
#include "platform/threads/GuardedValue.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

GuardedValue<FileFlags::Reader> &testReader()
{
    static GuardedValue<FileFlags::Reader> reader;
    return reader;
}

std::optional<bool> systemIsImmutable(const QString &path)
{
    const QByteArray p = platform::bytesOfPath(path);
    struct stat st = {};
    if (::lstat(p.constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return false;
    // Another item may have taken the path since the lstat: O_NOFOLLOW fails on a link, and
    // O_NONBLOCK keeps a FIFO from holding up the open.
    const int fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int flags = 0;
    const int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    // A file system without such flags fails the ioctl, so the answer is none rather than false.
    if (rc != 0)
        return std::nullopt;
    return (flags & FS_IMMUTABLE_FL) != 0;
}

} // namespace

std::optional<bool> FileFlags::isImmutable(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const Reader reader = testReader().load();
    return reader ? reader(path) : systemIsImmutable(path);
}

void FileFlags::setReaderForTesting(Reader reader)
{
    testReader().store(std::move(reader));
}

} // namespace platform
