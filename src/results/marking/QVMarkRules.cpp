/*
 * Sets the marks of duplicate copies by rule, one group at a time. applyRule splits the items into
 * groups and hands each to the function for the tag. The rules that choose copies clear the group
 * first, then mark under a guard that leaves at least one copy unmarked. Date rules read the dates
 * into a temporary list and sort that, so the group's own order is untouched. No state is kept
 * here beyond the marks on the items themselves.
 */
#include "results/marking/QVMarkRules.h"

#include "library/QVFilesUtilities.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVResultCntrl.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

struct Dated
{
    QVFoundItemPtr item;
    double modified = 0;
    double added = 0;
};

// Each date is read once, before sorting: a comparator that read the file again would be slow and
// could see a date change midway, which breaks the consistent order a sort needs. Without added,
// that date is not read and stays 0.
std::vector<Dated> datedItems(const std::vector<QVFoundItemPtr> &group, const QVMarkRules::Dates &dates, bool added)
{
    std::vector<Dated> dated;
    dated.reserve(group.size());
    for (const QVFoundItemPtr &item : group)
        dated.push_back({item, dates.modified(*item), added ? dates.added(*item) : 0.0});
    return dated;
}

// The sort value of "date_added_col": a copy without the date sorts as the newest.
double addedSortValue(double added)
{
    return added == 0 ? double(std::numeric_limits<qint64>::max()) : added;
}

// The rules that call this only add marks afterwards, so marks left by an earlier rule must go
// first.
void unmarkGroup(const std::vector<QVFoundItemPtr> &group)
{
    for (const QVFoundItemPtr &item : group)
        item->setIsMarked(false);
}

// Empty parts are dropped, so "/a/b/" and "/a/b" both give a, b.
QStringList componentsOf(const QUrl &url)
{
    return url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

bool QVMarkRules::readsDates(qint64 tag)
{
    return tag == kKeepAddedFirst || tag == kKeepNewest || tag == kKeepOldest || tag == kMarkAddedLast;
}

QVMarkRules::Dates QVMarkRules::itemDates()
{
    return {[](const QVFoundItem &item) { return item.dateModified(); },
            [](const QVFoundItem &item) { return item.dateAdded(); }};
}

void QVMarkRules::applyRule(qint64 tag, const std::vector<QVFoundItemPtr> &items, const QList<QUrl> &folders,
                            const Dates &dates)
{
    if (tag == kUnmarkAll) {
        unmarkItems(items);
        return;
    }
    const bool byDate = readsDates(tag);
    const auto markGroup = [&](const std::vector<QVFoundItemPtr> &group) {
        switch (tag) {
        case kKeepAddedFirst:
            markItemsByDefaultWithItems(group, dates);
            break;
        case kKeepNewest:
            markItemsByAgeWithItems(group, false, dates);
            break;
        case kKeepOldest:
            markItemsByAgeWithItems(group, true, dates);
            break;
        case kMarkAddedLast:
            markItemsByDateAddedWithItems(group, dates);
            break;
        case kInsideFolder:
            markItemsByLocationsWithItems(group, folders);
            break;
        case kAllButLast:
            markItemsRandomlyWithItems(group);
            break;
        case kAccepted:
            markHiddenItemsWithItems(group);
            break;
        case kSwap:
            swapMarkedWithItems(group);
            break;
        // Tags 0, 7 and 11 are not group rules and change nothing here.
        default:
            break;
        }
    };
    if (byDate && items.size() >= kDatesReadSideBySideFrom) {
        // A date rule's marks in a group depend on that group's dates only:
        // the groups are read and marked side by side. Each date is a file
        // attribute read from the disk; over a million copies, one after the
        // other, that takes seconds. Small chunks: a read that waits for the
        // disk (cold caches) holds up only its own few groups.
        std::vector<size_t> order;
        // order holds item indexes group by group, and a run is a begin and end within it, so a
        // group's vector is built only when its turn comes.
        const QVResultCntrl::GroupRuns runs = QVResultCntrl::groupRunsWithArray(items, order);
        // Aims at 128 chunks of 1 to 64 groups: 100 runs give 0, raised to 1; 2000 give 15; 10000
        // give 78, cut to 64.
        const size_t chunk = std::clamp<size_t>(runs.size() / 128, 1, 64);
        platform::forEachChunkReadingFiles(runs.size(), chunk, [&](size_t begin, size_t end) {
            std::vector<QVFoundItemPtr> group;
            for (size_t g = begin; g < end; ++g) {
                group.clear();
                for (size_t i = runs[g].first; i < runs[g].second; ++i)
                    group.push_back(items[order[i]]);
                markGroup(group);
            }
        });
        return;
    }
    const QVResultCntrl::Groups groups = QVResultCntrl::groupsArrayWithArray(items);
    for (const std::vector<QVFoundItemPtr> &group : groups)
        markGroup(group);
}

void QVMarkRules::markAllItems(const std::vector<QVFoundItemPtr> &items)
{
    // Inverts without looking at groups, so a group with no marks ends up fully marked;
    // swapMarkedWithItems checks for that before it calls this.
    for (const QVFoundItemPtr &item : items)
        item->setIsMarked(!item->isMarked());
}

void QVMarkRules::undoMarkWithDict(const QVMarkStatus &status)
{
    for (const QVMarkStatusEntry &entry : status)
        entry.item->setIsMarked(entry.state);
}

void QVMarkRules::unmarkItems(const std::vector<QVFoundItemPtr> &items)
{
    unmarkGroup(items);
}

QVMarkStatus QVMarkRules::currentMarkStatus(const std::vector<QVFoundItemPtr> &items)
{
    // Side by side over a million copies: each entry is its own slot.
    QVMarkStatus status(items.size());
    platform::forEachChunk(items.size(), 16384, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            status[i] = {items[i], items[i]->isMarked()};
    });
    return status;
}

