// Hiding and showing accepted copies: the show switch of a row and the hide
// run over the marked rows. Every change goes to the index at once; a group
// never loses its last visible copy.
#include "results/list/QVResultListCntrl.h"

#include "library/QVDateUtilities.h"
#include "library/QVErrorDelegate.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVResultCntrl.h"
#include "sources/model/QVSourceItem.h"
#include "sources/store/QVSQLiteStatement.h"
#include "sources/store/QVVelmoraSQLite.h"

#include "results/list/QVItemRowIndex.h"
#include "results/list/QVResultTableView.h"

#include <QDateTime>
#include <QMenu>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace {

// Seconds since 1 January 2001.
double nowSince2001()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

// The flags of one file; all values bound, none formatted into the text.
const QString kWriteFlagsSQL = QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = ?, "
                                              "duplicate_accepted_date = ?, hidden_by_the_system = ? WHERE file_ID = ?");

QVariantList flagValues(bool accepted, double acceptedDate, bool hiddenBySystem, quint64 fileID)
{
    return {accepted ? 1 : 0, acceptedDate, hiddenBySystem ? 1 : 0, QString::number(fileID)};
}

int writeFlags(QVVelmoraSQLite *store, sqlite3 *db, bool accepted, double acceptedDate, bool hiddenBySystem,
               quint64 fileID)
{
    return store->updateDatabase(db, kWriteFlagsSQL, flagValues(accepted, acceptedDate, hiddenBySystem, fileID));
}

// The same values bound one by one, without a list or a text per row; the id
// as a number compares as its text does with the column's integer affinity.
int bindFlags(QVSQLiteStatement &statement, bool accepted, double acceptedDate, bool hiddenBySystem, quint64 fileID)
{
    int rc = statement.bindValue(1, QVariant(accepted ? 1 : 0));
    if (rc == 0)
        rc = statement.bindValue(2, QVariant(acceptedDate));
    if (rc == 0)
        rc = statement.bindValue(3, QVariant(hiddenBySystem ? 1 : 0));
    if (rc == 0)
        rc = statement.bindValue(4, QVariant(qulonglong(fileID)));
    return rc;
}

} // namespace

void QVResultListCntrl::registerObservers()
{
    std::weak_ptr<QVResultListCntrl> weak = weak_from_this();
    // "size_unit" may change on any thread; the model is the main thread's.
    m_sizeUnitObserver =
        platform::standardUserDefaults().addObserver(QStringLiteral("size_unit"), [weak](const QString &) {
            platform::runOnMain([weak] {
                if (const auto self = weak.lock())
                    self->m_model->setSizeUnit(
                        quint16(platform::standardUserDefaults().integerForKey(QStringLiteral("size_unit"))));
            });
        });
    if (m_tableView) {
        connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
            QMenu menu(m_tableView);
            menu.setAccessibleName(QStringLiteral("Duplicate"));
            menuNeedsUpdate(&menu, m_tableView->rowAt(position.y()));
            if (!menu.isEmpty())
                menu.exec(m_tableView->viewport()->mapToGlobal(position));
        });
    }
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    m_toggleObserver = platform::NotificationCenter::defaultCenter().observe<resultlistkeys::ToggleVisibiltyMarked>(
        platform::NotificationObject(static_cast<const void *>(source.get())),
        [weak](const resultlistkeys::ToggleVisibiltyMarked &) {
            if (const auto self = weak.lock())
                self->toggleVisibiltyMarked();
        });
}

quint64 QVResultListCntrl::hide(bool hide, const QVFoundItemPtr &item, bool updateUI)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    if (!cntrl || !item)
        return 0;
    const std::vector<QVFoundItemPtr> others = cntrl->acceptedItemsWithGroupID(*item);
    std::vector<QVFoundItemPtr> visible;
    for (const QVFoundItemPtr &other : others)
        if (!other->dupeIsAccepted())
            visible.push_back(other);
    // The last visible copy of a group stays.
    if (visible.empty())
        return 0;
    std::vector<HideEntry> entries = {{item, false}};
    if (visible.size() == 1)
        entries.push_back({visible.front(), hide});
    if (hide)
        return hideItemsWithArray(entries, updateUI);
    showItemsWithArray(entries, updateUI);
    return 0;
}

