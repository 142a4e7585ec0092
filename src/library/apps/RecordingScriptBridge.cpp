/*
 * Turns each scripting operation into a Call, appends it to one list and answers from what the
 * test set beforehand. The operations go through record(), which stores the call and picks the
 * answer under a single lock. The mutex is not recursive, so no method here calls another locking
 * one while it holds the lock.
 */
#include "library/apps/RecordingScriptBridge.h"

#include <QMutexLocker>

bool RecordingScriptBridge::isAvailable() const
{
    QMutexLocker locker(&m_mutex);
    return m_available;
}

bool RecordingScriptBridge::notifyiTunesRemotion(const QString &identifiers)
{
    return record(Call{QStringLiteral("notifyiTunesRemotion"), identifiers, QString(), QVariantMap()});
}

bool RecordingScriptBridge::undoDeletion(const QString &paths)
{
    return record(Call{QStringLiteral("undoDeletion"), paths, QString(), QVariantMap()});
}

bool RecordingScriptBridge::markPhotosItems(const QString &identifiers, const QString &keyword, QStringList *notMarked)
{
    // Runs before the lock below is taken, since record() locks the same mutex. On false the
    // caller's list stays untouched.
    if (!record(Call{QStringLiteral("markPhotosItems"), identifiers, keyword, QVariantMap()}))
        return false;
    QStringList unknown;
    {
        QMutexLocker locker(&m_mutex);
        // Empty lines are skipped, so "a\n\nb" gives a and b; an unknown identifier listed twice
        // is reported twice.
        for (const QString &identifier : identifiers.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (m_notFound.contains(identifier))
                unknown.append(identifier);
        }
    }
    // Null is accepted. When all items are known, an empty list overwrites whatever the caller had
    // in it.
    if (notMarked)
        *notMarked = unknown;
    return true;
}

bool RecordingScriptBridge::undoPhotosItems(const QString &identifiers, const QString &keyword)
{
    return record(Call{QStringLiteral("undoPhotosItems"), identifiers, keyword, QVariantMap()});
}

void RecordingScriptBridge::removeObservers()
{
    record(Call{QStringLiteral("removeObservers"), QString(), QString(), QVariantMap()});
}

void RecordingScriptBridge::manageAppWithDict(const QVariantMap &request)
{
    record(Call{QStringLiteral("manageAppWithDict"), QString(), QString(), request});
}

void RecordingScriptBridge::setAvailable(bool available)
{
    QMutexLocker locker(&m_mutex);
    m_available = available;
}

void RecordingScriptBridge::setScriptsRun(bool run)
{
    QMutexLocker locker(&m_mutex);
    m_scriptsRun = run;
}

void RecordingScriptBridge::setNotFound(const QStringList &identifiers)
{
    QMutexLocker locker(&m_mutex);
    // Replaces the earlier set instead of adding to it; an empty list makes every item known
    // again.
    m_notFound = QSet<QString>(identifiers.begin(), identifiers.end());
}

QList<RecordingScriptBridge::Call> RecordingScriptBridge::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

QList<RecordingScriptBridge::Call> RecordingScriptBridge::calls(const QString &operation) const
{
    QList<Call> matching;
    // Walks a copy taken under the lock, so calls recorded meanwhile by other threads do not
    // disturb the loop and are not seen by it.
    for (const Call &call : calls()) {
        if (call.operation == operation)
            matching.append(call);
    }
    return matching;
}

QStringList RecordingScriptBridge::operations() const
{
    QStringList names;
    for (const Call &call : calls())
        names.append(call.operation);
    return names;
}

bool RecordingScriptBridge::record(Call call)
{
    QMutexLocker locker(&m_mutex);
    m_calls.append(std::move(call));
    // Both flags must hold. With only m_scriptsRun false, isAvailable() still answers true, which
    // lets a test play a script that fails on an available bridge.
    return m_scriptsRun && m_available;
}
