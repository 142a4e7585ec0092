/*
 * Keeps one process-wide notifier behind a mutex, made on the first request for it.
 */
#include "removal/sheet/UserNotifier.h"

#include "removal/sheet/DBusUserNotifier.h"

#include <QMutex>

namespace {
QMutex g_mutex;
std::shared_ptr<UserNotifier> g_notifier;
} // namespace

UserNotifier::~UserNotifier() = default;

std::shared_ptr<UserNotifier> UserNotifier::shared()
{
    QMutexLocker lock(&g_mutex);
    if (!g_notifier)
        g_notifier = std::make_shared<DBusUserNotifier>();
    return g_notifier;
}

std::shared_ptr<UserNotifier> UserNotifier::setShared(std::shared_ptr<UserNotifier> notifier)
{
    QMutexLocker lock(&g_mutex);
    // Moving out leaves g_notifier null, so when null is passed the next shared() makes a new
    // DBusUserNotifier.
    std::shared_ptr<UserNotifier> previous = std::move(g_notifier);
    g_notifier = std::move(notifier);
    return previous;
}
