#pragma once

#include "platform/notifications/Notification.h"
#include "platform/notifications/NotificationObject.h"
#include "platform/notifications/ObserverToken.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Named notifications, delivered synchronously on the posting thread.
//
// An observer registers for a name (empty: every name) and an object (none:
// every object; a string matches by value, a pointer by identity), and may
// give a tag (usually itself) to remove all its registrations at once.
//
// Callbacks run without the centre's lock, so they may post, add and remove
// freely. A post calls the observers registered when it began, in the order
// they registered, skipping any removed before its turn. Removal does not wait
// for a callback already running on another thread (that could deadlock
// against a worker waiting for the main thread): a callback that uses an
// object which can die meanwhile holds it weakly.
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification &)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The process-wide centre.
    static NotificationCenter &defaultCenter();

    ObserverToken addObserver(const QString &name, const NotificationObject &object, Callback callback,
                              const void *observer = nullptr);

    void removeObserver(ObserverToken token);
    // Every registration tagged with observer; a non-empty name or an object
    // narrows it to the registrations made with exactly that name or object.
    // A null observer removes nothing.
    void removeObserver(const void *observer, const QString &name = QString(),
                        const NotificationObject &object = NotificationObject());

    void post(const QString &name, const NotificationObject &object = NotificationObject(),
              const QVariantMap &userInfo = QVariantMap());

private:
    struct Registration;
    using RegistrationPtr = std::shared_ptr<Registration>;

    std::vector<RegistrationPtr> takeIf(const std::function<bool(const Registration &)> &condition);

    QMutex m_mutex;
    // By registered name; the empty name holds the observers of every name.
    QHash<QString, std::vector<RegistrationPtr>> m_byName;
};

} // namespace platform
