#pragma once

#include <QtGlobal>

// The properties of a source's content pane that its result controller sets.
// The pane lives in the application shell (src/app/content/) and implements
// this; it hands itself to the controller under "contentCntrl".
//
// Threads: every setter is called on the main thread only.
class QVResultContentPane
{
public:
    virtual ~QVResultContentPane() = default;

    virtual void setIsLoadingItemsToShow(bool loading) = 0;
    virtual void setIsLoadingHiddenItems(bool loading) = 0;
    virtual void setPartialAppSupportedItemsCount(quint64 count) = 0;
    // Whether the pane shows its duplicates tab; the library step shows its
    // report and asks to quit Photos only then. A pane that does not tell
    // counts as showing it, so a report is never held back for good.
    virtual bool dupesTabIsSelected() const { return true; }
};
