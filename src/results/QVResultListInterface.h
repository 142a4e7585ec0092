#pragma once

#include "results/QVFoundItem.h"

#include <QtGlobal>

#include <mutex>
#include <vector>

// What the result controller asks of the duplicates list of its source. The
// list lives in src/results/list/ and implements this; the controller makes
// it at creation through the factory registered with
// QVResultCntrl::setListCntrlFactory().
//
// Threads: showResult() is called off the main thread (the merge thread, a
// result-queue task) with the result controller's resultLock held; the list
// takes its own lock inside (lock order: resultLock, then the list's lock,
// then a source's database lock) and changes its rows on the main thread
// from a snapshot. showHiddenColumn() and updateMenusWithFlag() are called on
// the main thread.
class QVResultListInterface
{
public:
    virtual ~QVResultListInterface() = default;

    // Refreshes the rows from the controller's allItems.
    virtual void showResult() = 0;
    // The same after a merge that changed a few groups only: leaving went
    // from the result, arriving (whole groups) came in or changed group.
    virtual void showResultChange(const std::vector<QVFoundItemPtr> &leaving, const std::vector<QVFoundItemPtr> &arriving)
    {
        Q_UNUSED(leaving);
        Q_UNUSED(arriving);
        showResult();
    }
    // Shows or hides the column of the accepted copies' switches.
    virtual void showHiddenColumn(bool show) = 0;
    // Points the File and Result menus at this list (YES) or takes them back.
    virtual void updateMenusWithFlag(bool flag) = 0;

    // ---- Marking and removal ----------------------------------------------
    // The list's own recursive lock. The marking rules and the mark undo hold
    // it while they change marks, which serialises them with the list's
    // refresh. Never taken on the main thread by the controller.
    virtual std::recursive_mutex &resultLock() const = 0;
    // Main thread. For tag 7 the found items of the selected rows, for every
    // other tag the listed found items; in list order.
    virtual std::vector<QVFoundItemPtr> itemsToMarkWithTag(qint64 tag) const = 0;
    // Any thread (takes the list's lock): the listed found items, in list order.
    virtual std::vector<QVFoundItemPtr> foundItems() const = 0;
    // Main thread: redraws the check column ("check_col") of every row.
    virtual void reloadCheckColumn() = 0;
};
