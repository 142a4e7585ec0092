/*
 * Keeps a tree of layers, finds them by name, fades them and paints them. A parent owns its
 * sublayers through shared pointers and each sublayer points back with a plain one, so adding and
 * removing must update both sides together. paint goes depth first in the order of adding, passing
 * position, opacity and clip down through the painter's state. A running fade only writes opacity;
 * the view has to repaint through the callback given to addAnimation.
 */
#include "library/interface/QVLayer.h"

#include "library/ArrayMyExtensions.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

QVLayer::Ptr QVLayer::create(const QString &name)
{
    // make_shared cannot reach the private constructor. Shared ownership is required, since
    // addAnimation calls weak_from_this.
    Ptr layer(new QVLayer);
    layer->name = name;
    return layer;
}

void QVLayer::addSublayer(const Ptr &layer)
{
    if (!layer || layer.get() == this)
        return;
    // Leaving the old parent first keeps a layer in one list only; adding it again to the same
    // parent moves it to the end, on top of its siblings.
    layer->removeFromSuperlayer();
    layer->m_parent = this;
    m_sublayers.push_back(layer);
}

void QVLayer::removeFromSuperlayer()
{
    if (!m_parent)
        return;
    QVLayer *parent = m_parent;
    // Cleared before the erase, because the parent's entry may be the last owner and erasing it
    // then destroys this layer. No member may be touched afterwards.
    m_parent = nullptr;
    auto &siblings = parent->m_sublayers;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const Ptr &p) { return p.get() == this; }),
                   siblings.end());
}

qint64 QVLayer::indexOfItemInArray(const std::vector<Ptr> &layers, const QString &layerName)
{
    // Null entries are stepped over, and a later layer with the same name cannot be reached.
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i] && layers[i]->name == layerName)
            return qint64(i);
    return kNotFound;
}

QVLayer::Ptr QVLayer::sublayerWithName(const QString &layerName) const
{
    const qint64 index = indexOfItemInArray(m_sublayers, layerName);
    // Callers can set fields on the result without a null test, but each miss makes another
    // unnamed layer, so nothing set on it is found again.
    return index == kNotFound ? create() : m_sublayers[size_t(index)];
}

bool QVLayer::sublayerWithNameExists(const QString &layerName) const
{
    return indexOfItemInArray(m_sublayers, layerName) != kNotFound;
}

QVLayer::Ptr QVLayer::superLayer() const
{
    return sublayerWithName(QString::fromLatin1(kSuperLayerName));
}

QVLayer::Ptr QVLayer::layerWithName(const QString &layerName) const
{
    // Without the content layer superLayer() would create a throwaway one; this test spares that.
    // Direct sublayers of this layer are not searched.
    if (!sublayerWithNameExists(QString::fromLatin1(kSuperLayerName)))
        return nullptr;
    const Ptr content = superLayer();
    const qint64 index = indexOfItemInArray(content->m_sublayers, layerName);
    return index == kNotFound ? nullptr : content->m_sublayers[size_t(index)];
}

bool QVLayer::layerWithNameExists(const QString &layerName) const
{
    return layerWithName(layerName) != nullptr;
}

namespace {

QVariantAnimation *fade(double from, double to)
{
    // Has no parent: the caller owns it until addAnimation starts it.
    auto *animation = new QVariantAnimation;
    animation->setObjectName(QString::fromLatin1(QVLayer::kOpacityKeyPath));
    animation->setDuration(QVLayer::kFadeDurationMs);
    // The values are doubles so that steps between them are fractions, 0.5 after 250 ms; integers
    // would be cut to whole numbers.
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace

QVariantAnimation *QVLayer::fadeInAnimation()
{
    return fade(0.0, 1.0);
}

QVariantAnimation *QVLayer::fadeOutAnimation()
{
    return fade(1.0, 0.0);
}

void QVLayer::addAnimation(QVariantAnimation *animation, std::function<void()> changed)
{
    if (!animation)
        return;
    // A strong pointer in the closure would keep a removed layer alive until its fade ended.
    std::weak_ptr<QVLayer> weak = weak_from_this();
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                     [weak, changed, animation](const QVariant &value) {
                         const Ptr layer = weak.lock();
                         if (!layer) {
                             animation->stop();
                             return;
                         }
                         // Written before the callback, so a repaint from there sees the new
                         // value.
                         layer->opacity = value.toDouble();
                         if (changed)
                             changed();
                     });
    // Started after connecting, so the first value is not missed. The animation deletes itself on
    // stopping, so a kept raw pointer dangles then.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QRectF QVLayer::flippedRect(const QRectF &yUp, double containerHeight)
{
    // With height 100, y 10 and height 20 become y 70; flipping again gives 10 back.
    return QRectF(yUp.x(), containerHeight - (yUp.y() + yUp.height()), yUp.width(), yUp.height());
}

void QVLayer::paint(QPainter *painter) const
{
    // Sublayers are skipped too, whatever their own opacity.
    if (!painter || hidden || opacity <= 0)
        return;
    painter->save();
    painter->translate(frame.topLeft());
    // Opacities multiply down the tree: 0.5 inside 0.5 paints at 0.25. Each drawing step is
    // blended singly, so overlapping sublayers show through one another.
    painter->setOpacity(painter->opacity() * std::min(opacity, 1.0));
    const QRectF bounds(QPointF(0, 0), frame.size());
    if (masksToBounds)
        painter->setClipRect(bounds, Qt::IntersectClip);
    // Only the mask's path and position count, not its colours, opacity or size. A mask without a
    // path is ignored.
    if (mask && mask->path)
        painter->setClipPath(mask->path->translated(mask->frame.topLeft()), Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A stroke is centred on its path: with width 2 along the edge, 1 falls outside and is cut
    // when masksToBounds is set.
    if (path) {
        if (fillColor.isValid())
            painter->fillPath(*path, fillColor);
        if (strokeColor.isValid() && lineWidth > 0)
            painter->strokePath(*path, QPen(strokeColor, lineWidth));
    }
    if (!gradientStops.isEmpty() && !bounds.isEmpty()) {
        // Unit coordinates are stretched to the frame: the default start (0, 1) and end (0, 0) in
        // a layer 40 high run from y 40 up to y 0.
        QLinearGradient gradient(QPointF(gradientStart.x() * bounds.width(), gradientStart.y() * bounds.height()),
                                 QPointF(gradientEnd.x() * bounds.width(), gradientEnd.y() * bounds.height()));
        for (const auto &stop : gradientStops)
            gradient.setColorAt(stop.first, stop.second);
        painter->fillRect(bounds, gradient);
    }
    if (!text.isEmpty()) {
        painter->setFont(font);
        painter->setPen(textColor.isValid() ? textColor : QColor(Qt::black));
        const QString line =
            QFontMetricsF(font).elidedText(text, elideModeForLineBreakMode(truncationMode), bounds.width());
        painter->drawText(bounds, int(alignment | Qt::AlignTop) | Qt::TextSingleLine, line);
    }
    // Runs above the layer's own content and below its sublayers, which inherit any painter state
    // it leaves changed.
    if (drawContents)
        drawContents(painter, *this);
    for (const Ptr &sublayer : m_sublayers)
        sublayer->paint(painter);
    painter->restore();
}
