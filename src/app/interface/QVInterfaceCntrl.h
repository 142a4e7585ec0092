#pragma once

#include "app/interface/QVPopoverCntrl.h"
#include "sources/registry/QVInterfaceCntrlInterface.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>

#include <functional>
#include <memory>

class QMenuBar;
class QPropertyAnimation;
class QVPopoverCntrl;
class QVSourcesCntrl;
class QVWindowCntrl;

namespace platform {
class StatusItem;
}

// The main interface, shown in the popover under the status item or in the
// detached window: a click on the status item toggles it, "detachWindow"
// moves it into the window, "reattachWindow" back into the popover. The last
// choice is kept in "is_window_open" (changed only by detaching and
// reattaching). Without a tray the interface runs in window mode: closing the
// window asks to quit. Owns the popover, the window and the source registry.
// Main thread.
class QVInterfaceCntrl : public QObject,
                         public QVInterfaceCntrlInterface,
                         public std::enable_shared_from_this<QVInterfaceCntrl>
{
    Q_OBJECT
public:
    static constexpr char kIsWindowOpen[] = "is_window_open";
    // The fade of the window, before the animation factor.
    static constexpr int kFadeMilliseconds = 250;
    static constexpr int kAgentStepMilliseconds = 100;

    // What the interface asks of the application delegate.
    struct Delegate
    {
        std::function<void(int tag)> popoverMenuAction;
        std::function<void()> preferencesAction;
        // Closing the window without a tray: the quit, through the guard.
        std::function<void()> quitRequest;
        // The window's menu bar, made for the window.
        std::function<QMenuBar *()> makeMenuBar;
        // Orders the shared preview panel out (the preview's own interface).
        std::function<void()> hideQuickLookPanel;
    };

    // Keeps the status item weakly (it belongs to the delegate), builds the
    // controllers (initializeControllers) and with them loads the sources.
    static std::shared_ptr<QVInterfaceCntrl> initWithStatusItem(platform::StatusItem *statusItem, Delegate delegate);
    ~QVInterfaceCntrl() override;

    // ---- QVInterfaceCntrlInterface -------------------------------------------
    void setupWindow(bool workLayout) override;
    void resizeWindow(bool workLayout) override;
    QWidget *detachableWindow() const override;

    // The popover, the window and the registry, whichever is missing, in
    // that order, so the content host exists before the sources load.
    void initializeControllers();
    // YES when a stored entry's bookmark resolves to a folder that exists.
    static bool theAreValidSources();

    // A click on the status item.
    void statusItemAction();
    // The toggle: nothing shown: the window when "is_window_open", else the
    // popover; the window visible and active: closed; visible, not active:
    // brought to the front; the popover alone: hidden.
    void showMainInterface();
    void detachWindow();
    void reattachWindow();
    // store: "is_window_open" takes show (detach and reattach; not window mode).
    void showWindow(bool show, bool store = true);
    // Window mode without a tray: the window at once, "is_window_open" untouched.
    void openWindowMode();
    // A tray came or went while the program runs. Gone: the window is shown,
    // the only way left into the program. Come: tray mode, the window going
    // to the icon unless the user had detached it ("is_window_open").
    void trayAvailabilityDidChange(bool available);
    // Regular application or menu-bar agent: nothing to switch on Linux; the
    // steps keep their 0.1 s pacing.
    void setAppIsAgent(bool regular);
    // The preview panel's visibility, as the content pane reports it.
    void quickLookWindowVisibilityWillChange(bool visible);
    bool quickLookPanelIsVisible() const { return m_qlPanelIsVisible; }
    void hideQLWindow();

    // The registry's quit (watchers save their positions), then no more notices.
    void applicationWillTerminate();

    bool windowIsVisible() const;
    bool popoverIsShown() const;
    bool hasTray() const;
    bool previouslyPopoverWasOpen() const { return m_previouslyPopoverWasOpen; }
    bool isFading() const { return m_animation != nullptr; }

    QVPopoverCntrl *popoverCntrl() const { return m_popoverCntrl; }
    QVWindowCntrl *windowController() const { return m_windowCntrl.get(); }
    std::shared_ptr<QVSourcesCntrl> sourcesCntrl() const { return m_sourcesCntrl; }

private:
    explicit QVInterfaceCntrl(platform::StatusItem *statusItem, Delegate delegate);
    void instatiateMainWindow();
    bool windowShouldClose();
    void animationDidEnd();
    void startFade(bool fadingIn);
    bool hasSources() const;
    void releaseSourcesCntrl();

    platform::StatusItem *m_statusItem = nullptr;
    Delegate m_delegate;
    QPointer<QVPopoverCntrl> m_popoverCntrl;
    std::unique_ptr<QVWindowCntrl> m_windowCntrl;
    std::shared_ptr<QVSourcesCntrl> m_sourcesCntrl;
    QPointer<QPropertyAnimation> m_animation;
    bool m_fadingIn = false; // the direction of the running fade
    bool m_previouslyPopoverWasOpen = true;
    bool m_observing = false;
    bool m_qlPanelIsVisible = false;
    bool m_terminated = false;
};
