/*
 * Draws a label's text cut to the width it has at paint time, while the stored text stays whole.
 */
#include "library/interface/QVTruncatingLabel.h"

#include <QPainter>
#include <QStyle>

QVTruncatingLabel::QVTruncatingLabel(QWidget *parent) : QLabel(parent)
{
    // With the format fixed to plain text, markup is shown as typed and the cut can't fall inside
    // a tag.
    setTextFormat(Qt::PlainText);
}

QString QVTruncatingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize QVTruncatingLabel::minimumSizeHint() const
{
    // Any width will do: the text is cut, never the cell widened.
    return QSize(1, QLabel::minimumSizeHint().height());
}

void QVTruncatingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}
