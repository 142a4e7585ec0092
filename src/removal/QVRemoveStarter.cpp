/*
 * Passes removal requests on to the registered sheet maker.
 */
#include "removal/QVRemoveStarter.h"

#include "results/QVRemovalRequest.h"

QVRemoveStarter::QVRemoveStarter(SheetMaker maker) : m_maker(std::move(maker))
{
}

std::shared_ptr<void> QVRemoveStarter::startRemoval(const QVRemovalRequest &request)
{
    // Calling an empty std::function would throw, so null is returned instead.
    return m_maker ? m_maker(request) : nullptr;
}

void QVRemoveStarter::registerRemovalStarter(SheetMaker maker)
{
    QVRemovalStarter::setShared(std::make_shared<QVRemoveStarter>(std::move(maker)));
}
