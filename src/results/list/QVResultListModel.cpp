/*
 * Keeps the rows of the duplicates list in parallel arrays (item, cells, look and selected flag)
 * with an index from item back to row, and serves them to Qt views as a table. A few changed
 * ranges go in as row insertions and removals, and scattered changes as one new layout. A layout
 * or a reset can also be prepared beforehand from plain vectors; a prepared layout is checked
 * against the current rows before it is swapped in. Whichever way is taken, the arrays must end at
 * the same length, the index must match the rows, and the looks must equal what rowLooksOf gives.
 * Large arrays that have been replaced are handed to a background release, to spare the GUI
 * thread.
 */
#include "results/list/QVResultListModel.h"

#include "platform/PathBytes.h"

#include "library/QVDateUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/interface/QVImageCatalog.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/BackgroundRelease.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVListMergePlan.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

namespace {

// One switch for all the lists, read by flash before it starts anything.
std::atomic<bool> s_animationsEnabled{true};
const QLatin1String kColorCode{"colorCode"};
const QLatin1String kIsFirstGroupLine{"isFirstGroupLine"};
// cellsAtRow returns a reference, so a row out of range needs an object that outlives the call.
const QVListRowCells kNoCells;

// The looks of rows one after the other: each group takes the other colour,
// and its first row, unless it is the list's first or last, a separator.
struct LookStep
{
    // Starting from colour 2, the first group takes colour 1. Groups 7, 7, 9, 4 give the colours
    // 1, 1, 2, 1 and a separator on the third row only: the first row has nothing above it and the
    // fourth is the last.
    qint64 previous = 0;
    quint8 color = 2;
    // The look of the row; opens: whether the row begins a group.
    QVResultListModel::RowLook next(qint64 group, size_t row, size_t count, bool &opens)
    {
        opens = group != previous;
        if (!opens)
            return {color, false};
        color = color == 2 ? 1 : 2;
        previous = group;
        return {color, row != 0 && row + 1 != count};
    }
};

} // namespace

QVResultListModel::QVResultListModel(QObject *parent) : QAbstractTableModel(parent)
{
    // A flash fades from 1 to 0. Each step reports the whole table but names only the flash role,
    // and data() gives 0 for the rows that are not flashing.
    m_flash.setStartValue(1.0);
    m_flash.setEndValue(0.0);
    m_flash.setDuration(700);
    connect(&m_flash, &QVariantAnimation::valueChanged, this, [this] {
        if (!m_items.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {FlashRole});
    });
    // The set holds bare item pointers, so it is emptied as soon as the fade has run out.
    connect(&m_flash, &QVariantAnimation::finished, this, [this] { m_flashing.clear(); });
    // Every change of which item is on which row, however it was made.
    const auto moved = [this] { ++m_rowsVersion; };
    // Connected in the constructor, ahead of any view: Qt calls slots in the order of connection,
    // so a view that reads the version in its own slot finds it already raised. A mere dataChanged
    // does not raise it.
    connect(this, &QAbstractItemModel::rowsInserted, this, moved);
    connect(this, &QAbstractItemModel::rowsRemoved, this, moved);
    connect(this, &QAbstractItemModel::rowsMoved, this, moved);
    connect(this, &QAbstractItemModel::layoutChanged, this, moved);
    connect(this, &QAbstractItemModel::modelReset, this, moved);
}

QVResultListModel::~QVResultListModel()
{
    platform::releaseInBackground(std::move(m_items), std::move(m_cells), std::move(m_records), std::move(m_rowOfItem));
}

// The position in this list is the column number throughout the model. Moving an entry renumbers
// the columns, and with them anything that addresses a column by number.
const QStringList &QVResultListModel::columnIdentifiers()
{
    static const QStringList identifiers = {
        QVFoundItem::kGroupIdCol,          QVFoundItem::kCheckCol, QVFoundItem::kShowCol,
        QVFoundItem::kDupeAcceptedDateCol, QVFoundItem::kNameCol,  QVFoundItem::kDateModifiedCol,
        QVFoundItem::kDateAddedCol,        QVFoundItem::kSizeCol,  QVFoundItem::kKindCol,
        QVFoundItem::kExtensionCol,        QVFoundItem::kPathCol,  QVFoundItem::kSongNameCol,
        QVFoundItem::kArtistCol,           QVFoundItem::kAlbumCol, QVFoundItem::kDurationCol,
        QVFoundItem::kDateTakenCol,
    };
    return identifiers;
}

// Gives -1 for an unknown identifier. reloadColumn ignores such a column, and setIsGatheringColumn
// tests for it.
int QVResultListModel::columnWithIdentifier(const QString &identifier)
{
    return int(columnIdentifiers().indexOf(identifier));
}

bool QVResultListModel::isDateColumn(const QString &identifier)
{
    return identifier == QVFoundItem::kDateAddedCol || identifier == QVFoundItem::kDateModifiedCol
           || identifier == QVFoundItem::kDateTakenCol || identifier == QVFoundItem::kDupeAcceptedDateCol;
}

// A pure function of the rows and their group numbers. Equal groups must stand together: a group
// that came back further down would be taken for a new one and given a separator and colour of its
// own.
std::vector<QVResultListModel::RowLook> QVResultListModel::rowLooksOf(const std::vector<QVFoundItemPtr> &rows)
{
    // The group numbers first, side by side: each is a read in another item.
    std::vector<qint64> groups(rows.size());
    // Each chunk writes only its own elements of groups, so no lock is needed. The looks
    // themselves are worked out in one pass, since each depends on the row before.
    platform::forEachChunk(rows.size(), kSideBySideRows / 4, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            groups[i] = rows[i]->groupID();
    });
    std::vector<RowLook> looks;
    looks.reserve(rows.size());
    LookStep step;
    bool opens = false;
    for (size_t i = 0; i < rows.size(); ++i)
        looks.push_back(step.next(groups[i], i, rows.size(), opens));
    return looks;
}

// The map form is made when asked for. The model keeps the small RowLook per row, as a map for
// each of a million rows would be costly.
QVariantMap QVResultListModel::recordOf(const RowLook &look)
{
    return {{QString(kColorCode), quint16(look.colorCode)}, {QString(kIsFirstGroupLine), look.isFirstGroupLine}};
}