void QVMarkRules::markItemsByDefaultWithItems(const std::vector<QVFoundItemPtr> &group, const Dates &dates)
{
    unmarkGroup(group);
    std::vector<Dated> dated = datedItems(group, dates, true);
    // Newest first by date added, then by modification date: the last one,
    // added (and on equal dates modified) first, stays.
    std::stable_sort(dated.begin(), dated.end(), [](const Dated &a, const Dated &b) {
        const double addedA = addedSortValue(a.added), addedB = addedSortValue(b.added);
        if (addedA != addedB)
            return addedA > addedB;
        return a.modified > b.modified;
    });
    // Added dates 5, 0 and 3 sort as 0, 5, 3, so 3 stays and the other two are marked. When both
    // dates tie, the stable sort keeps the group's order and its last copy stays.
    for (size_t i = 0; i + 1 < dated.size(); ++i)
        dated[i].item->setIsMarked(true);
}

void QVMarkRules::markItemsByAgeWithItems(const std::vector<QVFoundItemPtr> &group, bool ageIsOldest, const Dates &dates)
{
    unmarkGroup(group);
    // back() below needs at least one entry, and a single copy has nothing to be compared with.
    if (group.size() < 2)
        return;
    std::vector<Dated> dated = datedItems(group, dates, false);
    // Kept: the last after the sort, the newest (or with ageIsOldest the
    // oldest) copy, and every copy of its date.
    std::stable_sort(dated.begin(), dated.end(), [ageIsOldest](const Dated &a, const Dated &b) {
        return ageIsOldest ? a.modified > b.modified : a.modified < b.modified;
    });
    const double kept = dated.back().modified;
    for (size_t i = 0; i + 1 < dated.size(); ++i) {
        // Equal dates are neighbours after the sort, so the first copy with the kept date ends the
        // marking. Keeping the newest of 10, 20, 20 marks 10 and leaves both 20s.
        if (dated[i].modified == kept)
            break;
        dated[i].item->setIsMarked(true);
    }
}

void QVMarkRules::markItemsByDateAddedWithItems(const std::vector<QVFoundItemPtr> &group, const Dates &dates)
{
    unmarkGroup(group);
    std::vector<Dated> dated = datedItems(group, dates, true);
    std::stable_sort(dated.begin(), dated.end(),
                     [](const Dated &a, const Dated &b) { return addedSortValue(a.added) > addedSortValue(b.added); });
    // The latest date met so far, 0 while only undated copies were seen. Undated copies come first
    // and are marked, then those of the latest date; earlier dates are skipped. With 0, 30, 30, 20
    // the 0 and both 30s are marked and 20 stays. The last copy is never marked, so a group with
    // equal dates keeps one.
    double highest = 0;
    for (size_t i = 0; i < dated.size(); ++i) {
        const double added = dated[i].added;
        const double before = highest;
        if (added < before)
            continue;
        highest = added;
        if ((before == 0 || added == before) && i + 1 < dated.size())
            dated[i].item->setIsMarked(true);
    }
}

void QVMarkRules::markItemsByLocationsWithItems(const std::vector<QVFoundItemPtr> &group,
                                                const QList<QUrl> &locationsToReport)
{
    unmarkGroup(group);
    if (locationsToReport.isEmpty())
        return;
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    const QStringList folder = componentsOf(files->setAbsoluteURL(locationsToReport.first()));
    size_t marked = 0;
    for (const QVFoundItemPtr &item : group) {
        // Stops when one unmarked copy is left: three copies inside the folder get two marks.
        if (marked + 1 >= group.size())
            break;
        const QUrl location = item->url();
        if (location.isEmpty())
            continue;
        const QStringList components = componentsOf(files->setAbsoluteURL(location));
        if (components.size() <= folder.size())
            continue;
        // Comparing whole components keeps /a/bc/x out of /a/b, which a plain text prefix would
        // let in.
        if (components.mid(0, folder.size()) == folder) {
            item->setIsMarked(true);
            ++marked;
        }
    }
}

void QVMarkRules::markItemsRandomlyWithItems(const std::vector<QVFoundItemPtr> &group)
{
    unmarkGroup(group);
    // Written as i + 1 because size() - 1 would wrap around for an empty group.
    for (size_t i = 0; i + 1 < group.size(); ++i)
        group[i]->setIsMarked(true);
}

void QVMarkRules::markHiddenItemsWithItems(const std::vector<QVFoundItemPtr> &group)
{
    unmarkGroup(group);
    size_t marked = 0;
    for (const QVFoundItemPtr &item : group) {
        if (marked + 1 >= group.size())
            break;
        if (item->dupeIsAccepted()) {
            item->setIsMarked(true);
            ++marked;
        }
    }
}

void QVMarkRules::swapMarkedWithItems(const std::vector<QVFoundItemPtr> &group)
{
    // Marks 1, 0, 0 become 0, 1, 1. A group without marks would become fully marked, so groups
    // with uniform marks are left as they are.
    if (!canProceedToSwapMarks(group))
        return;
    markAllItems(group);
}

bool QVMarkRules::canProceedToSwapMarks(const std::vector<QVFoundItemPtr> &group)
{
    bool anyMarked = false, anyUnmarked = false;
    for (const QVFoundItemPtr &item : group)
        (item->isMarked() ? anyMarked : anyUnmarked) = true;
    return anyMarked && anyUnmarked;
}
