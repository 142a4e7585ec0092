#pragma once

#include <QStyledItemDelegate>

// The cells of the duplicates table: the row's group background and
// separator under every cell, the mark check box, the show switch, the icon
// with name and path, dates whose style follows the column's width, and
// plain texts (never rich text: names, tags and metadata come from files).
class QVResultCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit QVResultCellDelegate(QObject *parent = nullptr);

    // The date text for a width: style full/long/short, with or without time.
    static QString dateTextForWidth(double seconds, int width);
    // The same by what the font needs: the longest style whose widest date
    // (every month, its weekday, a time) fits the width, so that no date of
    // the column is cut whatever the font and the language.
    static QString dateTextForWidth(double seconds, int width, const QFont &font);
    // The width a date column needs for the full date without its time in
    // the font: the cell's text margins included.
    static int fullDateColumnWidth(const QFont &font);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the check box or switch of a cell lies.
    static QRect checkRect(const QStyleOptionViewItem &option);
    static QRect switchRect(const QStyleOptionViewItem &option);
    // The icon's rectangle in a name cell (Quick Look zooms from it).
    static QRect iconRect(const QRect &cell);
};