std::vector<QVariantMap> QVResultListModel::backgroundColorsInfoWithArray(const std::vector<QVFoundItemPtr> &rows)
{
    std::vector<QVariantMap> records;
    const std::vector<RowLook> looks = rowLooksOf(rows);
    records.reserve(looks.size());
    for (const RowLook &look : looks)
        records.push_back(recordOf(look));
    return records;
}

std::vector<QVariantMap> QVResultListModel::backgroundInfo() const
{
    std::vector<QVariantMap> records;
    records.reserve(m_records.size());
    for (const RowLook &look : m_records)
        records.push_back(recordOf(look));
    return records;
}

// Null for a row out of range, so callers can pass the row of an invalid index without a test of
// their own.
QVFoundItemPtr QVResultListModel::itemAtRow(int row) const
{
    return row >= 0 && size_t(row) < m_items.size() ? m_items[size_t(row)] : nullptr;
}

// Negative when the item is not in the list.
int QVResultListModel::rowOfItem(const QVFoundItem *item) const
{
    return m_rowOfItem.rowOf(item);
}

const QVListRowCells &QVResultListModel::cellsAtRow(int row) const
{
    return row >= 0 && size_t(row) < m_cells.size() ? m_cells[size_t(row)] : kNoCells;
}

// Works all the looks out again from the present group numbers, and names only the look roles so
// that views need not refetch text.
void QVResultListModel::rebuildRecords()
{
    m_records = rowLooksOf(m_items);
    if (!m_items.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {ColorCodeRole, FirstGroupLineRole, BackgroundInfoRole});
}

// Expects m_records to be as long as m_items already, with correct looks before the start row.
// changedUntil is counted in the new rows: it is the last row that is new or has a new neighbour
// above.
void QVResultListModel::rebuildRecordsFrom(size_t first, size_t changedUntil)
{
    // As rowLooksOf, from the row before the first change on, until past the
    // last change the looks agree again at the start of a group: the rows
    // after it are the same rows in the same order as before.
    const size_t count = m_items.size();
    if (count == 0)
        return;
    // One row early, because a row loses its separator when it becomes the last and may gain one
    // when it no longer is. With first 5 the work starts at row 4 and takes its colour from row 3;
    // after the tail was removed it starts at the new last row.
    const size_t start = first > 0 ? std::min(first, count) - 1 : 0;
    LookStep step;
    if (start > 0)
        step = {m_items[start - 1]->groupID(), m_records[start - 1].colorCode};
    size_t row = start;
    for (; row < count; ++row) {
        bool opens = false;
        const RowLook look = step.next(m_items[row]->groupID(), row, count, opens);
        // The test waits for a group's first row because the colour is decided there. If that look
        // is unchanged, all those below follow from it and are unchanged too, so a small change in
        // a long list costs little.
        if (opens && row > changedUntil && m_records[row] == look)
            break;
        m_records[row] = look;
    }
    // row is one past the last look written, hence the minus one.
    if (row > start)
        emit dataChanged(index(int(start), 0), index(int(row) - 1, columnCount() - 1),
                         {ColorCodeRole, FirstGroupLineRole, BackgroundInfoRole});
}

// Cleared first, or items that have left the list would keep their old rows.
void QVResultListModel::rebuildIndex()
{
    m_rowOfItem.clear();
    m_rowOfItem.reserve(m_items.size());
    renumberFrom(0);
}

// Uses assign and not insert, since most of these items already have an entry that must be
// overwritten. Rows before first must be numbered correctly already.
void QVResultListModel::renumberFrom(size_t first)
{
    for (size_t i = first; i < m_items.size(); ++i)
        m_rowOfItem.assign(m_items[i].get(), int(i));
}

// Builds from its arguments alone all that a reset swaps in, without touching the model. An item
// that has no cells in the map gets empty ones, so the arrays stay equally long.
QVResultListModel::PreparedRows QVResultListModel::prepareRows(std::vector<QVFoundItemPtr> rows, const CellsByItem &cells)
{
    PreparedRows prepared;
    prepared.items = std::move(rows);
    prepared.cells.reserve(prepared.items.size());
    prepared.rowOfItem.reserve(prepared.items.size());
    for (size_t i = 0; i < prepared.items.size(); ++i) {
        const QVFoundItem *item = prepared.items[i].get();
        const auto found = cells.find(item);
        prepared.cells.push_back(found == cells.end() ? QVListRowCells() : found->second);
        prepared.rowOfItem.assign(item, int(i));
    }
    prepared.looks = rowLooksOf(prepared.items);
    return prepared;
}

QVResultListModel::PreparedRows QVResultListModel::prepareRows(std::vector<QVFoundItemPtr> rows,
                                                               std::vector<QVListRowCells> cells)
{
    PreparedRows prepared;
    prepared.items = std::move(rows);
    prepared.cells = std::move(cells);
    // The cells come in row order here. A vector too short is filled with empty cells and one too
    // long is cut, as later code indexes cells by row without a check.
    prepared.cells.resize(prepared.items.size());
    prepared.rowOfItem.reserve(prepared.items.size());
    for (size_t i = 0; i < prepared.items.size(); ++i)
        prepared.rowOfItem.assign(prepared.items[i].get(), int(i));
    prepared.looks = rowLooksOf(prepared.items);
    return prepared;
}

void QVResultListModel::replaceRows(std::vector<QVFoundItemPtr> rows, const CellsByItem &cells)
{
    PreparedRows prepared = prepareRows(std::move(rows), cells);
    replaceRows(prepared);
}

// The arrays change only between the two reset calls, so no view reads them half replaced. The old
// rows land in prepared and are then moved away: it is used up and must not be applied again.
void QVResultListModel::replaceRows(PreparedRows &prepared)
{
    const size_t selectedBefore = m_selectedCount;
    beginResetModel();
    m_items.swap(prepared.items);
    m_cells.swap(prepared.cells);
    m_records.swap(prepared.looks);
    m_rowOfItem.swap(prepared.rowOfItem);
    // A reset drops the selection and any running flash, because old row numbers mean nothing for
    // the new rows. The selection signal waits until the reset is over, so that its listeners read
    // the new state.
    m_selected.assign(m_items.size(), 0);
    m_selectedCount = 0;
    m_flashing.clear();
    endResetModel();
    if (selectedBefore)
        emit selectedRowsChanged();
    // The old rows, now in prepared.
    platform::releaseInBackground(std::move(prepared.items), std::move(prepared.cells), std::move(prepared.looks),
                                  std::move(prepared.rowOfItem));
}

