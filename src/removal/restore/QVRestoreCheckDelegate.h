#pragma once

#include <QStyledItemDelegate>

// The check column of the Restore window: a box of our own drawing, which
// shows on a dark palette as on a light one, and nothing beside it (the
// style's delegate framed the empty text area of the focused cell).
// A click on the box or Space toggles the row.
class QVRestoreCheckDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kBoxSide = 16;
    static constexpr int kMargin = 6;

    explicit QVRestoreCheckDelegate(QObject *parent = nullptr);

    // The box, centred in the cell.
    static QRect boxRect(const QRect &cell);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
