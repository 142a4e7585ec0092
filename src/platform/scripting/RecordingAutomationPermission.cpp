/*
 * Logs each permission question and plays back scripted answers, with one mutex guarding the log,
 * the queues and the standing answers.
 */
#include "platform/scripting/RecordingAutomationPermission.h"

#include <QMutexLocker>

namespace platform {

int RecordingAutomationPermission::determinePermissionToAutomateTarget(const QString &bundleIdentifier,
                                                                       bool askUserIfNeeded)
{
    QMutexLocker locker(&m_mutex);
    m_questions.append(Question{bundleIdentifier, askUserIfNeeded});
    // Creates an empty queue for an application not seen before; the reference is used only while
    // the lock is held.
    std::deque<int> &queued = m_queued[bundleIdentifier];
    if (!queued.empty()) {
        const int status = queued.front();
        queued.pop_front();
        return status;
    }
    // With -1743 queued and nothing set, the first question answers -1743 and the following ones
    // 0.
    return m_answers.value(bundleIdentifier, kAutomationPermitted);
}

void RecordingAutomationPermission::setAnswer(const QString &bundleIdentifier, int status)
{
    QMutexLocker locker(&m_mutex);
    m_answers.insert(bundleIdentifier, status);
}

void RecordingAutomationPermission::enqueueAnswer(const QString &bundleIdentifier, int status)
{
    QMutexLocker locker(&m_mutex);
    m_queued[bundleIdentifier].push_back(status);
}

QList<RecordingAutomationPermission::Question> RecordingAutomationPermission::questions() const
{
    QMutexLocker locker(&m_mutex);
    return m_questions;
}

} // namespace platform
