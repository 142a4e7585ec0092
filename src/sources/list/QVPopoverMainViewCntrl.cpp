/*
 * Fills the popover with one source list view of the popover kind and brings its window forward
 * when shown. Both constructors end in the one that takes a function.
 */
#include "sources/list/QVPopoverMainViewCntrl.h"

#include "sources/list/QVSourceViewCntrl.h"

#include <QVBoxLayout>

// The fixed registry is wrapped in a function that returns it, and that function shares its
// ownership.
QVPopoverMainViewCntrl::QVPopoverMainViewCntrl(std::shared_ptr<QVSourcesCntrl> registry, QWidget *parent)
    : QVPopoverMainViewCntrl(QVSourceViewCntrl::Registry([registry = std::move(registry)] { return registry; }), parent)
{
}

QVPopoverMainViewCntrl::QVPopoverMainViewCntrl(std::function<std::shared_ptr<QVSourcesCntrl>()> registry, QWidget *parent)
    : QWidget(parent),
      m_sourceViewCntrl(new QVSourceViewCntrl(QVSourceViewCntrl::Kind::Popover, std::move(registry), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sourceViewCntrl);
}

void QVPopoverMainViewCntrl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Best effort: some window systems refuse.
    window()->raise();
    window()->activateWindow();
}
