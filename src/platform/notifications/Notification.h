#pragma once

#include "platform/notifications/NotificationObject.h"

#include <QString>
#include <QVariantMap>

namespace platform {

// What an observer receives: the name, the poster's object and the payload.
class Notification
{
public:
    Notification(const QString &name, const NotificationObject &object, const QVariantMap &userInfo)
        : m_name(name), m_object(object), m_userInfo(userInfo)
    {
    }

    QString name() const { return m_name; }
    const NotificationObject &object() const { return m_object; }
    const QVariantMap &userInfo() const { return m_userInfo; }

private:
    QString m_name;
    NotificationObject m_object;
    QVariantMap m_userInfo;
};

} // namespace platform
