/*
 * Draws a progress bar as a tree of layers under m_root, in one of two modes that build their
 * named layers on start and remove them on stop. In the determinate mode updateProgress() turns a
 * percentage into a width, which m_widthAnimation feeds to setBarWidth(). In the indeterminate
 * mode the display link calls updateProgressStatus(), which has m_offset moved and the stripes
 * rebuilt. Layers are looked up by name, so a call meant for the mode that is not showing finds
 * none to change. Frames hold absolute sizes, so fitLayersToSize() has to run before the tree is
 * used.
 */
#include "library/interface/QVLinearProgressIndicatorView.h"

#include "platform/threads/DisplayLink.h"

#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

QColor rgba(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

// A gradient's first colour lies at the bottom edge, its second at the top.
QList<QPair<double, QColor>> bottomToTop(const QColor &first, const QColor &second)
{
    return {{0.0, first}, {1.0, second}};
}

const QColor kBackgroundFirst = rgba(0.226, 0.7, 0.399, 0.7);
const QColor kBackgroundSecond = rgba(0.176, 0.65, 0.349, 1.0);
const QColor kBorder = rgba(0.226, 0.7, 0.399, 0.7);
const QColor kLightFirst = rgba(0.256, 0.73, 0.429, 0.6);
const QColor kLightSecond = rgba(0.426, 0.9, 0.599, 1.0);
const QColor kStripeFill = rgba(0.256, 0.73, 0.429, 0.8);

constexpr double kCornerRadius = 2;
constexpr double kStripeWidth = 14; // the stripe shape's bounds
constexpr double kStripeSlant = 6;  // how far its top edge lies to the right of its bottom edge
// Slant and base add up to the stripe's width, 6 + 8 = 14. If one changes, kStripeWidth must
// follow, or the two slanted edges are no longer parallel.
constexpr double kStripeBase = 8;   // the width of its bottom and top edges
constexpr double kStripeSpacing = 16;

// The full-size light gradient of the stripes' background, masked by its own rectangle.
void fitToBounds(QVLayer &light, const QRectF &bounds)
{
    // The light must already have its mask here.
    light.frame = bounds;
    light.mask->frame = bounds;
    QPainterPath rectangle;
    // The path is in the mask's own coordinates, so it starts at (0, 0) wherever bounds lies.
    rectangle.addRect(QRectF(QPointF(0, 0), bounds.size()));
    light.mask->path = rectangle;
}

QString name(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

QVLinearProgressIndicatorView::QVLinearProgressIndicatorView(QWidget *parent) : QWidget(parent)
{
    m_root = QVLayer::create();
    m_root->frame = QRectF(0, 0, width(), height());
    QVLayer::Ptr content = QVLayer::create(name(QVLayer::kSuperLayerName));
    content->frame = m_root->frame;
    m_root->addSublayer(content);
    // The frames above match this size, so fitLayersToSize() has nothing to do until the size
    // changes.
    m_fittedSize = size();

    m_link = new platform::DisplayLink(
        [this](double outputTime, bool &shouldStop) { updateProgressStatus(outputTime, shouldStop); }, this);

    m_widthAnimation = new QVariantAnimation(this);
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setBarWidth(value.toDouble()); });
}

QVLinearProgressIndicatorView::~QVLinearProgressIndicatorView()
{
    // The link's callback captures this, so it has to end before the members it uses are
    // destroyed.
    m_link->stop();
}

QVLayer::Ptr QVLinearProgressIndicatorView::contentLayer() const
{
    // This is the layer the constructor put below the root, not a parent of the root.
    return m_root->superLayer();
}

QVLayer::Ptr QVLinearProgressIndicatorView::backgroundLayer(const QString &layerName) const
{
    QVLayer::Ptr layer = QVLayer::create(layerName);
    layer->frame = QRectF(0, 0, width(), height());
    layer->gradientStops = bottomToTop(kBackgroundFirst, kBackgroundSecond);
    layer->borderColor = kBorder;
    layer->borderWidth = 1;
    layer->cornerRadius = kCornerRadius;
    layer->masksToBounds = true;
    return layer;
}

