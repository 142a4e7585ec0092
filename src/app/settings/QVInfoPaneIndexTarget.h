#pragma once

#include <functional>
#include <memory>

class QVSourceItem;

// What the Info pane's index button asks of the source registry: a full
// re-index, or the stop of a running index. The default reaches the record's
// registry (QVSourcesCntrl); tests record the calls instead.
class QVInfoPaneIndexTarget
{
public:
    virtual ~QVInfoPaneIndexTarget() = default;
    // False when the record has no registry to ask.
    virtual bool reindexDatabaseSourceItem(const std::shared_ptr<QVSourceItem> &record) = 0;
    virtual bool updateSourceCellView(const std::shared_ptr<QVSourceItem> &record) = 0;

    // The target the Info panes use; null restores the registry's.
    static QVInfoPaneIndexTarget &current();
    static void setCurrentForTesting(std::shared_ptr<QVInfoPaneIndexTarget> target);
};
