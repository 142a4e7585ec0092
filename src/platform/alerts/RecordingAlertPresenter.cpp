/*
 * Plays the user's part without showing anything: open() records the request, then either answers
 * at once from a queue of prepared answers or, in modal mode, keeps the alert open until
 * answerOpenAlert(). The counters, the event log and the prepared answers are shared under
 * m_mutex.
 */
#include "platform/alerts/RecordingAlertPresenter.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

void RecordingAlertPresenter::open(const AlertRequest &request, Answered answered)
{
    const bool onMain =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Stays the default answer, the first button, when no prepared one is left.
    AlertAnswer answer;
    bool modal = false;
    {
        QMutexLocker locker(&m_mutex);
        m_requests.append(request);
        // One call off the main thread turns this false for good.
        m_allOnMain = m_allOnMain && onMain;
        m_events.append(QStringLiteral("open ") + request.title);
        m_maxOpen = std::max(m_maxOpen, ++m_open);
        // A request with a window is answered at once even in modal mode. An alert held open takes
        // no prepared answer.
        modal = m_modal && onMain && !request.window;
        if (!modal && !m_script.empty()) {
            answer = m_script.front();
            m_script.pop_front();
        }
    }
    if (modal) {
        m_openAlerts.push_back(Open{request.title, std::move(answered)});
        return;
    }
    {
        QMutexLocker locker(&m_mutex);
        --m_open;
        m_events.append(QStringLiteral("close ") + request.title);
    }
    // Called with the mutex released: the answer can make the alert queue open the next alert
    // here, and that would lock it again.
    answered(answer);
}

void RecordingAlertPresenter::enqueueAnswer(const AlertAnswer &answer)
{
    QMutexLocker locker(&m_mutex);
    m_script.push_back(answer);
}

void RecordingAlertPresenter::setModal(bool modal)
{
    QMutexLocker locker(&m_mutex);
    m_modal = modal;
}

bool RecordingAlertPresenter::answerOpenAlert(const AlertAnswer &answer)
{
    if (m_openAlerts.empty())
        return false;
    // The alert opened last is answered first. It leaves the list before its callback runs, since
    // that may add another.
    const Open open = std::move(m_openAlerts.back());
    m_openAlerts.pop_back();
    {
        QMutexLocker locker(&m_mutex);
        --m_open;
        m_events.append(QStringLiteral("close ") + open.title);
    }
    open.answered(answer);
    return true;
}

QList<AlertRequest> RecordingAlertPresenter::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

qsizetype RecordingAlertPresenter::requestCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests.size();
}

int RecordingAlertPresenter::openCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_open;
}

int RecordingAlertPresenter::maxOpenAtOnce() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxOpen;
}

bool RecordingAlertPresenter::allOnMainThread() const
{
    QMutexLocker locker(&m_mutex);
    return m_allOnMain;
}

QStringList RecordingAlertPresenter::events() const
{
    QMutexLocker locker(&m_mutex);
    return m_events;
}

} // namespace platform
