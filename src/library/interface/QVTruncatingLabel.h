#pragma once

#include <QLabel>

// A plain-text label that cuts its text at the tail with an ellipsis when it
// is narrower than the text, as a table cell's field does. text() keeps the
// whole text: tool tips, accessibility and callers read it.
class QVTruncatingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QVTruncatingLabel(QWidget *parent = nullptr);

    // What is drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
