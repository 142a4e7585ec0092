#pragma once

#include "platform/statusitem/StatusItem.h"

#include <QPointer>

namespace platform {

// A status item for tests: always available, with a geometry the test sets
// and a click the test makes.
class FakeStatusItem : public StatusItem
{
public:
    bool isAvailable() const override { return true; }
    void setIcon(const QIcon &icon) override { m_icon = icon; }
    void setBadge(const QString &badge) override { m_badge = badge; }
    QString badge() const override { return m_badge; }
    void setToolTip(const QString &text) override { m_toolTip = text; }
    void setContextMenu(QMenu *menu) override { m_menu = menu; }
    void setClickHandler(std::function<void()> handler) override { m_click = std::move(handler); }
    QRect geometry() const override { return m_geometry; }

    void setGeometry(const QRect &geometry) { m_geometry = geometry; }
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
    QRect m_geometry;
};

} // namespace platform
