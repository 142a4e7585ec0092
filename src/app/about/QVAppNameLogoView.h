#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QGraphicsDropShadowEffect;

// The product name drawn large: a thin face at 76 points, centred, with a
// soft black shadow, in a grey that follows the appearance (0.867 dark,
// 0.333 light), recoloured as soon as the palette changes.
class QVAppNameLogoView : public QWidget
{
    Q_OBJECT
public:
    explicit QVAppNameLogoView(QWidget *parent = nullptr);

    static QColor stringColor();
    QColor currentColor() const { return m_color; }
    QFont logoFont() const { return m_font; }
    QGraphicsDropShadowEffect *shadow() const { return m_shadow; }
    void setSemiboldFont();
    void updateTextColor();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont m_font;
    QColor m_color;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
};
