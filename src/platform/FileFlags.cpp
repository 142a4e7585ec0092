/*
 * Tells whether a path has the inode's immutable flag, asking an installed reader first and the
 * file system otherwise; no value means it could not be found out.
 */
#include "platform/FileFlags.h"

#include <QFile>

#include <mutex>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex &readerMutex()
{
    static std::mutex m;
    return m;
}

FileFlags::Reader &testReader()
{
    static FileFlags::Reader reader;
    return reader;
}

std::optional<bool> systemIsImmutable(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return false;
    // Should the path become a link or a FIFO after the lstat, O_NOFOLLOW makes the open fail and
    // O_NONBLOCK keeps it from waiting.
    const int fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int flags = 0;
    const int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    if (rc != 0)
        return std::nullopt;
    return (flags & FS_IMMUTABLE_FL) != 0;
}

} // namespace

std::optional<bool> FileFlags::isImmutable(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Copied under the lock but called outside it, so a reader may call setReaderForTesting()
    // without a deadlock.
    Reader reader;
    {
        std::lock_guard lock(readerMutex());
        reader = testReader();
    }
    return reader ? reader(path) : systemIsImmutable(path);
}

void FileFlags::setReaderForTesting(Reader reader)
{
    std::lock_guard lock(readerMutex());
    testReader() = std::move(reader);
}

} // namespace platform
