/*
 * Gives the same fixed answer to every question, ignoring both arguments.
 */
#include "platform/scripting/UnavailableAutomationPermission.h"

namespace platform {

int UnavailableAutomationPermission::determinePermissionToAutomateTarget(const QString &, bool)
{
    return kAutomationUnavailable;
}

} // namespace platform
