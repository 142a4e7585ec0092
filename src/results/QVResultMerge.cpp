#include "results/QVResultCntrl.h"

#include "library/QVFilesUtilities.h"
#include "platform/notifications/Notification.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/threads/MemoryArenas.h"
#include "platform/threads/DedicatedThread.h"
#include "platform/threads/ThreadGroup.h"
#include "platform/threads/ThreadOwner.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "results/QVResultListInterface.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVSQLiteStatement.h"
#include "sources/store/QVVelmoraSQLite.h"

#include "platform/Log.h"

#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

FoundNodeList takeList(const searchkeys::SearchDidComplete &notice)
{
    const std::shared_ptr<FoundNodeList> &shared = notice.QVResultFoundItems;
    return shared ? shared->take() : FoundNodeList();
}

std::optional<dev_t> deviceOf(const QString &folder)
{
    struct stat status = {};
    if (folder.isEmpty() || ::stat(folder.toUtf8().constData(), &status) != 0)
        return std::nullopt;
    return status.st_dev;
}

// The items a merge keeps, by key path, open-addressed. A search item's key
// is looked up in its two pieces (the volume prefix, then its path), so no
// key is made per row: a million rows cost a million keys and map nodes.
class HeldByKeyPath
{
public:
    explicit HeldByKeyPath(QString prefix) : m_prefix(std::move(prefix)) {}

    bool empty() const { return m_count == 0; }
    void reserve(size_t count)
    {
        size_t wanted = 16;
        while (wanted < count * 2)
            wanted *= 2;
        m_slots.assign(wanted, Slot());
        m_count = 0;
    }
    // The first item of a key is the one found, as a map's emplace keeps it.
    void insert(QVFoundItem *item)
    {
        const QString &key = item->keyPath();
        if ((m_count + 1) * 2 > m_slots.size()) {
            std::vector<Slot> old = std::move(m_slots);
            reserve(std::max<size_t>(16, (m_count + 1) * 2));
            for (const Slot &slot : old)
                if (slot.item)
                    place(slot);
        }
        const size_t hash = hashOf(QStringView(), QStringView(key));
        for (size_t at = hash & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            Slot &slot = m_slots[at];
            if (!slot.item) {
                slot = {hash, item};
                ++m_count;
                return;
            }
            if (slot.hash == hash && slot.item->keyPath() == key)
                return;
        }
    }
    // The item whose key is the key form of path.
    QVFoundItem *find(const QString &path) const
    {
        if (m_slots.empty())
            return nullptr;
        const auto [prefixed, tail] = QVFilesUtilities::keyPieces(path);
        const QStringView head = prefixed ? QStringView(m_prefix) : QStringView();
        if (head.isEmpty() && tail.isEmpty())
            return nullptr;
        const size_t hash = hashOf(head, tail);
        for (size_t at = hash & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            const Slot &slot = m_slots[at];
            if (!slot.item)
                return nullptr;
            if (slot.hash != hash)
                continue;
            const QStringView key(slot.item->keyPath());
            if (key.size() == head.size() + tail.size() && key.startsWith(head) && key.mid(head.size()) == tail)
                return slot.item;
        }
    }

private:
    struct Slot
    {
        size_t hash = 0;
        QVFoundItem *item = nullptr;
    };
    // FNV-1a over the UTF-16 units of both pieces, as if they were one text.
    static size_t hashOf(QStringView head, QStringView tail)
    {
        quint64 hash = 14695981039346656037ULL;
        for (QStringView piece : {head, tail})
            for (QChar unit : piece) {
                hash ^= unit.unicode();
                hash *= 1099511628211ULL;
            }
        return size_t(hash ^ (hash >> 29));
    }
    void place(const Slot &moved)
    {
        for (size_t at = moved.hash & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1))
            if (!m_slots[at].item) {
                m_slots[at] = moved;
                ++m_count;
                return;
            }
    }

    QString m_prefix;
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// The merge threads of the whole process, joined at the quit or at the end of the process.
platform::ThreadGroup &mergeThreads()
{
    static platform::ThreadGroup &threads = *new platform::ThreadGroup;
    return threads;
}

} // namespace