std::vector<QVResultListCntrl::HideEntry> QVResultListCntrl::entriesToHide(const std::vector<QVFoundItemPtr> &items,
                                                                           const QVResultCntrl::GroupIndex &groups)
{
    std::vector<HideEntry> entries;
    entries.reserve(items.size());
    // As hide() one item after the other would: a copy taken earlier in the
    // run no longer counts as visible. Marked by position among the result's
    // copies; a set by address only for an item that is not among them.
    std::vector<char> taken(groups.itemCount(), 0);
    QVItemRowIndex strays;
    for (const QVFoundItemPtr &item : items) {
        if (item->dupeIsAccepted())
            continue;
        const size_t self = groups.find(item.get());
        if (self != SIZE_MAX ? bool(taken[groups.indexAt(self)]) : strays.rowOf(item.get()) >= 0)
            continue;
        // Only whether none, one or more are visible, and the first of them.
        const QVFoundItemPtr *firstVisible = nullptr;
        int visible = 0;
        const auto [first, last] = groups.runOf(item->groupID());
        for (size_t k = first; k < last && visible < 2; ++k) {
            const QVFoundItemPtr &other = groups.at(k);
            if (other.get() != item.get() && !other->dupeIsAccepted() && !taken[groups.indexAt(k)]) {
                if (!firstVisible)
                    firstVisible = &other;
                ++visible;
            }
        }
        // The last visible copy of a group stays.
        if (visible == 0)
            continue;
        entries.push_back({item, false});
        if (self != SIZE_MAX)
            taken[groups.indexAt(self)] = 1;
        else
            strays.insert(item.get(), 0);
        if (visible == 1)
            entries.push_back({*firstVisible, true});
    }
    return entries;
}

