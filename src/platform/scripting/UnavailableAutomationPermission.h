#pragma once

#include "platform/scripting/AutomationPermission.h"

namespace platform {

// The query of a system without Apple events: kAutomationUnavailable for every
// application, at once, without asking anyone. Stateless.
class UnavailableAutomationPermission : public AutomationPermission
{
public:
    int determinePermissionToAutomateTarget(const QString &bundleIdentifier, bool askUserIfNeeded) override;
};

} // namespace platform
