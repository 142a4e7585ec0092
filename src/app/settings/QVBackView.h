#pragma once

#include <QWidget>

// The flat background behind a settings pane's content: a light or dark grey
// with a line along the top and the bottom edge; nothing at 3 px or less.
class QVBackView : public QWidget
{
    Q_OBJECT
public:
    explicit QVBackView(QWidget *parent = nullptr);

    static QColor fillColor(bool dark);
    static QColor lineColor(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};
