/*
 * Keeps the permission query in use in one slot shared by the whole program and asks it whether an
 * application can be scripted.
 */
#include "platform/scripting/AutomationPermission.h"

#include "platform/scripting/UnavailableAutomationPermission.h"
#include "platform/threads/GuardedValue.h"

namespace platform {

namespace {

ReplaceableInstance<AutomationPermission, UnavailableAutomationPermission> &querySlot()
{
    // Built on the first call, so code running during static initialization can already use it.
    static ReplaceableInstance<AutomationPermission, UnavailableAutomationPermission> slot;
    return slot;
}

} // namespace

AutomationPermission::~AutomationPermission() = default;

std::shared_ptr<AutomationPermission> currentAutomationPermission()
{
    return querySlot().current();
}

std::shared_ptr<AutomationPermission> setCurrentAutomationPermission(std::shared_ptr<AutomationPermission> query)
{
    return querySlot().replace(std::move(query));
}

bool canAutomateApplication(const QString &bundleIdentifier)
{
    // A refusal (-1743) or a target that is not running (-600) still counts as true.
    return currentAutomationPermission()->determinePermissionToAutomateTarget(bundleIdentifier, false)
           != kAutomationUnavailable;
}

} // namespace platform