quint64 QVResultListCntrl::hideItemsWithArray(const std::vector<HideEntry> &entries, bool updateUI,
                                              const QVResultCntrl::GroupIndex *inResult,
                                              const QVResultCntrl::GroupIndex *inRows)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!cntrl || !source)
        return 0;
    QVVelmoraSQLite *store = source->sqlLite();
    sqlite3 *db = store->openDatabaseAtPath(source->databasePath());
    if (!db)
        return 0;
    const double now = nowSince2001();
    // Only the entries both listed and in the result. A run that grouped
    // both already asks its groups; else sets by address, open-addressed,
    // made side by side: a run over a long list asks them a million times.
    std::vector<const HideEntry *> toWrite;
    toWrite.reserve(entries.size());
    if (inResult && inRows) {
        // Looked up side by side, kept in the entries' order.
        const std::vector<char> keep = platform::flagsOf(entries.size(), kSelectionChunk, [&](size_t i) {
            return inRows->find(entries[i].item.get()) != SIZE_MAX && inResult->find(entries[i].item.get()) != SIZE_MAX;
        });
        for (size_t i = 0; i < entries.size(); ++i)
            if (keep[i])
                toWrite.push_back(&entries[i]);
    } else {
        QVItemRowIndex inList;
        QVItemRowIndex listed;
        const std::vector<QVFoundItemPtr> all = cntrl->allItems();
        const std::pair<const std::vector<QVFoundItemPtr> *, QVItemRowIndex *> sets[] = {{&all, &inList},
                                                                                         {&m_foundItems, &listed}};
        platform::forEachChunk(2, 1, [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k) {
                const auto [items, set] = sets[k];
                set->reserve(items->size());
                for (const QVFoundItemPtr &item : *items)
                    set->insert(item.get(), 0);
            }
        });
        for (const HideEntry &entry : entries)
            if (listed.rowOf(entry.item.get()) >= 0 && inList.rowOf(entry.item.get()) >= 0)
                toWrite.push_back(&entry);
    }
    // The items and the list change first, the index after: over a long list
    // the write takes seconds, and the list shows the change at once. What
    // the index refuses gets its flags and its row back.
    std::vector<HiddenBefore> before;
    before.reserve(toWrite.size());
    std::vector<QVFoundItemPtr> hidden;
    std::vector<QVFoundItemPtr> systemRows;
    quint64 hiddenSize = 0;
    for (const HideEntry *entry : toWrite) {
        const QVFoundItemPtr &item = entry->item;
        before.push_back({item->dupeIsAccepted(), item->dupeAcceptedDate(), item->hiddenBySystem()});
        if (entry->hiddenBySystem) {
            item->setHiddenBySystem(true);
            systemRows.push_back(item);
        } else {
            item->setDupeIsAccepted(true);
            item->setDupeAcceptedDate(now);
            hiddenSize += item->size();
            hidden.push_back(item);
        }
    }
    showHiddenChange(hidden, systemRows, hiddenSize, updateUI);

    // In the index's order, once the list shows the change: scattered over a
    // large index, each write would fetch its page anew. The numbers are
    // read once, not at each comparison; what each entry was before goes
    // with it.
    {
        std::vector<std::pair<quint64, size_t>> byID;
        byID.reserve(toWrite.size());
        for (size_t i = 0; i < toWrite.size(); ++i)
            byID.emplace_back(toWrite[i]->item->fileID(), i);
        std::stable_sort(byID.begin(), byID.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<const HideEntry *> sortedEntries(toWrite.size());
        std::vector<HiddenBefore> sortedBefore(before.size());
        for (size_t i = 0; i < byID.size(); ++i) {
            sortedEntries[i] = toWrite[byID[i].second];
            sortedBefore[i] = before[byID[i].second];
        }
        toWrite.swap(sortedEntries);
        before.swap(sortedBefore);
    }

    // One transaction and one statement for all: a run over the marked
    // copies of a long list writes thousands of rows.
    std::vector<char> done;
    bool committed = false;
    {
        QVVelmoraSQLite::Transaction transaction(store, db);
        if (transaction.beginCode() == 0) {
            store->updateEachRow(
                db, kWriteFlagsSQL, toWrite.size(),
                [&](QVSQLiteStatement &statement, size_t i) {
                    const HideEntry &entry = *toWrite[i];
                    const bool user = !entry.hiddenBySystem;
                    return bindFlags(statement, user, user ? now : 0, !user, entry.item->fileID());
                },
                done);
            committed = transaction.commit() == 0;
        }
    }
    store->closeDatabase(db);
    // Not committed: rolled back, every entry keeps its stored flags.
    std::vector<size_t> refused;
    for (size_t i = 0; i < toWrite.size(); ++i)
        if (!committed || i >= done.size() || !done[i])
            refused.push_back(i);
    const quint64 takenBack = refused.empty() ? 0 : putBackRefused(toWrite, before, refused, updateUI);
    if (!hidden.empty())
        writeSummaryCounters();
    return hiddenSize - takenBack;
}

void QVResultListCntrl::showHiddenChange(const std::vector<QVFoundItemPtr> &hidden,
                                         const std::vector<QVFoundItemPtr> &systemRows, quint64 hiddenSize, bool updateUI)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!cntrl || !source || hidden.empty())
        return;
    if (updateUI)
        setHiddenCount();
    std::vector<int> rows;
    const bool keepRows = source->showAcceptedDupes();
    platform::runOnMainAndWait([&] {
        for (const QVFoundItemPtr &item : systemRows)
            rows.push_back(m_model->rowOfItem(item.get()));
        if (keepRows)
            for (const QVFoundItemPtr &item : hidden)
                rows.push_back(m_model->rowOfItem(item.get()));
        reloadVisibilityColumns(rows);
    });
    if (keepRows)
        return;
    QVItemRowIndex gone;
    gone.reserve(hidden.size());
    for (const QVFoundItemPtr &item : hidden)
        gone.insert(item.get(), 0);
    // Which rows go, side by side; the rows that stay in their order.
    const std::vector<char> goes = platform::flagsOf(
        m_foundItems.size(), kSelectionChunk, [&](size_t row) { return gone.rowOf(m_foundItems[row].get()) >= 0; });
    std::vector<QVFoundItemPtr> kept;
    std::vector<int> keptFrom;
    kept.reserve(m_foundItems.size());
    keptFrom.reserve(m_foundItems.size());
    for (size_t row = 0; row < m_foundItems.size(); ++row)
        if (!goes[row]) {
            kept.push_back(m_foundItems[row]);
            keptFrom.push_back(int(row));
        }
    // A long list's new rows are laid out here: the GUI thread only
    // moves the cells of the rows that stay.
    std::optional<QVResultListModel::PreparedOrder> layout;
    if (m_foundItems.size() >= QVResultListModel::kSideBySideRows)
        layout = QVResultListModel::prepareLayout(m_foundItems, kept, std::move(keptFrom), {});
    m_foundItems = std::move(kept);
    const quint64 count = hidden.size();
    const quint64 shown = m_foundItems.size();
    platform::runOnMainAndWait([&] {
        source->setDupeSize(source->dupeSize() > hiddenSize ? source->dupeSize() - hiddenSize : 0);
        source->setDupesCount(source->dupesCount() > count ? source->dupesCount() - count : 0);
        source->setAllItemsShownCount(shown);
        source->setHiddenDupesCount(source->hiddenDupesCount() + count);
        source->setHiddenDupeSize(source->hiddenDupeSize() + hiddenSize);
        if (!layout || !m_model->applyPreparedOrder(*layout))
            m_model->removeItems(hidden);
        emit rowsDidChange();
    });
    // The result's own list after the rows: the GUI thread takes none of
    // the result's locks meanwhile, and the list shows the change sooner.
    cntrl->removeItemsFromList(gone);
    cntrl->updateBadge();
}

