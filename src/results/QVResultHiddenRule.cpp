/*
 * Keeps the mark "hidden by the system" in step with the accepted copies of a group, both on the
 * items in memory and in the index database. applyHiddenRule changes items and rows together and
 * collects the flags it changed; updateItems takes such rows and writes the differences in one
 * transaction. showHiddenFiles then brings accepted and hidden copies into the list or takes them
 * out, as a job on the result queue. Shared lists of key paths tell the interface which items to
 * refresh, and their accessors take m_resultLock.
 */
#include "results/QVResultCntrl.h"

#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "results/QVResultListInterface.h"
#include "sources/model/QVSourceItem.h"
#include "sources/store/QVSQLiteStatement.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QtDebug>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <sqlite3.h>

void QVResultCntrl::checkForHiddenBySystemFiles(const Groups &groups)
{
    checkForHiddenBySystemFiles(groups, nullptr);
}

// With changes given, the old value of a flag is recorded before it is cleared, so that it can be
// put back; null means no record is kept.
void QVResultCntrl::checkForHiddenBySystemFiles(const Groups &groups, std::vector<FlagChange> *changes)
{
    for (const std::vector<QVFoundItemPtr> &group : groups) {
        int visible = 0;
        QVFoundItemPtr hidden;
        for (const QVFoundItemPtr &item : group) {
            if (item->hiddenBySystem())
                hidden = item;
            else if (!item->dupeIsAccepted() && ++visible == 2)
                break;
        }
        // A plain copy beside the hidden one makes a pair again, so the hidden one is shown. With
        // one accepted, one hidden and one plain copy, visible is 1 and the hidden copy loses its
        // mark.
        if (hidden && visible > 0) {
            if (changes)
                changes->push_back({hidden, true, true});
            hidden->setHiddenBySystem(false);
        }
    }
}

// Hides the last copy left over when the others of its group are accepted, and shows it again once
// another visible copy turns up. Call it with m_resultLock held: it appends to m_itemsToUpdatesUI
// without locking.
void QVResultCntrl::applyHiddenRule(const std::vector<QVFoundItemPtr> &itemsToCheck, Merge &merge)
{
    // The result's rows by group number; the write list keeps this order.
    std::stable_sort(merge.rows.begin(), merge.rows.end(),
                     [](const SQLRow &a, const SQLRow &b) { return a.groupID < b.groupID; });
    // Maps a group number to its half-open range of rows. Rows numbered 3, 3, 8 give 3 the range
    // (0,2) and 8 the range (2,3).
    std::unordered_map<qint64, std::pair<size_t, size_t>> ranges;
    ranges.reserve(merge.rows.size() / 2 + 1);
    for (size_t begin = 0; begin < merge.rows.size();) {
        size_t end = begin + 1;
        while (end < merge.rows.size() && merge.rows[end].groupID == merge.rows[begin].groupID)
            ++end;
        ranges.emplace(merge.rows[begin].groupID, std::make_pair(begin, end));
        begin = end;
    }

    // The old value must be recorded before the setter runs. The second field of a change tells
    // the flags apart: true for hidden by the system, false for accepted.
    const auto setHidden = [&](const QVFoundItemPtr &item, bool value) {
        merge.changes.push_back({item, true, item->hiddenBySystem()});
        item->setHiddenBySystem(value);
        m_itemsToUpdatesUI.append(item->keyPath());
    };

    for (const std::vector<QVFoundItemPtr> &group : groupsArrayWithArray(itemsToCheck)) {
        const auto range = ranges.find(group.front()->groupID());
        if (range == ranges.end())
            continue;
        // These pointers stay valid because the loop changes rows in place and neither adds nor
        // removes them.
        SQLRow *first = merge.rows.data() + range->second.first;
        SQLRow *last = merge.rows.data() + range->second.second;
        SQLRow *hiddenRow = std::find_if(first, last, [](const SQLRow &row) { return row.hiddenBySystem; });

        // The group already has a hidden row. If a visible copy has joined it, the mark goes; if
        // not, the group stays as it is. Row and item are looked up separately, because the hidden
        // copy may be in the rows without being among the items to check, and then only the row
        // changes.
        if (hiddenRow != last) {
            const auto visible = std::find_if(group.begin(), group.end(),
                                              [](const QVFoundItemPtr &item) { return item->isVisibleCopy(); });
            if (visible == group.end())
                continue;
            hiddenRow->hiddenBySystem = false;
            m_itemsToUpdatesUI.append((*visible)->keyPath());
            const auto hiddenCopy = std::find_if(group.begin(), group.end(),
                                                 [](const QVFoundItemPtr &item) { return item->hiddenBySystem(); });
            if (hiddenCopy != group.end())
                setHidden(*hiddenCopy, false);
            continue;
        }

        // No row is hidden yet, so the number of accepted copies decides. Of three copies with two
        // accepted, the remaining visible one gets hidden. With three accepted, the one accepted
        // last loses its acceptance and is hidden by the system instead. With one accepted, two
        // are still to be compared and nothing happens.
        size_t accepted = 0;
        QVFoundItemPtr latestAccepted, lastVisible;
        for (const QVFoundItemPtr &item : group) {
            if (item->dupeIsAccepted()) {
                ++accepted;
                // Copies without an acceptance date are passed over, and on equal dates the first
                // one stays. If no copy has a date, a fully accepted group is left alone.
                if (item->dupeAcceptedDate() > 0
                    && (!latestAccepted || item->dupeAcceptedDate() > latestAccepted->dupeAcceptedDate()))
                    latestAccepted = item;
            }
            if (item->isVisibleCopy())
                lastVisible = item;
        }
        QVFoundItemPtr candidate;
        if (accepted + 1 == group.size()) {
            candidate = lastVisible;
        } else if (accepted == group.size() && latestAccepted) {
            merge.changes.push_back({latestAccepted, false, true});
            latestAccepted->setDupeIsAccepted(false);
            // updateItems clears the stored acceptance from such a list of file ids; the rows
            // carry only the group number and the hidden mark.
            merge.unhide.push_back(latestAccepted->fileID());
            candidate = latestAccepted;
        }
        // Also reached when the one copy that is not accepted is no visible copy either.
        if (!candidate)
            continue;
        setHidden(candidate, true);
        // The row has to carry the same mark as the item, since the index is written from the
        // rows.
        for (SQLRow *row = first; row != last; ++row) {
            if (row->fileID == candidate->fileID()) {
                row->hiddenBySystem = true;
                break;
            }
        }
    }
}

