/*
 * Sets up the card's preview without keyboard focus, named for accessibility.
 */
#include "results/preview/QVQuickLookView.h"

#include "results/preview/QVPreview.h"

QVQuickLookView::QVQuickLookView(QWidget *parent) : platform::PreviewView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("File preview"));
}
