/*
 * Passes the user's request for a row, by key or by menu, to callbacks as a row number, and
 * changes no exclusion itself. While the menu is open its row is marked in the model, where the
 * cell painter finds it.
 */
#include "app/settings/QVExcludeTableView.h"

#include "app/settings/QVExcludeFolderModel.h"
#include "platform/settings/StringTables.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

QVExcludeTableView::QVExcludeTableView(QWidget *parent) : QListView(parent)
{
    // The view may then use one size hint for the whole list, so the delegate must give every row
    // the same height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    // A long path is cut in its middle by the cell, never scrolled sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
}

QMenu *QVExcludeTableView::makeMenuForRow(int row)
{
    auto *menu = new QMenu(this);
    QAction *reveal = menu->addAction(platform::localizedString(QStringLiteral("reveal_in_finder_menu_item")));
    connect(reveal, &QAction::triggered, this, [this, row] {
        if (m_reveal)
            m_reveal(row);
    });
    return menu;
}

void QVExcludeTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        if (m_toggle)
            m_toggle(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void QVExcludeTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    auto *model = qobject_cast<QVExcludeFolderModel *>(this->model());
    if (!index.isValid() || !model)
        return;
    QMenu *menu = makeMenuForRow(index.row());
    model->setMenuRow(index.row());
    // exec returns only when the menu has closed, so the mark set above lasts that long and is
    // then cleared.
    menu->exec(event->globalPos());
    model->setMenuRow(-1);
    // The menu is a child of the view and would otherwise stay alive until the view is destroyed,
    // one more for each opening.
    menu->deleteLater();
}

void QVExcludeTableView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
    QListView::changeEvent(event);
}
