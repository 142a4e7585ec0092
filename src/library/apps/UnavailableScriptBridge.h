#pragma once

#include "library/apps/ScriptBridge.h"

// The bridge of a system without the library applications: nothing can be
// scripted. Every script answers that it did not run, and the management of
// an application returns, all at once: nothing waits or sleeps. Stateless.
class UnavailableScriptBridge : public ScriptBridge
{
public:
    bool isAvailable() const override;
    bool notifyiTunesRemotion(const QString &identifiers) override;
    bool undoDeletion(const QString &paths) override;
    bool markPhotosItems(const QString &identifiers, const QString &keyword, QStringList *notMarked) override;
    bool undoPhotosItems(const QString &identifiers, const QString &keyword) override;
    void removeObservers() override;
    void manageAppWithDict(const QVariantMap &request) override;
};