// ---- Modes --------------------------------------------------------------------

void QVLinearProgressIndicatorView::stopAnimation()
{
    // The flag alone decides. With no mode running, the determinate stop is taken; it finds no
    // layers and just resets the percentage.
    if (m_isInderminate)
        stopIndeterminateAnimation();
    else
        stopDeterminateAnimation();
}

void QVLinearProgressIndicatorView::startDeterminateAnimation()
{
    fitLayersToSize();
    // Runs before the new layers are added, so that a restart removes the old background and bar
    // instead of leaving two layers under each name.
    stopAnimation();
    const QVLayer::Ptr content = contentLayer();
    content->addSublayer(backgroundLayer(name(kDeterminateBackgroundName)));
    QVLayer::Ptr bar = QVLayer::create(name(kDeterminateBarName));
    // Empty at first, and one pixel in from the edges, which leaves the background's border in
    // view.
    bar->frame = QVLayer::flippedRect(QRectF(1, 1, 0, height() - 2), height());
    bar->cornerRadius = kCornerRadius;
    bar->masksToBounds = true;
    bar->gradientStops = bottomToTop(kLightFirst, kLightSecond);
    bar->contentsScale = devicePixelRatioF();
    content->addSublayer(bar);
    m_percent = 0;
    update();
}

double QVLinearProgressIndicatorView::barWidthFor(double percent) const
{
    // A view 202 wide has 200 inside its border, so 25 percent gives 50. The max keeps a view
    // narrower than 2 from yielding a negative width.
    return percent > 0 ? std::max(0, width() - 2) * percent / 100.0 : 0.0;
}

void QVLinearProgressIndicatorView::setBarWidth(double barWidth)
{
    if (const QVLayer::Ptr bar = m_root->layerWithName(name(kDeterminateBarName))) {
        // The left edge stays where it is, so the bar grows to the right.
        bar->frame.setWidth(barWidth);
        update();
    }
}

void QVLinearProgressIndicatorView::updateProgress(double percent)
{
    fitLayersToSize();
    const QVLayer::Ptr bar = m_root->layerWithName(name(kDeterminateBarName));
    if (!bar)
        return;
    // The finite test comes first because clamp would pass a NaN straight through. Infinity
    // therefore gives 0 as well, not 100.
    m_percent = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    const double target = barWidthFor(m_percent);
    // A running animation would otherwise go on writing its own widths over the one set below.
    m_widthAnimation->stop();
    if (m_widthAnimationMs <= 0 || bar->frame.width() == target) {
        setBarWidth(target);
        return;
    }
    m_widthAnimation->setDuration(m_widthAnimationMs);
    // Starting from the width now shown lets a percentage that arrives in mid-animation carry on
    // without a jump.
    m_widthAnimation->setStartValue(bar->frame.width());
    m_widthAnimation->setEndValue(target);
    m_widthAnimation->start();
}

void QVLinearProgressIndicatorView::stopDeterminateAnimation()
{
    m_widthAnimation->stop();
    for (const char *layerName : {kDeterminateBackgroundName, kDeterminateBarName})
        if (const QVLayer::Ptr layer = m_root->layerWithName(name(layerName)))
            layer->removeFromSuperlayer();
    m_percent = 0;
    update();
}

void QVLinearProgressIndicatorView::startIndeterminateAnimation()
{
    fitLayersToSize();
    // Reads the flag of the mode that is ending, so the flag may be set only afterwards.
    stopAnimation();
    buildIndeterminateLayer();
    m_isInderminate = true;
    // Makes the time since the last step infinite for the first frame, which therefore steps
    // without waiting.
    m_updatedTime = -std::numeric_limits<double>::infinity();
    // Drawn at once, so that stripes show even where the link cannot run.
    buildStripes();
    update();
    // After a failed start the mode stays on, with the stripes standing still.
    if (!m_link->start())
        qWarning("Indeterminate progress displayLink creation failed with error:%d", -1);
}

