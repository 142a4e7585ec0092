/*
 * Breaks a list of layout items into rows by width, then measures or places them. layOut() does
 * both jobs: heightForWidth() runs it without moving anything, setGeometry() runs it to place the
 * items, so the height promised and the height used come from the same arithmetic. Empty items,
 * such as hidden widgets, take neither room nor spacing. The stretching widget counts with its
 * minimum width until its row is settled.
 */
#include "library/interface/QVFlowLayout.h"

#include <QWidget>

#include <algorithm>

QVFlowLayout::QVFlowLayout(QWidget *parent) : QLayout(parent)
{
}

QVFlowLayout::~QVFlowLayout()
{
    // Deletes the layout items only; the widgets they hold belong to their parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void QVFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *QVFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *QVFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int QVFlowLayout::heightForWidth(int width) const
{
    return layOut(QRect(0, 0, width, 0), true);
}

QSize QVFlowLayout::sizeHint() const
{
    // Everything in one row.
    const QMargins margins = contentsMargins();
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    // Spacing lies only between shown items: three need two gaps, and none at all must not give a
    // negative one.
    width += std::max(0, shown - 1) * spacing();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize QVFlowLayout::minimumSize() const
{
    // One widget per row: the widest decides.
    const QMargins margins = contentsMargins();
    int width = 0, height = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width = std::max(width, item->widget() == m_stretch ? item->minimumSize().width() : item->sizeHint().width());
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void QVFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    layOut(rect, false);
}

int QVFlowLayout::layOut(const QRect &rect, bool testOnly) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    // The rows first: which items, then where.
    std::vector<std::vector<QLayoutItem *>> rows(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int width = item->widget() == m_stretch ? item->minimumSize().width() : item->sizeHint().width();
        // The first item of a row is accepted whatever its width, so one that is too wide gets a
        // row to itself. With 200 of room, a gap of 6 and items of 80, two fit (166) and the third
        // (252) starts a new row.
        if (!rows.back().empty() && x + gap + width > area.width()) {
            rows.emplace_back();
            x = 0;
        } else if (!rows.back().empty()) {
            x += gap;
        }
        rows.back().push_back(item);
        x += width;
    }
    // Measuring runs write this too, so rowCount() follows the latest call of either kind.
    m_rows = int(rows.size());
    int y = area.y();
    for (const std::vector<QLayoutItem *> &row : rows) {
        int used = 0, height = 0;
        for (QLayoutItem *item : row) {
            const bool stretch = item->widget() == m_stretch;
            used += stretch ? item->minimumSize().width() : item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        used += std::max(0, int(row.size()) - 1) * gap;
        // The room left goes to the stretching widget. In 300, a minimum of 60, two buttons of 80
        // and two gaps of 6 use 232, so it gets 60 + 68 = 128.
        const int left = std::max(0, area.width() - used);
        // Rows after the stretching widget's end at the right edge, as that
        // widget's own row does.
        int at = area.x();
        const qsizetype stretchAt = m_stretch ? indexOf(m_stretch.data()) : -1;
        if (stretchAt >= 0 && indexOf(row.front()) > stretchAt)
            at += left;
        for (QLayoutItem *item : row) {
            const bool stretch = item->widget() == m_stretch;
            const int width = stretch ? item->minimumSize().width() + left : item->sizeHint().width();
            // Items keep their own height and are centred in the row, whose height is that of the
            // tallest.
            const int itemHeight = std::min(height, item->sizeHint().height());
            if (!testOnly)
                item->setGeometry(QRect(at, y + (height - itemHeight) / 2, width, itemHeight));
            at += width + gap;
        }
        // Compared by address, so that no gap follows the last row.
        y += height + (&row != &rows.back() ? gap : 0);
    }
    // y started below the top margin, so the difference already holds it and only the bottom one
    // is added.
    return y - rect.y() + contentsMargins().bottom();
}
