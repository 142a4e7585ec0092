#pragma once

#include "platform/statusitem/StatusItem.h"

#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace platform {

// The icon in the desktop's tray (QSystemTrayIcon). The badge is painted into
// the icon, as the tray shows nothing else. Some hosts never send a primary
// click and give no geometry: the context menu carries "Show" for them.
class TrayStatusItem : public QObject, public StatusItem
{
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    bool isAvailable() const override { return true; }
    void setIcon(const QIcon &icon) override;
    void setBadge(const QString &badge) override;
    QString badge() const override { return m_badge; }
    void setToolTip(const QString &text) override;
    void setContextMenu(QMenu *menu) override;
    void setClickHandler(std::function<void()> handler) override { m_click = std::move(handler); }
    QRect geometry() const override;

    // The icon with the badge painted into its top right corner; the icon
    // itself for an empty badge.
    static QIcon iconWithBadge(const QIcon &icon, const QString &badge);

private:
    void refreshIcon();

    QSystemTrayIcon *m_tray = nullptr;
    QIcon m_icon;
    QString m_badge;
    std::function<void()> m_click;
};

} // namespace platform
