#pragma once

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

// The popover under the status item: a frameless tool window without a
// taskbar entry (not a Qt::Popup, which closes as soon as one of its own
// alerts or file dialogs opens). It shows the first view, or the source list
// once a usable source exists, below a 24 high bar with its menu, the
// preferences button and the detach button. Escape and the application
// losing the focus hide it, unless one of the application's modal dialogs
// is up. Main thread.
class QVPopoverCntrl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeightWithSources = 397;
    static constexpr int kHeightWithoutSources = 374;
    static constexpr int kTopMargin = 24;

    // The actions of the popover's menu, by tag (about 1, newsletter 2, more
    // products 3, manual 5, welcome 6, support 7), and of its preferences button.
    struct Actions
    {
        std::function<void(int tag)> appMenuAction;
        std::function<void()> preferenceaAction;
    };

    QVPopoverCntrl(QWidget *firstView, QWidget *mainView, Actions actions);
    ~QVPopoverCntrl() override;

    // setupPopover.
    void initializePopover(bool withSources) { setupPopover(withSources); }
    // With sources: the working view in place of the first view, 400 x 397;
    // without (only after the working view was put in): the first view back, 400 x 374.
    void setupPopover(bool withSources);
    bool firstViewReplaced() const { return m_firstViewReplaced; }

    // Shown at the place popoverOrigin() gives, brought to the front.
    void showRelativeToIcon(const QRect &iconGeometry);
    // Posts "detachWindow".
    void detachAction();
    void appMenuAction(int tag);
    void preferenceaAction();

    // Where the popover's top left goes: centred under the icon (above it when
    // the icon sits in the lower half of its screen, as on a bottom panel);
    // without icon geometry at the pointer; without a pointer either at the
    // top right of the screen. Always kept inside available.
    static QPoint popoverOrigin(const QRect &iconGeometry, const QSize &size, const QRect &available,
                                const std::optional<QPoint> &pointer);

    // Hides the popover when the application became inactive, unless a
    // modal dialog of the application is up.
    void applicationStateDidChange(Qt::ApplicationState state);
    static bool aModalDialogIsUp();

    // A button of the 24 high bar above the views (the popover's, the window's).
    static QToolButton *barButton(QWidget *parent, const QString &textKey, const QString &objectName);

    QWidget *firstView() const { return m_firstView; }
    QWidget *mainView() const { return m_mainView; }
    QMenu *menu() const { return m_menu; }
    QToolButton *detachButton() const { return m_detachBtn; }
    QToolButton *preferencesButton() const { return m_prefsBtn; }
    QToolButton *menuButton() const { return m_menuBtn; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeView(QWidget *view);

    QPointer<QWidget> m_firstView;
    QPointer<QWidget> m_mainView;
    QPointer<QWidget> m_content;
    QPointer<QMenu> m_menu;
    QPointer<QToolButton> m_menuBtn;
    QPointer<QToolButton> m_prefsBtn;
    QPointer<QToolButton> m_detachBtn;
    Actions m_actions;
    bool m_firstViewReplaced = false;
};