// The rows must be ascending, without repeats and within the list. removeItems sorts and trims its
// rows for this reason.
void QVResultListModel::removeRowsAt(const std::vector<int> &rows)
{
    if (rows.empty())
        return;
    const size_t selectedBefore = m_selectedCount;
    // Contiguous ranges, highest first, so the lower indexes stay valid.
    size_t end = rows.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && rows[start - 1] == rows[start] - 1)
            --start;
        // For rows 2, 3 and 7 the first turn removes 7 to 7 and the second 2 to 3.
        const int first = rows[start];
        const int last = rows[end - 1];
        beginRemoveRows(QModelIndex(), first, last);
        // The index entries go first, while m_items still tells which items they belong to.
        for (int row = first; row <= last; ++row)
            m_rowOfItem.erase(m_items[size_t(row)].get());
        m_items.erase(m_items.begin() + first, m_items.begin() + last + 1);
        m_cells.erase(m_cells.begin() + first, m_cells.begin() + last + 1);
        m_records.erase(m_records.begin() + first, m_records.begin() + last + 1);
        // Counted before the flags are erased, or the selected rows among them would stay in the
        // total.
        m_selectedCount -= size_t(std::count(m_selected.begin() + first, m_selected.begin() + last + 1, 1));
        m_selected.erase(m_selected.begin() + first, m_selected.begin() + last + 1);
        endRemoveRows();
        end = start;
    }
    // Only the rows after the first one removed move.
    renumberFrom(size_t(rows.front()));
    // The second argument is the new place of the row that followed the last one removed. Removing
    // 3, 4 and 8 gives 8 - 2 = 6, where the old row 9 now stands.
    rebuildRecordsFrom(size_t(rows.front()), size_t(rows.back()) - (rows.size() - 1));
    // Selected rows went, or those after the removal moved.
    if (selectedBefore)
        emit selectedRowsChanged();
}

// The row numbers are those after all the insertions, in ascending order. Going from the lowest
// run up, the rows already put in make each later number right when its turn comes.
void QVResultListModel::insertRowsAt(const std::vector<std::pair<int, QVFoundItemPtr>> &rows, const CellsByItem &cells)
{
    if (rows.empty())
        return;
    std::vector<QVFoundItemPtr> added;
    size_t start = 0;
    while (start < rows.size()) {
        // Finds the end of a run of neighbouring rows: 2, 3 and 7 make one run of two and one of a
        // single row.
        size_t end = start + 1;
        while (end < rows.size() && rows[end].first == rows[end - 1].first + 1)
            ++end;
        const int first = rows[start].first;
        const int last = rows[end - 1].first;
        beginInsertRows(QModelIndex(), first, last);
        // A run goes in at once: row by row, each insertion would move
        // every row after it.
        std::vector<QVFoundItemPtr> runItems;
        std::vector<QVListRowCells> runCells;
        runItems.reserve(end - start);
        runCells.reserve(end - start);
        for (size_t i = start; i < end; ++i) {
            const QVFoundItemPtr &item = rows[i].second;
            const auto found = cells.find(item.get());
            runItems.push_back(item);
            runCells.push_back(found == cells.end() ? QVListRowCells() : found->second);
            added.push_back(item);
        }
        m_items.insert(m_items.begin() + first, runItems.begin(), runItems.end());
        m_cells.insert(m_cells.begin() + first, std::make_move_iterator(runCells.begin()),
                       std::make_move_iterator(runCells.end()));
        // Blank looks hold the places so that the arrays stay equally long. rebuildRecordsFrom
        // fills them in once all the runs are in.
        m_records.insert(m_records.begin() + first, end - start, RowLook());
        m_selected.insert(m_selected.begin() + first, end - start, 0);
        endInsertRows();
        start = end;
    }
    // Numbers the new items and those pushed down in one pass after the last run, not once per
    // run.
    renumberFrom(size_t(rows.front().first));
    rebuildRecordsFrom(size_t(rows.front().first), size_t(rows.back().first));
    if (m_selectedCount)
        emit selectedRowsChanged();
    flash(added);
}

void QVResultListModel::applySortedOrder(const std::vector<QVFoundItemPtr> &rows)
{
    // With no cells for new rows, an item that is not in the list is left out of the new order.
    relayoutRows(rows, nullptr);
}

std::optional<QVResultListModel::PreparedOrder> QVResultListModel::prepareOrder(const std::vector<QVFoundItemPtr> &shown,
                                                                                std::vector<QVFoundItemPtr> rows)
{
    // As many rows, none new (no cells for them) and none twice: the same rows.
    if (rows.size() != shown.size())
        return std::nullopt;
    // The null cells make prepareLayout refuse an item that shown does not have. Together with the
    // equal count and its refusal of repeats, this leaves only a reordering of the same rows.
    return prepareLayout(shown, std::move(rows), nullptr);
}

