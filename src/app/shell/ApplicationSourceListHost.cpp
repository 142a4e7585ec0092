/*
 * Answers the source list's requests by passing them to the application delegate and the main
 * window's content controller.
 */
#include "app/shell/ApplicationSourceListHost.h"

#include "app/content/QVMainContentViewCntrl.h"
#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVWindowCntrl.h"
#include "app/shell/QVVelmoraDelegate.h"

bool ApplicationSourceListHost::isRemoving() const
{
    return m_delegate.isRemoving();
}

void ApplicationSourceListHost::dropContentPaneOfSource(const std::shared_ptr<QVSourceItem> &record)
{
    // Each link of the chain may be null; then, or without a record, nothing is dropped.
    QVInterfaceCntrl *interface = m_delegate.interfaceCntrl();
    QVWindowCntrl *window = interface ? interface->windowController() : nullptr;
    if (window && window->contentCntrl() && record)
        window->contentCntrl()->dropPaneOf(record.get());
}
