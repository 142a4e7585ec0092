/*
 * Turns a QTimer into paced frame callbacks. Each timeout reaches frame(), which drops it if a
 * callback is still running or the last frame is too recent, and otherwise passes on the time of
 * m_clock. The callback and the alive flag are held by shared pointers, so frame() can finish
 * after its callback has destroyed the link.
 */
#include "platform/threads/DisplayLink.h"

#include "platform/threads/MainThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr int kFallbackInterval = 16;
constexpr qint64 kJitterNs = 1000000; // a timer may fire this much before its time on our clock

} // namespace

DisplayLink::DisplayLink(Callback callback, QObject *parent)
    : QObject(parent), m_callback(std::make_shared<Callback>(std::move(callback))), m_interval(defaultInterval()),
      m_alive(std::make_shared<bool>(true))
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, this, &DisplayLink::frame);
}

DisplayLink::~DisplayLink()
{
    *m_alive = false;
}

int DisplayLink::defaultInterval()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return kFallbackInterval;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    // Written as a negation so that NaN falls back too.
    if (!(rate >= 1.0))
        return kFallbackInterval;
    // 60 Hz gives 17 ms and 144 Hz gives 7; 500 Hz would give 2 and is raised to 4.
    return std::clamp(static_cast<int>(std::lround(1000.0 / rate)), 4, 100);
}

void DisplayLink::setInterval(int milliseconds)
{
    m_interval = std::max(0, milliseconds);
    m_timer.setInterval(m_interval); // restarts a running timer with the new interval
}

bool DisplayLink::start()
{
    if (!isMainThread() || thread() != QThread::currentThread()) {
        qWarning() << "DisplayLink: start refused off the GUI thread";
        return false;
    }
    if (!m_timer.isActive())
        m_timer.start();
    return true;
}

void DisplayLink::stop()
{
    m_timer.stop();
}

double DisplayLink::currentTime() const
{
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
}

void DisplayLink::frame()
{
    if (m_inCallback) // Qt does not re-enter a timer either; this does not rely on the dispatcher
        return;
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 gap = static_cast<qint64>(m_interval) * 1000000 - kJitterNs;
    // With an interval of 16 the gap is 15 ms: a timeout 14.5 ms after the last frame is dropped,
    // one at 15.2 runs. Interval 0 makes the gap negative, so none is dropped for time.
    if (m_lastFrameNs >= 0 && now - m_lastFrameNs < gap)
        return;
    // Taken before the callback, so its running time counts towards the gap.
    m_lastFrameNs = now;

    // Held here, so that the callback may destroy the link.
    const std::shared_ptr<Callback> callback = m_callback;
    const std::shared_ptr<bool> alive = m_alive;
    bool shouldStop = false;
    m_inCallback = true;
    if (*callback)
        (*callback)(static_cast<double>(now) / 1e9, shouldStop);
    // The link may be gone now; no member may be touched before this test.
    if (!*alive)
        return;
    m_inCallback = false;
    // Comes last, so the flag wins over a start() made inside the callback.
    if (shouldStop)
        stop();
}

} // namespace platform
