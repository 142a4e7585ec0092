#pragma once

#include "platform/notifications/ObserverToken.h"

#include <QMutex>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Key-value observation for models: a model (usually a QObject) inherits this
// and its observed setters call didChangeValueForKey, which tells the
// observers of that key at once, on the thread that set the value.
//
// The announcement is explicit rather than tied to a real change: some setters
// announce every call, and the setter decides. Observers may remove themselves
// or others from their callback; a removed observer is not called again, also
// not later in the same announcement. As with the notification centre,
// removal does not wait for a callback running on another thread.
class KeyValueObserving
{
public:
    struct Change
    {
        KeyValueObserving *object = nullptr; // the model that changed
        QString key;
        QVariant oldValue;
        QVariant newValue;
    };
    using Callback = std::function<void(const Change &)>;

    KeyValueObserving();
    virtual ~KeyValueObserving();
    KeyValueObserving(const KeyValueObserving &) = delete;
    KeyValueObserving &operator=(const KeyValueObserving &) = delete;

    ObserverToken addObserver(const QString &key, Callback callback, const void *observer = nullptr);
    void removeObserver(ObserverToken token);
    // Every registration tagged with observer, or only those for key when
    // one is given. A null observer removes nothing.
    void removeObserver(const void *observer, const QString &key = QString());

    void didChangeValueForKey(const QString &key, const QVariant &oldValue, const QVariant &newValue);

private:
    struct Registration;
    using RegistrationPtr = std::shared_ptr<Registration>;

    std::vector<RegistrationPtr> takeIf(const std::function<bool(const Registration &)> &condition);

    QMutex m_observersMutex;
    std::vector<RegistrationPtr> m_observers; // in registration order
};

} // namespace platform
