/*
 * Builds AppleScript texts from fixed lines and outside values, runs them with the current script
 * runner and turns errors into alerts. The public calls follow one path: a permission check where
 * there is one, a script text from its builder, then runScript, whose empty result means that the
 * script did not run. The marking call also reads the answer, to learn which identifiers were
 * unknown. The shared state is the set of applications already reported as unavailable, guarded by
 * its own mutex.
 */
#include "library/apps/QVApplescript.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVErrorDelegate.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "platform/scripting/AppleScriptText.h"
#include "platform/scripting/AutomationPermission.h"
#include "platform/settings/StringTables.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

using platform::ScriptError;
using platform::ScriptValue;

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The lines of a script joined by line feeds, its slots ("%@") filled in one
// pass with the string literals of the values: a value can hold "%@" or quotes
// and still be only the value of its literal.
QString buildScript(std::initializer_list<const char *> lines, const QStringList &values)
{
    // Slots are filled in the order in which they appear in the joined text, so a caller lists one
    // value for each "%@", repeating a value that is used more than once.
    QStringList text;
    for (const char *line : lines)
        text.append(QString::fromLatin1(line));
    QStringList literals;
    for (const QString &value : values)
        literals.append(platform::appleScriptStringLiteral(value));
    return platform::fillPlaceholders(text.join(QLatin1Char('\n')), literals);
}

// The literal holding one line feed: lists are split at line feeds.
#define DELIMITER_LINE "set AppleScript's text item delimiters to \"\\n\""

QMutex &noticesMutex()
{
    static QMutex mutex;
    return mutex;
}

// The applications told this run that they cannot be scripted here.
QSet<QString> &toldUnavailable()
{
    // Read and written only with noticesMutex() held.
    static QSet<QString> identifiers;
    return identifiers;
}

} // namespace

QVApplescript *QVApplescript::sharedControl()
{
    static QVApplescript control;
    return &control;
}

void QVApplescript::resetUnavailableNoticesForTesting()
{
    QMutexLocker locker(&noticesMutex());
    toldUnavailable().clear();
}

// ---- Scripts ----------------------------------------------------------------------

QString QVApplescript::deletionScriptWithString(const QString &identifiers) const
{
    // The delimiters are a setting of the whole AppleScript instance, not of one statement, so the
    // old ones are saved and put back right after the split. "A1", a line feed and "B2" become a
    // list of two identifiers. The try inside the loop keeps one track that cannot be deleted from
    // stopping the others.
    return buildScript({"set savedDelim to AppleScript's text item delimiters", DELIMITER_LINE,
                        "set IDsList to every text item of %@", "set AppleScript's text item delimiters to savedDelim",
                        "tell application \"iTunes\"", "repeat with i in IDsList", "set aTrack to i", "try",
                        "delete (tracks in playlist 1 whose persistent ID is aTrack)", "end try", "end repeat",
                        "end tell"},
                       {identifiers});
}

QString QVApplescript::addingScriptWithString(const QString &paths) const
{
    // The paths are split like the identifiers in the deletion script. Each becomes a POSIX file
    // before the try, and the add stands inside it, so a file that iTunes refuses does not end the
    // loop.
    return buildScript({"set savedDelim to AppleScript's text item delimiters", DELIMITER_LINE,
                        "set pathFiles to every text item of %@", "set AppleScript's text item delimiters to savedDelim",
                        "tell application \"iTunes\"", "repeat with i in pathFiles", "set theFile to (i as POSIX file)",
                        "try", "add theFile", "end try", "end repeat", "end tell"},
                       {paths});
}

