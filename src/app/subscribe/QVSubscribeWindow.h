#pragma once

#include "library/interface/QVMovableWindow.h"

// The newsletter window: frameless, moved by any point of its background; Escape closes it.
class QVSubscribeWindow : public QVMovableWindow
{
    Q_OBJECT
public:
    explicit QVSubscribeWindow(QWidget *parent = nullptr);
};
