#pragma once

#include <QMainWindow>

#include <functional>

// The detached window: a QMainWindow whose close button goes to its
// controller, which hides it (or, without a tray, asks to quit).
class QVMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit QVMainWindow(QWidget *parent = nullptr);
    ~QVMainWindow() override;

    // Answers whether the window may close now; the controller hides it
    // itself when it wants it gone.
    std::function<bool()> windowShouldClose;

protected:
    void closeEvent(QCloseEvent *event) override;
};
