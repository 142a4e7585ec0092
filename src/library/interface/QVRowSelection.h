#pragma once

#include <vector>

class QItemSelectionModel;

// A selection model that keeps whole rows its own way, leaving Qt's ranges
// empty, answers through this: whoever reads a table's selection asks it
// first.
class QVRowSelection
{
public:
    virtual ~QVRowSelection() = default;
    virtual bool rowIsSelected(int row) const = 0;
    // Ascending.
    virtual std::vector<int> rowsSelected() const = 0;
    virtual int rowsSelectedCount() const = 0;

    // The row selection of a selection model, if it keeps one.
    static const QVRowSelection *of(const QItemSelectionModel *model);
};
