/*
 * Asks a probe at a steady interval and signals just the answers that differ from the one kept.
 */
#include "platform/statusitem/TrayAvailability.h"

#include <QSystemTrayIcon>

namespace platform {

TrayAvailability::TrayAvailability(Probe probe, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), m_probe(probe ? std::move(probe) : Probe(&QSystemTrayIcon::isSystemTrayAvailable))
{
    // Read before anyone can connect, so this first answer comes through isAvailable(), not the
    // signal.
    m_available = m_probe();
    connect(&m_timer, &QTimer::timeout, this, &TrayAvailability::check);
    m_timer.start(interval);
}

void TrayAvailability::check()
{
    const bool available = m_probe();
    if (available == m_available)
        return;
    m_available = available;
    emit availabilityChanged(available);
}

} // namespace platform
