#pragma once

#include <QString>

#include <memory>

// Tells the user that something finished while they may look elsewhere: a
// desktop notification with the default sound. Main thread.
class UserNotifier
{
public:
    virtual ~UserNotifier();
    virtual void deliverNotification(const QString &title, const QString &subtitle) = 0;

    // The notifier in use: a DBusUserNotifier unless replaced.
    static std::shared_ptr<UserNotifier> shared();
    // Replaces it (null restores the D-Bus one); answers the previous one.
    static std::shared_ptr<UserNotifier> setShared(std::shared_ptr<UserNotifier> notifier);
};
