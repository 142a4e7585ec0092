#include "platform/alerts/RecordingAlertPresenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace platform {

AlertAnswer RecordingAlertPresenter::present(const AlertRequest &request)
{
    const bool onMain = QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
    AlertAnswer answer;
    bool modal = false;
    {
        QMutexLocker locker(&m_mutex);
        m_requests.append(request);
        m_allOnMain = m_allOnMain && onMain;
        m_events.append(QStringLiteral("open ") + request.title);
        m_maxOpen = std::max(m_maxOpen, ++m_open);
        modal = m_modal && onMain && !request.window;
        if (!modal && !m_script.empty()) {
            answer = m_script.front();
            m_script.pop_front();
        }
    }
    if (modal) {
        QEventLoop loop;
        // A real alert keeps posting events (paints, layouts), and each one wakes
        // its loop to deliver whatever else was posted. Calls posted before the
        // alert opened would otherwise wait for such a wake-up; do it ourselves.
        QTimer wakeUp;
        QObject::connect(&wakeUp, &QTimer::timeout, [] { QCoreApplication::sendPostedEvents(); });
        wakeUp.start(2);
        m_openAlerts.push_back(Open{&loop, &answer});
        loop.exec();
    }
    QMutexLocker locker(&m_mutex);
    --m_open;
    m_events.append(QStringLiteral("close ") + request.title);
    return answer;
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

void RecordingAlertPresenter::answerOpenAlert(const AlertAnswer &answer)
{
    if (m_openAlerts.empty())
        return;
    const Open open = m_openAlerts.back();
    m_openAlerts.pop_back();
    *open.answer = answer;
    open.loop->quit();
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
