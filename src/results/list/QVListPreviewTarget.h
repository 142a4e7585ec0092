#pragma once

#include "results/QVFoundItem.h"

#include <functional>
#include <utility>
#include <vector>

// Where the list hands its selected rows for preview, and asks for the Quick
// Look panel. Implemented by the preview; tests record.
class QVListPreviewTarget
{
public:
    // Cards the preview shows at once; a longer selection gets a line for the rest.
    static constexpr int kCardCap = 100;

    virtual ~QVListPreviewTarget() = default;
    // (item, row index) per selected row, in row order; empty: nothing selected.
    virtual void showPreviewWithArray(const std::vector<std::pair<QVFoundItemPtr, int>> &rows) = 0;
    // A long selection: every selected row in order, the items of the first
    // of them, and the way to the item of any other row. itemAtRow answers
    // none once the list's rows changed: a new hand-over follows then.
    struct LongSelection
    {
        std::vector<int> rows;
        std::vector<QVFoundItemPtr> first; // of rows.front() onwards
        std::function<QVFoundItemPtr(int row)> itemAtRow;
    };
    virtual void showPreviewOfLongSelection(LongSelection selection) = 0;
    // The space bar with rows selected.
    virtual void quickLookAction() = 0;
    // The Quick Look panel is shown.
    virtual bool qlPanelIsVisible() const = 0;
    // The preview pane of the split view closed (true) or opened.
    virtual void setSplitViewIsCollapsed(bool collapsed) = 0;
    // The list became the one shown: the panel previews its rows.
    virtual void updateQuickLookPanelDelegate() = 0;
};
