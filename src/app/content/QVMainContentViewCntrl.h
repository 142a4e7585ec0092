#pragma once

#include <QObject>

class QWidget;

// The content host: the right-hand side of the main window, one content pane
// per source, the selected one shown. Made with the window's working view,
// before the registry loads, so that "createView" finds its observer.
// Main thread only.
class QVMainContentViewCntrl : public QObject
{
    Q_OBJECT
public:
    explicit QVMainContentViewCntrl(QWidget *parent = nullptr);
    ~QVMainContentViewCntrl() override;

    // The host's view; the shell puts it in the window's working layout.
    QWidget *view() const;

private:
    QWidget *m_view = nullptr;
};
