#pragma once

#include "platform/scripting/ScriptRunner.h"

#include <QMutex>
#include <QStringList>

#include <functional>

namespace platform {

// A runner for tests: records every source text and answers what its player
// answers for it; without a player every script runs and returns nothing.
// A player may stand for an application (a fake Photos with its keywords).
// Any thread; the player is called outside the lock.
class RecordingScriptRunner : public ScriptRunner
{
public:
    using Player = std::function<ScriptRunResult(const QString &source)>;

    ScriptRunResult run(const QString &source) override;

    void setPlayer(Player player);
    // A player answering every script with this error and no result.
    void failWith(const QString &message, qint64 number);

    QStringList sources() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_sources;
    Player m_player;
};

} // namespace platform
