/*
 * Keeps the process-wide bridge in one slot, which the getter and the setter share, and builds the
 * request map that manageAppWithDict takes.
 */
#include "library/apps/ScriptBridge.h"

#include "library/QVFilesUtilities.h"
#include "library/apps/UnavailableScriptBridge.h"
#include "platform/threads/GuardedValue.h"

namespace {

// A function-local static is made on first use, so the slot is ready even for a call during
// another file's static initialization.
platform::ReplaceableInstance<ScriptBridge, UnavailableScriptBridge> &bridgeSlot()
{
    static platform::ReplaceableInstance<ScriptBridge, UnavailableScriptBridge> slot;
    return slot;
}

} // namespace

ScriptBridge::~ScriptBridge() = default;

std::shared_ptr<ScriptBridge> currentScriptBridge()
{
    return bridgeSlot().current();
}

std::shared_ptr<ScriptBridge> setCurrentScriptBridge(std::shared_ptr<ScriptBridge> bridge)
{
    return bridgeSlot().replace(std::move(bridge));
}

QVariantMap manageAppRequest(const QString &identifier, const QString &path, bool closeFirst, bool openIt, bool closeAgain)
{
    // The name is whatever QVFilesUtilities answers, without the table fallback of
    // libraryAppNameWithIdentifier. The three flags are stored as given, unchecked against each
    // other.
    return {{QString::fromLatin1(kManageAppPathKey), path},
            {QString::fromLatin1(kManageAppNameKey), QVFilesUtilities::sharedControl()->appNameWithIdentifier(identifier)},
            {QString::fromLatin1(kManageAppIdentifierKey), identifier},
            {QString::fromLatin1(kManageAppCloseFirstKey), closeFirst},
            {QString::fromLatin1(kManageAppOpenItKey), openIt},
            {QString::fromLatin1(kManageAppCloseAgainKey), closeAgain}};
}
