#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <array>

class QVariantAnimation;

// The large plus through which sources are added: it grows while hovered,
// loses its shadow while pressed, turns into a downward arrow while a usable
// drag is over its drop area, and asks for the add panel when clicked or on
// Return / keypad Enter ("addFoldersAction"). The sign is three strokes; the
// plus and the arrow share that structure, so an animation moves each point
// from one to the other. Takes no drops: the drop view around it does.
class QVAddBtnView : public QWidget
{
    Q_OBJECT
public:
    // Three strokes, each from its first point to its second.
    using Strokes = std::array<std::array<QPointF, 2>, 3>;

    explicit QVAddBtnView(QWidget *parent = nullptr);
    ~QVAddBtnView() override;

    bool dropHighlight() const { return m_dropHighlight; }
    bool mouseIsDown() const { return m_mouseIsDown; }
    bool mouseIsDownAndOut() const { return m_mouseIsDownAndOut; }
    bool mouseIsHover() const { return m_mouseIsHover; }
    // Whether hovering is followed (off after "sourcesDidAdd" until the view
    // is shown again or a drag leaves).
    bool tracksHover() const { return m_tracksHover; }

    // Called by the drag-and-drop object.
    void animateIn(bool highlight);
    void animateDropped();
    void callPanel();
    void resetAddingSources();

    // The square the sign lives in (77 or 100 points, centred).
    QRectF currRect() const;
    // Plus and arrow of the current square, the arrow's tip at the bottom.
    Strokes fromPath() const;
    Strokes toPath() const;
    static Strokes plusIn(const QRectF &square);
    static Strokes arrowIn(const QRectF &square);
    // The strokes drawn now, the line width and the shadow's opacity.
    const Strokes &shownStrokes() const { return m_shown; }
    double lineWidth() const { return m_lineWidth; }
    double shadowOpacity() const { return m_shadowOpacity; }
    QColor color() const;

    QSize sizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void zoomAnimation();
    void didAddSources();
    void mouseEntered();
    void mouseExited();
    void manageMouseDragged(const QPointF &position);
    void manageMouseUp(const QPointF &position);

    bool m_dropHighlight = false;
    bool m_mouseIsDown = false;
    bool m_mouseIsDownAndOut = false;
    bool m_mouseIsHover = false;
    bool m_tracksHover = true;
    bool m_firstDragIgnored = false;
    Strokes m_shown{};
    Strokes m_from{};
    Strokes m_target{};
    double m_lineWidth = 5;
    double m_shadowOpacity = 0.3;
    QPointer<QVariantAnimation> m_animation;
};
