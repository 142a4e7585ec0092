#pragma once

#include "platform/PathBytes.h"
#include "platform/files/FileOps.h"
#include "platform/files/PartCopies.h"

#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

// What the file-operation tests share: renames that pretend another device,
// and the copy seams put back after each test.
namespace fileopstest {

inline int realRename(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Pretends that `source` lies on another device; every other rename is real.
inline platform::FileOps acrossDevices(const QString &source)
{
    const QByteArray s = platform::bytesOfPath(source);
    return platform::FileOps(
        [s](const QByteArray &from, const QByteArray &to) { return from == s ? EXDEV : realRename(from, to); });
}

// Sets whether copies of files may stay nameless until complete, and takes
// the seams back at the end of the scope.
class CopySeams
{
public:
    explicit CopySeams(bool unnamedFiles = true) { platform::FileOps::setTemporaryFileSupportForTesting(unnamedFiles); }
    ~CopySeams()
    {
        platform::FileOps::setTemporaryFileSupportForTesting(true);
        platform::FileOps::setCopyChunkHookForTesting({});
    }
    CopySeams(const CopySeams &) = delete;
    CopySeams &operator=(const CopySeams &) = delete;
};

// Whether the folder's file system makes files without a name (O_TMPFILE).
inline bool hasUnnamedFiles(const QString &folder)
{
    const int fd = ::open(platform::bytesOfPath(folder).constData(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Some copy is still listed as in progress.
inline bool anyCopyListed()
{
    return QFile::exists(platform::partcopies::file());
}

} // namespace fileopstest
