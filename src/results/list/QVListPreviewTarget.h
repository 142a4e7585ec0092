#pragma once

#include "results/QVFoundItem.h"

#include <utility>
#include <vector>

// Where the list hands its selected rows for preview, and asks for the Quick
// Look panel. Implemented by the preview; tests record.
class QVListPreviewTarget
{
public:
    virtual ~QVListPreviewTarget() = default;
    // (item, row index) per selected row, in row order; empty: nothing selected.
    virtual void showPreviewWithArray(const std::vector<std::pair<QVFoundItemPtr, int>> &rows) = 0;
    // The space bar with rows selected.
    virtual void quickLookAction() = 0;
    // The Quick Look panel is shown.
    virtual bool qlPanelIsVisible() const = 0;
    // The preview pane of the split view closed (true) or opened.
    virtual void setSplitViewIsCollapsed(bool collapsed) = 0;
    // The list became the one shown: the panel previews its rows.
    virtual void updateQuickLookPanelDelegate() = 0;
};