int QVResultCntrl::mergesRunning()
{
    return int(mergeThreads().runningCount());
}

bool QVResultCntrl::waitForMerges(std::chrono::milliseconds timeout)
{
    return mergeThreads().waitForAll(timeout);
}

void QVResultCntrl::searchDidComplete(const searchkeys::SearchDidComplete &userInfo)
{
    const bool bySize = userInfo.QVResultSizes.has_value();
    if (userInfo.itemsFoundCount == 0 && !bySize)
        return;
    const quint64 sequence = ++m_resultSequence;
    if (!bySize)
        m_lastWholeSequence = sequence;
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    const std::shared_ptr<QVResultCntrl> self = shared_from_this();
    if (!source || !source->switchIsOn()) {
        resultOperationQueue().addOperation([self, userInfo, sequence] {
            self->freeResult(userInfo, sequence);
            self->endAwaitedSearch();
        });
        return;
    }
    if (mergeThreads().start(
            [self, userInfo, sequence] {
                self->doCreateList(userInfo, sequence);
                self->endAwaitedSearch();
            },
            platform::DedicatedThread::kDeepStackSize, QStringLiteral("merge")))
        return;
    if (platform::processWorkIsEnding())
        return; // refused and logged: nothing merges after the end began
    // No thread could be made: the merge needs no deep stack, so the queue runs it.
    qWarning("searchDidComplete: no merge thread; merging on the result queue");
    resultOperationQueue().addOperation([self, userInfo, sequence] {
        self->doCreateList(userInfo, sequence);
        self->endAwaitedSearch();
    });
}

void QVResultCntrl::postHiddenCopies(const HiddenCopies &hidden)
{
    const std::weak_ptr<QVSourceItem> weakSource = sourceItem();
    platform::runOnMain([weakSource, hidden] {
        if (const auto s = weakSource.lock()) {
            s->setHiddenDupesCount(hidden.count);
            s->setHiddenDupeSize(hidden.size);
        }
    });
}

void QVResultCntrl::freeResult(const searchkeys::SearchDidComplete &userInfo, quint64 sequence)
{
    std::lock_guard lock(m_resultLock);
    FoundNodeList list = takeList(userInfo);
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    m_heldPass = 0; // the held items stay as they were, the index moves on
    // The index takes this search's groups even though the paused source's
    // list stays as it was; a pass over some sizes numbers its groups for
    // the held result, which it no longer amends: its numbers are not written.
    if (source && isNewest(sequence) && !list.isEmpty() && !userInfo.QVResultSizes) {
        keepStoredGroupNumbers(list, source->databasePath());
        std::vector<SQLRow> rows;
        for (const FoundNodeCell *cell = list.first(); cell; cell = cell->next)
            rows.push_back({cell->node->item.fileID(), qint64(cell->node->groupID), cell->node->item.hiddenBySystem()});
        if (updateItems(rows, {}, source->databasePath()) != 0) {
            qWarning("freeResult: the group numbers were not written back; a new search is due");
            source->setNeedsSearch(true);
        }
    }
    list.clear();
    ++m_mergesFinished;
}

