/*
 * Keeps the one delegate of the process in a static slot, filled with a default on the first
 * request. The default learns the selection from a notice, while its other values are set by
 * callers.
 */
#include "app/content/QVContentAppDelegate.h"

#include "app/content/QVContentKeys.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/threads/MainThread.h"

#include <QMenu>

namespace {

std::shared_ptr<QVContentAppDelegate> &delegateSlot()
{
    static std::shared_ptr<QVContentAppDelegate> delegate;
    return delegate;
}

} // namespace

QVContentAppDelegate::QVContentAppDelegate()
{
    // Posted on the main thread by the pane shown.
    m_selectionObserver = platform::NotificationCenter::defaultCenter().observe<contentkeys::ResultSelectionDidChange>(
        platform::NotificationObject(platform::kBundleIdentifier),
        [this](const contentkeys::ResultSelectionDidChange &notice) {
            // A notice without a file name clears the selection. The call is virtual, so a derived
            // delegate's override receives it too.
            setSelectedFileName(notice.fileName.value_or(QString()));
        },
        this);
}

QVContentAppDelegate::~QVContentAppDelegate()
{
    // The observer's callback holds this object's address, so it must not outlive it.
    platform::NotificationCenter::defaultCenter().removeObserver(m_selectionObserver);
}

void QVContentAppDelegate::setMenus(QMenu *fileMenu, QMenu *viewMenu)
{
    m_fileMenu = fileMenu;
    m_viewMenu = viewMenu;
}

std::shared_ptr<QVContentAppDelegate> contentAppDelegate()
{
    if (!delegateSlot())
        delegateSlot() = std::make_shared<QVContentAppDelegate>();
    return delegateSlot();
}

void setContentAppDelegate(std::shared_ptr<QVContentAppDelegate> delegate)
{
    // Callers still holding the old delegate keep it alive, and it goes on observing until they
    // let go.
    delegateSlot() = std::move(delegate);
}
