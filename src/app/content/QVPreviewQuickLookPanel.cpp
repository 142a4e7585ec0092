/*
 * Answers the panes' Quick Look calls from the platform's shared preview panel and turns that
 * panel's closing notice into the handler they set.
 */
#include "app/content/QVPreviewQuickLookPanel.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/quicklook/PreviewPanel.h"

QVPreviewQuickLookPanel::QVPreviewQuickLookPanel()
{
    // The panel closes itself too (Escape, Space, its close button): the
    // panes hear of it through the handler they set.
    m_willCloseObserver = platform::NotificationCenter::defaultCenter().observe<platform::PreviewPanelWillClose>(
        nullptr, [this](const platform::PreviewPanelWillClose &) {
            // No handler may be set yet, and calling an empty std::function throws.
            if (m_willClose)
                m_willClose();
        });
}

QVPreviewQuickLookPanel::~QVPreviewQuickLookPanel()
{
    // The observer captures this object, so it must not outlive it.
    platform::NotificationCenter::defaultCenter().removeObserver(m_willCloseObserver);
}

bool QVPreviewQuickLookPanel::isVisible() const
{
    // Existence is tested first, so that merely asking does not request a panel nobody has opened.
    return platform::PreviewPanel::sharedPreviewPanelExists()
           && platform::PreviewPanel::sharedPreviewPanel()->isVisible();
}

void QVPreviewQuickLookPanel::orderOut()
{
    if (platform::PreviewPanel::sharedPreviewPanelExists())
        platform::PreviewPanel::sharedPreviewPanel()->orderOut();
}

void QVPreviewQuickLookPanel::makeKeyAndOrderFront()
{
    platform::PreviewPanel::sharedPreviewPanel()->makeKeyAndOrderFront();
}
