#pragma once

#include "app/tabs/QVTabItemView.h"

#include <QPointer>

// The tab bar's holder of one tab's view. The view is the bar's child widget,
// so the bar owns it; the holder forgets it when it goes.
class QVTabItems
{
public:
    explicit QVTabItems(QVTabItemView *tab = nullptr) : m_tab(tab) {}

    QVTabItemView *tab() const { return m_tab; }
    void setTab(QVTabItemView *tab) { m_tab = tab; }

private:
    QPointer<QVTabItemView> m_tab;
};
