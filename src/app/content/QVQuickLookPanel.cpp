/*
 * Keeps the Quick Look panel in use in one slot for the whole process, behind a mutex.
 */
#include "app/content/QVQuickLookPanel.h"

#include <mutex>

QVQuickLookPanel::~QVQuickLookPanel() = default;

namespace {

std::mutex &panelMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<QVQuickLookPanel> &panelSlot()
{
    static std::shared_ptr<QVQuickLookPanel> panel;
    return panel;
}

} // namespace

std::shared_ptr<QVQuickLookPanel> currentQuickLookPanel()
{
    std::lock_guard lock(panelMutex());
    // Filled on demand, so a null slot becomes a new default panel at the next request.
    if (!panelSlot())
        panelSlot() = std::make_shared<QVQuickLookPanel>();
    return panelSlot();
}

void setCurrentQuickLookPanel(std::shared_ptr<QVQuickLookPanel> panel)
{
    std::lock_guard lock(panelMutex());
    panelSlot() = std::move(panel);
}
