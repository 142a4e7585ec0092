#pragma once

#include "library/interface/QVMovableWindow.h"

// The about window: frameless, moved by any point of its background; Escape closes it.
class QVAboutWindow : public QVMovableWindow
{
    Q_OBJECT
public:
    explicit QVAboutWindow(QWidget *parent = nullptr);
};
