#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace platform {

// Follows whether the desktop has a tray. A panel may start after the
// program or go away while it runs, and Qt tells neither, so the tray is
// asked again at an interval. Main thread.
class TrayAvailability : public QObject
{
    Q_OBJECT
public:
    using Probe = std::function<bool()>;
    static constexpr std::chrono::milliseconds kDefaultInterval{2000};

    // Without a probe: QSystemTrayIcon::isSystemTrayAvailable.
    explicit TrayAvailability(Probe probe = {}, std::chrono::milliseconds interval = kDefaultInterval,
                              QObject *parent = nullptr);

    bool isAvailable() const { return m_available; }
    // Asks the tray now; availabilityChanged follows a change.
    void check();

Q_SIGNALS:
    void availabilityChanged(bool available);

private:
    Probe m_probe;
    QTimer m_timer;
    bool m_available = false;
};

} // namespace platform
