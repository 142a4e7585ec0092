#pragma once

#include "platform/alerts/AlertPresenter.h"

#include <QList>
#include <QMutex>

#include <deque>
#include <vector>

class QEventLoop;

namespace platform {

// A presenter for tests: records every request and answers from a script.
// Immediate mode (the default) answers at once with the next scripted answer
// (first button, box off, when the script is empty). Modal mode behaves like a
// modal alert: present() runs a nested event loop until answerOpenAlert(), so
// a test can see what other work reaches the main thread meanwhile.
class RecordingAlertPresenter : public AlertPresenter
{
public:
    AlertAnswer present(const AlertRequest &request) override;

    void enqueueAnswer(const AlertAnswer &answer);
    void enqueueAnswer(qint64 button, bool checkBoxOn = false) { enqueueAnswer(AlertAnswer{button, checkBoxOn}); }
    void setModal(bool modal);

    // Modal mode, main thread: closes the alert opened last with this answer.
    void answerOpenAlert(const AlertAnswer &answer);

    QList<AlertRequest> requests() const;
    qsizetype requestCount() const;
    int openCount() const;      // alerts open now
    int maxOpenAtOnce() const;  // most alerts ever open at the same time
    bool allOnMainThread() const;

    // "open <title>" and "close <title>", in the order they happened.
    QStringList events() const;

private:
    mutable QMutex m_mutex;
    QList<AlertRequest> m_requests;
    std::deque<AlertAnswer> m_script;
    bool m_modal = false;
    int m_open = 0;
    int m_maxOpen = 0;
    bool m_allOnMain = true;
    QStringList m_events;
    struct Open
    {
        QEventLoop *loop;
        AlertAnswer *answer;
    };
    std::vector<Open> m_openAlerts; // main thread only
};

} // namespace platform
