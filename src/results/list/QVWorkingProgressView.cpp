/*
 * Shows a centred progress bar that is animated by giving it an empty range on show and stopped by
 * giving it a real one on hide.
 */
#include "results/list/QVWorkingProgressView.h"

#include <QProgressBar>
#include <QVBoxLayout>

QVWorkingProgressView::QVWorkingProgressView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_spinner = new QProgressBar(this);
    m_spinner->setAccessibleName(QStringLiteral("Working"));
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(160);
    m_spinner->setRange(0, 1);
    layout->addStretch();
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    layout->addStretch();
}

bool QVWorkingProgressView::isSpinning() const
{
    // The busy range 0 to 0 has maximum 0, the idle range 0 to 1 has maximum 1.
    return m_spinner->maximum() == 0;
}

void QVWorkingProgressView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spinner->setRange(0, 0); // indeterminate: animates
}

void QVWorkingProgressView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spinner->setRange(0, 1);
}
