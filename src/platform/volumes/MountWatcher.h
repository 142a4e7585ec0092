#pragma once

#include "platform/volumes/MountTable.h"
#include "platform/volumes/Volumes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace platform {

// Mount and unmount notices for user volumes (Volumes::userVolumes), taken
// from the mount table: a thread of its own sleeps in poll() on
// /proc/self/mounts, which the kernel wakes with POLLPRI|POLLERR whenever the
// table changes; the old and new tables are compared and the differences are
// announced on the thread the watcher lives on (the main thread, usually).
// Linux has no "will unmount" moment: unmounted is told after the fact.
class MountWatcher : public QObject
{
    Q_OBJECT

public:
    // What wakes the watcher. Tests use an eventfd with POLLIN and an
    // acknowledge that reads it, and change the mount text of their Volumes.
    struct ChangeSource
    {
        std::function<int()> open;            // a descriptor to poll (the watcher closes it), or -1
        short events = 0;                     // the poll events that mean "changed"
        std::function<void(int)> acknowledge; // called after each wake-up; may be empty
    };
    static ChangeSource procMountsSource();

    explicit MountWatcher(std::shared_ptr<const Volumes> volumes = Volumes::shared(),
                          ChangeSource source = procMountsSource(), QObject *parent = nullptr);
    ~MountWatcher() override;

    // Takes the current table as the starting point and starts watching;
    // false when the change source cannot be opened. Starting twice is harmless.
    bool start();
    // Stops the thread and waits for it; no notice is delivered afterwards.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

signals:
    void volumeMounted(const QString &mountPoint);
    void volumeUnmounted(const QString &mountPoint);

private:
    void run(MountTable last);

    std::shared_ptr<const Volumes> m_volumes;
    ChangeSource m_source;
    int m_sourceFd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
};

} // namespace platform
