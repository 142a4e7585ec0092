#pragma once

#include <QScrollArea>

// A scroll area inside another scrolling view: a wheel event it cannot use
// (no vertical range, or already at the end it scrolls towards) is left
// unaccepted, so Qt hands it to the nearest enclosing scroll area.
class QVGenericScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit QVGenericScrollView(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
