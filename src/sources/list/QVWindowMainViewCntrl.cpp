/*
 * Puts the source list and a content pane side by side in one split view that fills the widget,
 * and raises and activates the window whenever the view is shown.
 */
#include "sources/list/QVWindowMainViewCntrl.h"

#include "sources/list/QVMainSplitViewCntrl.h"
#include "sources/list/QVSourceViewCntrl.h"

#include <QVBoxLayout>

// Wraps the pointer in a function that returns it on each call; the function shares ownership, so
// the registry lives at least as long as that function.
QVWindowMainViewCntrl::QVWindowMainViewCntrl(std::shared_ptr<QVSourcesCntrl> registry, QWidget *contentHost,
                                             QWidget *parent)
    : QVWindowMainViewCntrl(QVSourceViewCntrl::Registry([registry = std::move(registry)] { return registry; }),
                            contentHost, parent)
{
}

QVWindowMainViewCntrl::QVWindowMainViewCntrl(std::function<std::shared_ptr<QVSourcesCntrl>()> registry,
                                             QWidget *contentHost, QWidget *parent)
    : QWidget(parent), m_sourceViewCntrl(new QVSourceViewCntrl(QVSourceViewCntrl::Kind::Window, std::move(registry)))
{
    // Without a host an empty widget takes the second pane.
    QWidget *content = contentHost ? contentHost : new QWidget;
    m_splitViewCntrl = new QVMainSplitViewCntrl(m_sourceViewCntrl, content, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitViewCntrl);
}

void QVWindowMainViewCntrl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    window()->raise();
    window()->activateWindow();
}
