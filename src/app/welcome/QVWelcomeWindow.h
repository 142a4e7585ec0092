#pragma once

#include "library/interface/QVMovableWindow.h"

// The welcome window: frameless, moved by any point of its background; Escape closes it.
class QVWelcomeWindow : public QVMovableWindow
{
    Q_OBJECT
public:
    explicit QVWelcomeWindow(QWidget *parent = nullptr);
};