void QVLinearProgressIndicatorView::stopIndeterminateAnimation()
{
    m_isInderminate = false;
    m_link->stop();
    if (const QVLayer::Ptr indeterminate = m_root->layerWithName(name(kIndeterminateName))) {
        indeterminate->removeFromSuperlayer();
        // The view may be resized before the next start, and fitLayersToSize() drops this layer
        // only while the indeterminate one exists. A kept stripe could then have the wrong height.
        m_stripeLayer.reset();
    }
    update();
}

void QVLinearProgressIndicatorView::buildIndeterminateLayer()
{
    QVLayer::Ptr indeterminate = backgroundLayer(name(kIndeterminateName));
    QVLayer::Ptr light = QVLayer::create();
    light->masksToBounds = true;
    light->gradientStops = bottomToTop(kLightFirst, kLightSecond);
    // The mask is also how fitLayersToSize() tells this unnamed layer from the replicator, which
    // has none.
    light->mask = QVLayer::create();
    fitToBounds(*light, QRectF(0, 0, width(), height()));
    indeterminate->addSublayer(light);
    contentLayer()->addSublayer(indeterminate);
}

// ---- Stripes ------------------------------------------------------------------

bool QVLinearProgressIndicatorView::isStepping() const
{
    return m_link->isRunning();
}

void QVLinearProgressIndicatorView::setFrameInterval(int milliseconds)
{
    m_link->setInterval(milliseconds);
}

void QVLinearProgressIndicatorView::updateProgressStatus(double outputTime, bool &shouldStop)
{
    if (outputTime - m_updatedTime >= kStepInterval) {
        // Takes the frame's own time rather than the last step plus the interval, so a late frame
        // causes one step and no catching up.
        m_updatedTime = outputTime;
        incrementOffset();
    }
    if (!m_isInderminate)
        shouldStop = true;
}

// With direction 1 the offset runs -16, -15 ... 0 and then back to -16; otherwise it runs 16, 15
// ... -16 and then back to 16. The jumps of 16 and 32 are close to one and two stripe shifts, so
// the pattern seems to go on: with a shift of 16.43, the jump from 0 to -16 looks like a move of
// 0.43 to the right.
void QVLinearProgressIndicatorView::incrementOffset()
{
    fitLayersToSize();
    if (m_animateDirection == 1)
        m_offset = m_offset < 0 ? qint16(m_offset + 1) : qint16(-16);
    else
        m_offset = m_offset < -15 ? qint16(16) : qint16(m_offset - 1);
    buildStripes();
    update();
}