void QVResultCntrl::doCreateList(const searchkeys::SearchDidComplete &userInfo, quint64 sequence)
{
    std::unique_lock lock(m_resultLock);
    FoundNodeList list = takeList(userInfo);
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || isStale(sequence)) {
        // A newer search completed meanwhile: its result is the one to show.
        list.clear();
        ++m_mergesFinished;
        return;
    }
    std::optional<std::vector<quint64>> sizes;
    if (userInfo.QVResultSizes) {
        if (!amendsHeldResult(userInfo)) {
            // Not the result it amends: only a whole search can be trusted now.
            list.clear();
            m_heldPass = 0;
            ++m_mergesFinished;
            lock.unlock();
            source->searcher()->searchDupesWithSourceItem();
            return;
        }
        sizes.emplace(userInfo.QVResultSizes->cbegin(), userInfo.QVResultSizes->cend());
    }
    std::vector<QVFoundItemPtr> leaving;
    std::vector<QVFoundItemPtr> arriving;
    bool written = false;
    std::optional<HiddenCopies> hidden; // counted by this merge
    if (!list.isEmpty() || sizes) {
        Merge merge;
        hidden.emplace();
        merge.epoch = ++m_mergeEpoch;
        merge.showAccepted = source->showAcceptedDupes();
        merge.rows.reserve(userInfo.itemsFoundCount);
        merge.intoHeld = !m_allItems.empty();
        if (!merge.intoHeld)
            platform::runOnMainAndWait([this] { updateDupesVars(); });
        m_itemsToUpdatesUI.clear();

        using Clock = std::chrono::steady_clock;
        const auto since = [](Clock::time_point start) {
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        Clock::time_point start = Clock::now();
        if (sizes) {
            mergeSizes(list, merge, *sizes, leaving);
            for (const QVFoundItemPtr &item : merge.itemsToCheck)
                if (!merge.unlisted.count(item.get()))
                    arriving.push_back(item);
        } else {
            keepStoredGroupNumbers(list, source->databasePath());
            mergeList(list, merge);
        }
        if (!sizes) {
            // A whole result numbers its groups from 1.
            m_groupCeiling = 0;
            for (const SQLRow &row : merge.rows)
                m_groupCeiling = std::max(m_groupCeiling, row.groupID);
        }
        const double walkSeconds = since(start);
        start = Clock::now();
        checkForHiddenBySystemFiles(groupsArrayWithArray(sizes ? arriving : m_allItems), &merge.changes);
        applyHiddenRule(merge.itemsToCheck, merge);
        const double ruleSeconds = since(start);
        start = Clock::now();

        if (!merge.rows.empty() || sizes) {
            source->setIsUpdating(true);
            const int rc = updateItems(merge.rows, merge.unhide, source->databasePath(), sizes ? &*sizes : nullptr);
            source->setIsUpdating(false);
            written = rc == 0;
            if (rc == 0) {
                const std::weak_ptr<QVSourceItem> weakSource = source;
                platform::runOnMain([weakSource, file = QVSourceItem::readIndexFileInfo(source->databasePath())] {
                    if (const auto s = weakSource.lock())
                        s->updateDatabaseInfo(file);
                });
            } else {
                // The index keeps what the search left; memory follows it, and
                // the next search writes the groups again.
                qWarning("doCreateList: the write-back failed (%d); a new search is due", rc);
                for (auto it = merge.changes.rbegin(); it != merge.changes.rend(); ++it) {
                    if (it->hiddenFlag)
                        it->item->setHiddenBySystem(it->oldValue);
                    else
                        it->item->setDupeIsAccepted(it->oldValue);
                }
                merge.changes.clear();
                source->setNeedsSearch(true);
            }
        }
        const double writeSeconds = since(start);
        start = Clock::now();
        relistClearedCopies(merge);
        if (sizes) {
            // Copies the rule brought back into the list came in too.
            std::unordered_set<const QVFoundItem *> listed;
            for (const QVFoundItemPtr &item : arriving)
                listed.insert(item.get());
            for (const QVFoundItemPtr &item : merge.itemsToCheck)
                if (!merge.unlisted.count(item.get()) && !listed.count(item.get()))
                    arriving.push_back(item);
        }

        for (const QVFoundItemPtr &item : merge.itemsToCheck) {
            if (item->dupeIsAccepted() || item->hiddenBySystem()) {
                ++hidden->count;
                hidden->size += item->size();
            }
        }
        platform::runOnMainAndWait([this] { updateIsloadingStoredVar(false); });
        // A pass over some sizes adds the other groups' hidden copies once
        // its change is shown.
        if (!sizes)
            postHiddenCopies(*hidden);
        // The counters, and with them the badges of the source list and the status item.
        if (!source->isAppSupport())
            updateDupeVariables();
        qCDebug(lcVelmora, "doCreateList: %zu files, %zu held; walk %.3f s, rule %.3f s, write %.3f s, rest %.3f s",
                merge.rows.size(), m_allItems.size(), walkSeconds, ruleSeconds, writeSeconds, since(start));
    }
    // The held items are now this pass's result, when the index took its numbers.
    m_heldPass = written ? userInfo.QVResultPass : 0;
    platform::NotificationCenter::defaultCenter().post(
        platform::NotificationObject(static_cast<const void *>(source.get())), searchkeys::ItemsDidList{});
    if (m_listCntrl) {
        if (sizes)
            m_listCntrl->showResultChange(leaving, arriving);
        else
            m_listCntrl->showResult();
    }
    if (sizes && hidden) {
        // Read after the commit, under the result's lock: no later merge
        // counts before this one.
        if (const std::optional<HiddenCopies> outside = hiddenCopiesOutside(*sizes, source->databasePath())) {
            hidden->count += outside->count;
            hidden->size += outside->size;
            postHiddenCopies(*hidden);
        } else {
            source->setNeedsSearch(true); // the next search counts them
        }
    }
    lock.unlock();
    loadAppSupportedData();
    // The result this one replaced, its rows and cells are gone now.
    platform::returnFreeMemorySoon();
    ++m_mergesFinished;
}

