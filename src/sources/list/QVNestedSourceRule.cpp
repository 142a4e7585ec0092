/*
 * Applies the rule for nested sources to the records in memory, redraws the rows concerned and
 * posts start and pause notifications. A switch click enters through switchAction, which toggles
 * the record, runs pauseRelativeFolders over the whole list and then posts the state that came
 * out. The state lives in the records: switchIsOn is the current switch, wasTicked the switch to
 * give back later, and isForcePaused with parentPath tells which source holds the record down. The
 * path helpers compare whole components as plain text.
 */
#include "sources/list/QVNestedSourceRule.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "sources/list/QVSourceListView.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QSet>

#include <algorithm>
#include <vector>

using namespace sourcekeys;

namespace {

// "/Work/Inbox" gives "/Work", and "/Work" gives an empty string, as does a path without a slash.
QString withoutLastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// The empty part before the leading slash counts too: "/Work/Inbox" has 3 components. Only
// comparisons between counts made this way are meaningful.
qint64 componentCount(const QString &path)
{
    return path.count(QLatin1Char('/')) + 1;
}

} // namespace

void QVNestedSourceRule::postObservation(bool start, const std::shared_ptr<QVSourceItem> &record) const
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    if (start)
        center.post(QString(kStartObservation), StartObservation{record, false});
    else
        center.post(QString(kPauseObservation), PauseObservation{record, false});
}

namespace {

// What a pass reads of each record, read once: path() and the values made
// from it look at the file system.
struct Place
{
    QString path;
    QString absolutePath;
    qint64 count = 0;
    bool isLibrary = false;
};

Place placeOf(const QVSourceItem &record)
{
    const QString absolute = record.absolutePath();
    return {record.path(), absolute, componentCount(absolute), record.isAppSupport()};
}

} // namespace

// Compares every possible outer source with every row inside it. An outer source that is on
// switches the inner one off and remembers its switch; one that is off releases it, unless this
// pass has already paused it. Records must not be null here, as each is read without a check.
void QVNestedSourceRule::pauseRelativeFolders(const SourceItems &items) const
{
    std::vector<Place> places;
    places.reserve(size_t(items.size()));
    for (const std::shared_ptr<QVSourceItem> &record : items)
        places.push_back(placeOf(*record));
    // Rows in the order of their path lengths, fewer components first.
    std::vector<qint64> order(size_t(items.size()));
    for (qint64 row = 0; row < items.size(); ++row)
        order[size_t(row)] = row;
    // Outer folders must be handled first, so that a source already paused by its own parent
    // counts as off when its turn as outer comes. The stable sort keeps table order among equal
    // counts.
    std::stable_sort(order.begin(), order.end(),
                     [&](qint64 a, qint64 b) { return places[size_t(a)].count < places[size_t(b)].count; });

    // With /A, /A/B and /A/B/C all on, /A pauses both others. When /A/B then comes as outer it is
    // off and would release /A/B/C; the entry in this set prevents that.
    QSet<const QVSourceItem *> paused;
    for (const qint64 outerRow : order) {
        const std::shared_ptr<QVSourceItem> &outer = items.at(outerRow);
        const Place &outerPlace = places[size_t(outerRow)];
        const QStringList excludedByOuter = outer->excludedByLocation();
        for (qint64 row = 0; row < items.size(); ++row) {
            const std::shared_ptr<QVSourceItem> &inner = items.at(row);
            const Place &innerPlace = places[size_t(row)];
            // The cheap count test comes before the walk up the path, and it also keeps two
            // records of the same folder from pausing each other.
            if (inner == outer || innerPlace.isLibrary || outerPlace.count >= innerPlace.count
                || !isStrictAncestor(innerPlace.absolutePath, outerPlace.absolutePath, outerPlace.count))
                continue;
            const QString &innerPath = innerPlace.path;
            // Exclusions are matched against path(), while the ancestor test above uses the
            // absolute paths.
            const bool excluded = excludedByOuter.contains(innerPath)
                                  || (!excludedByOuter.isEmpty() && isParentFolderExcluded(innerPath, excludedByOuter));
            bool takeOuter = false;
            if (!excluded && outer->switchIsOn()) {
                // Saved before the switch goes off, and only if nothing is saved yet: on a later
                // pass the switch is already off, and storing that would lose the remembered "on".
                if (!inner->wasTicked())
                    inner->setWasTicked(inner->switchIsOn());
                pauseItemWithRow(items, row, true);
                paused.insert(inner.get());
                takeOuter = true;
            } else {
                // An excluded source keeps its flags; one paused in this pass by
                // an enclosing source stays paused.
                takeOuter = !excluded && !paused.contains(inner.get());
            }
            if (takeOuter) {
                inner->setParentPath(outerPlace.path);
                inner->setIsForcePaused(outer->switchIsOn());
                // The outer source is off, so the remembered switch comes back. A source that was
                // off before the pause has wasTicked false and stays off, without a notification.
                if (!inner->isForcePaused() && !inner->switchIsOn()) {
                    inner->setSwitchIsOn(inner->wasTicked());
                    inner->setWasTicked(false);
                    if (inner->switchIsOn())
                        postObservation(true, inner);
                }
            }
            // Keeps the invariant of isConsistent from the other side: a parent path stays only on
            // a source paused by force.
            if (!inner->isForcePaused())
                inner->setParentPath(QString());
            if (m_view)
                m_view->reloadRow(row, false);
        }
    }
}

