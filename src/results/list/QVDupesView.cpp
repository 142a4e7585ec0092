/*
 * Turns tab switches and this widget's own hide and show events into notices posted with the
 * widget as object. setTabView starts the tracking of tabs, with m_previousTab remembering the
 * page being left, while m_wasHidden lets showEvent post only after an earlier hide.
 */
#include "results/list/QVDupesView.h"

#include "platform/notifications/NotificationCenter.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QTabWidget>

QVDupesView::QVDupesView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainDupesView"));
    setAccessibleName(QStringLiteral("Duplicates"));
}

bool QVDupesView::dupesTabIsSelected(const QTabWidget *tabView)
{
    const QWidget *current = tabView ? tabView->currentWidget() : nullptr;
    return current && current->objectName() == kDupesTabIdentifier;
}

template<class Notice>
void QVDupesView::post()
{
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(static_cast<const void *>(this)),
                                                       Notice{});
}

void QVDupesView::setTabView(QTabWidget *tabView)
{
    if (!tabView)
        return;
    // currentChanged carries only the new index, so the one being left is kept here. Leaving the
    // page named "1" at index 1 for index 0 posts the hide notice, then stores 0.
    m_previousTab = tabView->currentIndex();
    connect(tabView, &QTabWidget::currentChanged, this, [this, tabView](int index) {
        // Qt tells only after the switch: the hide notice comes first.
        const QWidget *previous = tabView->widget(m_previousTab);
        if (previous && previous->objectName() == kDupesTabIdentifier)
            post<resultlistkeys::SuperviewDidHide>();
        m_previousTab = index;
        if (dupesTabIsSelected(tabView))
            post<resultlistkeys::SuperviewDidUnhide>();
    });
}

void QVDupesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Spontaneous events come from the window system, as when the window is minimized, and post
    // nothing.
    if (!event->spontaneous()) {
        m_wasHidden = true;
        post<resultlistkeys::SuperviewDidHide>();
    }
}

void QVDupesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_wasHidden) {
        m_wasHidden = false;
        post<resultlistkeys::SuperviewDidUnhide>();
    }
}
