#include "app/content/QVMainContentViewCntrl.h"

#include <QWidget>

QVMainContentViewCntrl::QVMainContentViewCntrl(QWidget *parent)
    : m_view(new QWidget(parent))
{
}

QVMainContentViewCntrl::~QVMainContentViewCntrl() = default;

QWidget *QVMainContentViewCntrl::view() const
{
    return m_view;
}
