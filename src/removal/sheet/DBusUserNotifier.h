#pragma once

#include "removal/sheet/UserNotifier.h"

#include <QDBusMessage>

// The desktop's notification service (org.freedesktop.Notifications.Notify on
// the session bus). Without a session bus, or without the service, nothing is
// shown; the call never waits for the service.
class DBusUserNotifier : public UserNotifier
{
public:
    void deliverNotification(const QString &title, const QString &subtitle) override;

    // The Notify call itself: the application's icon by name (for a desktop
    // where it is installed) and as pixels in the "image-data" hint (for one
    // where it is not).
    static QDBusMessage notifyMessage(const QString &title, const QString &subtitle);
};