int QVResultCntrl::updateItems(const std::vector<SQLRow> &rows, const std::vector<quint64> &unhide,
                               const QString &databasePath)
{
    // Without sizes the whole table is in scope, so a numbered row missing from rows loses its
    // number whatever its size.
    return updateItems(rows, unhide, databasePath, nullptr);
}

// Returns an SQLite result code, SQLITE_OK only once the commit has succeeded. When sizes is given
// it must cover the sizes of the rows passed in, because a row that the first query did not read
// is taken to hold zeros.
int QVResultCntrl::updateItems(const std::vector<SQLRow> &rows, const std::vector<quint64> &unhide,
                               const QString &databasePath, const std::vector<quint64> *sizes)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || databasePath.isEmpty())
        return SQLITE_CANTOPEN;
    QVVelmoraSQLite *store = source->sqlLite();
    QVVelmoraSQLite::Handle handle = store->openHandleAtPath(databasePath);
    if (!handle)
        return SQLITE_CANTOPEN;
    // Declared after the handle and so destroyed before it: a rollback on an early return still
    // has its connection.
    QVVelmoraSQLite::Transaction transaction(handle);
    if (transaction.beginCode() != SQLITE_OK)
        return transaction.beginCode();

    // Binds the values from parameter 1 on and runs the statement once. The reset comes before the
    // result is judged, because SQLite refuses new values on a statement that has been stepped and
    // not reset.
    const auto run = [&](QVSQLiteStatement &statement, std::initializer_list<qint64> values) {
        int index = 1;
        for (const qint64 value : values) {
            const int rc = statement.bindValue(index++, QVariant::fromValue(value));
            if (rc != SQLITE_OK)
                return rc;
        }
        const int rc = statement.step();
        statement.reset();
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    };

    // Only what differs is written: a search that found what the index
    // holds leaves its file untouched. The rows numbered before and outside
    // this result lose their number, in file order, the order of the
    // table's pages (a group-ordered write jumps across the whole file once
    // the numbers are dealt anew).
    std::vector<SQLRow> inFileOrder = rows;
    // The binary search for numbers to clear depends on this order as well.
    std::sort(inFileOrder.begin(), inFileOrder.end(),
              [](const SQLRow &a, const SQLRow &b) { return a.fileID < b.fileID; });
    std::vector<qint64> numberedBefore;
    // What the index holds now for every row numbered or hidden, read in one
    // pass: a row of the result that already holds its values is not asked
    // for again (a million lookups for a launch over an unchanged tree).
    struct Stored
    {
        qint64 fileID = 0;
        qint64 groupID = 0;
        bool hiddenBySystem = false;
        bool known = true; // false: a value no write gives (NULL, another type): the write tests it
    };
    std::vector<Stored> stored;
    bool idsExact = true; // every id read is an integer, so lookups by id are exact
    int rc = SQLITE_OK;
    {
        // Rows of other sizes keep their numbers: the engine hands on only
        // the rows of these sizes (the search read the same ones).
        QString select = QStringLiteral("SELECT file_ID, duplicate_group_id, hidden_by_the_system, "
                                        "duplicate_group_id IS NOT 0 FROM QVVfiles "
                                        "WHERE (duplicate_group_id IS NOT 0 OR hidden_by_the_system IS NOT 0)");
        // Has to be the same set of sizes the search worked on; a wider one would take the numbers
        // from rows the search did not look at.
        if (sizes)
            select += QStringLiteral(" AND tot_size IN ") + QString::fromStdString(qvvdb::sizeListSQL(*sizes));
        QVSQLiteStatement numbered;
        rc = numbered.prepare(handle.get(), select);
        int step = rc == SQLITE_OK ? numbered.step() : rc;
        for (; step == SQLITE_ROW; step = numbered.step()) {
            sqlite3_stmt *row = numbered.handle();
            Stored now;
            now.fileID = sqlite3_column_int64(row, 0);
            idsExact = idsExact && sqlite3_column_type(row, 0) == SQLITE_INTEGER;
            now.known = sqlite3_column_type(row, 1) == SQLITE_INTEGER && sqlite3_column_type(row, 2) == SQLITE_INTEGER;
            now.groupID = sqlite3_column_int64(row, 1);
            const qint64 hidden = sqlite3_column_int64(row, 2);
            now.hiddenBySystem = hidden != 0;
            if (hidden != 0 && hidden != 1)
                now.known = false; // a value no write gives: left to the write's own test
            // The query computes this column with IS NOT, so a NULL number counts as numbered and
            // gets set to 0. Rows that are only hidden go into stored alone.
            if (sqlite3_column_int64(row, 3) != 0)
                numberedBefore.push_back(now.fileID);
            stored.push_back(now);
        }
        // The loop ends on SQLITE_DONE or on an error, and only the first counts as success. A
        // failed prepare keeps its own code.
        if (rc == SQLITE_OK)
            rc = step == SQLITE_DONE ? SQLITE_OK : step;
    }
    // The query asks for no order, and differs searches by file id.
    std::sort(stored.begin(), stored.end(), [](const Stored &a, const Stored &b) { return a.fileID < b.fileID; });
    // Whether a row of the result would change what the index holds. A row
    // not read above holds 0 in both, exactly.
    const auto differs = [&](const SQLRow &row) {
        if (!idsExact || row.fileID > quint64(std::numeric_limits<qint64>::max()))
            return true;
        const qint64 id = qint64(row.fileID);
        const auto now = std::lower_bound(stored.begin(), stored.end(), id,
                                          [](const Stored &held, qint64 wanted) { return held.fileID < wanted; });
        if (now == stored.end() || now->fileID != id)
            return row.groupID != 0 || row.hiddenBySystem;
        return !now->known || now->groupID != row.groupID || now->hiddenBySystem != row.hiddenBySystem;
    };
    QVSQLiteStatement zero;
    if (rc == SQLITE_OK)
        rc = zero.prepare(handle.get(), QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 0 WHERE file_ID = ?"));
    std::sort(numberedBefore.begin(), numberedBefore.end());
    // If 3, 5 and 9 had numbers and the result holds 5 and 7, then 3 and 9 are set to 0 here,
    // while 5 is left to the next statement. The hidden mark of such rows is not touched.
    for (size_t i = 0; rc == SQLITE_OK && i < numberedBefore.size(); ++i) {
        const auto in = std::lower_bound(inFileOrder.begin(), inFileOrder.end(), numberedBefore[i],
                                         [](const SQLRow &row, qint64 id) { return qint64(row.fileID) < id; });
        if (in == inFileOrder.end() || qint64(in->fileID) != numberedBefore[i])
            rc = run(zero, {numberedBefore[i]});
    }
    QVSQLiteStatement write;
    // The numbered parameters are bound once and used twice. IS NOT also matches a stored NULL,
    // for which a plain comparison would skip the row.
    if (rc == SQLITE_OK)
        rc = write.prepare(handle.get(),
                           QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = ?1, hidden_by_the_system = ?2 "
                                          "WHERE file_ID = ?3 AND (duplicate_group_id IS NOT ?1 "
                                          "OR hidden_by_the_system IS NOT ?2)"));
    for (size_t i = 0; rc == SQLITE_OK && i < inFileOrder.size(); ++i)
        if (differs(inFileOrder[i]))
            rc = run(write,
                     {inFileOrder[i].groupID, inFileOrder[i].hiddenBySystem ? 1 : 0, qint64(inFileOrder[i].fileID)});
    QVSQLiteStatement accept;
    if (rc == SQLITE_OK && !unhide.empty())
        rc = accept.prepare(handle.get(), QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = ?1 "
                                                         "WHERE file_ID = ?2 AND duplicate_is_accepted IS NOT ?1"));
    // Like the loops before it, this one runs only while rc is SQLITE_OK, so the first failure
    // skips the remaining writes and nothing is committed.
    for (size_t i = 0; rc == SQLITE_OK && i < unhide.size(); ++i)
        rc = run(accept, {0, qint64(unhide[i])});
    if (rc != SQLITE_OK) {
        // Read before the rollback, which could replace the connection's last error message.
        qWarning("updateDb: %s", sqlite3_errmsg(handle.get()));
        return rc; // the guard rolls back
    }
    return transaction.commit();
}

