/*
 * Fails every script without running it, building a localized message that names the target found
 * in the source text.
 */
#include "platform/scripting/UnavailableScriptRunner.h"

#include "platform/scripting/AppleScriptText.h"
#include "platform/settings/StringTables.h"

namespace platform {

ScriptRunResult UnavailableScriptRunner::run(const QString &source)
{
    QString target = appleScriptTargetName(source);
    // A script without a recognizable target still needs a subject for the message.
    if (target.isEmpty())
        target = QStringLiteral("The application");
    const QString text = localizedString(QString::fromLatin1(kAppUnavailableErrorKey), QString::fromLatin1(kErrorsTable));
    return ScriptRunResult{std::nullopt, ScriptError{fillPlaceholders(text, {target}), kScriptApplicationNotFoundError}};
}

} // namespace platform
