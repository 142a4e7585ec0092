/*
 * Appends each title and subtitle to a list under a mutex and returns that list by value.
 */
#include "removal/sheet/RecordingUserNotifier.h"

void RecordingUserNotifier::deliverNotification(const QString &title, const QString &subtitle)
{
    QMutexLocker lock(&m_mutex);
    m_notifications.append({title, subtitle});
}

QList<QPair<QString, QString>> RecordingUserNotifier::notifications() const
{
    QMutexLocker lock(&m_mutex);
    return m_notifications;
}
