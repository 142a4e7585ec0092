#pragma once

#include "library/interface/QVRowSelection.h"
#include "results/list/QVResultListModel.h"

#include <QItemSelectionModel>
#include <QPointer>

#include <utility>
#include <vector>

// The duplicates table's selection: whole rows, kept as the model's flag per
// row. Qt's own ranges stay empty, so a selection of a million scattered
// rows costs no persistent index and a change of the rows no pass over
// them. Everything that changes the selection comes through select(); what
// reads it asks this (or QVRowSelection), never the ranges.
//
// A command with Current replaces the part the last command added, as in
// Qt: the rows it covered get back the flags they had before it (a shift
// extension dragged back and forth). A change of the rows makes that part
// final. Main thread.
class QVResultSelectionModel : public QItemSelectionModel, public QVRowSelection
{
    Q_OBJECT

public:
    explicit QVResultSelectionModel(QVResultListModel *model, QObject *parent = nullptr);

    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;
    void clear() override;
    void reset() override;

    // The rows (any order) join the selection, as one change.
    void selectRows(const std::vector<int> &rows);
    // The selection is emptied (the current index stays).
    void clearRows();
    // Hides QItemSelectionModel's, which sees only its own empty ranges.
    void clearSelection() { clearRows(); }
    bool hasSelectedRows() const { return rowsSelectedCount() > 0; }

    bool rowIsSelected(int row) const override;
    std::vector<int> rowsSelected() const override;
    int rowsSelectedCount() const override;

private:
    using Span = std::pair<int, int>;
    void apply(std::vector<Span> spans, QItemSelectionModel::SelectionFlags command);
    // The part the last command added becomes final.
    void finalize();
    void changed();

    QPointer<QVResultListModel> m_rows;
    // What the last command added, row spans, and the flags those rows had
    // before it, span by span.
    std::vector<Span> m_current;
    std::vector<std::vector<char>> m_before;
};