// Counts the hidden or accepted copies, and their bytes, whose size is not among sizes: the part
// of the index that a pass limited to those sizes leaves out. An empty optional means the figures
// could not be read, which is different from a count of 0.
std::optional<QVResultCntrl::HiddenCopies> QVResultCntrl::hiddenCopiesOutside(const std::vector<quint64> &sizes,
                                                                              const QString &databasePath)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || databasePath.isEmpty())
        return std::nullopt;
    QVVelmoraSQLite::Handle handle = source->sqlLite()->openHandleAtPath(databasePath);
    if (!handle)
        return std::nullopt;
    // A row without a size is in no pass over some sizes: it counts here.
    const QString select =
        QStringLiteral("SELECT count(*), sum(tot_size) FROM QVVfiles "
                       "WHERE duplicate_group_id > 0 AND (duplicate_is_accepted OR hidden_by_the_system) "
                       "AND (tot_size IS NULL OR tot_size NOT IN %1)")
            .arg(QString::fromStdString(qvvdb::sizeListSQL(sizes)));
    QVSQLiteStatement count;
    int rc = count.prepare(handle.get(), select);
    if (rc == SQLITE_OK)
        rc = count.step();
    // A count without grouping gives exactly one row, so any other code is a failure.
    if (rc != SQLITE_ROW) {
        qWarning("hiddenCopiesOutside: %s", sqlite3_errmsg(handle.get()));
        return std::nullopt;
    }
    // With no matching row sum gives NULL, which SQLite hands out as the integer 0.
    return HiddenCopies{quint64(sqlite3_column_int64(count.handle(), 0)),
                        quint64(sqlite3_column_int64(count.handle(), 1))};
}

