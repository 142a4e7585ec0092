#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>

// Lays its widgets out left to right and starts a new row where the next one
// would not fit, so that no title is ever cut: a band of buttons that fits
// in one row at a wide window takes two or three at a narrow one, or with a
// larger font. One widget may stretch: the row that holds it gives it the
// room left, so the widgets after it end at the right edge.
class QVFlowLayout : public QLayout
{
public:
    explicit QVFlowLayout(QWidget *parent = nullptr);
    ~QVFlowLayout() override;

    // The widget that takes the room left in its row (none: rows end where
    // their widgets do).
    void setStretchWidget(QWidget *widget) { m_stretch = widget; }
    // Rows of the last layout (at least 1).
    int rowCount() const { return m_rows; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // The height the rows take in rect; places the items unless testOnly.
    int layOut(const QRect &rect, bool testOnly) const;

    QList<QLayoutItem *> m_items;
    QPointer<QWidget> m_stretch;
    mutable int m_rows = 1;
};
