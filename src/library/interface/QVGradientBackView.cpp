/*
 * Installs a panel's layer tree in backgroundLayerWithTitle and then keeps it matched to the
 * widget. Installing sets what depends on neither size nor appearance: layer names, shadow,
 * gradient direction, title text and font. drawLayer fills in the frames, the rounded path and the
 * palette's colours, finding the gradient and the title by their layer names. Installing, resizing
 * and painting all go through drawLayer; until a tree is installed m_root is null and they draw
 * nothing.
 */
#include "library/interface/QVGradientBackView.h"

#include "library/SystemUtilities.h"
#include "library/interface/QVInterfaceUtilities.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace {

// Grey levels above 1 (the panel's 1.15 and 1.05) show as white; Qt would
// otherwise switch the colour to extended RGB.
QColor grey(double level, double alpha = 1.0)
{
    const double clamped = std::clamp(level, 0.0, 1.0);
    return QColor::fromRgbF(float(clamped), float(clamped), float(clamped), float(alpha));
}

// Written y-up: the shadow falls 4 below and to the right, the title frame
// starts 20 below the top.
const QPointF kShadowOffsetYUp(4, -4);
constexpr double kShadowRadius = 10;
constexpr double kShadowOpacity = 0.5;
constexpr double kTitleOffsetYUp = -20;

} // namespace

QVGradientBackView::Colors QVGradientBackView::colorsForAppearance(bool dark)
{
    // The bottom greys come to 0.11 in the dark and 0.90 in the light; the top greys have alpha 0,
    // so the gradient fades out towards the top edge.
    if (dark)
        return Colors{grey(0.28), grey(0.27), grey(0.08 + 0.03), grey(0.18, 0.0), grey(0.867)};
    return Colors{grey(1.15), grey(0.753), grey(0.95 - 0.05), grey(1.05, 0.0), grey(0.333)};
}

QVGradientBackView::QVGradientBackView(QWidget *parent) : QWidget(parent)
{
}

QVLayer::Ptr QVGradientBackView::backgroundLayerWithTitle(const QString &title, double windowRadius)
{
    // Kept even when the size is empty: a tree installed earlier then stays in place and takes
    // this radius at its next drawLayer.
    m_radius = windowRadius;
    if (width() <= 0 || height() <= 0)
        return QVLayer::create();

    QVLayer::Ptr root = QVLayer::create(QString::fromLatin1(QVLayer::kSuperLayerName));
    root->lineWidth = 1;
    root->shadowColor = Qt::black;
    root->shadowOpacity = kShadowOpacity;
    root->shadowOffset = QVLayer::flippedOffset(kShadowOffsetYUp);
    root->shadowRadius = kShadowRadius;
    root->masksToBounds = false;

    QVLayer::Ptr gradient = QVLayer::create(QString::fromLatin1(kGradientLayerName));
    // drawLayer writes the mask's path without a null check, so the mask has to exist from here
    // on.
    gradient->mask = QVLayer::create();
    gradient->contentsScale = devicePixelRatioF();
    // First colour at the bottom edge, second at the top: y-down runs from h to 0.
    gradient->gradientStart = QPointF(0, 1);
    gradient->gradientEnd = QPointF(0, 0);
    root->addSublayer(gradient);

    if (!title.isNull()) {
        QVLayer::Ptr text = QVLayer::create(QString::fromLatin1(kTextLayerName));
        text->text = title;
        text->font = QVInterfaceUtilities::systemFont(kTitleFontSize);
        text->alignment = Qt::AlignHCenter;
        text->truncationMode = QVLineBreakMode::TruncatingTail;
        text->contentsScale = devicePixelRatioF();
        root->addSublayer(text);
    }
    m_root = root;

    // A widget cannot paint outside itself, and the shadow lies outside:
    // the effect draws it on the parent.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(root->shadowRadius);
    shadow->setOffset(root->shadowOffset);
    QColor shadowColor = root->shadowColor;
    shadowColor.setAlphaF(float(root->shadowOpacity));
    shadow->setColor(shadowColor);
    // The widget owns its effect and deletes the previous one here, so repeated calls do not pile
    // up shadows.
    setGraphicsEffect(shadow);

    drawLayer();
    update();
    return root;
}

void QVGradientBackView::drawLayer()
{
    if (!m_root)
        return;
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    // The stroke is centred on the path: half a pixel in keeps it whole.
    QPainterPath rounded;
    rounded.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    const Colors colors = colorsForAppearance(appearanceIsDark(palette()));
    m_root->frame = bounds;
    m_root->path = rounded;
    m_root->fillColor = colors.fill;
    m_root->strokeColor = colors.stroke;
    if (const QVLayer::Ptr gradient = m_root->sublayerWithName(QString::fromLatin1(kGradientLayerName));
        m_root->sublayerWithNameExists(QString::fromLatin1(kGradientLayerName))) {
        gradient->frame = bounds;
        // The same path as the panel's, so that the gradient keeps to the rounded corners.
        gradient->mask->path = rounded;
        gradient->gradientStops = {{0.0, colors.gradientBottom}, {1.0, colors.gradientTop}};
    }
    if (m_root->sublayerWithNameExists(QString::fromLatin1(kTextLayerName))) {
        const QVLayer::Ptr text = m_root->sublayerWithName(QString::fromLatin1(kTextLayerName));
        // At a height of 200 the y-up frame runs from -20 to 180; flipped, its top is at 200 - 180
        // = 20. It keeps the full height, so its last 20 px lie below the panel.
        text->frame = QVLayer::flippedRect(QRectF(0, kTitleOffsetYUp, bounds.width(), bounds.height()), bounds.height());
        text->textColor = colors.title;
    }
}

void QVGradientBackView::paintEvent(QPaintEvent *)
{
    if (!m_root)
        return;
    // Reads the palette again, which is why changeEvent only has to ask for a repaint.
    drawLayer();
    QPainter painter(this);
    m_root->paint(&painter);
}

void QVGradientBackView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Done at once, so that rootLayer() has the new geometry before the next paint.
    drawLayer();
    update();
}

void QVGradientBackView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        update();
}