// ---- Accepted copies ----------------------------------------------------------------

void QVResultCntrl::getTheItemsHiddenByTheSystem()
{
    std::lock_guard lock(m_resultLock);
    m_itemsVisibleHiddenBySystem.clear();
    for (const QVFoundItemPtr &item : m_allItems)
        if (item->hiddenBySystem())
            m_itemsVisibleHiddenBySystem.append(item->keyPath());
}

QStringList QVResultCntrl::itemsToUpdatesUI() const
{
    std::lock_guard lock(m_resultLock);
    return m_itemsToUpdatesUI;
}

// Reads and empties the list under one lock, so a path added by another thread is either in this
// result or kept for the next call.
QStringList QVResultCntrl::takeItemsToUpdatesUI()
{
    std::lock_guard lock(m_resultLock);
    return std::exchange(m_itemsToUpdatesUI, {});
}

QStringList QVResultCntrl::itemsVisibleHiddenBySystem() const
{
    std::lock_guard lock(m_resultLock);
    return m_itemsVisibleHiddenBySystem;
}

// Call it on the main thread: the first branch speaks to the list directly, where the queued jobs
// go through runOnMain. The setting is read once, so a job keeps the value it was started with
// even if the user switches again.
void QVResultCntrl::showHiddenFiles()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    const bool show = source->showAcceptedDupes();
    // Nothing is held back, so only the column changes and no job is queued.
    if (source->hiddenDupesCount() == 0) {
        if (m_listCntrl)
            m_listCntrl->showHiddenColumn(show);
        return;
    }
    // The strong reference keeps the controller alive until the job has ended; the controller must
    // itself be owned by a shared_ptr.
    const std::shared_ptr<QVResultCntrl> self = shared_from_this();
    // Captures by value, because runOnMain does not wait. The blocks given to runOnMainAndWait may
    // capture by reference, as the job stands still until they are done.
    const auto showColumnOnMain = [self, show] {
        platform::runOnMain([self, show] {
            if (self->m_listCntrl)
                self->m_listCntrl->showHiddenColumn(show);
        });
    };
    if (show) {
        resultOperationQueue().addOperation([self, source, showColumnOnMain] {
            // Held for the whole job. The blocks the job waits for run on another thread, so they
            // must not take this lock themselves.
            std::lock_guard lock(self->m_resultLock);
            const QString loading = platform::localizedString(QStringLiteral("loading_hidden"));
            platform::runOnMainAndWait([&] {
                self->isLoadingHiddenItems(true);
                self->showProgress(loading);
                self->updateDupesVars();
            });
            // Taken before the stored rows are set up, so the list names the copies that were
            // already present and hidden by the system.
            if (!self->m_allItems.empty())
                self->getTheItemsHiddenByTheSystem();
            // Rows outside every group (number 0) are no duplicates any more.
            // Read as the stored load reads them: no dictionary per row.
            const std::optional<std::vector<StoredRow>> rows =
                self->readStoredRows(QStringLiteral("(duplicate_is_accepted = true OR hidden_by_the_system = true) "
                                                    "AND duplicate_group_id > 0"));
            // A failed read and an empty one are treated alike: the steps below still run, so the
            // progress text and the loading state are cleared.
            if (rows && !rows->empty()) {
                quint64 size = 0, hiddenCount = 0, hiddenSize = 0;
                self->setupStoredRows(*rows, &size, &hiddenCount, &hiddenSize);
                self->updateBadge();
            }
            platform::runOnMainAndWait([&] { self->showProgress(std::nullopt); });
            showColumnOnMain();
            platform::runOnMainAndWait([&] {
                self->isLoadingHiddenItems(false);
                self->updateIsloadingStoredVar(false);
            });
        });
        return;
    }
    resultOperationQueue().addOperation([self, source, showColumnOnMain] {
        std::lock_guard lock(self->m_resultLock);
        platform::runOnMainAndWait([&] { self->isLoadingHiddenItems(true); });
        self->m_itemsVisibleHiddenBySystem.clear();
        quint64 count = 0, size = 0;
        // Counted first, so that a list without hidden copies is left untouched and the vectors
        // below get their final capacity.
        for (const QVFoundItemPtr &item : self->m_allItems) {
            if (item->dupeIsAccepted() || item->hiddenBySystem()) {
                ++count;
                size += item->size();
            }
        }
        platform::runOnMainAndWait([&] { self->updateIsloadingStoredVar(false); });
        if (count > 0) {
            // The list is told which copies go and which groups they leave,
            // so that a long list is laid out anew off the GUI thread and the
            // other groups keep their rows.
            std::vector<QVFoundItemPtr> leaving;
            std::vector<QVFoundItemPtr> kept;
            std::unordered_set<qint64> changed;
            leaving.reserve(count);
            kept.reserve(self->m_allItems.size() - count);
            // The group number is read before the pointer is moved away. Until kept replaces it,
            // m_allItems holds emptied pointers, which the lock keeps from other users of the
            // list. If group 4 has A shown and B accepted, and group 6 has C and D shown, then B
            // leaves, A, C and D are kept, and only A is in staying.
            for (QVFoundItemPtr &item : self->m_allItems) {
                if (item->dupeIsAccepted() || item->hiddenBySystem()) {
                    changed.insert(item->groupID());
                    leaving.push_back(std::move(item));
                } else {
                    kept.push_back(std::move(item));
                }
            }
            std::vector<QVFoundItemPtr> staying;
            for (const QVFoundItemPtr &item : kept)
                if (changed.count(item->groupID()))
                    staying.push_back(item);
            self->m_allItems = std::move(kept);
            // A later call to show the copies again depends on this count: at 0 it would load
            // nothing.
            source->setHiddenDupesCount(count);
            source->setHiddenDupeSize(size);
            const quint64 shown = source->allItemsShownCount();
            // The counts are unsigned, so the difference stops at 0: 5 shown and 8 leaving give 0
            // instead of a huge number.
            source->setAllItemsShownCount(shown > count ? shown - count : 0);
            // Comes after the new counts are set, so that the information and the badge are
            // refreshed from them.
            self->updateDupeVariables();
            if (self->m_listCntrl)
                self->m_listCntrl->showResultChange(leaving, staying);
        }
        // Outside the condition, so the loading state also ends when no copy had to leave.
        platform::runOnMainAndWait([&] { self->isLoadingHiddenItems(false); });
        showColumnOnMain();
    });
}