quint64 QVResultListCntrl::putBackRefused(const std::vector<const HideEntry *> &written,
                                          const std::vector<HiddenBefore> &before, const std::vector<size_t> &refused,
                                          bool updateUI)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!cntrl || !source)
        return 0;
    qWarning("updateDatabase: %lld accepted copies were not stored and are shown again", qlonglong(refused.size()));
    std::vector<QVFoundItemPtr> back;
    std::vector<QVFoundItemPtr> changed;
    quint64 size = 0;
    // Last first: an item with two entries gets the flags it had before both.
    for (auto next = refused.rbegin(); next != refused.rend(); ++next) {
        const QVFoundItemPtr &item = written[*next]->item;
        item->setDupeIsAccepted(before[*next].accepted);
        item->setDupeAcceptedDate(before[*next].acceptedDate);
        item->setHiddenBySystem(before[*next].hiddenBySystem);
    }
    for (const size_t i : refused) {
        const HideEntry &entry = *written[i];
        const QVFoundItemPtr &item = entry.item;
        if (entry.hiddenBySystem) {
            changed.push_back(item);
        } else {
            back.push_back(item);
            size += item->size();
        }
    }
    const bool rowsLeft = !source->showAcceptedDupes();
    if (rowsLeft && !back.empty()) {
        const quint64 count = back.size();
        platform::runOnMainAndWait([&] {
            source->setDupeSize(source->dupeSize() + size);
            source->setDupesCount(source->dupesCount() + count);
            source->setHiddenDupesCount(source->hiddenDupesCount() > count ? source->hiddenDupesCount() - count : 0);
            source->setHiddenDupeSize(source->hiddenDupeSize() > size ? source->hiddenDupeSize() - size : 0);
        });
        cntrl->restoreItemsToList(back);
        // Their groups come in whole, as a merge hands them on: the copies
        // that stayed are laid out with them.
        std::unordered_set<qint64> groups;
        for (const QVFoundItemPtr &item : back)
            groups.insert(item->groupID());
        ResultChange change;
        for (const QVFoundItemPtr &item : cntrl->allItems())
            if (groups.count(item->groupID()))
                change.arriving.push_back(item);
        showResultLocked(&change);
        cntrl->updateBadge();
    } else {
        changed.insert(changed.end(), back.begin(), back.end());
        if (updateUI)
            setHiddenCount();
    }
    platform::runOnMainAndWait([&] {
        std::vector<int> rows;
        for (const QVFoundItemPtr &item : changed)
            if (const int row = m_model->rowOfItem(item.get()); row >= 0)
                rows.push_back(row);
        reloadVisibilityColumns(rows);
    });
    QVErrorDelegate::sharedControl()->showError(QStringLiteral("accepted_not_saved"),
                                                QStringLiteral("accepted_not_saved_info"));
    return size;
}

