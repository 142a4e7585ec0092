#pragma once

// What happens to the files of one folder from the moment it is made, as
// inotify reports it: the files opened, and those written, modified or
// changed in their attributes (a close after writing counts as written even
// when nothing was written).
#include "platform/PathBytes.h"
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace testenv {

class FolderEvents
{
public:
    explicit FolderEvents(const QString &folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, platform::bytesOfPath(folder).constData(),
                                IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_OPEN);
    }
    ~FolderEvents()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderEvents(const FolderEvents &) = delete;
    FolderEvents &operator=(const FolderEvents &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Reads what came since the last call (waiting briefly for stragglers).
    void collect()
    {
        alignas(struct inotify_event) char buffer[8192];
        struct pollfd ready = {m_fd, POLLIN, 0};
        while (::poll(&ready, 1, 100) > 0) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                const QString name = event->len ? platform::pathFromBytes(event->name) : QString();
                if (event->mask & IN_OPEN)
                    m_opened << name;
                if (event->mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB))
                    m_written << name;
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
    }
    // Since the last clear(), after a collect().
    QStringList opened() const { return m_opened; }
    QStringList written() const { return m_written; }
    void clear()
    {
        m_opened.clear();
        m_written.clear();
    }

private:
    int m_fd;
    QStringList m_opened;
    QStringList m_written;
};

} // namespace testenv
