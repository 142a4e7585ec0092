#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The names and colours of the eight file labels (0: no label, 1 to 7 the
// colour labels) and the small coloured badge the duplicates list and the
// preview show for a labelled file. Linux has no label list of its own, so
// the table is fixed: none, gray, green, purple, blue, yellow, red, orange,
// with the names of the default string table. Read once, at creation.
//
// Images are drawn at a device-pixel ratio: sizes are in points, the image
// holds size x ratio pixels and carries the ratio. A ratio of 0 or less means
// the primary screen's (1 without one).
class QVFinderLabels
{
public:
    static constexpr int kLabelCount = 8;

    static QVFinderLabels *sharedControl();

    // The name of labels 0 to 7; the empty text for any other number.
    QString labelNameWithKey(qint64 key) const;
    // The colour of labels 0 to 7; nothing otherwise.
    std::optional<QColor> labelColorWithKey(qint64 key) const;
    QStringList allLabelNames() const;

    void setName(int index, const QString &name);
    void setColor(int index, const QColor &color);

    // The dot on its white disc (4 points larger) for labels 1 to 7; a null image otherwise.
    QImage imageLabelWithBackgroundWithKey(qint64 key, QSizeF size, qreal devicePixelRatio = 0) const;
    // The coloured dot alone for labels 1 to 7; a null image otherwise.
    QImage imageLabelWithKey(qint64 key, QSizeF size, qreal devicePixelRatio = 0) const;
    // The dot in the label colour shaded towards black by 0.3.
    QImage alternateImageLabelWithKey(qint64 key, QSizeF size, qreal devicePixelRatio = 0) const;

    // A dot filling the size: the colour with a 1.5-point rim 0.1 darker.
    static QImage createImageWithColor(const QColor &color, QSizeF size, qreal devicePixelRatio = 0);
    // The dot centred on a white disc of its size plus 4 points, at the dot's ratio.
    static QImage imageAndBackgroundWithImage(const QImage &dot, QSizeF size);
    static QColor alternateColorWithColor(const QColor &color);
    // The rim of a dot: each colour component less 0.1, kept within [0, 1].
    static QColor rimColorWithColor(const QColor &color);

private:
    QVFinderLabels();
    void updateLabels();

    std::array<QString, kLabelCount> m_names;
    std::array<QColor, kLabelCount> m_colors;
};
