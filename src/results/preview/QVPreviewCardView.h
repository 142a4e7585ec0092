#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// The background of a preview card: a rounded rectangle with a vertical grey
// gradient and a thin outline, light or dark with the application's palette.
class QVPreviewCardView : public QWidget
{
    Q_OBJECT

public:
    struct Colors
    {
        QColor gradientBottom;
        QColor gradientTop;
        QColor stroke;
    };
    static Colors colorsForAppearance(bool dark);
    // Draws the background into a card of that size.
    static void paintBackground(QPainter &painter, const QSizeF &size, bool dark);

    explicit QVPreviewCardView(QWidget *parent = nullptr);

signals:
    // The card's size changed (the card lays its parts out again).
    void frameDidChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
};