void QVResultCntrl::mergeList(FoundNodeList &list, Merge &merge)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    const QVFilesUtilities &files = *QVFilesUtilities::sharedControl();

    // Another volume under the source's path holds other files of the same names.
    const std::optional<dev_t> device = deviceOf(source ? source->url().toLocalFile() : QString());
    const bool sameVolume = !m_lastMergeDevice || !device || *m_lastMergeDevice == quint64(*device);
    if (device)
        m_lastMergeDevice = quint64(*device);

    HeldByKeyPath held(files.keyPrefix());
    if (merge.intoHeld) {
        merge.itemsToCheck = m_allItems;
        if (sameVolume) {
            held.reserve(m_allItems.size());
            for (const QVFoundItemPtr &item : m_allItems)
                if (!item->keyPath().isEmpty())
                    held.insert(item.get());
        }
    }
    merge.itemsToCheck.reserve(merge.itemsToCheck.size() + merge.rows.capacity());

    while (std::unique_ptr<TreeToCheck> node = list.takeFirst()) {
        const QVSearchItem &searchItem = node->item;
        const qint64 groupID = qint64(node->groupID);
        merge.rows.push_back({searchItem.fileID(), groupID, searchItem.hiddenBySystem()});

        if ((searchItem.dupeIsAccepted() || searchItem.hiddenBySystem()) && !merge.showAccepted) {
            // Not listed, but part of its group's hidden rule.
            QVFoundItemPtr item = newFoundItem(searchItem);
            item->setGroupID(groupID);
            item->setMergeEpoch(merge.epoch);
            merge.unlisted.insert(item.get());
            merge.itemsToCheck.push_back(std::move(item));
            continue;
        }
        if (!held.empty()) {
            QVFoundItem *found = held.find(searchItem.path());
            if (found && found->mergeEpoch() != merge.epoch) {
                QVFoundItem &kept = *found;
                kept.refreshWithSearchItem(searchItem);
                kept.setGroupID(groupID);
                kept.setMergeEpoch(merge.epoch);
                continue;
            }
        }
        QVFoundItemPtr item = newFoundItem(searchItem);
        item->setGroupID(groupID);
        item->setMergeEpoch(merge.epoch);
        m_allItems.push_back(item);
        merge.itemsToCheck.push_back(std::move(item));
    }

    if (merge.intoHeld) {
        // Items whose files left the result go from both lists.
        const auto gone = [&](const QVFoundItemPtr &item) { return item->mergeEpoch() != merge.epoch; };
        std::erase_if(m_allItems, gone);
        std::erase_if(merge.itemsToCheck, gone);
    }
}

