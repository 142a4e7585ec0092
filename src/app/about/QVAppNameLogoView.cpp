/*
 * Paints one fixed word with a font and a colour kept as members, apart from the widget's own.
 * setSemiboldFont and updateTextColor renew those members and ask for a repaint, while sizeHint
 * and paintEvent read them. A palette change comes in through changeEvent and ends in a new
 * colour.
 */
#include "app/about/QVAppNameLogoView.h"

#include "library/SystemUtilities.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace {
constexpr int kLogoPointSize = 76;
const QString kLogoText = QStringLiteral("Velmora");
} // namespace

QVAppNameLogoView::QVAppNameLogoView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appNameLogo"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(kLogoText);
    setSemiboldFont();
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setOffset(4, 4); // (4, -4) with y pointing up
    m_shadow->setBlurRadius(8);
    m_shadow->setColor(QColor(0, 0, 0, 128));
    // The widget takes ownership of the effect; m_shadow is a plain pointer for the accessor.
    setGraphicsEffect(m_shadow);
    updateTextColor();
}

QColor QVAppNameLogoView::stringColor()
{
    // On the 0 to 255 scale these are about 221 and 85.
    const double grey = appearanceIsDark() ? 0.867 : 0.333;
    return QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f);
}

void QVAppNameLogoView::setSemiboldFont()
{
    // The system face at a thin weight stands in for the maker's thin face.
    m_font = font();
    m_font.setPointSize(kLogoPointSize);
    m_font.setWeight(QFont::Thin);
    update();
}

void QVAppNameLogoView::updateTextColor()
{
    m_color = stringColor();
    update();
}

QSize QVAppNameLogoView::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    // The text is centred, so the extra 24 by 12 leaves 12 pixels at either side and 6 above and
    // below.
    return QSize(metrics.horizontalAdvance(kLogoText) + 24, metrics.height() + 12);
}

void QVAppNameLogoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, kLogoText);
}

void QVAppNameLogoView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        updateTextColor();
    QWidget::changeEvent(event);
}
