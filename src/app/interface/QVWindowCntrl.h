#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QToolButton>

class QMenuBar;
class QToolButton;
class QVMainContentViewCntrl;
class QVMainWindow;

// The detached window's controller: a QMainWindow with the menu bar, the
// first view or the working view (the source list beside the content host),
// and the reattach button when a tray exists. The working layout's frame is
// at least 750 x 540; the first view's is 500 x 350 and fixed. The frame is
// saved under "main_window_frame" and comes back on a present screen.
// Main thread.
class QVWindowCntrl : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMinWidth = 750;
    static constexpr int kMinHeight = 540;
    static constexpr int kFirstViewWidth = 500;
    static constexpr int kFirstViewHeight = 350;
    static constexpr int kTitleOffset = 24;
    static constexpr char kFrameKey[] = "main_window_frame";

    // withReattach: the reattach button is shown (a tray exists).
    QVWindowCntrl(QMenuBar *menuBar, bool withReattach, QObject *parent = nullptr);
    ~QVWindowCntrl() override;

    // setupWindow, then resizeWindow.
    void initializeWindow(bool withSources);
    void setupWindow(bool withSources);
    void resizeWindow(bool withSources);

    // The frame the working layout gets from a saved one: one lower than
    // 540 becomes 750 x 540 with its top 24 lower; a taller one stays.
    static QRect workFrameFromSaved(const QRect &saved);
    // The first view's frame from the current one: 500 x 350, top 24 lower.
    static QRect firstViewFrameFrom(const QRect &current);

    // The stored frame; empty when none (or not four numbers).
    static QRect savedFrame();
    void saveFrame() const;

    // Posts "reattachWindow".
    void rettachAction();

    QVMainWindow *window() const { return m_window; }
    QVMainContentViewCntrl *contentCntrl() const { return m_contentCntrl; }
    // The window's working view (the registry's "mainWindowViewCntrl").
    QWidget *mainViewController() const { return m_mainView; }
    QWidget *firstView() const { return m_firstView; }
    QToolButton *reattachButton() const { return m_reattachBtn; }
    // The reattach button and its bar follow a tray that comes or goes.
    void setReattachShown(bool shown);
    bool firstViewReplaced() const { return m_firstViewReplaced; }

private:
    void setGeometryKeptOnScreen(const QRect &frame);

    QPointer<QVMainWindow> m_window;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_firstView;
    QPointer<QWidget> m_mainView;
    QPointer<QToolButton> m_reattachBtn;
    QVMainContentViewCntrl *m_contentCntrl = nullptr;
    bool m_firstViewReplaced = false;
};