QString QVApplescript::markPhotosScriptWithString(const QString &identifiers, const QString &keyword) const
{
    // The keyword is appended to the ones an item has, and only when it is not there yet, so
    // marking twice adds it once. An item without keywords answers missing value, which cannot be
    // appended to, and gets the keyword as its first. Identifiers that fail the exists test are
    // collected and returned. The long timeout replaces AppleScript's default of two minutes,
    // which a long list could exceed. Four slots: the identifiers, then the keyword three times.
    return buildScript({"set notMarkedItems to {}",
                        "set savedDelim to AppleScript's text item delimiters",
                        DELIMITER_LINE,
                        "set IDsList to every text item of %@",
                        "set AppleScript's text item delimiters to savedDelim",
                        "tell application \"Photos\"",
                        "with timeout of 30000 seconds",
                        "repeat with i in IDsList",
                        "if media item id i exists then",
                        "try",
                        "set aPhoto to media item id i",
                        "set currTag to keywords of aPhoto",
                        "if currTag is not equal to missing value then",
                        "if currTag does not contain %@ then",
                        "set currTag to currTag & %@",
                        "set keywords of aPhoto to currTag",
                        "end if",
                        "else",
                        "set keywords of aPhoto to %@",
                        "end if",
                        "end try",
                        "else",
                        "set notMarkedItems to notMarkedItems & i",
                        "end if",
                        "end repeat",
                        "end timeout",
                        "end tell",
                        "return notMarkedItems"},
                       {identifiers, keyword, keyword, keyword});
}

QString QVApplescript::undoPhotosScriptWithString(const QString &identifiers, const QString &keyword) const
{
    // Keywords are written back only to items that exist, have keywords and contain the given one;
    // other items are left alone. The exists test stands inside the try here, so an error there
    // also just moves on to the next item. Three slots: the identifiers, then the keyword twice.
    return buildScript({"set savedDelim to AppleScript's text item delimiters",
                        DELIMITER_LINE,
                        "set IDsList to every text item of %@",
                        "set AppleScript's text item delimiters to savedDelim",
                        "set currTag to {}",
                        "tell application \"Photos\"",
                        "with timeout of 30000 seconds",
                        "repeat with i in IDsList",
                        "try",
                        "if media item id i exists then",
                        "set aPhoto to media item id i",
                        "set currTag to keywords of aPhoto",
                        "if currTag is not equal to missing value then",
                        "if currTag contains %@ then",
                        "set newTag to {}",
                        "repeat with loopItem in currTag",
                        "if loopItem is not equal to %@ then",
                        "set newTag to newTag & loopItem",
                        "end if",
                        "end repeat",
                        "set keywords of aPhoto to newTag",
                        "end if",
                        "end if",
                        "end if",
                        "end try",
                        "end repeat",
                        "end timeout",
                        "end tell"},
                       {identifiers, keyword, keyword});
}

QString QVApplescript::quitScriptWithString(const QString &appName) const
{
    // The slot has no quotes around it because the literal brings its own.
    return buildScript({"tell application %@ to quit"}, {appName});
}

// ---- Running ----------------------------------------------------------------------

std::optional<ScriptValue> QVApplescript::runScript(const QString &source, std::optional<quint16> ownerApp)
{
    // Blocks until the runner has finished with the script.
    platform::ScriptRunResult run = platform::currentScriptRunner()->run(source);
    // Without an owner the error is dropped, and the caller learns of the failure only from the
    // empty result.
    if (ownerApp)
        showError(run.error, *ownerApp);
    return std::move(run.result);
}

void QVApplescript::showError(const std::optional<ScriptError> &error, quint16 ownerApp)
{
    // No error, or one without a text, gives no alert, so runScript can pass on what it got
    // without looking.
    if (!error || error->message.isEmpty())
        return;
    QVariantMap request;
    // The message is looked up in the "Errors" table, so a script's own text shows as it is.
    request.insert(key(QVErrorDelegate::kErrorKey), error->message);
    // The repair text needs both conditions: the same error number from a script sent to iTunes
    // does not select it.
    request.insert(key(QVErrorDelegate::kMessageKey),
                   ownerApp == kPhotosOwner && error->number == kPhotosLibraryNeedsRepairError
                       ? QStringLiteral("repair_Photos_library")
                       : QString(QLatin1String("")));
    QVErrorDelegate::sharedControl()->showError(request);
}