// order[row] is the old row that moves to row. For order 2, 0, 1 the result has fromRow 2, 0, 1
// and toRow 1, 2, 0. Anything that is not a reordering of all the rows gives no result.
std::optional<QVResultListModel::PreparedOrder> QVResultListModel::prepareOrder(const std::vector<QVFoundItemPtr> &shown,
                                                                                const std::vector<size_t> &order)
{
    const size_t count = order.size();
    if (count != shown.size() || count > size_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    for (size_t from : order)
        if (from >= count)
            return std::nullopt; // not a row of shown
    PreparedOrder prepared;
    prepared.fromRow.assign(order.begin(), order.end());
    // The index on a thread of its own while the rows are copied side by
    // side: for a million rows each takes a good part of the sort.
    bool eachOnce = true;
    // insert fails for an item that is already there, which ends the loop and marks the order as
    // bad. The flag needs no atomic: it is read elsewhere only after the thread has been joined.
    const auto index = [&] {
        prepared.rowOfItem.reserve(count);
        for (size_t row = 0; row < count && eachOnce; ++row)
            eachOnce = prepared.rowOfItem.insert(shown[order[row]].get(), int(row));
    };
    std::thread indexer;
    if (count >= kSideBySideRows) {
        // If no thread can be started, indexer stays empty and the index is built on this thread
        // further down. Only the time differs.
        try {
            indexer = std::thread(index);
        } catch (const std::system_error &) {
        }
    }
    prepared.items.resize(count);
    prepared.toRow.resize(count);
    prepared.cells.resize(count);
    platform::forEachChunk(count, kSideBySideRows / 4, [&](size_t begin, size_t end) {
        for (size_t row = begin; row < end; ++row) {
            prepared.items[row] = shown[order[row]];
            prepared.toRow[order[row]] = int(row);
        }
    });
    // Joined before any return, as the thread works on locals of this function and a std::thread
    // destroyed while joinable ends the program.
    if (indexer.joinable())
        indexer.join();
    else
        index();
    if (!eachOnce)
        return std::nullopt; // a row twice
    prepared.looks = rowLooksOf(prepared.items);
    return prepared;
}

// The general form, for rows that may go, stay or come in. It fails on a null item, on an item
// twice, on more rows than an int can number, and on an unknown item when no new cells were given.
std::optional<QVResultListModel::PreparedOrder> QVResultListModel::prepareLayout(const std::vector<QVFoundItemPtr> &shown,
                                                                                 std::vector<QVFoundItemPtr> rows,
                                                                                 const CellsByItem *newCells)
{
    const size_t count = rows.size();
    if (count > size_t(std::numeric_limits<int>::max()) || shown.size() > size_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    QVItemRowIndex shownRow;
    shownRow.reserve(shown.size());
    for (size_t row = 0; row < shown.size(); ++row)
        shownRow.insert(shown[row].get(), int(row));
    PreparedOrder prepared;
    prepared.fromRow.resize(count);
    // A row of shown keeps -1 here when it is not in the new rows, which means that it leaves.
    prepared.toRow.assign(shown.size(), -1);
    prepared.cells.resize(count);
    prepared.rowOfItem.reserve(count);
    for (size_t row = 0; row < count; ++row) {
        const QVFoundItem *item = rows[row].get();
        if (!item || !prepared.rowOfItem.insert(item, int(row)))
            return std::nullopt; // an item twice
        const int from = shownRow.rowOf(item);
        // Negative for a row that comes in. The cells of a row that stays are left empty:
        // applyPreparedOrder moves the model's own over, so cells updated in the meantime are not
        // lost.
        prepared.fromRow[row] = from;
        if (from >= 0) {
            prepared.toRow[size_t(from)] = int(row);
            continue;
        }
        if (!newCells)
            return std::nullopt;
        const auto found = newCells->find(item);
        if (found != newCells->end())
            prepared.cells[row] = found->second;
    }
    prepared.items = std::move(rows);
    prepared.looks = rowLooksOf(prepared.items);
    return prepared;
}

std::optional<QVResultListModel::PreparedOrder>
QVResultListModel::prepareLayout(const std::vector<QVFoundItemPtr> &shown, std::vector<QVFoundItemPtr> rows,
                                 std::vector<int> fromRow, const CellsByItem &newCells)
{
    // Here the caller already knows where each row comes from, which saves an index of the shown
    // rows. fromRow must match rows one to one, with a negative number for a row that is new.
    const size_t count = rows.size();
    if (count > size_t(std::numeric_limits<int>::max()) || shown.size() > size_t(std::numeric_limits<int>::max())
        || fromRow.size() != count)
        return std::nullopt;
    PreparedOrder prepared;
    prepared.toRow.assign(shown.size(), -1);
    prepared.cells.resize(count);
    for (size_t row = 0; row < count; ++row) {
        const int from = fromRow[row];
        if (from >= 0) {
            // Besides a repeat this refuses an old row beyond the end of shown. With repeats ruled
            // out, no more rows can stay than were shown, so the subtraction further down cannot
            // wrap.
            if (size_t(from) >= shown.size() || prepared.toRow[size_t(from)] >= 0)
                return std::nullopt; // a row of shown twice
            prepared.toRow[size_t(from)] = int(row);
            continue;
        }
        // A new item without cells is no failure; its cells stay empty.
        const auto found = newCells.find(rows[row].get());
        if (found != newCells.end())
            prepared.cells[row] = found->second;
    }
    prepared.fromRow = std::move(fromRow);
    prepared.items = std::move(rows);
    prepared.looks = rowLooksOf(prepared.items);
    // Relabelling erases the rows that go one by one on the GUI thread: when
    // many go (a hide run), a new index made here costs less.
    const size_t staying =
        size_t(std::count_if(prepared.fromRow.begin(), prepared.fromRow.end(), [](int from) { return from >= 0; }));
    // True while at most one row in sixteen leaves. Of 1600 rows, 100 leaving gives 1600 <= 1600
    // and the model's index is relabelled; with 101 a new one is built here.
    if ((shown.size() - staying) * 16 <= shown.size()) {
        prepared.relabelIndex = true;
    } else {
        prepared.rowOfItem.reserve(count);
        for (size_t row = 0; row < count; ++row)
            if (!prepared.rowOfItem.insert(prepared.items[row].get(), int(row)))
                return std::nullopt; // an item twice
    }
    return prepared;
}

// Puts in a layout made earlier by one of the prepare functions. It returns false, with the model
// and the order untouched, when the rows have changed since, and the caller then needs another
// way. After true the order is used up.
bool QVResultListModel::applyPreparedOrder(PreparedOrder &order)
{
    const size_t count = m_items.size();
    const size_t rows = order.items.size();
    // The sizes come first: the loops below index these arrays without further checks.
    if (order.fromRow.size() != rows || order.toRow.size() != count || order.cells.size() != rows)
        return false;
    // Both passes touch a million rows in another order each: side by side,
    // memory work only, so the GUI thread waits for no file and no lock.
    std::atomic<bool> same{true};
    platform::forEachChunk(rows, kSideBySideRows / 4, [&](size_t begin, size_t end) {
        for (size_t row = begin; row < end && same.load(std::memory_order_relaxed); ++row) {
            // A row that stays must still be the same item at the same old place, and a row that
            // comes in must not have come in meanwhile. The relaxed flag only lets other chunks
            // stop early; the verdict is read after them.
            const int from = order.fromRow[row];
            const bool shownThere = from >= 0 ? size_t(from) < count && m_items[size_t(from)] == order.items[row]
                                              : m_rowOfItem.rowOf(order.items[row].get()) < 0;
            if (!shownThere)
                same.store(false, std::memory_order_relaxed);
        }
    });
    if (!same.load())
        return false;
    std::vector<QVFoundItemPtr> added;
    std::vector<int> addedAt;
    for (size_t row = 0; row < rows; ++row)
        if (order.fromRow[row] < 0) {
            added.push_back(order.items[row]);
            addedAt.push_back(int(row));
        }
    // Every row that stays is one of rows: fewer than shown means some go.
    const bool rowsGo = rows - added.size() < count;
    if (rowsGo)
        emit rowsAboutToLeave();
    const size_t selectedBefore = m_selectedCount;
    emit layoutAboutToBeChanged();
    // Chars and not a vector of bool, whose neighbouring flags share a byte: two chunks writing
    // side by side would then disturb each other.
    std::vector<char> selected(rows, 0);
    platform::forEachChunk(rows, kSideBySideRows / 4, [&](size_t begin, size_t end) {
        for (size_t row = begin; row < end; ++row)
            if (order.fromRow[row] >= 0) {
                // An old row is named at most once in fromRow, so no two chunks move from the same
                // cells.
                order.cells[row] = std::move(m_cells[size_t(order.fromRow[row])]);
                selected[row] = m_selected[size_t(order.fromRow[row])];
            }
    });
    m_selected.swap(selected);
    m_items.swap(order.items);
    m_cells.swap(order.cells);
    m_records.swap(order.looks);
    if (order.relabelIndex) {
        // toRow renames the entries that stay and drops those at -1. The new items have no old
        // row, so they are entered afterwards.
        m_rowOfItem.relabel(order.toRow);
        for (size_t i = 0; i < added.size(); ++i)
            m_rowOfItem.insert(added[i].get(), addedAt[i]);
    } else {
        m_rowOfItem.swap(order.rowOfItem);
    }
    const std::vector<int> &toRow = order.toRow;
    // These indexes still carry the old rows although the arrays have been swapped, since Qt
    // leaves them alone until they are changed below.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex &index : persistent) {
        const int to = index.row() >= 0 && size_t(index.row()) < count ? toRow[size_t(index.row())] : -1;
        // An index on a row that left becomes invalid, so views and selections let go of it.
        moved.append(to >= 0 ? this->index(to, index.column()) : QModelIndex());
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
    // Selected rows may be among those that left, so the count is taken anew from the flags.
    recountSelection(selectedBefore);
    if (rowsGo)
        emit rowsLeft();
    platform::releaseInBackground(std::move(order.items), std::move(order.cells), std::move(order.looks),
                                  std::move(order.rowOfItem), std::move(order.toRow), std::move(order.fromRow),
                                  std::move(selected));
    if (!added.empty())
        flash(added);
    return true;
}

namespace {

// How many runs of neighbouring numbers there are: 2, 3, 7 makes two and an empty vector none. The
// input must be ascending.
int rangesIn(const std::vector<int> &sorted)
{
    int ranges = 0;
    for (size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i] != sorted[i - 1] + 1)
            ++ranges;
    return ranges;
}

} // namespace

// removals are rows of the list as it is now, while insertions are rows of the final list.
// finalRows is that same outcome as a whole, so both ways below must lead to the same list.
void QVResultListModel::applyMerge(const std::vector<int> &removals,
                                   const std::vector<std::pair<int, QVFoundItemPtr>> &insertions,
                                   const std::vector<QVFoundItemPtr> &finalRows, const CellsByItem &cells)
{
    std::vector<int> inserted;
    inserted.reserve(insertions.size());
    for (const auto &[row, item] : insertions)
        inserted.push_back(row);
    if (!removals.empty())
        emit rowsAboutToLeave();
    // Each range costs the views an update of its own. Up to the limit that is cheaper than a new
    // layout; beyond it, everything goes in at once.
    if (rangesIn(removals) + rangesIn(inserted) <= kMaxMergeRanges) {
        // Removals go first, as the insertion rows are counted with the removed rows already gone.
        removeRowsAt(removals);
        if (!removals.empty())
            emit rowsLeft();
        insertRowsAt(insertions, cells);
        return;
    }
    relayoutRows(finalRows, &cells);
    if (!removals.empty())
        emit rowsLeft();
    std::vector<QVFoundItemPtr> added;
    for (const auto &[row, item] : insertions)
        added.push_back(item);
    flash(added);
}

// Puts rows in place of the present list: known items keep their cells and selection, new ones
// come in unselected if newCells is given, and items that are not in rows leave.
void QVResultListModel::relayoutRows(const std::vector<QVFoundItemPtr> &rows, const CellsByItem *newCells)
{
    emit layoutAboutToBeChanged();
    const QModelIndexList persistent = persistentIndexList();
    std::vector<const QVFoundItem *> persistentItems;
    persistentItems.reserve(size_t(persistent.size()));
    // Persistent indexes are remembered by item, as their row numbers lose their meaning below.
    // The pointers serve only as keys for the lookup afterwards.
    for (const QModelIndex &index : persistent)
        persistentItems.push_back(itemAtRow(index.row()).get());

    const size_t selectedBefore = m_selectedCount;
    std::vector<QVListRowCells> cells;
    cells.reserve(rows.size());
    std::vector<QVFoundItemPtr> items;
    items.reserve(rows.size());
    std::vector<char> selected;
    selected.reserve(rows.size());
    for (const QVFoundItemPtr &item : rows) {
        // Reads the index as it was before the change, so it must not be rebuilt until this loop
        // is done.
        const int row = rowOfItem(item.get());
        if (row >= 0) {
            items.push_back(item);
            // Moved out of the old array, so an item may stand in rows once only; a second time it
            // would find its cells already taken.
            cells.push_back(std::move(m_cells[size_t(row)]));
            selected.push_back(m_selected[size_t(row)]);
            continue;
        }
        // A sort never brings back a row; a merge brings its new ones.
        if (!newCells)
            continue;
        const auto found = newCells->find(item.get());
        items.push_back(item);
        cells.push_back(found == newCells->end() ? QVListRowCells() : found->second);
        selected.push_back(0);
    }
    m_items.swap(items);
    m_cells.swap(cells);
    m_selected.swap(selected);
    platform::releaseInBackground(std::move(items), std::move(cells), std::move(selected));
    // The index has to be right before the persistent indexes are looked up by item below.
    rebuildIndex();
    m_records = rowLooksOf(m_items);

    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        const int row = rowOfItem(persistentItems[size_t(i)]);
        moved.append(row < 0 ? QModelIndex() : index(row, persistent[i].column()));
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
    recountSelection(selectedBefore);
}

// Takes items in any order; repeats and items that are not listed are dropped. If nothing remains,
// no signal goes out.
void QVResultListModel::removeItems(const std::vector<QVFoundItemPtr> &items)
{
    std::vector<int> rows;
    for (const QVFoundItemPtr &item : items) {
        const int row = rowOfItem(item.get());
        if (row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return;
    emit rowsAboutToLeave();
    if (rangesIn(rows) <= kMaxMergeRanges) {
        removeRowsAt(rows);
        emit rowsLeft();
        return;
    }
    // Scattered rows (the accepted copies of a long list): one new layout,
    // not a removal per range, each of which the views and the selection
    // follow in turn.
    std::vector<QVFoundItemPtr> kept;
    kept.reserve(m_items.size() - rows.size());
    // Walks the sorted rows alongside the list: with rows 1 and 3 of five removed, 0, 2 and 4 are
    // kept in their order.
    size_t next = 0;
    for (size_t row = 0; row < m_items.size(); ++row) {
        if (next < rows.size() && size_t(rows[next]) == row)
            ++next;
        else
            kept.push_back(m_items[row]);
    }
    relayoutRows(kept, nullptr);
    emit rowsLeft();
}

void QVResultListModel::updateCells(const CellsByItem &cells)
{
    // The two start values cross, so if no listed item is found last stays at -1 and nothing is
    // reported. Otherwise one signal spans all the changes: rows 3 and 40 are reported as 3 to 40.
    int first = rowCount();
    int last = -1;
    for (const auto &[item, made] : cells) {
        const int row = m_rowOfItem.rowOf(item);
        if (row < 0)
            continue;
        m_cells[size_t(row)] = made;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (last >= 0)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void QVResultListModel::reloadColumn(int column)
{
    if (!m_items.empty() && column >= 0 && column < columnCount())
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

void QVResultListModel::reloadRow(int row)
{
    reloadRows(row, row);
}

void QVResultListModel::reloadRows(int first, int last)
{
    // The range is cut to the rows there are. On an empty list last becomes -1, below first, and
    // nothing is sent.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

// Only the header is told, since titleOfColumn words the title differently while the column's data
// is being gathered.
void QVResultListModel::setIsGatheringColumn(const QString &identifier, bool gathering)
{
    if (gathering)
        m_gathering.insert(identifier);
    else
        m_gathering.remove(identifier);
    const int column = columnWithIdentifier(identifier);
    if (column >= 0)
        emit headerDataChanged(Qt::Horizontal, column, column);
}

void QVResultListModel::setSizeUnit(quint16 unit)
{
    // The cells hold the plain size and the text is made when it is shown, so a new unit needs
    // only a repaint of that column.
    m_sizeUnit = unit;
    reloadColumn(columnWithIdentifier(QVFoundItem::kSizeCol));
}

void QVResultListModel::setAnimationsEnabled(bool enabled)
{
    s_animationsEnabled = enabled;
}

bool QVResultListModel::animationsEnabled()
{
    return s_animationsEnabled;
}

void QVResultListModel::flash(const std::vector<QVFoundItemPtr> &items)
{
    if (!s_animationsEnabled)
        return;
    for (const QVFoundItemPtr &item : items)
        m_flashing.insert(item.get());
    // Stopping halfway does not emit finished, so rows still fading stay in the set and start
    // again from full strength with the new ones.
    m_flash.stop();
    m_flash.start();
}

// For use after a layout change; before is the count taken ahead of it. It signals whenever there
// was a selection, because selected rows may have moved even if their number is the same.
void QVResultListModel::recountSelection(size_t before)
{
    m_selectedCount = size_t(std::count(m_selected.begin(), m_selected.end(), 1));
    // Rows that come in are unselected: with none selected before, none moved.
    if (before)
        emit selectedRowsChanged();
}

std::vector<int> QVResultListModel::selectedRows() const
{
    std::vector<int> rows;
    rows.reserve(m_selectedCount);
    // Ends as soon as all the selected rows are found, so a small selection near the top does not
    // cost a walk over the whole list. The result is ascending.
    for (size_t row = 0; row < m_selected.size() && rows.size() < m_selectedCount; ++row)
        if (m_selected[row])
            rows.push_back(int(row));
    return rows;
}

// Cuts the range to the list and returns whether a flag changed. No signal is sent from here,
// which leaves telling others to the caller. The same holds for selectRows and clearRowSelection.
bool QVResultListModel::changeRowSelection(int first, int last, SelectionChange change)
{
    first = std::max(first, 0);
    last = std::min(last, int(m_selected.size()) - 1);
    if (first > last)
        return false;
    const auto begin = m_selected.begin() + first;
    const auto end = m_selected.begin() + last + 1;
    const size_t before = m_selectedCount;
    const size_t wereSelected = size_t(std::count(begin, end, 1));
    const size_t span = size_t(last - first + 1);
    switch (change) {
    case SelectionChange::Select:
        std::fill(begin, end, 1);
        m_selectedCount += span - wereSelected;
        break;
    case SelectionChange::Deselect:
        std::fill(begin, end, 0);
        m_selectedCount -= wereSelected;
        break;
    case SelectionChange::Toggle:
        for (auto flag = begin; flag != end; ++flag)
            *flag = char(!*flag);
        // Of 5 rows with 2 selected, toggling leaves 3: the count grows by 5 - 4 = 1. When it has
        // to shrink, the unsigned term wraps and the sum still comes out right.
        m_selectedCount += span - 2 * wereSelected;
        break;
    }
    // A toggle changes flags even when the count stays equal, as with 2 of 4 rows selected.
    return change == SelectionChange::Toggle || m_selectedCount != before;
}

// Adds to the selection. Rows out of range are passed over, and a row given twice is counted once
// because its flag is already set.
bool QVResultListModel::selectRows(const std::vector<int> &rows)
{
    const size_t before = m_selectedCount;
    for (int row : rows)
        if (row >= 0 && size_t(row) < m_selected.size() && !m_selected[size_t(row)]) {
            m_selected[size_t(row)] = 1;
            ++m_selectedCount;
        }
    return m_selectedCount != before;
}

bool QVResultListModel::clearRowSelection()
{
    if (!m_selectedCount)
        return false;
    std::fill(m_selected.begin(), m_selected.end(), 0);
    m_selectedCount = 0;
    return true;
}

std::vector<char> QVResultListModel::rowSelectionFlags(int first, int count) const
{
    // A range past the end is shortened: with 10 rows, first 8 and count 5 give two flags.
    first = std::clamp(first, 0, int(m_selected.size()));
    count = std::clamp(count, 0, int(m_selected.size()) - first);
    return std::vector<char>(m_selected.begin() + first, m_selected.begin() + first + count);
}

// All or nothing, unlike rowSelectionFlags: flags that do not fit leave the selection as it was.
// They must be 0 or 1, as the count looks for 1.
void QVResultListModel::setRowSelectionFlags(int first, const std::vector<char> &flags)
{
    if (first < 0 || size_t(first) + flags.size() > m_selected.size())
        return;
    const auto begin = m_selected.begin() + first;
    const auto end = begin + qsizetype(flags.size());
    m_selectedCount -= size_t(std::count(begin, end, 1));
    std::copy(flags.begin(), flags.end(), begin);
    m_selectedCount += size_t(std::count(flags.begin(), flags.end(), 1));
}

// The rules that hold between changes: equal lengths, a true selection count, no null item, an
// index that matches the rows, groups standing together and looks as worked out from scratch. It
// walks the whole list several times.
bool QVResultListModel::isConsistent() const
{
    if (m_cells.size() != m_items.size() || m_records.size() != m_items.size() || m_rowOfItem.size() != m_items.size()
        || m_selected.size() != m_items.size()
        || size_t(std::count(m_selected.begin(), m_selected.end(), 1)) != m_selectedCount)
        return false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i])
            return false;
        if (m_rowOfItem.rowOf(m_items[i].get()) != int(i))
            return false;
    }
    return QVListMergePlan::groupsAreContiguous(m_items) && m_records == rowLooksOf(m_items);
}

// A valid parent is a cell, and cells have no children in a table.
int QVResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int QVResultListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnIdentifiers().size());
}

QString QVResultListModel::titleOfColumn(const QString &identifier) const
{
    const QString title = platform::localizedString(identifier);
    if (m_gathering.contains(identifier))
        return platform::fillPlaceholders(platform::localizedString(QStringLiteral("column_gathering_data")), {title});
    return title;
}

// The text of one cell, made from the item, its cells and the current size unit. It is empty for a
// row or column out of range and for the columns that show no text.
QString QVResultListModel::textAt(int row, int column) const
{
    const QVFoundItemPtr item = itemAtRow(row);
    if (!item || column < 0 || column >= columnCount())
        return QString();
    const QString &identifier = columnIdentifiers()[column];
    const QVListRowCells &cells = m_cells[size_t(row)];
    if (identifier == QVFoundItem::kGroupIdCol)
        return QVNumberUtilities::sharedControl()->numberToFormatString(double(item->groupID()));
    // Names and paths as a person reads them: a byte that is not UTF-8 as
    // "\xE9". Sorting and every file access keep the stored path.
    if (identifier == QVFoundItem::kNameCol)
        return platform::displayedPath(QVListRowCells::nameOf(*item));
    if (identifier == QVFoundItem::kSizeCol)
        return QVNumberUtilities::sharedControl()->sizeToFormatString(cells.size, m_sizeUnit, true);
    if (identifier == QVFoundItem::kKindCol)
        return cells.kind;
    if (identifier == QVFoundItem::kExtensionCol)
        return platform::displayedPath(QVListRowCells::extensionOf(*item));
    if (identifier == QVFoundItem::kPathCol)
        return platform::displayedPath(QVListRowCells::pathOf(*item));
    // Null for a file that is not a song and for a song without details, so the four song columns
    // are blank in both cases.
    const QVListRowCells::Details *details = cells.isSong ? cells.details.get() : nullptr;
    if (identifier == QVFoundItem::kSongNameCol)
        return details ? details->songName : QString();
    if (identifier == QVFoundItem::kArtistCol)
        return details ? details->artist : QString();
    if (identifier == QVFoundItem::kAlbumCol)
        return details ? details->album : QString();
    if (identifier == QVFoundItem::kDurationCol)
        return details ? details->duration : QString();
    if (QVResultListModel::isDateColumn(identifier)) {
        // Taken through data(), so the text and the number under SecondsRole come from the same
        // value. A zero is shown as two dashes.
        const double seconds = data(index(row, column), SecondsRole).toDouble();
        if (seconds == 0)
            return QStringLiteral("--");
        return QVDateUtilities::sharedControl()->stringWithSeconds(seconds, QVDateUtilities::StyleLong, true, false);
    }
    return QString();
}

QVariant QVResultListModel::data(const QModelIndex &index, int role) const
{
    const QVFoundItemPtr item = index.isValid() ? itemAtRow(index.row()) : nullptr;
    if (!item || index.column() >= columnCount())
        return QVariant();
    const QString &identifier = columnIdentifiers()[index.column()];
    QVListRowCells &cells = m_cells[size_t(index.row())];
    const RowLook &look = m_records[size_t(index.row())];
    // Details are asked for when a view first reads a column that shows them, not for all rows at
    // the start. The mark is cleared before the call, so a request that leads back here is not
    // made twice.
    if (cells.detailsPending && m_detailsRequest && QVListRowCells::showsDetails(identifier)) {
        cells.detailsPending = false;
        m_detailsRequest(item);
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (identifier == QVFoundItem::kCheckCol || identifier == QVFoundItem::kShowCol)
            return QVariant();
        return textAt(index.row(), index.column());
    case Qt::AccessibleTextRole: {
        const QString name = platform::displayedPath(QVListRowCells::nameOf(*item));
        if (identifier == QVFoundItem::kCheckCol)
            return platform::localizedString(QVFoundItem::kCheckCol) + QLatin1Char(' ') + name;
        if (identifier == QVFoundItem::kShowCol)
            return platform::localizedString(QVFoundItem::kShowCol) + QLatin1Char(' ') + name;
        if (identifier == QVFoundItem::kNameCol)
            return name + QLatin1String(", ") + platform::displayedPath(QVListRowCells::pathOf(*item));
        return textAt(index.row(), index.column());
    }
    case Qt::CheckStateRole:
        if (identifier == QVFoundItem::kCheckCol)
            return item->isMarked() ? Qt::Checked : Qt::Unchecked;
        // The show column is the reverse of the stored state: an accepted duplicate is unchecked.
        // setData turns it round in the same way.
        if (identifier == QVFoundItem::kShowCol)
            return item->dupeIsAccepted() ? Qt::Unchecked : Qt::Checked;
        return QVariant();
    case Qt::TextAlignmentRole:
        if (identifier == QVFoundItem::kSizeCol || identifier == QVFoundItem::kGroupIdCol)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case FoundItemRole:
        // A bare pointer without ownership; the receiver must not keep it beyond the item's stay
        // in the list.
        return QVariant::fromValue(static_cast<void *>(item.get()));
    case ColorCodeRole:
        return quint16(look.colorCode);
    case FirstGroupLineRole:
        return look.isFirstGroupLine;
    case BackgroundInfoRole:
        return recordOf(look);
    case FlashRole:
        return m_flashing.contains(item.get()) ? m_flash.currentValue().toDouble() : 0.0;
    case SecondsRole:
        if (identifier == QVFoundItem::kDateAddedCol)
            return QVDateUtilities::sharedControl()->wrongDate(); // Linux keeps no date of addition
        if (identifier == QVFoundItem::kDateModifiedCol)
            return cells.dateModified;
        if (identifier == QVFoundItem::kDateTakenCol)
            return cells.details ? cells.details->dateTaken : 0.0;
        if (identifier == QVFoundItem::kDupeAcceptedDateCol)
            return item->dupeAcceptedDate();
        return QVariant();
    case PathLineRole:
        return platform::displayedPath(QVListRowCells::pathOf(*item));
    case LocalPathRole:
        // The stored path for use with files, where PathLineRole gives the form meant for reading.
        return QVListRowCells::pathOf(*item);
    case IconRole:
        return cells.icon;
    case SwitchEnabledRole:
        return !item->hiddenBySystem();
    default:
        return QVariant();
    }
}

// Only the two check columns can be edited. A mark is set at once and announced, while the show
// switch is handed on and its outcome is not written here.
bool QVResultListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const QVFoundItemPtr item = index.isValid() ? itemAtRow(index.row()) : nullptr;
    if (!item || role != Qt::CheckStateRole)
        return false;
    const QString &identifier = columnIdentifiers()[index.column()];
    const bool on = value.toInt() == Qt::Checked;
    if (identifier == QVFoundItem::kCheckCol) {
        item->setIsMarked(on);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        // Sent after the mark is set and the cell reported, so observers find the new state in the
        // item.
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_notificationObject),
                                                           resultkeys::CheckBtnInListDidClick{item});
        return true;
    }
    if (identifier == QVFoundItem::kShowCol) {
        // A refusal returns false and leaves the item alone, so the view goes on showing the old
        // state.
        if (item->hiddenBySystem() || !m_showSwitch)
            return false;
        // Checked means shown, so the handler gets the opposite as the accepted state.
        m_showSwitch(item, !on);
        return true;
    }
    return false;
}

