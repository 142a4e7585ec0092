#pragma once

#include "results/QVFoundItem.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <vector>

// The mark of one copy as a mark status records it.
struct QVMarkStatusEntry
{
    QVFoundItemPtr item;
    bool state = false;
};
using QVMarkStatus = std::vector<QVMarkStatusEntry>;

// The rules of the mark menu, applied to found items group by group. Each
// rule of tags 1 to 6 and 8 first unmarks every copy of a group and never
// marks all of them; 0 and 7 invert, 9 swaps, 10 unmarks, 11 restores a
// recorded status.
//
// Plain functions over items: the caller holds the list's lock and recounts
// the marks afterwards. The dates are read once per copy per rule, through
// Dates, so tests can give fixed ones.
//
// Linux keeps no date of addition to a folder: the items answer 0 for it. With
// 0 everywhere rule 1 keeps the copy modified first (the sort falls through to
// the modification date), and rule 4 marks all but the last copy of a group.
class QVMarkRules
{
public:
    // The mark menu's tags.
    enum Tag : qint64 {
        kInvertAll = 0,
        kKeepAddedFirst = 1, // the default rule
        kKeepNewest = 2,
        kKeepOldest = 3,
        kMarkAddedLast = 4,
        kInsideFolder = 5,
        kAllButLast = 6,
        kInvertSelected = 7,
        kAccepted = 8,
        kSwap = 9,
        kUnmarkAll = 10,
        kRestoreRecorded = 11, // undo records only
    };

    struct Dates
    {
        std::function<double(const QVFoundItem &)> modified;
        std::function<double(const QVFoundItem &)> added;
    };
    // The items' own dates (read from the disk).
    static Dates itemDates();
    // From this many copies a date rule reads and marks the groups on
    // several threads, each date read once.
    static constexpr size_t kDatesReadSideBySideFrom = 4096;
    // Whether the rule of tag reads the copies' dates.
    static bool readsDates(qint64 tag);

    // Runs the rule of tags 1 to 10 over the groups of items (groups by
    // number, each in the items' order). folders: the picked folders of rule 5.
    static void applyRule(qint64 tag, const std::vector<QVFoundItemPtr> &items, const QList<QUrl> &folders,
                          const Dates &dates);
    // Tags 0 and 7.
    static void markAllItems(const std::vector<QVFoundItemPtr> &items);
    // Tag 11.
    static void undoMarkWithDict(const QVMarkStatus &status);
    static void unmarkItems(const std::vector<QVFoundItemPtr> &items);

    static QVMarkStatus currentMarkStatus(const std::vector<QVFoundItemPtr> &items);

    // One group each.
    static void markItemsByDefaultWithItems(const std::vector<QVFoundItemPtr> &group, const Dates &dates);
    static void markItemsByAgeWithItems(const std::vector<QVFoundItemPtr> &group, bool ageIsOldest, const Dates &dates);
    static void markItemsByDateAddedWithItems(const std::vector<QVFoundItemPtr> &group, const Dates &dates);
    static void markItemsByLocationsWithItems(const std::vector<QVFoundItemPtr> &group,
                                              const QList<QUrl> &locationsToReport);
    static void markItemsRandomlyWithItems(const std::vector<QVFoundItemPtr> &group);
    static void markHiddenItemsWithItems(const std::vector<QVFoundItemPtr> &group);
    static void swapMarkedWithItems(const std::vector<QVFoundItemPtr> &group);
    static bool canProceedToSwapMarks(const std::vector<QVFoundItemPtr> &group);
};
