/*
 * Draws one image centred at its own size, keeping the plain image apart from the one shown.
 * Setting a name or an image shows it plain; setEnabled then rebuilds the shown image from the
 * plain one, and a palette change runs it again with the current flag.
 */
#include "library/interface/QVImageView.h"

#include "library/QVFilesUtilities.h"
#include "library/interface/QVImageCatalog.h"

#include <QEvent>
#include <QPainter>

QVImageView::QVImageView(QWidget *parent) : QWidget(parent)
{
}

void QVImageView::setName(const QString &name)
{
    m_name = name;
    m_image = QVImageCatalog::imageNamed(name);
    m_shown = m_image;
    update();
}

void QVImageView::setImage(const QPixmap &image)
{
    // With the old name left, setEnabled would load that image again over this one.
    m_name.clear();
    m_image = image;
    m_shown = image;
    update();
}

void QVImageView::setEnabled(bool enabled)
{
    const QPixmap image = m_name.isEmpty() ? m_image : QVImageCatalog::imageNamed(m_name);
    if (image.isNull())
        return;
    m_image = image;
    m_isEnabled = enabled;
    if (enabled) {
        m_shown = image;
    } else {
        const QSize own = image.deviceIndependentSize().toSize();
        // Made from the plain image, so disabling twice does not fade it twice.
        QImage ghost = QVFilesUtilities::sharedControl()->ghostIconWithIcon(image.toImage(), own);
        m_shown = QPixmap::fromImage(ghost);
    }
    update();
}

QSize QVImageView::sizeHint() const
{
    return m_shown.isNull() ? QSize(16, 16) : m_shown.deviceIndependentSize().toSize();
}

void QVImageView::paintEvent(QPaintEvent *)
{
    if (m_shown.isNull())
        return;
    QPainter painter(this);
    const QSizeF size = m_shown.deviceIndependentSize();
    // An image larger than the view gets a negative offset and is cut evenly on both sides.
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_shown);
}

void QVImageView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        setEnabled(m_isEnabled);
}
