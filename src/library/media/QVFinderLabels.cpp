/*
 * Builds the table of file labels and paints their badges. Creation fills two parallel arrays,
 * names and colours, from a constant table, and a label's number is the index into both. Lookups
 * and the setters check the number before they index. Badge requests take the stored colour, paint
 * a dot at a settled pixel ratio and, where asked, lay that dot on a larger white disc. Every
 * image starts from the same transparent canvas, whose ratio is set before painting, so the
 * painting code works in points.
 */
#include "library/media/QVFinderLabels.h"

#include "platform/settings/StringTables.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

struct FixedLabel
{
    const char *nameKey;
    QRgb color;
};

// The label table: the string-table key of each name and its colour.
constexpr FixedLabel kFixedLabels[QVFinderLabels::kLabelCount] = {
    {"label_none", qRgb(255, 255, 255)},   {"label_gray", qRgb(168, 168, 168)},  {"label_green", qRgb(173, 219, 90)},
    {"label_purple", qRgb(199, 151, 222)}, {"label_blue", qRgb(99, 167, 255)},   {"label_yellow", qRgb(255, 227, 74)},
    {"label_red", qRgb(255, 99, 94)},      {"label_orange", qRgb(255, 170, 73)},
};

// The key stays 64 bits wide until it is checked, so a huge number is refused instead of being cut
// down to a valid index.
bool isLabel(qint64 key)
{
    return key >= 0 && key < QVFinderLabels::kLabelCount;
}

// Label 0 has a name and a colour but no dot, so drawing starts at 1.
bool isColourLabel(qint64 key)
{
    return key >= 1 && key < QVFinderLabels::kLabelCount;
}

qreal settledRatio(qreal ratio)
{
    // NaN fails the first comparison and infinity the second, so both fall through to the screen
    // like 0 does.
    if (ratio > 0 && std::isfinite(ratio))
        return ratio;
    // The cast gives null without an application object and also under a plain QCoreApplication;
    // both end at ratio 1.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return screen->devicePixelRatio();
    }
    return 1.0;
}

