#include "app/welcome/QVWelcomeView.h"

#include "library/SystemUtilities.h"

#include <QEvent>
#include <QVBoxLayout>

QVWelcomeView::QVWelcomeView(QWidget *parent) : QWidget(parent)
{
    m_textView = new QTextBrowser(this);
    m_textView->setOpenLinks(false);
    m_textView->setOpenExternalLinks(false);
    m_textView->setReadOnly(true);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setFocusPolicy(Qt::NoFocus);
    // The gradient shows through: no fill of its own. A style sheet would do
    // the same at the cost of a style made for each page at launch.
    m_textView->setAutoFillBackground(false);
    m_textView->viewport()->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 10, 30, 10);
    layout->addWidget(m_textView);
    updateTextColor();
}

QColor QVWelcomeView::textColor()
{
    const double grey = appearanceIsDark() ? 0.867 : 0.333;
    return QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f);
}

void QVWelcomeView::updateTextColor()
{
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Text, textColor());
    palette.setColor(QPalette::Base, Qt::transparent);
    m_textView->setPalette(palette);
}

void QVWelcomeView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        updateTextColor();
    QWidget::changeEvent(event);
}
