#pragma once

#include "removal/sheet/UserNotifier.h"

#include <QList>
#include <QMutex>
#include <QPair>

// Tests: records every notification, shows nothing.
class RecordingUserNotifier : public UserNotifier
{
public:
    void deliverNotification(const QString &title, const QString &subtitle) override;
    // (title, subtitle) in order.
    QList<QPair<QString, QString>> notifications() const;

private:
    mutable QMutex m_mutex;
    QList<QPair<QString, QString>> m_notifications;
};
