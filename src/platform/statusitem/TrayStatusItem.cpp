/*
 * Drives a QSystemTrayIcon from an icon, a badge text and the tray's availability. A new icon, a
 * changed badge and a returning tray all lead to refreshIcon(), which paints the badge in and
 * shows the item once it can be shown. A tray that goes away hides it, while icon and badge are
 * kept for its return.
 */
#include "platform/statusitem/TrayStatusItem.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace platform {

TrayStatusItem::TrayStatusItem(std::shared_ptr<TrayAvailability> availability)
    : m_availability(availability ? std::move(availability) : std::make_shared<TrayAvailability>()),
      m_tray(new QSystemTrayIcon(this))
{
    connect(m_availability.get(), &TrayAvailability::availabilityChanged, this, &TrayStatusItem::availabilityDidChange);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Context and middle clicks do not reach the handler.
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && m_click)
            m_click();
    });
}

TrayStatusItem::~TrayStatusItem()
{
    // The tray object is a child, deleted by QObject's destructor after the members here are gone,
    // so the icon is taken off first.
    m_tray->hide();
}

bool TrayStatusItem::isAvailable() const
{
    return m_availability->isAvailable();
}

void TrayStatusItem::availabilityDidChange(bool available)
{
    // The icon is brought up to date before the handler runs, so the handler finds the new state
    // in place.
    if (available)
        refreshIcon();
    else
        m_tray->hide();
    if (m_availabilityHandler)
        m_availabilityHandler(available);
}

void TrayStatusItem::setIcon(const QIcon &icon)
{
    m_icon = icon;
    refreshIcon();
}

void TrayStatusItem::setBadge(const QString &badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    refreshIcon();
}

void TrayStatusItem::setToolTip(const QString &text)
{
    m_tray->setToolTip(text);
}

void TrayStatusItem::setContextMenu(QMenu *menu)
{
    m_tray->setContextMenu(menu);
}

QRect TrayStatusItem::geometry() const
{
    return m_tray->geometry();
}

void TrayStatusItem::refreshIcon()
{
    // Painted from the plain m_icon each time, so an old badge never shows under a new one.
    m_tray->setIcon(iconWithBadge(m_icon, m_badge));
    // Shown once it has an icon (the tray refuses an empty one) and a tray is there.
    if (!m_icon.isNull() && isAvailable() && !m_tray->isVisible())
        m_tray->show();
}

QIcon TrayStatusItem::iconWithBadge(const QIcon &icon, const QString &badge)
{
    if (badge.isEmpty())
        return icon;
    constexpr int kSide = 64;
    QPixmap pixmap = icon.pixmap(kSide, kSide);
    // An empty icon gives a null pixmap, which cannot be painted on; the badge then gets a
    // transparent ground.
    if (pixmap.isNull()) {
        pixmap = QPixmap(kSide, kSide);
        pixmap.fill(Qt::transparent);
    }
    pixmap = pixmap.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(kSide / 3);
    font.setBold(true);
    painter.setFont(font);
    const int textWidth = painter.fontMetrics().horizontalAdvance(badge);
    const int height = kSide / 2;
    // At least as wide as high, at most the whole side. With height 32, a text 10 wide gives 32 (a
    // circle), 30 gives 46, and 60 would give 76 but is cut to 64.
    const int width = qMin(kSide, qMax(height, textWidth + height / 2));
    const QRectF pill(kSide - width, 0, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 40, 40));
    painter.drawRoundedRect(pill, height / 2.0, height / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, badge);
    painter.end();
    return QIcon(pixmap);
}

} // namespace platform
