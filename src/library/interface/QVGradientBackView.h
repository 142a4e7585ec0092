#pragma once

#include "library/interface/QVLayer.h"

#include <QColor>
#include <QWidget>

// A panel background: a rounded rectangle with a stroke, a shadow and a
// vertical gradient, and an optional title 20 px below the top edge, in the
// colours of the light or dark appearance (read from the palette on each paint).
class QVGradientBackView : public QWidget
{
    Q_OBJECT
public:
    static constexpr char kGradientLayerName[] = "gradientLayer";
    static constexpr char kTextLayerName[] = "textLayer";
    static constexpr double kTitleFontSize = 16;

    struct Colors
    {
        QColor fill;
        QColor stroke;
        QColor gradientBottom; // the gradient's first colour, at the bottom edge
        QColor gradientTop;    // its second, transparent, at the top edge
        QColor title;
    };
    static Colors colorsForAppearance(bool dark);

    explicit QVGradientBackView(QWidget *parent = nullptr);

    // Stores the radius and, when the view is wider and taller than 0,
    // installs the panel's layers (a null title: none) and answers their
    // root; at an empty size it installs nothing and answers a new empty layer.
    QVLayer::Ptr backgroundLayerWithTitle(const QString &title, double windowRadius);

    double radius() const { return m_radius; }
    // The installed root ("superLayer"); null before backgroundLayerWithTitle.
    QVLayer::Ptr rootLayer() const { return m_root; }
    // Brings the layers up to the current size, radius and appearance (each paint does).
    void drawLayer();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double m_radius = 0;
    QVLayer::Ptr m_root;
};
