#pragma once

#include <QScrollBar>

// A scroll bar that draws only its knob, no track.
class QVTransparentScroller : public QScrollBar
{
    Q_OBJECT
public:
    explicit QVTransparentScroller(Qt::Orientation orientation, QWidget *parent = nullptr);
};
