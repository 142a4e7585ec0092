/*
 * Compares the user volumes before and after each wake-up and announces the difference as signals.
 * start() opens the change source and an eventfd, then hands the current table to a thread running
 * run(), which polls both descriptors. stop() writes to the eventfd, joins the thread and only
 * then closes the descriptors. The thread never emits directly: it queues the signals to the
 * thread the object lives on. start() and stop() share the thread handle and descriptors without a
 * lock, so they must not run at the same time.
 */
#include "platform/volumes/MountWatcher.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <QMetaObject>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

// Wraps the list in a table so that mountsNotIn() can compare it; system mounts coming and going
// thus cause no notice.
MountTable userVolumeTable(const Volumes &volumes)
{
    MountTable table;
    table.mounts() = volumes.userVolumes();
    return table;
}

} // namespace

MountWatcher::ChangeSource MountWatcher::procMountsSource()
{
    ChangeSource s;
    s.open = [] { return ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC); };
    // The kernel raises POLLPRI|POLLERR once per change, and poll() itself
    // takes note of it, so nothing has to be read back.
    s.events = POLLPRI;
    return s;
}

// A null `volumes` falls back to the shared instance, so run() can use m_volumes without a test.
MountWatcher::MountWatcher(std::shared_ptr<const Volumes> volumes, ChangeSource source, QObject *parent)
    : QObject(parent), m_volumes(volumes ? std::move(volumes) : Volumes::shared()), m_source(std::move(source))
{
}

MountWatcher::~MountWatcher()
{
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the program.
    stop();
}

bool MountWatcher::start()
{
    // A thread whose run() has returned stays joinable until it is joined, so stop() must come
    // before a new start.
    if (m_thread.joinable())
        return true;
    m_sourceFd = m_source.open ? m_source.open() : -1;
    if (m_sourceFd < 0) {
        qCWarning(lcVelmora) << "cannot open the mount table to watch it";
        return false;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        ::close(m_sourceFd);
        m_sourceFd = -1;
        return false;
    }
    // The starting table is read after the source is open, so a mount made in between still wakes
    // poll() and is compared.
    m_thread = std::thread(&MountWatcher::run, this, userVolumeTable(*m_volumes));
    return true;
}

void MountWatcher::stop()
{
    if (!m_thread.joinable())
        return;
    const quint64 one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0) {
        // an eventfd write only fails on overflow; the thread wakes all the same
    }
    // The descriptors stay open until the thread has ended; closed earlier, their numbers could be
    // reused while poll() still watches them.
    m_thread.join();
    ::close(m_wakeFd);
    ::close(m_sourceFd);
    m_wakeFd = m_sourceFd = -1;
}

void MountWatcher::run(MountTable last)
{
    struct pollfd fds[2] = {{m_sourceFd, m_source.events, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcVelmora) << "mount table watch ended:" << systemErrorText(errno);
            return;
        }
        // Tested before the change source, so a stop request wins over a change that is also
        // waiting.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLNVAL)
            return;
        // POLLERR is accepted though not asked for, since poll() reports it regardless of the
        // requested events.
        if (!(fds[0].revents & (m_source.events | POLLERR)))
            continue;
        // Acknowledged before the table is read: a change arriving during the read then wakes the
        // loop again instead of being cleared unseen.
        if (m_source.acknowledge)
            m_source.acknowledge(m_sourceFd);

        MountTable now = userVolumeTable(*m_volumes);
        QStringList mounted, unmounted;
        for (const MountEntry &m : last.mountsNotIn(now))
            unmounted.append(m.mountPoint);
        for (const MountEntry &m : now.mountsNotIn(last))
            mounted.append(m.mountPoint);
        last = std::move(now);
        if (mounted.isEmpty() && unmounted.isEmpty())
            continue;
        // Queued to this object's thread; Qt drops the call if the watcher is gone.
        QMetaObject::invokeMethod(
            this,
            [this, mounted, unmounted] {
                // Unmounts go first, so a point that was mounted anew ends up as mounted for the
                // listener.
                for (const QString &point : unmounted)
                    emit volumeUnmounted(point);
                for (const QString &point : mounted)
                    emit volumeMounted(point);
            },
            Qt::QueuedConnection);
    }
}

} // namespace platform