// An empty (transparent) image of size points at ratio.
QImage clearImage(QSizeF size, qreal ratio)
{
    // Rounds up so that a fractional size is not cut off: 12.5 points at ratio 1.5 are 18.75
    // pixels and get 19. A negative side counts as 0.
    const QSize pixels(int(std::ceil(std::max<qreal>(0, size.width()) * ratio)),
                       int(std::ceil(std::max<qreal>(0, size.height()) * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // QImage is null when a side is 0 or the memory cannot be had; callers test for this before
    // they open a painter.
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    return image;
}

// Qt 6 keeps components outside [0, 1] as an extended-range colour.
qreal unit(qreal component)
{
    return std::clamp<qreal>(component, 0.0, 1.0);
}

} // namespace

QVFinderLabels::QVFinderLabels()
{
    // The names are fetched here once; afterwards only setName() changes them.
    updateLabels();
}

QVFinderLabels *QVFinderLabels::sharedControl()
{
    // Made at the first call. The setters change this one instance, so a new name or colour shows
    // for every caller.
    static QVFinderLabels labels;
    return &labels;
}

void QVFinderLabels::updateLabels()
{
    for (int i = 0; i < kLabelCount; ++i) {
        m_names[i] = platform::localizedString(QLatin1String(kFixedLabels[i].nameKey));
        m_colors[i] = QColor::fromRgb(kFixedLabels[i].color);
    }
}

QString QVFinderLabels::labelNameWithKey(qint64 key) const
{
    return isLabel(key) ? m_names[key] : QString(QLatin1String(""));
}

std::optional<QColor> QVFinderLabels::labelColorWithKey(qint64 key) const
{
    if (!isLabel(key))
        return std::nullopt;
    return m_colors[key];
}

QStringList QVFinderLabels::allLabelNames() const
{
    return QStringList(m_names.begin(), m_names.end());
}

void QVFinderLabels::setName(int index, const QString &name)
{
    if (isLabel(index))
        m_names[index] = name;
}

void QVFinderLabels::setColor(int index, const QColor &color)
{
    if (isLabel(index))
        m_colors[index] = color;
}

QImage QVFinderLabels::imageLabelWithBackgroundWithKey(qint64 key, QSizeF size, qreal devicePixelRatio) const
{
    const QImage dot = imageLabelWithKey(key, size, devicePixelRatio);
    // Stops here for label 0 and unknown keys, because imageAndBackgroundWithImage() would turn a
    // null dot into a plain white disc.
    if (dot.isNull())
        return QImage();
    return imageAndBackgroundWithImage(dot, size);
}

QImage QVFinderLabels::imageLabelWithKey(qint64 key, QSizeF size, qreal devicePixelRatio) const
{
    if (!isColourLabel(key))
        return QImage();
    return createImageWithColor(m_colors[key], size, devicePixelRatio);
}

QImage QVFinderLabels::alternateImageLabelWithKey(qint64 key, QSizeF size, qreal devicePixelRatio) const
{
    if (!isColourLabel(key))
        return QImage();
    return createImageWithColor(alternateColorWithColor(m_colors[key]), size, devicePixelRatio);
}

QColor QVFinderLabels::alternateColorWithColor(const QColor &color)
{
    // A shadow of level 0.3: a blend 30 % of the way towards black.
    const QColor rgb = color.toRgb();
    // Multiplying by 0.7 leaves 70 % of each component, so green (173, 219, 90) becomes about
    // (121, 153, 63). Alpha is kept.
    return QColor::fromRgbF(unit(rgb.redF() * 0.7), unit(rgb.greenF() * 0.7), unit(rgb.blueF() * 0.7), rgb.alphaF());
}

QColor QVFinderLabels::rimColorWithColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // 0.1 is 25.5 steps of 255: yellow (255, 227, 74) gets a rim of about (230, 202, 49). A
    // component below 0.1 would turn negative and is held at 0.
    return QColor::fromRgbF(unit(rgb.redF() - 0.1), unit(rgb.greenF() - 0.1), unit(rgb.blueF() - 0.1), rgb.alphaF());
}

QImage QVFinderLabels::createImageWithColor(const QColor &color, QSizeF size, qreal devicePixelRatio)
{
    QImage image = clearImage(size, settledRatio(devicePixelRatio));
    if (image.isNull())
        return image;
    const QRectF bounds(QPointF(0, 0), size);
    const QColor fill = color.toRgb();
    const QColor rim = rimColorWithColor(fill);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath oval;
    oval.addEllipse(bounds);
    // The pen is centred on the outline, so half its width falls outside the oval. The clip
    // removes that half, and about 0.75 points of the rim stay visible inside.
    painter.setClipPath(oval);
    painter.fillPath(oval, fill);
    painter.setPen(QPen(rim, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(bounds);
    return image;
}

QImage QVFinderLabels::imageAndBackgroundWithImage(const QImage &dot, QSizeF size)
{
    // Taking the dot's own ratio keeps its pixels unscaled on the badge; only a null dot needs the
    // screen's.
    const qreal ratio = dot.isNull() ? settledRatio(0) : dot.devicePixelRatio();
    const QSizeF badgeSize(size.width() + 4, size.height() + 4);
    QImage badge = clearImage(badgeSize, ratio);
    if (badge.isNull())
        return badge;
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    QPainterPath disc;
    disc.addEllipse(QRectF(QPointF(0, 0), badgeSize));
    painter.setClipPath(disc);
    painter.fillPath(disc, Qt::white);
    // Drops the disc's clip, so the dot is drawn whole whatever its size.
    painter.restore();
    if (!dot.isNull()) {
        // The dot's real size in points can exceed the requested one because its pixels were
        // rounded up: 19 pixels at 1.5 are 12.67 points, not 12.5. Centring uses the real size; a
        // 12-point dot on its 16-point disc lands at offset 2.
        const QSizeF dotSize = dot.deviceIndependentSize();
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        painter.drawImage(
            QPointF((badgeSize.width() - dotSize.width()) * 0.5, (badgeSize.height() - dotSize.height()) * 0.5), dot);
    }
    return badge;
}