void QVResultListCntrl::showItemsWithArray(const std::vector<HideEntry> &entries, bool updateUI)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!cntrl || !source)
        return;
    QVVelmoraSQLite *store = source->sqlLite();
    sqlite3 *db = store->openDatabaseAtPath(source->databasePath());
    if (!db)
        return;
    const QStringList systemHidden = cntrl->itemsVisibleHiddenBySystem();
    std::vector<QVFoundItemPtr> changed;
    for (const HideEntry &entry : entries) {
        if (writeFlags(store, db, false, 0, false, entry.item->fileID()) != 0)
            continue;
        if (entry.item->dupeIsAccepted() || !systemHidden.contains(entry.item->keyPath())) {
            const quint64 size = entry.item->size();
            platform::runOnMainAndWait([&] {
                source->setHiddenDupeSize(source->hiddenDupeSize() > size ? source->hiddenDupeSize() - size : 0);
                source->setHiddenDupesCount(source->hiddenDupesCount() > 0 ? source->hiddenDupesCount() - 1 : 0);
                source->setAllItemsShownCount(source->allItemsShownCount() + 1);
            });
        }
        entry.item->setDupeIsAccepted(false);
        entry.item->setDupeAcceptedDate(0);
        entry.item->setHiddenBySystem(false);
        changed.push_back(entry.item);
    }
    store->closeDatabase(db);
    if (updateUI && !changed.empty())
        platform::runOnMainAndWait([&] {
            std::vector<int> rows;
            for (const QVFoundItemPtr &item : changed)
                rows.push_back(m_model->rowOfItem(item.get()));
            reloadVisibilityColumns(rows);
        });
}

void QVResultListCntrl::reloadVisibilityColumns(const std::vector<int> &rows)
{
    // Main thread. A run over a long list changes rows everywhere: one
    // notice for them all, of which the view repaints what it shows, in
    // place of a notice per row.
    constexpr size_t kRowsOneByOne = 256;
    if (rows.size() > kRowsOneByOne) {
        m_model->reloadRows(0, m_model->rowCount() - 1);
        return;
    }
    for (int row : rows)
        m_model->reloadRow(row);
}

void QVResultListCntrl::setHiddenCount()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // Without accepted copies in the list the rows hold none of them: the
    // counters were kept by each hide instead.
    if (!source || !source->showAcceptedDupes())
        return;
    quint64 count = 0;
    quint64 size = 0;
    for (const QVFoundItemPtr &item : m_foundItems) {
        if (item->dupeIsAccepted()) {
            ++count;
            size += item->size();
        }
    }
    platform::runOnMainAndWait([&] {
        source->setHiddenDupesCount(count);
        source->setHiddenDupeSize(size);
    });
}

bool QVResultListCntrl::writeSummaryCounters()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return false;
    const int rc = source->sqlLite()->updateDatabaseWithPath(
        source->databasePath(),
        // Unchanged counters leave the index file untouched.
        QStringLiteral("UPDATE QVVinfo SET duplicate_count_to_show = ?1, duplicate_size_to_show = ?2, "
                       "hidden_duplicate_count = ?3, hidden_duplicate_size = ?4 WHERE folder_path = ?5 "
                       "AND (duplicate_count_to_show IS NOT ?1 OR duplicate_size_to_show IS NOT ?2 "
                       "OR hidden_duplicate_count IS NOT ?3 OR hidden_duplicate_size IS NOT ?4)"),
        QVariantList{QString::number(source->dupesCount()), QString::number(source->dupeSize()),
                     QString::number(source->hiddenDupesCount()), QString::number(source->hiddenDupeSize()),
                     source->absolutePath()});
    if (rc != 0)
        qWarning("updateDatabase: the summary counters were not written (%d)", rc);
    return rc == 0;
}

void QVResultListCntrl::switchAction(const QVFoundItemPtr &item, bool hide)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    if (!cntrl)
        return;
    // The index is written off the main thread, which never takes the locks.
    ++m_pendingWork;
    listOperationQueue().addOperation([self = shared_from_this(), cntrl, item, hide] {
        {
            std::lock_guard outer(cntrl->resultLock());
            std::lock_guard inner(self->m_resultLock);
            self->QVResultListCntrl::hide(hide, item, true);
            cntrl->recountMarked(self->m_foundItems);
        }
        platform::runOnMain([self, cntrl] {
            cntrl->writeMarkedInfo();
            self->m_model->reloadColumn(QVResultListModel::columnWithIdentifier(QVFoundItem::kShowCol));
            --self->m_pendingWork;
        });
    });
}

