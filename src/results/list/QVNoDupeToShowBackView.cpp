/*
 * Fills its whole area with a single QVResultBackView, which Qt's parent ownership deletes along
 * with it.
 */
#include "results/list/QVNoDupeToShowBackView.h"

#include "results/list/QVResultBackView.h"

#include <QVBoxLayout>

QVNoDupeToShowBackView::QVNoDupeToShowBackView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_backView = new QVResultBackView(this);
    layout->addWidget(m_backView);
}
