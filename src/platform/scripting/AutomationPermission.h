#pragma once

#include <QString>

#include <memory>

namespace platform {

// Answers of the automation permission query, the platform's codes.
inline constexpr int kAutomationPermitted = 0;
inline constexpr int kAutomationProcessNotFound = -600;          // the target is not running
inline constexpr int kAutomationNotPermitted = -1743;            // the user refused
inline constexpr int kAutomationWouldRequireUserConsent = -1744; // asking was not allowed
// Ours: the target cannot be automated on this system at all. Outside the
// range of the platform's codes.
inline constexpr int kAutomationUnavailable = -100000;

// Whether this program may send any Apple event to the application with the
// bundle identifier; with askUserIfNeeded the system may ask the user first.
// Any thread; may block until the user has answered.
class AutomationPermission
{
public:
    virtual ~AutomationPermission();
    virtual int determinePermissionToAutomateTarget(const QString &bundleIdentifier, bool askUserIfNeeded) = 0;
};

// The query in use: an UnavailableAutomationPermission unless replaced.
std::shared_ptr<AutomationPermission> currentAutomationPermission();
// Replaces it (null restores the unavailable one); answers the previous one.
std::shared_ptr<AutomationPermission> setCurrentAutomationPermission(std::shared_ptr<AutomationPermission> query);

// Whether the application can be scripted here at all: the query, not
// allowed to ask the user, answers anything but kAutomationUnavailable.
bool canAutomateApplication(const QString &bundleIdentifier);

} // namespace platform