void QVLinearProgressIndicatorView::buildStripes()
{
    const QVLayer::Ptr indeterminate = m_root->layerWithName(name(kIndeterminateName));
    if (!indeterminate)
        return;
    // The old replicator has to go first, or each step would leave another set of stripes behind.
    if (indeterminate->sublayerWithNameExists(name(kReplicatorStripeName)))
        indeterminate->sublayerWithName(name(kReplicatorStripeName))->removeFromSuperlayer();

    const double h = markerHeight();
    // About one stripe per 16 pixels of width, plus one. For a width of 200, 12.5 rounds to 13, so
    // count is 14 and shift is 16 + 6 / 14, about 16.43. The extra one also keeps the divisor from
    // being zero in a very narrow view.
    const int count = int(std::round(width() * 0.5 * 0.125)) + 1;
    const double shift = kStripeSpacing + 6.0 / count;

    // Written y-up, as the stripes were laid out: the replicator's origin
    // (its bottom left corner) sits at half the stripe height plus 1.
    QVLayer::Ptr replicator = QVLayer::create(name(kReplicatorStripeName));
    // In a view 12 high, h is 10 and the origin lies at 0.5 * 10 + 1 = 6, the middle; a stripe
    // centred there reaches from 1 to 11.
    replicator->frame = QVLayer::flippedRect(QRectF(m_offset + 5, 0.5 * h + 1, 8, h), indeterminate->frame.height());
    replicator->data.insert(name(kInstanceCountKey), count);
    replicator->data.insert(name(kInstanceShiftKey), shift);

    // The shape does not depend on the offset, so one layer serves step after step.
    if (!m_stripeLayer) {
        m_stripeLayer = QVLayer::create();
        // Centred on the replicator's origin; so each stripe covers the
        // inner height, from 1 to the view's height less 1.
        m_stripeLayer->frame = QVLayer::flippedRect(QRectF(-kStripeWidth / 2, -h / 2, kStripeWidth, h), h);
        m_stripeLayer->contentsScale = devicePixelRatioF();
        m_stripeLayer->fillColor = kStripeFill;
        // The parallelogram (14, h), (6, h), (0, 0), (8, 0) y-up: it leans
        // to the right going up, like "/".
        QPainterPath shape;
        shape.moveTo(kStripeWidth, h);
        shape.lineTo(kStripeSlant, h);
        shape.lineTo(0, 0);
        shape.lineTo(kStripeBase, 0);
        shape.closeSubpath();
        // Turns y into h - y for the y-down painter: (0, 0) lands at (0, h), and (14, h) at (14,
        // 0).
        m_stripeLayer->path = QTransform(1, 0, 0, -1, 0, h).map(shape);
    }
    replicator->addSublayer(m_stripeLayer);
    // The first instance is the sublayer itself; the others are drawn here,
    // each shifted from the one before.
    replicator->drawContents = [count, shift](QPainter *painter, const QVLayer &layer) {
        for (int i = 1; i < count; ++i) {
            painter->save();
            // Each round starts from the restored painter, so i * shift is the whole distance from
            // the first stripe.
            painter->translate(i * shift, 0);
            for (const QVLayer::Ptr &sublayer : layer.sublayers())
                sublayer->paint(painter);
            painter->restore();
        }
    };
    indeterminate->addSublayer(replicator);
}

// ---- Drawing ------------------------------------------------------------------

void QVLinearProgressIndicatorView::paintEvent(QPaintEvent *)
{
    fitLayersToSize();
    QPainter painter(this);
    m_root->paint(&painter);
}

void QVLinearProgressIndicatorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLayersToSize();
}

// A layout sizes the view after it is made, and a hidden view gets its resize
// event only when shown: every operation brings the layers up to the size first.
void QVLinearProgressIndicatorView::fitLayersToSize()
{
    // This also ends the repainting: a fit made in paintEvent() asks for one more paint, which
    // finds the sizes equal and returns here.
    if (m_fittedSize == size())
        return;
    m_fittedSize = size();
    const QRectF bounds(0, 0, width(), height());
    m_root->frame = bounds;
    contentLayer()->frame = bounds;
    for (const char *layerName : {kDeterminateBackgroundName, kIndeterminateName})
        if (const QVLayer::Ptr layer = m_root->layerWithName(name(layerName)))
            layer->frame = bounds;
    if (const QVLayer::Ptr bar = m_root->layerWithName(name(kDeterminateBarName))) {
        // The animation is heading for a width worked out from the old size and would overwrite
        // the frame set next, so the bar goes straight to its final width.
        m_widthAnimation->stop();
        bar->frame = QVLayer::flippedRect(QRectF(1, 1, barWidthFor(m_percent), height() - 2), height());
    }
    if (const QVLayer::Ptr indeterminate = m_root->layerWithName(name(kIndeterminateName))) {
        for (const QVLayer::Ptr &sublayer : indeterminate->sublayers())
            if (sublayer->mask)
                fitToBounds(*sublayer, bounds);
        // The stripe was shaped for the old height, and buildStripes() would reuse it if it were
        // still set.
        m_stripeLayer.reset();
        buildStripes();
    }
    update();
}
