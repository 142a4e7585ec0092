#pragma once

#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace platform {

// The application's icon in the desktop's notification area (the tray).
// Implementations: the system tray where the desktop has one, none where it
// has not (the shell then runs in window mode), and a fake for tests.
// Main thread only.
class StatusItem
{
public:
    virtual ~StatusItem() = default;

    // false for the "none" implementation: no icon can be shown.
    virtual bool isAvailable() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    // Text painted over the icon (the number of sources with duplicates); empty clears it.
    virtual void setBadge(const QString &badge) = 0;
    virtual QString badge() const = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The menu of a right click; not owned.
    virtual void setContextMenu(QMenu *menu) = 0;
    // Called on a primary click on the icon.
    virtual void setClickHandler(std::function<void()> handler) = 0;
    // The icon's place on screen in global coordinates; empty when the tray gives none.
    virtual QRect geometry() const = 0;
    // Called when a tray appears (true) or goes away (false) while the
    // program runs; items that never change never call it.
    virtual void setAvailabilityHandler(std::function<void(bool available)>) {}
};

// The status item of the running application; null before start-up made one
// (and in tests that install none).
StatusItem *currentStatusItem();
// Installs the item the shell made (or a fake); answers the previous one.
std::shared_ptr<StatusItem> setCurrentStatusItem(std::shared_ptr<StatusItem> item);

} // namespace platform

namespace platform {

// The tray implementation, which follows the desktop's tray as it comes and
// goes. Main thread, with a QApplication.
std::shared_ptr<StatusItem> makeSystemStatusItem();

} // namespace platform
