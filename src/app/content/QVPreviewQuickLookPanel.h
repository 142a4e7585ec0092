#pragma once

#include "app/content/QVQuickLookPanel.h"
#include "platform/notifications/ObserverToken.h"

// The panes' Quick Look panel on the preview's shared panel: the real one of
// the running application (the default does nothing). Main thread only.
class QVPreviewQuickLookPanel : public QVQuickLookPanel
{
public:
    QVPreviewQuickLookPanel();
    ~QVPreviewQuickLookPanel() override;

    bool isVisible() const override;
    void orderOut() override;
    void makeKeyAndOrderFront() override;

private:
    platform::ObserverToken m_willCloseObserver;
};
