#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Paints a row of the sub-folder list: the icon (dimmed when excluded, hidden
// or while the source is on), the name as plain text, the strike-through of
// an excluded row, the exclude button (a painted area, never a widget per
// row) and the frame while the row's menu is open. A click on the button
// calls the toggle.
class QVExcludeTableCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    explicit QVExcludeTableCellView(QObject *parent = nullptr);

    // Whether the source is switched on, and whether it encloses a switched-on
    // library (every button disabled).
    void setStateSource(std::function<bool()> sourceIsOn, std::function<bool()> buttonsLocked);
    void setToggle(std::function<void(int row)> toggle) { m_toggle = std::move(toggle); }

    static QRect buttonRect(const QRect &cell);
    static QColor strikeColor(bool dark);
    bool buttonsEnabled() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    std::function<bool()> m_sourceIsOn;
    std::function<bool()> m_buttonsLocked;
    std::function<void(int)> m_toggle;
};
