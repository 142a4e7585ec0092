#pragma once

#include "platform/statusitem/StatusItem.h"
#include "platform/statusitem/TrayAvailability.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;

namespace platform {

// The icon in the desktop's tray (QSystemTrayIcon), shown while the desktop
// has a tray: it follows a tray that appears or goes away, and tells the
// shell through the availability handler. The badge is painted into
// the icon, as the tray shows nothing else. Some hosts never send a primary
// click and give no geometry: the context menu carries "Show" for them.
class TrayStatusItem : public QObject, public StatusItem
{
    Q_OBJECT
public:
    // Without availability: one asking the system's tray.
    explicit TrayStatusItem(std::shared_ptr<TrayAvailability> availability = {});
    ~TrayStatusItem() override;

    bool isAvailable() const override;
    void setIcon(const QIcon &icon) override;
    void setBadge(const QString &badge) override;
    QString badge() const override { return m_badge; }
    void setToolTip(const QString &text) override;
    void setContextMenu(QMenu *menu) override;
    void setClickHandler(std::function<void()> handler) override { m_click = std::move(handler); }
    QRect geometry() const override;
    void setAvailabilityHandler(std::function<void(bool available)> handler) override
    {
        m_availabilityHandler = std::move(handler);
    }

    // The icon with the badge painted into its top right corner; the icon
    // itself for an empty badge.
    static QIcon iconWithBadge(const QIcon &icon, const QString &badge);

private:
    void refreshIcon();
    void availabilityDidChange(bool available);

    std::shared_ptr<TrayAvailability> m_availability;
    std::function<void(bool)> m_availabilityHandler;
    QSystemTrayIcon *m_tray = nullptr;
    QIcon m_icon;
    QString m_badge;
    std::function<void()> m_click;
};

} // namespace platform
