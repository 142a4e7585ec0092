/*
 * Answers false to every script and does nothing for the two operations without an answer.
 */
#include "library/apps/UnavailableScriptBridge.h"

bool UnavailableScriptBridge::isAvailable() const
{
    return false;
}

bool UnavailableScriptBridge::notifyiTunesRemotion(const QString &)
{
    return false;
}

bool UnavailableScriptBridge::undoDeletion(const QString &)
{
    return false;
}

// The list stays untouched, as the interface promises when the script did not run.
bool UnavailableScriptBridge::markPhotosItems(const QString &, const QString &, QStringList *)
{
    return false;
}

bool UnavailableScriptBridge::undoPhotosItems(const QString &, const QString &)
{
    return false;
}

void UnavailableScriptBridge::removeObservers()
{
}

void UnavailableScriptBridge::manageAppWithDict(const QVariantMap &)
{
}
