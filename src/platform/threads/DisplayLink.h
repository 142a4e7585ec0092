#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace platform {

// The stand-in of a display link: calls back about once per screen refresh
// while running, to drive progress views. A timer of the GUI thread, so every
// callback runs on the GUI thread, and start and stop never race a callback.
//
// - The callback gets the output time, in seconds on a monotonic clock (zero
//   when the link was made; it keeps counting across stop and start), and a
//   flag to set when the link should stop after this frame.
// - Two frames are never closer than the interval (less a millisecond of
//   timer jitter), measured on that clock, and never overlap: a frame that
//   comes while the callback runs (a nested event loop, an alert) is skipped.
// - Inside its callback the link may be stopped, started again, given another
//   interval, or destroyed.
//
// Made, started, stopped and destroyed on the GUI thread. start() elsewhere
// is refused and answers false, as a display link that cannot be created.
class DisplayLink : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(double outputTime, bool &shouldStop)>;

    explicit DisplayLink(Callback callback, QObject *parent = nullptr);
    ~DisplayLink() override;

    // Milliseconds between frames, near the primary screen's refresh (16 when
    // that cannot be read).
    static int defaultInterval();

    // Applies at once, also while running. 0: as often as the event loop
    // turns (tests); below 0 counts as 0.
    void setInterval(int milliseconds);
    int interval() const { return m_interval; }

    // Answers whether the link runs; starting a running link keeps it as it is.
    bool start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // Seconds on the link's clock now.
    double currentTime() const;

private:
    void frame();

    std::shared_ptr<Callback> m_callback;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastFrameNs = -1;
    int m_interval = 16;
    bool m_inCallback = false;
    std::shared_ptr<bool> m_alive;
};

} // namespace platform
