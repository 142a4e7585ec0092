/*
 * Draws a folder row with the painter and handles releases on its button. Painting and clicking
 * share buttonRect and buttonsEnabled, which keeps the drawn button and the clickable area in the
 * same place and state. The source's state is not stored: the callbacks are asked at each paint
 * and click, so a change of that state shows only after a repaint. Row data comes straight from
 * QVExcludeFolderModel; with another model nothing is painted.
 */
#include "app/settings/QVExcludeTableCellView.h"

#include "app/settings/QVExcludeFolderModel.h"
#include "library/QVFilesUtilities.h"
#include "library/interface/QVImageCatalog.h"
#include "library/SystemUtilities.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

QVExcludeTableCellView::QVExcludeTableCellView(QObject *parent) : QStyledItemDelegate(parent)
{
}

void QVExcludeTableCellView::setStateSource(std::function<bool()> sourceIsOn, std::function<bool()> buttonsLocked)
{
    m_sourceIsOn = std::move(sourceIsOn);
    m_buttonsLocked = std::move(buttonsLocked);
}

bool QVExcludeTableCellView::buttonsEnabled() const
{
    // A callback that was not set counts as false, so without state sources the button is enabled.
    return !(m_sourceIsOn && m_sourceIsOn()) && !(m_buttonsLocked && m_buttonsLocked());
}

QRect QVExcludeTableCellView::buttonRect(const QRect &cell)
{
    // For a cell 300 wide and 40 high at 0, 0, right() is 299 and the centre row is 19, which puts
    // the square at x 269, y 11.
    return QRect(cell.right() - 30, cell.center().y() - 8, 16, 16);
}

QColor QVExcludeTableCellView::strikeColor(bool dark)
{
    return dark ? QColor::fromRgbF(1.0f, 0.036f, 0.036f) : QColor::fromRgbF(0.782f, 0.011f, 0.011f);
}

QSize QVExcludeTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void QVExcludeTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const QVExcludeFolderModel *>(index.model());
    const QVExcludeFolderModel::Entry *entry = model ? model->entryAt(index.row()) : nullptr;
    if (!entry)
        return;
    const bool dark = appearanceIsDark(option.palette);
    const bool on = m_sourceIsOn && m_sourceIsOn();
    const bool dimmed = entry->isExcluded || on;
    const QRect cell = option.rect;
    // The painter is shared with the view's other rows; the restore at the end undoes the pen,
    // brush and hints set here.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(cell, option.palette.color(QPalette::Highlight).lighter(dark ? 60 : 170));

    // The icon, read on first paint only.
    if (entry->image.isNull())
        entry->image = QVFilesUtilities::sharedControl()->iconForItemPath(entry->path);
    // Ghosting replaces only this local image. The entry keeps the plain icon, so a folder that is
    // included again needs no new read.
    QImage icon = entry->image;
    if (!icon.isNull() && (dimmed || entry->hidden))
        icon = QVFilesUtilities::sharedControl()->ghostIconWithIcon(icon, QSize(32, 32));
    const QRect iconRect(cell.left() + 4, cell.center().y() - 12, 24, 24);
    if (!icon.isNull())
        painter->drawImage(iconRect, icon);

    QColor title = option.palette.color(QPalette::Text);
    if (dimmed)
        title = option.palette.color(QPalette::Disabled, QPalette::Text);
    painter->setPen(title);
    // 36 px on the left are for the icon and 40 px on the right for the button, so a 300 px cell
    // leaves 224 px for the name. The max keeps a very narrow cell from giving a negative width.
    const QRect textRect(cell.left() + 36, cell.top(), std::max(0, cell.width() - 36 - 40), cell.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(entry->name, Qt::ElideMiddle, textRect.width()));

    // Drawn before the button, whose image therefore lies over the line.
    if (entry->isExcluded) {
        painter->setPen(QPen(strikeColor(dark), 1, Qt::SolidLine, Qt::RoundCap));
        const double y = cell.top() + cell.height() / 2.0;
        painter->drawLine(QPointF(cell.left() + 32, y), QPointF(cell.right() - 5, y));
    }

    // The button: plus to include an excluded folder again, minus to exclude.
    const QRect button = buttonRect(cell);
    const bool enabled = buttonsEnabled();
    // Disabled while the source is watched: then only ghosted.
    const QPixmap image = QVImageCatalog::imageOrPlaceholderNamed(
        entry->isExcluded ? QStringLiteral("plus_16") : QStringLiteral("minus_16"), button.size());
    painter->setOpacity(enabled ? 1.0 : 0.35);
    painter->drawPixmap(button, image);
    // Without this reset the menu frame below would come out faint on a row with a disabled
    // button.
    painter->setOpacity(1.0);

    if (model->menuRow() == index.row()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        // The inset of 2 px keeps the 2 px wide pen inside the cell, clear of the neighbouring
        // rows.
        painter->drawRoundedRect(QRectF(cell).adjusted(2, 2, -2, -2), 6, 6);
    }
    painter->restore();
}

bool QVExcludeTableCellView::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())) {
            if (buttonsEnabled() && m_toggle)
                m_toggle(index.row());
            // A left release on the button is consumed even when the button is disabled or no
            // toggle is set, so the base class does not handle it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