bool QVApplescript::appWithBundleHasPermission(const QString &bundleIdentifier)
{
    const std::shared_ptr<platform::AutomationPermission> query = platform::currentAutomationPermission();
    // This first query may put the system's question to the user, so it can take as long as the
    // user does.
    const int status = query->determinePermissionToAutomateTarget(bundleIdentifier, true);
    if (status == platform::kAutomationPermitted)
        return true;
    const QString name = libraryAppNameWithIdentifier(bundleIdentifier);
    QVErrorDelegate *alerts = QVErrorDelegate::sharedControl();
    if (status == platform::kAutomationProcessNotFound) {
        alerts->showErrorWithDict({{key(QVErrorDelegate::kErrorKey), QStringLiteral("target_app_still_closed")},
                                   {key(QVErrorDelegate::kNamesKey), QStringList{name}}});
        return false;
    }
    if (status == platform::kAutomationUnavailable) {
        // Finding out and noting happen under one lock, so of two threads arriving together only
        // one shows the alert. The alert itself comes after the unlock, because it waits for the
        // user and would hold up other threads.
        bool first = false;
        {
            QMutexLocker locker(&noticesMutex());
            if (!toldUnavailable().contains(bundleIdentifier)) {
                toldUnavailable().insert(bundleIdentifier);
                first = true;
            }
        }
        if (first)
            alerts->showError(QString::fromLatin1(platform::kAppUnavailableErrorKey), QString(), {name});
        return false;
    }
    // Asked again without prompting, to tell a consent that is still open from other refusals.
    // Only the open one gets the explaining alert; after any other status the answer is false
    // without an alert.
    if (query->determinePermissionToAutomateTarget(bundleIdentifier, false)
        == platform::kAutomationWouldRequireUserConsent) {
        alerts->showErrorWithDict({{key(QVErrorDelegate::kErrorKey), QStringLiteral("allow_apple_event")},
                                   {key(QVErrorDelegate::kNamesKey), QStringList{name}},
                                   {key(QVErrorDelegate::kMessKey), QStringLiteral("allow_apple_event_mess")},
                                   {key(QVErrorDelegate::kMessNamesKey), QStringList{name, name}}});
    }
    return false;
}

bool QVApplescript::notifyiTunesRemotion(const QString &identifiers)
{
    // Permission comes before the script, so a refusal is explained by its own alert and no script
    // error follows it.
    if (!appWithBundleHasPermission(QLatin1String(kiTunesAppIdentifier)))
        return false;
    // True means that the script ran to its end. A track whose deletion failed inside the script's
    // try does not change the answer.
    return runScript(deletionScriptWithString(identifiers), kiTunesOwner).has_value();
}

bool QVApplescript::undoDeletion(const QString &paths)
{
    // iTunes adding the files is no news; the notices come back afterwards.
    const std::shared_ptr<void> hold = QVBRAppsSupport::sharedControl()->suspendObservers();
    // The hold lives until this function returns, which is after the script has finished, so
    // launch and quit notices stay held back for the whole run.
    return runScript(addingScriptWithString(paths), kiTunesOwner).has_value();
}

bool QVApplescript::markPhotosItems(const QString &identifiers, const QString &keyword,
                                    std::optional<QStringList> *notMarked)
{
    if (!appWithBundleHasPermission(QLatin1String(kPhotosAppIdentifier)))
        return false;
    // An empty result means the script failed and its alert has been shown; an answer without any
    // identifiers is still a result.
    const std::optional<ScriptValue> result = runScript(markPhotosScriptWithString(identifiers, keyword), kPhotosOwner);
    if (!result)
        return false;
    // A single text answer coerces to a list of one; nothing to the empty list.
    const ScriptValue list = result->isList()      ? *result
                             : result->textValue() ? ScriptValue::list({*result})
                                                   : ScriptValue::list({});
    QStringList unknown;
    for (const QVariant &item : arrayFromDescriptor(list))
        unknown.append(item.toString());
    // Written only at this point, after success, so a failed run leaves the caller's value as it
    // was. An empty list is turned into nullopt.
    if (notMarked)
        *notMarked = unknown.isEmpty() ? std::nullopt : std::optional<QStringList>(unknown);
    return true;
}

bool QVApplescript::undoPhotosItems(const QString &identifiers, const QString &keyword)
{
    // No permission query of its own: a refusal shows up as a script error under the Photos owner
    // code.
    return runScript(undoPhotosScriptWithString(identifiers, keyword), kPhotosOwner).has_value();
}

bool QVApplescript::quitApp(const QString &appName)
{
    // Without an owner code runScript shows nothing, so the answer is the only sign of failure.
    return runScript(quitScriptWithString(appName), std::nullopt).has_value();
}
