/*
 * Paints itself in the palette's window colour, starting at 100 x 100.
 */
#include "results/preview/QVItemPreviewBackgroundView.h"

QVItemPreviewBackgroundView::QVItemPreviewBackgroundView(QWidget *parent) : QWidget(parent)
{
    resize(100, 100);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}
