#include "results/marking/QVMarkRules.h"

#include "library/QVFilesUtilities.h"
#include "platform/threads/BackgroundRelease.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVItemRowIndex.h"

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

void unmarkGroup(const std::vector<QVFoundItemPtr> &group)
{
    for (const QVFoundItemPtr &item : group)
        item->setIsMarked(false);
}

QStringList componentsOf(const QUrl &url)
{
    return url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

QVMarkRules::Dates QVMarkRules::datesReadSideBySide(const std::vector<QVFoundItemPtr> &items, const Dates &dates,
                                                    bool withAdded)
{
    // Each date is a file attribute read from the disk: over a million copies,
    // one after the other, that takes seconds.
    if (items.size() < kDatesReadSideBySideFrom || items.size() > size_t(std::numeric_limits<int>::max()))
        return dates;
    struct Read
    {
        std::vector<double> modified;
        std::vector<double> added;
        QVItemRowIndex position;
    };
    auto read = std::make_shared<Read>();
    read->modified.resize(items.size());
    if (withAdded)
        read->added.resize(items.size());
    read->position.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        read->position.insert(items[i].get(), int(i));
    // Small chunks: a read that waits for the disk (cold caches) holds up
    // only its own few, and from kDatesReadSideBySideFrom on there are
    // enough of them for every helper.
    platform::forEachChunk(items.size(), 256, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            read->modified[i] = dates.modified(*items[i]);
            if (withAdded)
                read->added[i] = dates.added(*items[i]);
        }
    });
    // A copy the list did not hand over (none should be) is asked directly.
    return {[read, dates](const QVFoundItem &item) {
                const int found = read->position.rowOf(&item);
                return found < 0 ? dates.modified(item) : read->modified[size_t(found)];
            },
            [read, dates](const QVFoundItem &item) {
                const int found = read->position.rowOf(&item);
                return found < 0 || read->added.empty() ? dates.added(item) : read->added[size_t(found)];
            }};
}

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
    const Dates read = byDate ? datesReadSideBySide(items, dates, tag != kKeepNewest && tag != kKeepOldest) : dates;
    const auto markGroup = [&](const std::vector<QVFoundItemPtr> &group) {
        switch (tag) {
        case kKeepAddedFirst:
            markItemsByDefaultWithItems(group, read);
            break;
        case kKeepNewest:
            markItemsByAgeWithItems(group, false, read);
            break;
        case kKeepOldest:
            markItemsByAgeWithItems(group, true, read);
            break;
        case kMarkAddedLast:
            markItemsByDateAddedWithItems(group, read);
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
        default:
            break;
        }
    };
    QVResultCntrl::Groups groups = QVResultCntrl::groupsArrayWithArray(items);
    if (byDate && items.size() >= kDatesReadSideBySideFrom) {
        // A date rule's marks in a group depend on that group's dates only,
        // read above: the groups are marked side by side.
        platform::forEachChunk(groups.size(), 1024, [&](size_t begin, size_t end) {
            for (size_t g = begin; g < end; ++g)
                markGroup(groups[g]);
        });
        // A copy of every item in small vectors: freed elsewhere.
        platform::releaseInBackground(std::move(groups));
        return;
    }
    for (const std::vector<QVFoundItemPtr> &group : groups)
        markGroup(group);
}

void QVMarkRules::markAllItems(const std::vector<QVFoundItemPtr> &items)
{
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
    QVMarkStatus status;
    status.reserve(items.size());
    for (const QVFoundItemPtr &item : items)
        status.push_back({item, item->isMarked()});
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
    for (size_t i = 0; i + 1 < dated.size(); ++i)
        dated[i].item->setIsMarked(true);
}

void QVMarkRules::markItemsByAgeWithItems(const std::vector<QVFoundItemPtr> &group, bool ageIsOldest, const Dates &dates)
{
    unmarkGroup(group);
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
        if (marked + 1 >= group.size())
            break;
        const QUrl location = item->url();
        if (location.isEmpty())
            continue;
        const QStringList components = componentsOf(files->setAbsoluteURL(location));
        if (components.size() <= folder.size())
            continue;
        if (components.mid(0, folder.size()) == folder) {
            item->setIsMarked(true);
            ++marked;
        }
    }
}

void QVMarkRules::markItemsRandomlyWithItems(const std::vector<QVFoundItemPtr> &group)
{
    unmarkGroup(group);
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