bool QVResultCntrl::keepStoredGroupNumbers(FoundNodeList &list, const QString &databasePath) const
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || databasePath.isEmpty() || list.isEmpty())
        return false;
    // The numbers the index holds, by file. A pass over some sizes during the
    // last session numbered its groups above the others; a search now deals
    // them out by position, and writing that would change the file for
    // nothing.
    std::vector<std::pair<qint64, qint64>> stored; // file, group
    {
        QVVelmoraSQLite::Handle handle = source->sqlLite()->openHandleAtPath(databasePath);
        if (!handle)
            return false;
        QVSQLiteStatement numbered;
        int rc = numbered.prepare(handle.get(), QStringLiteral("SELECT file_ID, duplicate_group_id FROM QVVfiles "
                                                               "WHERE duplicate_group_id > 0"));
        int step = rc == SQLITE_OK ? numbered.step() : rc;
        for (; step == SQLITE_ROW; step = numbered.step()) {
            sqlite3_stmt *row = numbered.handle();
            if (sqlite3_column_type(row, 0) == SQLITE_INTEGER && sqlite3_column_type(row, 1) == SQLITE_INTEGER)
                stored.emplace_back(sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1));
        }
        if (step != SQLITE_DONE) {
            qWarning("keepStoredGroupNumbers: %s", sqlite3_errmsg(handle.get()));
            return false;
        }
    }
    if (stored.empty())
        return true;
    std::sort(stored.begin(), stored.end());
    const auto storedNumberOf = [&](quint64 fileID) -> qint64 {
        if (fileID > quint64(std::numeric_limits<qint64>::max()))
            return 0;
        const auto it = std::lower_bound(stored.begin(), stored.end(), std::make_pair(qint64(fileID), qint64(0)));
        return it != stored.end() && it->first == qint64(fileID) ? it->second : 0;
    };

    // The list holds the groups one after another. A group keeps the number
    // all its files hold, unless a group before it kept that number already.
    struct Group
    {
        quint64 searchNumber = 0;
        qint64 kept = 0;
    };
    std::vector<Group> groups;
    std::unordered_set<qint64> taken;
    qint64 candidate = 0;
    const auto close = [&] {
        if (groups.empty())
            return;
        if (candidate > 0 && taken.insert(candidate).second)
            groups.back().kept = candidate;
    };
    for (const FoundNodeCell *cell = list.first(); cell; cell = cell->next) {
        const TreeToCheck &node = *cell->node;
        const qint64 number = storedNumberOf(node.item.fileID());
        if (groups.empty() || groups.back().searchNumber != node.groupID) {
            close();
            groups.push_back({node.groupID, 0});
            candidate = number;
        } else if (number != candidate) {
            candidate = 0;
        }
    }
    close();

    // The others take their search number when no kept group has it, else
    // one above every number given.
    qint64 ceiling = 0;
    for (const Group &group : groups)
        ceiling = std::max({ceiling, group.kept, qint64(group.searchNumber)});
    std::unordered_map<quint64, qint64> renumbered;
    for (Group &group : groups) {
        if (group.kept == 0)
            group.kept = taken.insert(qint64(group.searchNumber)).second ? qint64(group.searchNumber) : ++ceiling;
        if (group.kept != qint64(group.searchNumber))
            renumbered.emplace(group.searchNumber, group.kept);
    }
    if (renumbered.empty())
        return true;
    for (const FoundNodeCell *cell = list.first(); cell; cell = cell->next)
        if (const auto it = renumbered.find(cell->node->groupID); it != renumbered.end())
            cell->node->groupID = quint64(it->second);
    return true;
}

