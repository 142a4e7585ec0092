#pragma once

class QWidget;

// The source registry's view of the interface controller, which owns the
// popover and the main window in the application shell. The shell implements
// it; the registry keeps it weakly and calls nothing else on it.
class QVInterfaceCntrlInterface
{
public:
    virtual ~QVInterfaceCntrlInterface() = default;

    // true: the working layout with the source list replaces the first-run view
    // (popover, and the main window when it exists); false: the first-run view
    // comes back where it had been replaced. Cannot fail.
    virtual void setupWindow(bool workLayout) = 0;
    // When the main window exists, gives it the frame of the working layout
    // (true) or of the first-run view (false); otherwise nothing.
    virtual void resizeWindow(bool workLayout) = 0;
    // The main (detachable) window; null before it exists.
    virtual QWidget *detachableWindow() const = 0;
};
