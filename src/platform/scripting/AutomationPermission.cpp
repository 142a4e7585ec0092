#include "platform/scripting/AutomationPermission.h"

#include "platform/scripting/UnavailableAutomationPermission.h"

#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {

QMutex &queryMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<AutomationPermission> &querySlot()
{
    static std::shared_ptr<AutomationPermission> query = std::make_shared<UnavailableAutomationPermission>();
    return query;
}

} // namespace

AutomationPermission::~AutomationPermission() = default;

std::shared_ptr<AutomationPermission> currentAutomationPermission()
{
    QMutexLocker locker(&queryMutex());
    return querySlot();
}

std::shared_ptr<AutomationPermission> setCurrentAutomationPermission(std::shared_ptr<AutomationPermission> query)
{
    if (!query)
        query = std::make_shared<UnavailableAutomationPermission>();
    QMutexLocker locker(&queryMutex());
    std::swap(querySlot(), query);
    return query;
}

bool canAutomateApplication(const QString &bundleIdentifier)
{
    return currentAutomationPermission()->determinePermissionToAutomateTarget(bundleIdentifier, false)
           != kAutomationUnavailable;
}

} // namespace platform
