/*
 * Draws a lone check box in a table cell and turns clicks and keys into changes of the model's
 * check state. Painting, focus ring and hit test all start from the same centred rectangle, so
 * what is seen is what can be clicked. The delegate holds no state: it reads the check state from
 * the model and writes the opposite back.
 */
#include "removal/restore/QVRestoreCheckDelegate.h"

#include "library/interface/QVCheckBoxPainter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

QVRestoreCheckDelegate::QVRestoreCheckDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

QRect QVRestoreCheckDelegate::boxRect(const QRect &cell)
{
    // QRect::center rounds down for even sizes, which the + 1 makes up for: a cell of 28 by 22 at
    // 0,0 has its centre at 13,10, so the box starts at 6,3 with equal space on both sides.
    return QRect(cell.center().x() - kBoxSide / 2 + 1, cell.center().y() - kBoxSide / 2 + 1, kBoxSide, kBoxSide);
}

void QVRestoreCheckDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QRect box = boxRect(option.rect);
    QVCheckBoxPainter::paint(painter, QRectF(box), checked, option.palette);
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's place: a ring round the box itself.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(box).adjusted(-2, -2, 2, 2), 4, 4);
        painter->restore();
    }
}

QSize QVRestoreCheckDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    // Gives a width of 16 + 12 = 28 and a height of at least 16 + 6 = 22, more when the row's text
    // needs it.
    return {kBoxSide + 2 * kMargin, std::max(text.height(), kBoxSide + 2 * kMargin / 2)};
}

bool QVRestoreCheckDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Taken, so a double click does not toggle twice.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The press is only claimed; the state changes at the release. The hit area is 2 pixels
        // wider on each side than the box, as is the focus ring.
        return mouse->button() == Qt::LeftButton
               && boxRect(option.rect).adjusted(-2, -2, 2, 2).contains(mouse->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton
            || !boxRect(option.rect).adjusted(-2, -2, 2, 2).contains(mouse->position().toPoint()))
            return false;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    // Anything but Checked, a partial state included, becomes Checked. The model has the last
    // word: its answer is passed on.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
