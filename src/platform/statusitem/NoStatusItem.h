#pragma once

#include "platform/statusitem/StatusItem.h"

namespace platform {

// Where the desktop has no notification area (offscreen, a bare X server,
// stock GNOME): nothing is shown, nothing is ever clicked. The shell runs in
// window mode then.
class NoStatusItem : public StatusItem
{
public:
    bool isAvailable() const override { return false; }
    void setIcon(const QIcon &) override {}
    void setBadge(const QString &badge) override { m_badge = badge; }
    QString badge() const override { return m_badge; }
    void setToolTip(const QString &) override {}
    void setContextMenu(QMenu *) override {}
    void setClickHandler(std::function<void()>) override {}
    QRect geometry() const override { return QRect(); }

private:
    QString m_badge;
};

} // namespace platform
