/*
 * Looks at a user's file through system calls on the path's own bytes, keeping no state between
 * calls. An empty path is turned away before any call, and failures come back as false, -1, an
 * empty string or null, without the cause. The regular-file test rests on the size query, while
 * the link query alone examines the link itself.
 */
#include "platform/files/UserFileAccess.h"

#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

bool isRegularFileAtPath(const QString &path)
{
    // An empty file has size 0 and still counts; only -1 means no regular file.
    return regularFileSizeAtPath(path) >= 0;
}

bool isFolderAtPath(const QString &path)
{
    struct stat st = {};
    return !path.isEmpty() && statAnyLength(bytesOfPath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 regularFileSizeAtPath(const QString &path)
{
    struct stat st = {};
    if (path.isEmpty() || statAnyLength(bytesOfPath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

QString symLinkTargetAtPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QByteArray bytes = bytesOfPath(path);
    struct stat st = {};
    if (::lstat(bytes.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return QString();
    // st_size may be 0 (/proc) or stale: grow until the target fits.
    std::vector<char> buffer(size_t(qMax<off_t>(st.st_size, 255)) + 1);
    for (;;) {
        const ssize_t n = ::readlink(bytes.constData(), buffer.data(), buffer.size());
        if (n < 0)
            return QString();
        // readlink cuts a long target silently, so a full buffer may hold a partial one. Starting
        // from 256 bytes, a 256-byte target triggers a retry with 512.
        if (size_t(n) < buffer.size()) {
            const QString target = pathFromBytes(QByteArrayView(buffer.data(), qsizetype(n)));
            if (target.startsWith(QLatin1Char('/')))
                return QDir::cleanPath(target);
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            // For "/a/b" with target "../c", "/a/../c" becomes "/c".
            const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
            return QDir::cleanPath(folder + QLatin1Char('/') + target);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::unique_ptr<QFile> openedForReading(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    const int fd = openAnyLength(bytesOfPath(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    // After success the QFile closes the descriptor; until then it must be closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace platform
