#pragma once

#include <QList>

#include <memory>

class QVSourceItem;

namespace platform {
class UndoManager;
}

// What the source list's logic asks of the table it drives: the window's
// two-column table or the popover's one-column table. The list controller of
// the interface implements it; tests use a recording fake. Main thread.
class QVSourceListView
{
public:
    virtual ~QVSourceListView() = default;

    // Redraws a row: its switch column only, or all its columns.
    virtual void reloadRow(qint64 row, bool switchColumnOnly) = 0;
    // The selected rows, ascending; the popover selects none.
    virtual QList<qint64> selectedRows() const = 0;
    // Selects the row alone (the window shows its source's pane).
    virtual void selectRow(qint64 row) = 0;
    // The row whose source was shown last; -1 for none.
    virtual qint64 lastSelectedRow() const = 0;
    virtual void setLastSelectedRow(qint64 row) = 0;
    // Sizes the switch column to its title (the window's table only).
    virtual void adjustSwitchColumn() = 0;
    // The undo manager of the table's window; null: no undo.
    virtual platform::UndoManager *undoManager() const = 0;
    // The records left the list because their volume went away: their panes
    // go, their stored entries stay.
    virtual void sourcesWentAway(const QList<std::shared_ptr<QVSourceItem>> &records) { Q_UNUSED(records) }
};
