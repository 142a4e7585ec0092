#pragma once

#include "library/apps/ScriptBridge.h"

#include <memory>
#include <mutex>

// The bridge where the library applications can be scripted: the four scripts
// go to QVApplescript (with its permission checks and error alerts), the
// observers and the quit-and-reopen requests to QVBRAppsSupport.
//
// installLibraryAppsScriptBridge() makes it the current bridge only when the
// scripting service (platform::canAutomateApplication) says that both Photos
// and iTunes can be controlled. On this system neither can, so the
// UnavailableScriptBridge stays the current bridge: the removal keeps
// refusing Photos items before any sheet opens and telling once that the
// music library still lists removed tracks, and nothing waits.
class LibraryAppsScriptBridge : public ScriptBridge
{
public:
    // Both applications can be controlled here; asks nobody.
    bool isAvailable() const override;
    bool notifyiTunesRemotion(const QString &identifiers) override;
    bool undoDeletion(const QString &paths) override;
    bool markPhotosItems(const QString &identifiers, const QString &keyword, QStringList *notMarked) override;
    bool undoPhotosItems(const QString &identifiers, const QString &keyword) override;
    // Holds the notices back until the end of the next manageAppWithDict
    // (the removal's quit and reopen of Photos), then they are heard again.
    void removeObservers() override;
    void manageAppWithDict(const QVariantMap &request) override;

private:
    std::mutex m_holdMutex;
    std::shared_ptr<void> m_hold; // under m_holdMutex
};

// Installs a LibraryAppsScriptBridge when it is available; answers whether it did.
bool installLibraryAppsScriptBridge();
