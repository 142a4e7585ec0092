/*
 * Passes the script calls on to the shared QVApplescript and the observer and management calls to
 * the shared QVBRAppsSupport. The only state kept here is one hold on the observers:
 * removeObservers stores it, and the next manageAppWithDict takes it out and lets it go when it
 * returns.
 */
#include "library/apps/LibraryAppsScriptBridge.h"

#include "library/apps/QVApplescript.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "platform/scripting/AutomationPermission.h"

bool LibraryAppsScriptBridge::isAvailable() const
{
    return platform::canAutomateApplication(QLatin1String(kPhotosAppIdentifier))
           && platform::canAutomateApplication(QLatin1String(kiTunesAppIdentifier));
}

bool LibraryAppsScriptBridge::notifyiTunesRemotion(const QString &identifiers)
{
    return QVApplescript::sharedControl()->notifyiTunesRemotion(identifiers);
}

bool LibraryAppsScriptBridge::undoDeletion(const QString &paths)
{
    return QVApplescript::sharedControl()->undoDeletion(paths);
}

bool LibraryAppsScriptBridge::markPhotosItems(const QString &identifiers, const QString &keyword, QStringList *notMarked)
{
    // The script side answers nullopt when every item was known; callers of the bridge get an
    // empty list instead, and an untouched one on failure.
    std::optional<QStringList> unknown;
    if (!QVApplescript::sharedControl()->markPhotosItems(identifiers, keyword, &unknown))
        return false;
    if (notMarked)
        *notMarked = unknown.value_or(QStringList());
    return true;
}

bool LibraryAppsScriptBridge::undoPhotosItems(const QString &identifiers, const QString &keyword)
{
    return QVApplescript::sharedControl()->undoPhotosItems(identifiers, keyword);
}

void LibraryAppsScriptBridge::removeObservers()
{
    // A hold, not a removal: nothing would ever put the observers back.
    std::shared_ptr<void> hold = QVBRAppsSupport::sharedControl()->suspendObservers();
    // The new suspension is already counted before an earlier hold can go, so a second call never
    // lets the observers return in between.
    std::lock_guard lock(m_holdMutex);
    if (!m_hold)
        m_hold = std::move(hold);
}

void LibraryAppsScriptBridge::manageAppWithDict(const QVariantMap &request)
{
    // Declared outside the block so that it outlives the request; without a preceding
    // removeObservers it is simply empty.
    std::shared_ptr<void> hold;
    {
        std::lock_guard lock(m_holdMutex);
        hold.swap(m_hold);
    }
    QVBRAppsSupport::sharedControl()->manageAppWithDict(request);
}

bool installLibraryAppsScriptBridge()
{
    auto bridge = std::make_shared<LibraryAppsScriptBridge>();
    // On failure the bridge made here is dropped and the current one stays as it was.
    if (!bridge->isAvailable())
        return false;
    setCurrentScriptBridge(std::move(bridge));
    return true;
}
