#pragma once

#include <memory>

class QVMainViews;
class QVSourceListHost;
class QVVelmoraDelegate;

// The application as the program assembles it around its delegate, in one
// place for main() and the tests that launch the whole application.
//
// installProcessParts(): what the process needs once before the delegate
// starts (content hashing, the preview allocation limit, the removal sheet,
// the undo and restore controller, the results' list, the script bridge, the
// preview panel, the removal defaults, the preview's size texts). Each install replaces what it
// installed before, so calling it again (one test after another in one
// process) puts the same parts back. The web engine's page view is not among
// them: only the program links the engine.
//
// An instance installs the source list's views and host over one delegate,
// which must outlive it; its end puts back the views and host it replaced,
// so nothing refers to a delegate that is gone. Main thread.
class QVApplicationParts
{
public:
    static void installProcessParts();

    explicit QVApplicationParts(QVVelmoraDelegate &delegate);
    ~QVApplicationParts();
    QVApplicationParts(const QVApplicationParts &) = delete;
    QVApplicationParts &operator=(const QVApplicationParts &) = delete;

private:
    std::shared_ptr<QVMainViews> m_previousViews;
    std::shared_ptr<QVSourceListHost> m_previousHost;
};
