#pragma once

#include "platform/scripting/ScriptRunner.h"

namespace platform {

// The runner of a system without AppleScript: every run answers at once, as
// the platform does when the target application is missing, with no result
// and the error kScriptApplicationNotFoundError, whose message is the "Errors"
// text "app_unavailable" naming the script's first target application.
// Stateless.
class UnavailableScriptRunner : public ScriptRunner
{
public:
    ScriptRunResult run(const QString &source) override;
};

} // namespace platform
