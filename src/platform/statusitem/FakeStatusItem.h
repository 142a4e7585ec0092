#pragma once

#include "platform/statusitem/StatusItem.h"

#include <QPointer>

namespace platform {

// A status item for tests: available unless the test says otherwise (a tray
// that goes or comes), with a geometry the test sets and a click the test makes.
class FakeStatusItem : public StatusItem
{
public:
    bool isAvailable() const override { return m_available; }
    void setIcon(const QIcon &icon) override { m_icon = icon; }
    void setBadge(const QString &badge) override { m_badge = badge; }
    QString badge() const override { return m_badge; }
    void setToolTip(const QString &text) override { m_toolTip = text; }
    void setContextMenu(QMenu *menu) override { m_menu = menu; }
    void setClickHandler(std::function<void()> handler) override { m_click = std::move(handler); }
    QRect geometry() const override { return m_geometry; }

    void setAvailabilityHandler(std::function<void(bool)> handler) override { m_availability = std::move(handler); }

    void setGeometry(const QRect &geometry) { m_geometry = geometry; }
    // The tray goes away or comes back, as the desktop's does.
    void setAvailable(bool available)
    {
        if (available == m_available)
            return;
        m_available = available;
        if (m_availability)
            m_availability(available);
    }
    // A primary click on the icon.
    void click() const
    {
        if (m_click)
            m_click();
    }
    QMenu *contextMenu() const { return m_menu; }
    QString toolTip() const { return m_toolTip; }
    QIcon icon() const { return m_icon; }

private:
    QIcon m_icon;
    QString m_badge;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    std::function<void()> m_click;
    std::function<void(bool)> m_availability;
    QRect m_geometry;
    bool m_available = true;
};

} // namespace platform
