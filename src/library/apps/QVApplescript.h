#pragma once

#include "platform/scripting/ScriptRunner.h"

#include <QString>
#include <QStringList>

#include <optional>

// Drives Photos and iTunes with AppleScript texts built at run time: deleting
// and re-adding iTunes tracks, marking and unmarking Photos items with a
// keyword, quitting an application. Runs the texts with the current
// platform::ScriptRunner and asks platform::currentAutomationPermission()
// first where the removal needs it. Script errors are shown through the alert
// service, which the caller waits for.
//
// Outside text (identifiers, paths, keywords, names) only ever goes into an
// AppleScript string literal made by platform::appleScriptStringLiteral, and
// the templates are filled in one pass: no such text can change what a script
// does. Lists are one text, one entry per line; an entry cannot hold a line
// feed.
//
// No state of its own but the applications already told this run that they
// cannot be scripted here (process-wide). Any thread; a run blocks its caller
// until the application has answered.
class QVApplescript
{
public:
    // Owner codes of showError().
    static constexpr quint16 kPhotosOwner = 1;
    static constexpr quint16 kiTunesOwner = 2;
    static constexpr quint16 kiPhotoOwner = 3;
    static constexpr quint16 kApertureOwner = 4;
    // The script error of a damaged Photos library.
    static constexpr qint64 kPhotosLibraryNeedsRepairError = -10000;

    static QVApplescript *sharedControl();
    QVApplescript() = default; // an unshared instance (the Photos undo makes one)

    // Whether Apple events may go to the application (the system may ask the
    // user). Shows why not: "target_app_still_closed", "allow_apple_event", or
    // once per application and run "app_unavailable" on this system.
    bool appWithBundleHasPermission(const QString &bundleIdentifier);

    // Each answers whether its script ran.
    bool notifyiTunesRemotion(const QString &identifiers);
    bool undoDeletion(const QString &paths);
    // notMarked: the identifiers Photos did not know, nullopt when it knew
    // them all; left untouched when the script did not run.
    bool markPhotosItems(const QString &identifiers, const QString &keyword, std::optional<QStringList> *notMarked);
    bool undoPhotosItems(const QString &identifiers, const QString &keyword);
    bool quitApp(const QString &appName); // shows no error

    void showError(const std::optional<platform::ScriptError> &error, quint16 ownerApp);

    QString deletionScriptWithString(const QString &identifiers) const;
    QString addingScriptWithString(const QString &paths) const;
    QString markPhotosScriptWithString(const QString &identifiers, const QString &keyword) const;
    QString undoPhotosScriptWithString(const QString &identifiers, const QString &keyword) const;
    QString quitScriptWithString(const QString &appName) const;

    // Tests: every application may be told again that it cannot be scripted.
    static void resetUnavailableNoticesForTesting();

private:
    // Runs the text; hands its error to showError() when ownerApp is given.
    // The answer when it ran.
    std::optional<platform::ScriptValue> runScript(const QString &source, std::optional<quint16> ownerApp);
};
