#pragma once

#include <QPointer>
#include <QWidget>

class QVSplitView;

// The main window's split view: the source list beside the selected source's
// content. The divider is kept in the user defaults under "window_split";
// while the source list is collapsed the window title is "selected_folder"
// with the selected source's name, otherwise "Velmora".
class QVMainSplitViewCntrl : public QWidget
{
    Q_OBJECT
public:
    QVMainSplitViewCntrl(QWidget *sourceList, QWidget *content, QWidget *parent = nullptr);
    ~QVMainSplitViewCntrl() override;

    QVSplitView *splitView() const { return m_splitView; }
    bool isCollapsed() const { return m_isCollapsed; }
    // After every resize of the panes.
    void splitViewDidResize();
    // The window title for the collapsed list.
    static QString collapsedTitle();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVSplitView *m_splitView;
    bool m_isCollapsed = false;
};
