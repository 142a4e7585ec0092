#pragma once

// Refreshes the status item's badge from the duplicate counts of the switched-on
// sources: the source registry's showBadgeImage. The search asks for it after
// a pass that found no duplicates, from the search queue.
//
// By default (QVSearchCntrl::setDefaultNeighbours) the search driver asks
// the source's registry; tests give the driver a recording presenter.
class QVBadgeImagePresenter
{
public:
    virtual ~QVBadgeImagePresenter() = default;
    virtual void showBadgeImage() = 0;
};
