#pragma once

#include "platform/scripting/ScriptRunner.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// Scripting of the library applications (Photos, iTunes): the calls that the
// removal, its undo and the result controller make of the AppleScript bridge
// and of the library-application control. Lists go in as one text, one entry
// per line, no line feed after the last.
//
// The process-wide bridge is currentScriptBridge(): the unavailable stand-in
// unless installLibraryAppsScriptBridge() (LibraryAppsScriptBridge.h) finds
// that the scripting service can control the applications, which on this
// system it cannot (tests install a RecordingScriptBridge).
// Any thread: the removal and restore call it from their queues.
class ScriptBridge
{
public:
    virtual ~ScriptBridge();

    // False where the applications cannot be scripted at all (this system):
    // callers refuse what needs them before they start, and tell the user
    // once, with the "Errors" text kAppUnavailableKey naming the application.
    virtual bool isAvailable() const = 0;

    // Deletes the iTunes tracks with these persistent identifiers (lower-case
    // hexadecimal); answers whether the script ran.
    virtual bool notifyiTunesRemotion(const QString &identifiers) = 0;
    // Adds the files at these absolute paths back to the iTunes library;
    // answers whether the script ran.
    virtual bool undoDeletion(const QString &paths) = 0;
    // Adds keyword to each listed Photos media item. Answers whether the script
    // ran; then notMarked receives the identifiers Photos did not know (empty
    // when it knew them all); else notMarked is left as it was.
    virtual bool markPhotosItems(const QString &identifiers, const QString &keyword, QStringList *notMarked) = 0;
    // Takes every keyword containing keyword off the listed media items that
    // have it; answers whether the script ran.
    virtual bool undoPhotosItems(const QString &identifiers, const QString &keyword) = 0;

    // Stops posting the library applications' launches and quits.
    virtual void removeObservers() = 0;
    // Quits and (re)opens an application as the request says (keys below) and
    // returns when that is done or has timed out.
    virtual void manageAppWithDict(const QVariantMap &request) = 0;
};

// Keys of the manageAppWithDict request.
inline constexpr char kManageAppPathKey[] = "path";             // library to open the application with
inline constexpr char kManageAppNameKey[] = "appName";          // the application's name
inline constexpr char kManageAppIdentifierKey[] = "identifier"; // its bundle identifier
inline constexpr char kManageAppCloseFirstKey[] = "closeFirst"; // bool: quit it first
inline constexpr char kManageAppOpenItKey[] = "openIt";         // bool: then open the library with it
inline constexpr char kManageAppCloseAgainKey[] = "closeAgain"; // bool: then quit it again (with openIt)

// The request with those keys, the application named as the system knows it.
QVariantMap manageAppRequest(const QString &identifier, const QString &path, bool closeFirst, bool openIt,
                             bool closeAgain);

// "%@ cannot be controlled on this system", in the "Errors" table.
inline constexpr auto &kAppUnavailableKey = platform::kAppUnavailableErrorKey;

std::shared_ptr<ScriptBridge> currentScriptBridge();
// Replaces it (null restores the unavailable stand-in); answers the previous one.
std::shared_ptr<ScriptBridge> setCurrentScriptBridge(std::shared_ptr<ScriptBridge> bridge);