void QVResultListCntrl::toggleVisibiltyMarked()
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!cntrl || !source || source->toggleVisibilityIsWorking())
        return;
    // Set at once on the main thread, so a second request is ignored.
    if (platform::isMainThread())
        source->setToggleVisibilityIsWorking(true);
    else
        platform::runOnMainAndWait([&] { source->setToggleVisibilityIsWorking(true); });
    ++m_pendingWork;
    listOperationQueue().addOperation([self = shared_from_this(), cntrl, source] {
        {
            std::lock_guard outer(cntrl->resultLock());
            std::lock_guard inner(self->m_resultLock);
            platform::runOnMain([self] { self->startSpinner(true); });
            // The result's copies by group, made once for the whole run:
            // asking the result for a group walks every item. Runs over the
            // lists, not a vector per group: a long list has a million copies.
            const std::vector<QVFoundItemPtr> all = cntrl->allItems();
            // Both made side by side: a million copies each.
            std::optional<QVResultCntrl::GroupIndex> groupsMade[2];
            platform::forEachChunk(2, 1, [&](size_t begin, size_t end) {
                for (size_t k = begin; k < end; ++k)
                    groupsMade[k].emplace(k == 0 ? all : self->m_foundItems);
            });
            const QVResultCntrl::GroupIndex &allGroups = *groupsMade[0];
            const QVResultCntrl::GroupIndex &listed = *groupsMade[1];

            std::vector<QVFoundItemPtr> toShow;
            std::vector<QVFoundItemPtr> toHide;
            toHide.reserve(listed.itemCount());
            std::vector<QVFoundItemPtr> hideList;
            for (size_t r = 0; r < listed.groupCount(); ++r) {
                const auto [groupFirst, groupLast] = listed.run(r);
                const size_t groupSize = groupLast - groupFirst;
                hideList.clear();
                QVFoundItemPtr candidate;
                for (size_t k = groupFirst; k < groupLast; ++k) {
                    const QVFoundItemPtr &item = listed.at(k);
                    if (item->isMarked() && item->dupeIsAccepted()) {
                        toShow.push_back(item);
                    } else if (item->isMarked()) {
                        hideList.push_back(item);
                        if (item->hiddenBySystem())
                            candidate = item;
                    }
                    if (hideList.size() == groupSize) {
                        // Every row marked: one copy stays visible.
                        auto keep = candidate ? std::find(hideList.begin(), hideList.end(), candidate)
                                              : std::prev(hideList.end());
                        hideList.erase(keep);
                    } else if (candidate) {
                        // Another copy stays visible: the candidate is the user's to hide.
                        const auto [first, last] = allGroups.runOf(item->groupID());
                        for (size_t j = first; j < last; ++j) {
                            const QVFoundItemPtr &other = allGroups.at(j);
                            if (other != item && other != candidate && !other->dupeIsAccepted()) {
                                candidate->setHiddenBySystem(false);
                                break;
                            }
                        }
                    }
                }
                std::move(hideList.begin(), hideList.end(), std::back_inserter(toHide));
            }
            for (const QVFoundItemPtr &item : toShow)
                self->hide(false, item, false);
            self->hideItemsWithArray(entriesToHide(toHide, allGroups), false, &allGroups, &listed);
            self->setHiddenCount();
            self->writeSummaryCounters();
            // The accepted copies that left the list are no longer marked ones of it.
            cntrl->recountMarked(self->m_foundItems);
        }
        platform::runOnMain([self, source, cntrl] {
            cntrl->writeMarkedInfo();
            self->m_model->reloadColumn(QVResultListModel::columnWithIdentifier(QVFoundItem::kShowCol));
            self->m_model->reloadColumn(QVResultListModel::columnWithIdentifier(QVFoundItem::kDupeAcceptedDateCol));
            self->startSpinner(false);
            source->setToggleVisibilityIsWorking(false);
            self->sortOldDescriptors();
            --self->m_pendingWork;
        });
    });
}