bool QVResultCntrl::amendsHeldResult(const searchkeys::SearchDidComplete &userInfo) const
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // A library source's list is its library's, not only its files'.
    return source && !source->isAppSupport() && m_heldPass != 0 && userInfo.QVResultBasePass.value_or(0) == m_heldPass;
}

void QVResultCntrl::mergeSizes(FoundNodeList &list, Merge &merge, const std::vector<quint64> &sizes,
                               std::vector<QVFoundItemPtr> &leaving)
{
    const std::unordered_set<quint64> changed(sizes.begin(), sizes.end());
    // The held items of those sizes: all members of the groups that may change.
    std::vector<QVFoundItemPtr> affected;
    std::erase_if(m_allItems, [&](const QVFoundItemPtr &item) {
        if (!changed.count(item->size()))
            return false;
        affected.push_back(item);
        return true;
    });
    HeldByKeyPath held(QVFilesUtilities::sharedControl()->keyPrefix());
    held.reserve(affected.size());
    std::unordered_map<const QVFoundItem *, size_t> affectedAt;
    for (size_t i = 0; i < affected.size(); ++i) {
        affectedAt.emplace(affected[i].get(), i);
        if (!affected[i]->keyPath().isEmpty())
            held.insert(affected[i].get());
    }

    // Numbered above every number of the result it amends, so that no two
    // groups share one.
    const qint64 base = m_groupCeiling;
    while (std::unique_ptr<TreeToCheck> node = list.takeFirst()) {
        const QVSearchItem &searchItem = node->item;
        const qint64 groupID = base + qint64(node->groupID);
        m_groupCeiling = std::max(m_groupCeiling, groupID);
        merge.rows.push_back({searchItem.fileID(), groupID, searchItem.hiddenBySystem()});
        QVFoundItemPtr item;
        if ((searchItem.dupeIsAccepted() || searchItem.hiddenBySystem()) && !merge.showAccepted) {
            item = newFoundItem(searchItem);
            merge.unlisted.insert(item.get());
        } else if (QVFoundItem *found = held.find(searchItem.path()); found && found->mergeEpoch() != merge.epoch) {
            found->refreshWithSearchItem(searchItem);
            item = affected[affectedAt.at(found)];
        } else {
            item = newFoundItem(searchItem);
        }
        item->setGroupID(groupID);
        item->setMergeEpoch(merge.epoch);
        if (!merge.unlisted.count(item.get()))
            m_allItems.push_back(item);
        merge.itemsToCheck.push_back(std::move(item));
    }
    for (QVFoundItemPtr &item : affected)
        if (item->mergeEpoch() != merge.epoch)
            leaving.push_back(std::move(item));
}

void QVResultCntrl::relistClearedCopies(Merge &merge)
{
    if (m_allItems.empty() || merge.showAccepted)
        return;
    // Unlisted copies whose hidden flag the rule cleared come back into the
    // list when their group shows copies.
    std::unordered_map<qint64, std::vector<QVFoundItemPtr>> cleared;
    for (const FlagChange &change : merge.changes) {
        const QVFoundItemPtr &item = change.item;
        if (change.hiddenFlag && change.oldValue && !item->hiddenBySystem() && !item->dupeIsAccepted()
            && merge.unlisted.erase(item.get()))
            cleared[item->groupID()].push_back(item);
    }
    if (cleared.empty())
        return;
    for (const std::vector<QVFoundItemPtr> &group : groupsArrayWithArray(m_allItems)) {
        const auto it = cleared.find(group.front()->groupID());
        if (it == cleared.end())
            continue;
        for (QVFoundItemPtr &item : it->second)
            m_allItems.push_back(std::move(item));
        cleared.erase(it);
    }
}
