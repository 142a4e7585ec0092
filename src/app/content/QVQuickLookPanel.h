#pragma once

#include <functional>
#include <memory>

// What the content panes need of the shared Quick Look panel: whether it is up,
// to open and close it, and its closing. The preview layer gives the real
// panel; until one is installed the default is never visible and does nothing.
// Main thread only.
class QVQuickLookPanel
{
public:
    virtual ~QVQuickLookPanel();

    virtual bool isVisible() const { return false; }
    virtual void orderOut() {}
    virtual void makeKeyAndOrderFront() {}
    // Called when the panel's window is about to close; one handler, set once per process.
    virtual void setWindowWillCloseHandler(std::function<void()> handler) { m_willClose = std::move(handler); }

protected:
    std::function<void()> m_willClose;
};

// The panel in use (never null) and its replacement (null restores the default).
std::shared_ptr<QVQuickLookPanel> currentQuickLookPanel();
void setCurrentQuickLookPanel(std::shared_ptr<QVQuickLookPanel> panel);