QVariant QVResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString &identifier = columnIdentifiers()[section];
    switch (role) {
    case Qt::DisplayRole:
        // The visible title is empty here, but the tooltip and accessible text still give the
        // column's name.
        if (identifier == QVFoundItem::kCheckCol)
            return QString(); // its picture says it
        return titleOfColumn(identifier);
    case Qt::DecorationRole:
        if (identifier == QVFoundItem::kCheckCol)
            return QVImageCatalog::imageOrPlaceholderNamed(QStringLiteral("checkmark_header"), QSize(14, 14));
        return QVariant();
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return titleOfColumn(identifier);
    case Qt::TextAlignmentRole:
        if (identifier == QVFoundItem::kGroupIdCol)
            return int(Qt::AlignCenter);
        if (identifier == QVFoundItem::kSizeCol)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case IdentifierRole:
        return identifier;
    default:
        return QVariant();
    }
}

Qt::ItemFlags QVResultListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Asked for every cell a view paints or tests: no text compared, no
    // item's count of owners touched.
    static const int checkColumn = columnWithIdentifier(QVFoundItem::kCheckCol);
    // The column order is fixed for the whole run, so both numbers are looked up once and then
    // compared as integers.
    static const int showColumn = columnWithIdentifier(QVFoundItem::kShowCol);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == checkColumn)
        flags |= Qt::ItemIsUserCheckable;
    // The row is tested here because the code reads m_items directly instead of going through
    // itemAtRow.
    if (index.column() == showColumn && index.row() >= 0 && size_t(index.row()) < m_items.size()) {
        const QVFoundItem *item = m_items[size_t(index.row())].get();
        // Matches the refusal in setData: a switch that could not be changed is not offered as
        // checkable.
        if (item && !item->hiddenBySystem())
            flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}
