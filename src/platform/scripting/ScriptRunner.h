#pragma once

#include "platform/ScriptValue.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// What a failed run says: the script's own error message and number.
struct ScriptError
{
    QString message;
    qint64 number = 0;
};

// A run answers a result (the script ran; a script that returns nothing answers
// the empty ScriptValue), or no result and, mostly, the error.
struct ScriptRunResult
{
    std::optional<ScriptValue> result;
    std::optional<ScriptError> error;
};

// The "Errors" key of "%@ cannot be controlled on this system".
inline constexpr char kAppUnavailableErrorKey[] = "app_unavailable";

// The error number of a run whose target application cannot be found, as the
// platform answers it; this system answers it for every script.
inline constexpr qint64 kScriptApplicationNotFoundError = -10814;

// Compiles and runs an AppleScript source text, blocking the caller until the
// target application has answered. Any thread.
class ScriptRunner
{
public:
    virtual ~ScriptRunner();
    virtual ScriptRunResult run(const QString &source) = 0;
};

// The runner scripts go to: an UnavailableScriptRunner unless replaced.
std::shared_ptr<ScriptRunner> currentScriptRunner();
// Replaces it (null restores the unavailable one); answers the previous one.
std::shared_ptr<ScriptRunner> setCurrentScriptRunner(std::shared_ptr<ScriptRunner> runner);

} // namespace platform
