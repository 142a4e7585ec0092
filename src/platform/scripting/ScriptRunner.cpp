/*
 * Keeps the script runner in use in one slot shared by the whole program.
 */
#include "platform/scripting/ScriptRunner.h"

#include "platform/scripting/UnavailableScriptRunner.h"
#include "platform/threads/GuardedValue.h"

namespace platform {

namespace {

ReplaceableInstance<ScriptRunner, UnavailableScriptRunner> &runnerSlot()
{
    // Constructed on first use, which C++ guarantees happens once even when several threads arrive
    // together.
    static ReplaceableInstance<ScriptRunner, UnavailableScriptRunner> slot;
    return slot;
}

} // namespace

ScriptRunner::~ScriptRunner() = default;

std::shared_ptr<ScriptRunner> currentScriptRunner()
{
    return runnerSlot().current();
}

std::shared_ptr<ScriptRunner> setCurrentScriptRunner(std::shared_ptr<ScriptRunner> runner)
{
    return runnerSlot().replace(std::move(runner));
}

} // namespace platform
