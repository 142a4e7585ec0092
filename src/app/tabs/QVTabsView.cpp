#include "app/tabs/QVTabsView.h"

#include "app/tabs/QVTabsSuperviewCntrl.h"

QVTabsView::QVTabsView(QWidget *parent)
    : QWidget(parent)
{
}

QVTabsView::~QVTabsView() = default;

void QVTabsView::setSuperviewCntrl(QVTabsSuperviewCntrl *cntrl)
{
    m_superviewCntrl = cntrl;
}

QVTabsSuperviewCntrl *QVTabsView::superviewCntrl() const
{
    return m_superviewCntrl;
}

void QVTabsView::createTabsWithTabInfo(const QVariantList &)
{
}

void QVTabsView::selectTabWithTag(int tag)
{
    m_currSelectedTag = tag;
    if (m_superviewCntrl)
        m_superviewCntrl->showViewWithSelectedTabTag(tag, nullptr);
}

int QVTabsView::currSelectedTag() const
{
    return m_currSelectedTag;
}
