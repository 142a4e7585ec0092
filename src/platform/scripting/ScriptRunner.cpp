#include "platform/scripting/ScriptRunner.h"

#include "platform/scripting/UnavailableScriptRunner.h"

#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {

QMutex &runnerMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<ScriptRunner> &runnerSlot()
{
    static std::shared_ptr<ScriptRunner> runner = std::make_shared<UnavailableScriptRunner>();
    return runner;
}

} // namespace

ScriptRunner::~ScriptRunner() = default;

std::shared_ptr<ScriptRunner> currentScriptRunner()
{
    QMutexLocker locker(&runnerMutex());
    return runnerSlot();
}

std::shared_ptr<ScriptRunner> setCurrentScriptRunner(std::shared_ptr<ScriptRunner> runner)
{
    if (!runner)
        runner = std::make_shared<UnavailableScriptRunner>();
    QMutexLocker locker(&runnerMutex());
    std::swap(runnerSlot(), runner);
    return runner;
}

} // namespace platform
