#include "library/apps/ScriptBridge.h"

#include "library/apps/UnavailableScriptBridge.h"
#include "platform/threads/GuardedValue.h"

namespace {

platform::ReplaceableInstance<ScriptBridge, UnavailableScriptBridge> &bridgeSlot()
{
    static platform::ReplaceableInstance<ScriptBridge, UnavailableScriptBridge> slot;
    return slot;
}

} // namespace

ScriptBridge::~ScriptBridge() = default;

std::shared_ptr<ScriptBridge> currentScriptBridge() { return bridgeSlot().current(); }

std::shared_ptr<ScriptBridge> setCurrentScriptBridge(std::shared_ptr<ScriptBridge> bridge)
{
    return bridgeSlot().replace(std::move(bridge));
}
