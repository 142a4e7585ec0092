#pragma once

// File names that are bytes, not UTF-8, made and looked at with POSIX calls
// on byte paths only: QFile and QDir would replace the very bytes under test.

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytenames {

struct Name
{
    const char *what;
    QByteArray relative; // below the fixture's folder; a folder part is made too
};

// A Latin-1 byte, a lone 0xFF, a UTF-8 name beside its Latin-1 twin, and a
// folder whose name is not UTF-8 with files inside.
inline QList<Name> issueNames()
{
    return {
        {"Latin-1 byte", "caf\xe9-latin1.bin"},
        {"lone 0xFF", "bad-\xff\xfe-name.bin"},
        {"UTF-8 name", "caf\xc3\xa9.bin"},
        {"its Latin-1 twin", "caf\xe9.bin"},
        {"file in a folder that is not UTF-8", "dir-\xe9/inside.bin"},
        {"Latin-1 file in that folder", "dir-\xe9/caf\xe9.bin"},
    };
}

inline bool existsAt(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

inline bool isFileAt(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the file (and its missing folders) holding data; false when it cannot.
inline bool makeFileAt(const QByteArray &path, const QByteArray &data)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (::mkdir(path.left(slash).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    return ::close(fd) == 0 && written;
}

inline QByteArray contentsAt(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray data;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, got);
    ::close(fd);
    return data;
}

// The names in a folder as readdir gives them, sorted.
inline QList<QByteArray> namesAt(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    if (dir)
        ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace bytenames
