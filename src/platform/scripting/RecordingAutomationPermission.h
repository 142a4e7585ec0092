#pragma once

#include "platform/scripting/AutomationPermission.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <deque>

namespace platform {

// A permission query for tests: records every question and answers from a
// script per application: queued answers first, one per question, then that
// application's standing answer (kAutomationPermitted unless set). Any thread.
class RecordingAutomationPermission : public AutomationPermission
{
public:
    struct Question
    {
        QString bundleIdentifier;
        bool askUserIfNeeded = false;
        bool operator==(const Question &) const = default;
    };

    int determinePermissionToAutomateTarget(const QString &bundleIdentifier, bool askUserIfNeeded) override;

    void setAnswer(const QString &bundleIdentifier, int status);
    void enqueueAnswer(const QString &bundleIdentifier, int status);

    QList<Question> questions() const;

private:
    mutable QMutex m_mutex;
    QList<Question> m_questions;
    QHash<QString, int> m_answers;
    QHash<QString, std::deque<int>> m_queued;
};

} // namespace platform