// Leaves wasTicked alone, so a caller that wants to restore the switch later must save it first,
// as pauseRelativeFolders does.
void QVNestedSourceRule::pauseItemWithRow(const SourceItems &items, qint64 row, bool pause) const
{
    if (row < 0 || row >= items.size())
        return;
    const std::shared_ptr<QVSourceItem> &record = items.at(row);
    record->setSwitchIsOn(!pause);
    if (m_view)
        m_view->reloadRow(row, true);
    postObservation(record->switchIsOn(), record);
}

void QVNestedSourceRule::switchAction(const SourceItems &items, qint64 row) const
{
    if (row < 0 || row >= items.size())
        return;
    // This copy of the shared pointer keeps the record alive during the synchronous posts, even if
    // a handler changes the list.
    const std::shared_ptr<QVSourceItem> record = items.at(row);
    record->setSwitchIsOn(!record->switchIsOn());
    if (m_view)
        m_view->reloadRow(row, true);
    pauseRelativeFolders(items);
    // The switch is read after the rule has run. Clicking on a source inside a running,
    // non-excluding one toggles it on, the rule switches it off again, and the post here is a
    // pause.
    if (record->observingStarted()) {
        postObservation(record->switchIsOn(), record);
    } else {
        platform::NotificationCenter::defaultCenter().post(QString(kStartFirstObservation),
                                                           StartFirstObservation{record});
    }
}

bool QVNestedSourceRule::item(const QVSourceItem &inner, const QVSourceItem &outer, qint64 parentComponentCount)
{
    return isStrictAncestor(inner.absolutePath(), outer.absolutePath(), parentComponentCount);
}

bool QVNestedSourceRule::isStrictAncestor(const QString &innerPath, const QString &outerPath, qint64 parentComponentCount)
{
    if (outerPath.isEmpty())
        return false;
    // One component goes before the first comparison, so a folder is not its own ancestor. For
    // "/Work/Inbox/a" and "/Work" (count 2) the walk passes "/Work/Inbox" and ends at "/Work" with
    // true; for "/Work/In" (count 3) it stops at "/Work", whose count 2 is too small.
    QString path = withoutLastComponent(innerPath);
    while (path != outerPath) {
        path = withoutLastComponent(path);
        if (path.size() < 2 || componentCount(path) < parentComponentCount)
            return false;
    }
    return true;
}

bool QVNestedSourceRule::isParentFolderExcluded(const QString &path, const QStringList &excluded)
{
    return std::any_of(excluded.cbegin(), excluded.cend(), [&](QString entry) {
        // The entry is a copy, so cutting "/Work/" to "/Work" leaves the caller's list as it was.
        // A lone "/" is kept.
        while (entry.size() > 1 && entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
        if (entry.isEmpty())
            return false; // an empty location would exclude every folder
        // The root needs its own case, because adding a slash below would give "//", which
        // ordinary paths do not start with.
        if (entry == QLatin1String("/"))
            return path.startsWith(entry);
        return path == entry || path.startsWith(entry + QLatin1Char('/'));
    });
}

bool QVNestedSourceRule::comparePathLength(const std::shared_ptr<QVSourceItem> &a, const std::shared_ptr<QVSourceItem> &b)
{
    return a->pathElementsCount() < b->pathElementsCount();
}

bool QVNestedSourceRule::isConsistent(const SourceItems &items)
{
    // An empty list is consistent; a null record makes the list inconsistent.
    return std::all_of(items.cbegin(), items.cend(), [](const std::shared_ptr<QVSourceItem> &record) {
        return record && (!record->isForcePaused() || !record->parentPath().isEmpty());
    });
}
