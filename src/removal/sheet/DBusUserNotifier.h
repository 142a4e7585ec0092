#pragma once

#include "removal/sheet/UserNotifier.h"

// The desktop's notification service (org.freedesktop.Notifications.Notify on
// the session bus). Without a session bus, or without the service, nothing is
// shown; the call never waits for the service.
class DBusUserNotifier : public UserNotifier
{
public:
    void deliverNotification(const QString &title, const QString &subtitle) override;
};
