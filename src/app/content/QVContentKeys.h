#pragma once

#include "results/preview/QVPreviewKeys.h"

#include <QLatin1String>

// The notices the content panes post for the shell and the menus, each with
// the struct of its payload. Main thread.
namespace contentkeys {

// The shown pane's selected copies changed: the preview's summary, passed
// on. Object: the bundle identifier.
inline constexpr QLatin1String kResultSelectionDidChange{"resultSelectionDidChange"};
struct ResultSelectionDidChange : previewkeys::SelectionSummary
{
    static constexpr QLatin1String kName = kResultSelectionDidChange;
};

} // namespace contentkeys
