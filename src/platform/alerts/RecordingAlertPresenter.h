#pragma once

#include "platform/alerts/AlertPresenter.h"

#include <QList>
#include <QMutex>

#include <deque>
#include <vector>

namespace platform {

// A presenter for tests: records every request and answers from a script.
// Immediate mode (the default) answers at once with the next scripted answer
// (first button, box off, when the script is empty). Modal mode behaves like a
// modal alert: the alert stays open until answerOpenAlert(), so a test can see
// what other work reaches the main thread meanwhile.
class RecordingAlertPresenter : public AlertPresenter
{
public:
    void open(const AlertRequest &request, Answered answered) override;

    void enqueueAnswer(const AlertAnswer &answer);
    void enqueueAnswer(qint64 button, bool checkBoxOn = false) { enqueueAnswer(AlertAnswer{button, checkBoxOn}); }
    void setModal(bool modal);

    // Modal mode, main thread: closes the alert opened last with this answer.
    // Answers whether one was open.
    bool answerOpenAlert(const AlertAnswer &answer);

    QList<AlertRequest> requests() const;
    qsizetype requestCount() const;
    int openCount() const;     // alerts open now
    int maxOpenAtOnce() const; // most alerts ever open at the same time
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
        QString title;
        Answered answered;
    };
    std::vector<Open> m_openAlerts; // main thread only
};

} // namespace platform
