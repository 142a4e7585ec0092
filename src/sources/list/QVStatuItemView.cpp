/*
 * Shows on the tray icon whether duplicates exist. A posted notice or a direct addBadgeImage call
 * hands its count to the main thread, which stores it and sets the status item's icon anew, either
 * the plain base icon or a copy with the dot painted on.
 */
#include "sources/list/QVStatuItemView.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/statusitem/StatusItem.h"
#include "platform/threads/MainThread.h"
#include "sources/model/QVSourceKeys.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>

using namespace sourcekeys;

namespace {
constexpr int kLargestTraySide = 128;
}

QVStatuItemView::QVStatuItemView(const QIcon &baseIcon, QObject *parent) : QObject(parent), m_baseIcon(baseIcon)
{
    platform::NotificationCenter::defaultCenter().observe<AddBadgeImage>(
        QString(kAddBadgeImage), [this](const AddBadgeImage &notice) { addBadgeImage(notice.dupesCount); }, this);
}

QVStatuItemView::~QVStatuItemView()
{
    // The observer's lambda holds a bare this, so the registration has to end with the object.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVStatuItemView::addBadgeImage(quint64 dupesCount)
{
    // The guarded pointer covers the object being destroyed before the main thread gets to this
    // call.
    QPointer<QVStatuItemView> self(this);
    platform::runOnMain([self, dupesCount] {
        if (!self)
            return;
        self->m_totDupesCount = dupesCount;
        self->show();
    });
}

QRect QVStatuItemView::dotRect(const QSize &size)
{
    // At 22 by 22 the dot starts at x 12 and covers columns 12 to 20, which leaves column 21 free.
    return {size.width() - 10, 1, 9, 9};
}

QIcon QVStatuItemView::badgedIcon(const QIcon &icon)
{
    // A tray draws its icons small: the larger drawings would cost the
    // badge's first show tens of milliseconds for nothing.
    QList<QSize> sizes;
    for (const QSize &size : icon.availableSizes())
        if (size.width() <= kLargestTraySide && size.height() <= kLargestTraySide)
            sizes.append(size);
    // An icon that lists no size small enough, a null one included, still gets a 22-point drawing.
    if (sizes.isEmpty())
        sizes = {QSize(22, 22)};
    QIcon badged;
    for (const QSize &size : std::as_const(sizes)) {
        QPixmap pixmap = icon.isNull() ? QPixmap(size) : icon.pixmap(size);
        // A new pixmap's content is undefined until it is filled.
        if (icon.isNull())
            pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 0, 0, 1));
        // In device-independent points of the pixmap.
        const QSize points = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
        painter.drawEllipse(dotRect(points));
        painter.end();
        badged.addPixmap(pixmap);
    }
    return badged;
}

void QVStatuItemView::show()
{
    platform::StatusItem *item = platform::currentStatusItem();
    if (!item)
        return;
    item->setIcon(m_totDupesCount > 0 ? badgedIcon(m_baseIcon) : m_baseIcon);
}
