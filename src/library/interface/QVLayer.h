#pragma once

#include "library/interface/QVAttributedString.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QVariantAnimation;

// A tree of named layers that a view paints with QPainter: the stand-in for
// the platform's layers. Geometry is Qt's, y pointing down; the few values
// written y-up are turned over once, with flippedRect/flippedOffset, where a
// view builds its layers. A layer-drawn view keeps its named layers below a
// content layer named "superLayer". Main thread.
class QVLayer : public std::enable_shared_from_this<QVLayer>
{
public:
    using Ptr = std::shared_ptr<QVLayer>;

    static constexpr char kSuperLayerName[] = "superLayer";
    static constexpr char kOpacityKeyPath[] = "opacity";
    static constexpr int kFadeDurationMs = 500;

    static Ptr create(const QString &name = QString());

    QString name;
    QRectF frame;         // in the parent's coordinates
    double opacity = 1.0; // multiplies the parent's
    bool hidden = false;

    // Drawing data, in the layer's own coordinates (0, 0 at its top left).
    std::optional<QPainterPath> path; // a shape: filled, then stroked
    QColor fillColor;
    QColor strokeColor;
    double lineWidth = 0;
    // The shadow the view casts for this layer (drawing outside the view is
    // the view's part): colour, opacity, offset y-down, blur radius.
    QColor shadowColor;
    double shadowOpacity = 0;
    QPointF shadowOffset;
    double shadowRadius = 0;
    bool masksToBounds = false;
    // A gradient over the frame, from start to end in unit coordinates.
    QList<QPair<double, QColor>> gradientStops;
    QPointF gradientStart{0, 1};
    QPointF gradientEnd{0, 0};
    // Only what lies inside the mask's path is drawn (the layer and its sublayers).
    Ptr mask;
    // A text, drawn from the top of the frame, plain.
    QString text;
    QFont font;
    QColor textColor;
    Qt::Alignment alignment = Qt::AlignLeft;
    QVLineBreakMode truncationMode = QVLineBreakMode::TruncatingTail;
    double contentsScale = 1.0;
    // Anything else a user draws (the progress bar's stripes...), and its data.
    std::function<void(QPainter *painter, const QVLayer &layer)> drawContents;
    QVariantMap data;

    // ---- The tree --------------------------------------------------------
    void addSublayer(const Ptr &layer);
    void removeFromSuperlayer();
    QVLayer *parentLayer() const { return m_parent; }
    const std::vector<Ptr> &sublayers() const { return m_sublayers; }

    // ---- Look-ups by name (exact text) --------------------------------------
    // The direct sublayer "superLayer"; without one a new empty layer that
    // belongs to no tree (so what is added to it never shows).
    Ptr superLayer() const;
    // The sublayer with that name of the "superLayer" content layer; null when none.
    Ptr layerWithName(const QString &layerName) const;
    bool layerWithNameExists(const QString &layerName) const;
    // The first direct sublayer with that name; without one a new empty
    // layer that belongs to no tree, never one of the existing sublayers.
    Ptr sublayerWithName(const QString &layerName) const;
    bool sublayerWithNameExists(const QString &layerName) const;
    // The index of the first layer with that name; kNotFound when none.
    static qint64 indexOfItemInArray(const std::vector<Ptr> &layers, const QString &layerName);

    // ---- Fades ---------------------------------------------------------------
    // New animations of "opacity" over 0.5 s, 0 to 1 and 1 to 0, deleted when
    // they end; addAnimation runs one on a layer.
    static QVariantAnimation *fadeInAnimation();
    static QVariantAnimation *fadeOutAnimation();
    // Runs the animation on this layer's opacity; changed (the view's update)
    // runs at each step. Ends quietly when the layer goes away.
    void addAnimation(QVariantAnimation *animation, std::function<void()> changed = {});

    // Paints this layer and its sublayers (the painter at the parent's origin).
    void paint(QPainter *painter) const;

    // A rectangle written y-up inside a container of that height, in Qt's
    // y-down: (0, -20, w, h) in a view h high is (0, 20, w, h).
    static QRectF flippedRect(const QRectF &yUp, double containerHeight);
    // An offset written y-up: (4, -4) is (4, 4).
    static QPointF flippedOffset(const QPointF &yUp) { return QPointF(yUp.x(), -yUp.y()); }

private:
    QVLayer() = default;

    QVLayer *m_parent = nullptr;
    std::vector<Ptr> m_sublayers;
};
