/*
 * Keeps a list of observers by key and tells them of changes on the calling thread. An
 * announcement copies the matching registrations under the lock and calls them after releasing it,
 * so callbacks may add and remove observers. Each removal, the destructor's too, goes through
 * takeIf, which unlinks registrations and flags them for announcements already under way.
 */
#include "platform/notifications/KeyValueObserving.h"

#include <algorithm>
#include <atomic>

namespace platform {

struct KeyValueObserving::Registration
{
    ObserverToken token;
    QString key;
    const void *observer = nullptr;
    Callback callback;
    // Atomic because takeIf sets it under the lock while an announcement reads it without.
    std::atomic<bool> removed{false};
};

KeyValueObserving::KeyValueObserving() = default;

KeyValueObserving::~KeyValueObserving()
{
    // An announcement still running on this model skips the rest.
    takeIf([](const Registration &) { return true; });
}

ObserverToken KeyValueObserving::addObserver(const QString &key, Callback callback, const void *observer)
{
    if (key.isEmpty() || !callback)
        return ObserverToken();
    auto registration = std::make_shared<Registration>();
    registration->token = ObserverToken::make();
    registration->key = key;
    registration->observer = observer;
    registration->callback = std::move(callback);
    QMutexLocker locker(&m_observersMutex);
    m_observers.push_back(registration);
    return registration->token;
}

void KeyValueObserving::removeObserver(ObserverToken token)
{
    if (!token.isValid())
        return;
    // The returned registrations die at the end of this statement, when takeIf has already
    // unlocked; a captured object's destructor may therefore call back into this model.
    takeIf([token](const Registration &r) { return r.token == token; });
}

void KeyValueObserving::removeObserver(const void *observer, const QString &key)
{
    if (!observer)
        return;
    takeIf([&](const Registration &r) { return r.observer == observer && (key.isEmpty() || r.key == key); });
}

std::vector<KeyValueObserving::RegistrationPtr>
KeyValueObserving::takeIf(const std::function<bool(const Registration &)> &condition)
{
    // Returned so that the callbacks' captures die after the lock is released.
    std::vector<RegistrationPtr> taken;
    QMutexLocker locker(&m_observersMutex);
    // Stable, so the observers that stay keep their registration order: taking B from A, B, C
    // leaves A, C in front and B at the tail to be cut off.
    auto keep = std::stable_partition(m_observers.begin(), m_observers.end(),
                                      [&](const RegistrationPtr &r) { return !condition(*r); });
    for (auto r = keep; r != m_observers.end(); ++r) {
        (*r)->removed = true;
        taken.push_back(std::move(*r));
    }
    m_observers.erase(keep, m_observers.end());
    return taken;
}

void KeyValueObserving::didChangeValueForKey(const QString &key, const QVariant &oldValue, const QVariant &newValue)
{
    // Shared ownership keeps each callback alive even if it removes itself while running.
    // Observers added during the announcement are not in this copy and first hear of the next
    // change.
    std::vector<RegistrationPtr> receivers;
    {
        QMutexLocker locker(&m_observersMutex);
        for (const RegistrationPtr &r : m_observers) {
            if (r->key == key)
                receivers.push_back(r);
        }
    }
    if (receivers.empty())
        return;
    // An observer may drop the last owner of this model: only locals below.
    const Change change{this, key, oldValue, newValue};
    // With receivers A, B, C, if A's callback removes C, C is still in this copy but its flag is
    // set, so only B follows.
    for (const RegistrationPtr &r : receivers) {
        if (!r->removed)
            r->callback(change);
    }
}

} // namespace platform
