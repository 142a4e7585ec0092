/*
 * Logs each script source and hands it to an exchangeable player, so a test can decide the outcome
 * and later read what was run.
 */
#include "platform/scripting/RecordingScriptRunner.h"

#include <QMutexLocker>

namespace platform {

ScriptRunResult RecordingScriptRunner::run(const QString &source)
{
    Player player;
    {
        QMutexLocker locker(&m_mutex);
        m_sources.append(source);
        // Copied under the lock and called after it is released: the mutex is not recursive, so a
        // player calling sources() or setPlayer() would otherwise deadlock.
        player = m_player;
    }
    if (!player)
        return ScriptRunResult{ScriptValue(), std::nullopt};
    return player(source);
}

void RecordingScriptRunner::setPlayer(Player player)
{
    QMutexLocker locker(&m_mutex);
    m_player = std::move(player);
}

void RecordingScriptRunner::failWith(const QString &message, qint64 number)
{
    setPlayer([message, number](const QString &) {
        return ScriptRunResult{std::nullopt, ScriptError{message, number}};
    });
}

QStringList RecordingScriptRunner::sources() const
{
    QMutexLocker locker(&m_mutex);
    return m_sources;
}

void RecordingScriptRunner::clear()
{
    QMutexLocker locker(&m_mutex);
    m_sources.clear();
}

} // namespace platform
