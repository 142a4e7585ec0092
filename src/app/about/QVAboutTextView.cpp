/*
 * Shows the credit line as centred rich text in a browser stripped of selection, links, focus,
 * scroll bars and mouse input, with its grey kept in the palette so that it can change without
 * setting the text again.
 */
#include "app/about/QVAboutTextView.h"

#include "library/SystemUtilities.h"

#include <QEvent>

namespace {
QColor grayTextColor()
{
    return appearanceIsDark() ? QColor(170, 170, 170) : QColor(110, 110, 110);
}
} // namespace

QVAboutTextView::QVAboutTextView(QWidget *parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    updateTextColor();
}

void QVAboutTextView::setCredit(const QString &credit, const QString &name)
{
    // One arg call fills both places, so a "%2" inside the credit is not replaced by the name.
    // Escaping keeps "A & B" as text instead of markup.
    setHtml(QStringLiteral("<p align=\"center\" style=\"font-size:14pt\">%1 <b>%2</b></p>")
                .arg(credit.toHtmlEscaped(), name.toHtmlEscaped()));
    setAccessibleName(credit + QLatin1Char(' ') + name);
    updateTextColor();
}

void QVAboutTextView::updateTextColor()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, grayTextColor());
    setPalette(palette);
}

void QVAboutTextView::changeEvent(QEvent *event)
{
    // updateTextColor calls setPalette, which sends this widget a PaletteChange; answering that
    // type too would lead back into this method.
    if (event->type() == QEvent::ApplicationPaletteChange)
        updateTextColor();
    QTextBrowser::changeEvent(event);
}
