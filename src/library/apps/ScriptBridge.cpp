#include "library/apps/ScriptBridge.h"

#include "library/apps/UnavailableScriptBridge.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &bridgeMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<ScriptBridge> &bridgeSlot()
{
    static std::shared_ptr<ScriptBridge> bridge = std::make_shared<UnavailableScriptBridge>();
    return bridge;
}

} // namespace

ScriptBridge::~ScriptBridge() = default;

std::shared_ptr<ScriptBridge> currentScriptBridge()
{
    QMutexLocker locker(&bridgeMutex());
    return bridgeSlot();
}

std::shared_ptr<ScriptBridge> setCurrentScriptBridge(std::shared_ptr<ScriptBridge> bridge)
{
    if (!bridge)
        bridge = std::make_shared<UnavailableScriptBridge>();
    QMutexLocker locker(&bridgeMutex());
    std::swap(bridgeSlot(), bridge);
    return bridge;
}
