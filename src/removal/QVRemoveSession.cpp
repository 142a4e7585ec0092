/*
 * Runs one removal without a window, leaving the control calls empty and creating the engine on
 * demand.
 */
#include "removal/QVRemoveSession.h"

#include "removal/QVRemove.h"

QVRemoveSession::QVRemoveSession(QVRemovalRequest request, QVRemoveChoices choices)
    : m_request(std::move(request)), m_choices(std::move(choices))
{
}

QVRemoveSession::~QVRemoveSession() = default;

void QVRemoveSession::setProgressIndeterminate(bool, bool)
{
}
void QVRemoveSession::setProgressInfo(const QString &)
{
}
void QVRemoveSession::setStopButtonEnabled(bool)
{
}

std::shared_ptr<QVRemove> QVRemoveSession::start()
{
    if (m_engine)
        return m_engine;
    // shared_from_this() needs the session to be owned by a shared_ptr already; otherwise it
    // throws.
    m_engine = QVRemove::initWithController(shared_from_this());
    m_engine->startMoving();
    return m_engine;
}
