#pragma once

// Files whose names are not UTF-8, made and read by their bytes with POSIX
// calls (never through QFile, which would write other names).
#include "ByteNames.h"
#include "platform/PathBytes.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace bytenames {

// The names a duplicate finder meets on old disks and archives, and the
// UTF-8 name beside its Latin-1 twin, one file of each (issueNames() adds a
// second file in the folder that is not UTF-8).
inline const Name kNames[] = {
    {"a Latin-1 byte", QByteArray("caf\xe9-latin1.bin")},
    {"a lone \\xff", QByteArray("bad-\xff\xfe-name.bin")},
    {"a UTF-8 name", QByteArray("caf\xc3\xa9.bin")},
    {"its Latin-1 twin", QByteArray("caf\xe9.bin")},
    {"in a folder not UTF-8", QByteArray("dir-\xe9/inside-\xe9.bin")},
};

// Writes data at folder/relative, its folders first; answers the path held
// with escapes.
inline QString createFile(const QString &folder, const QByteArray &relative, const QByteArray &data)
{
    const QByteArray root = platform::bytesOfPath(folder);
    for (qsizetype slash = relative.indexOf('/'); slash >= 0; slash = relative.indexOf('/', slash + 1)) {
        const QByteArray dir = root + '/' + relative.left(slash);
        EXPECT_TRUE(::mkdir(dir.constData(), 0755) == 0 || errno == EEXIST) << dir.toHex().constData();
    }
    const QByteArray path = root + '/' + relative;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path.toHex().constData();
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
        ::close(fd);
    }
    return platform::pathFromBytes(path);
}

} // namespace bytenames
