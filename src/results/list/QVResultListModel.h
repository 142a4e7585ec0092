#pragma once

#include "results/QVFoundItem.h"
#include "results/list/QVItemRowIndex.h"
#include "results/list/QVListRowCells.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The rows of one duplicates list: one found item per row, the items of a
// group in consecutive rows, one background record per row. Lives on, and is
// changed only on, the main thread; the list controller computes every
// change on its queue and applies it here.
class QVResultListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        FoundItemRole = Qt::UserRole + 1, // QVariant of the QVFoundItem pointer
        ColorCodeRole,                    // 1 or 2, the group's colour
        FirstGroupLineRole,               // the row opens a group: separator above
        BackgroundInfoRole,               // the record as a QVariantMap
        FlashRole,                        // 0..1 while a new row is highlighted
        SecondsRole,                      // a date column's date (seconds since 2001)
        PathLineRole,                     // the name column's second line
        IconRole,                         // the name column's icon (QImage)
        SwitchEnabledRole,                // the show switch can be used
        IdentifierRole,                   // header: the column identifier
        LocalPathRole,                    // the stored path itself (the path bar's clicks)
    };

    explicit QVResultListModel(QObject *parent = nullptr);
    // The rows are freed off the main thread.
    ~QVResultListModel() override;

    // The sixteen column identifiers, in table order.
    static const QStringList &columnIdentifiers();
    static int columnWithIdentifier(const QString &identifier); // -1 when unknown
    // The columns that show a date cell.
    static bool isDateColumn(const QString &identifier);

    // One record per row: {"colorCode": 1|2, "isFirstGroupLine": bool}.
    static std::vector<QVariantMap> backgroundColorsInfoWithArray(const std::vector<QVFoundItemPtr> &rows);

    const std::vector<QVFoundItemPtr> &foundItems() const { return m_items; }
    std::vector<QVariantMap> backgroundInfo() const;
    QVFoundItemPtr itemAtRow(int row) const;
    // The item of a row without a new owner: to compare, never to keep.
    const QVFoundItem *itemIdentityAtRow(int row) const
    {
        return row >= 0 && size_t(row) < m_items.size() ? m_items[size_t(row)].get() : nullptr;
    }
    int rowOfItem(const QVFoundItem *item) const; // -1 without a row
    // Changes whenever rows come, go or move: a row number kept from an
    // earlier version may name another item now.
    quint64 rowsVersion() const { return m_rowsVersion; }
    const QVListRowCells &cellsAtRow(int row) const;

    using CellsByItem = std::unordered_map<const QVFoundItem *, QVListRowCells>;
    // The background record of each row, compact: a map a row would cost
    // more than the row's cells.
    struct RowLook
    {
        quint8 colorCode = 0;
        bool isFirstGroupLine = false;
        bool operator==(const RowLook &) const = default;
    };
    // What a reload puts in place, made off the GUI thread.
    struct PreparedRows
    {
        std::vector<QVFoundItemPtr> items;
        std::vector<QVListRowCells> cells;
        std::vector<RowLook> looks;
        QVItemRowIndex rowOfItem;
        // Empty rowOfItem: the model's own index is relabelled through toRow
        // instead, and the rows that come in are added to it.
        bool relabelIndex = false;
    };
    // Any thread.
    static PreparedRows prepareRows(std::vector<QVFoundItemPtr> rows, const CellsByItem &cells);
    // The same with the cells in the rows' order.
    static PreparedRows prepareRows(std::vector<QVFoundItemPtr> rows, std::vector<QVListRowCells> cells);
    // A reload: the rows and their cells.
    void replaceRows(std::vector<QVFoundItemPtr> rows, const CellsByItem &cells);
    // The same with the rows made beforehand: only swaps them in, and hands
    // the rows it had back in prepared, for the caller to let go of off the
    // GUI thread.
    void replaceRows(PreparedRows &prepared);
    // Rows at these indexes (ascending) go, in contiguous ranges, highest first.
    void removeRowsAt(const std::vector<int> &rows);
    // Rows come in at these final indexes (ascending), in contiguous runs;
    // each new row is highlighted for a moment.
    void insertRowsAt(const std::vector<std::pair<int, QVFoundItemPtr>> &rows, const CellsByItem &cells);
    // The same items in a new order; persistent indexes (the selection)
    // follow their items.
    void applySortedOrder(const std::vector<QVFoundItemPtr> &rows);
    // A new order of the rows shown, made off the GUI thread from the order
    // the model shows (shown): where each row comes from, the rows' index
    // and looks, so that the GUI thread only moves the cells.
    struct PreparedOrder
    {
        std::vector<QVFoundItemPtr> items;
        std::vector<int> fromRow; // new row -> row in shown; -1: a row that comes in
        std::vector<int> toRow;   // row in shown -> new row; -1: a row that goes
        std::vector<RowLook> looks;
        QVItemRowIndex rowOfItem;
        // Empty rowOfItem: the model's own index is relabelled through toRow
        // instead, and the rows that come in are added to it.
        bool relabelIndex = false;
        // Made here, off the GUI thread: a million cells take a good part of
        // a frame only to be constructed. The model's cells move into them.
        std::vector<QVListRowCells> cells;
    };
    // Any thread. None when rows are not the rows of shown in another order.
    static std::optional<PreparedOrder> prepareOrder(const std::vector<QVFoundItemPtr> &shown,
                                                     std::vector<QVFoundItemPtr> rows);
    // The same from the new order as indexes into shown.
    static std::optional<PreparedOrder> prepareOrder(const std::vector<QVFoundItemPtr> &shown,
                                                     const std::vector<size_t> &order);
    // The rows become rows: those of shown move, those not in shown come in
    // with their cells from newCells (none: no row may come in), those of
    // shown not in rows go. Any thread; none when an item is there twice.
    static std::optional<PreparedOrder> prepareLayout(const std::vector<QVFoundItemPtr> &shown,
                                                      std::vector<QVFoundItemPtr> rows, const CellsByItem *newCells);
    // The same when the caller knows where each row comes from (fromRow:
    // row in shown, -1 for a row that comes in): no index of shown is made,
    // and the model relabels its own index instead of taking a new one.
    static std::optional<PreparedOrder> prepareLayout(const std::vector<QVFoundItemPtr> &shown,
                                                      std::vector<QVFoundItemPtr> rows, std::vector<int> fromRow,
                                                      const CellsByItem &newCells);
    // As applySortedOrder, for a layout too (the rows that come in are
    // highlighted for a moment); false, and nothing changed, when the model
    // no longer shows the rows the order was made from.
    // Persistent indexes follow their items, or end with their row.
    bool applyPreparedOrder(PreparedOrder &order);
    // A merge: the rows become finalRows (kept rows in their order, new ones
    // with their cells). Few ranges go as row removals and insertions; many
    // as one layout change, which costs one pass instead of one per range.
    void applyMerge(const std::vector<int> &removals, const std::vector<std::pair<int, QVFoundItemPtr>> &insertions,
                    const std::vector<QVFoundItemPtr> &finalRows, const CellsByItem &cells);
    // The ranges above which applyMerge takes the single pass.
    static constexpr int kMaxMergeRanges = 32;
    // Rows from which preparing an order uses several threads.
    static constexpr size_t kSideBySideRows = 65536;
    // Rows taken out of the list (accepted copies hidden), by item.
    void removeItems(const std::vector<QVFoundItemPtr> &items);

    // New cell records for listed items (after a gathering).
    void updateCells(const CellsByItem &cells);
    // A column's cells changed (check marks, switches, sizes).
    void reloadColumn(int column);
    void reloadRow(int row);
    // Every cell of rows first to last.
    void reloadRows(int first, int last);

    // The header of a column whose data is being gathered.
    void setIsGatheringColumn(const QString &identifier, bool gathering);
    bool isGatheringColumn(const QString &identifier) const { return m_gathering.contains(identifier); }
    // "size_unit": the size texts' scale.
    void setSizeUnit(quint16 unit);
    // The object "checkBtnInListDidClick" is posted with (the list, as the
    // result controller knows it).
    void setNotificationObject(const void *object) { m_notificationObject = object; }
    // A shown row needs its details (a picture's date taken, a song's tags),
    // which are read from the file: asked once per row until its cells come
    // again with detailsPending set.
    void setDetailsRequest(std::function<void(const QVFoundItemPtr &)> request)
    {
        m_detailsRequest = std::move(request);
    }
    // The show switch of a row was flipped: (item, hide).
    void setShowSwitchHandler(std::function<void(const QVFoundItemPtr &, bool)> handler)
    {
        m_showSwitch = std::move(handler);
    }
    // Tests switch the insert highlight and the leaving rows' slide off.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

    // The rows chosen in the table: a flag per row that goes with its row
    // through every change of the rows; a reload lets go of all of them.
    // The table's selection model keeps no ranges of its own: a range holds
    // two persistent indexes, and a million scattered rows made the GUI
    // thread wait seconds whenever the rows changed.
    enum class SelectionChange { Select, Deselect, Toggle };
    bool isRowSelected(int row) const { return row >= 0 && size_t(row) < m_selected.size() && m_selected[size_t(row)]; }
    size_t selectedRowCount() const { return m_selectedCount; }
    // The selected rows, ascending.
    std::vector<int> selectedRows() const;
    // Rows first to last (clamped); whether any flag changed.
    bool changeRowSelection(int first, int last, SelectionChange change);
    // The given rows (any order; those out of range are skipped) are selected.
    bool selectRows(const std::vector<int> &rows);
    bool clearRowSelection();
    // The flags of rows [first, first + flags.size()), to put back later.
    std::vector<char> rowSelectionFlags(int first, int count) const;
    void setRowSelectionFlags(int first, const std::vector<char> &flags);

    // The rows' invariants: groups contiguous, one record per row matching
    // the rows, one cell record per row, the item index matching.
    bool isConsistent() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The column's title: the identifier's text, or the gathering text.
    QString titleOfColumn(const QString &identifier) const;
    // The display text of a cell (dates in the long style).
    QString textAt(int row, int column) const;

signals:
    // Around a change that takes rows out (a merge, a hide, a layout), once
    // for the whole change however many ranges it removes: the view shows
    // the rows that left going.
    void rowsAboutToLeave();
    void rowsLeft();
    // Selected rows went, or moved, with a change of the rows (or a
    // reload): whoever keeps their numbers takes them anew.
    void selectedRowsChanged();

private:
    void rebuildRecords();
    void rebuildIndex();
    // The index of the rows from first on, after rows came or went there.
    void renumberFrom(size_t first);
    // The looks of the rows from first on, after rows came or went up to
    // changedUntil; stops once they agree with the old ones again.
    void rebuildRecordsFrom(size_t first, size_t changedUntil);
    void flash(const std::vector<QVFoundItemPtr> &items);
    void relayoutRows(const std::vector<QVFoundItemPtr> &rows, const CellsByItem *newCells);

    std::vector<QVFoundItemPtr> m_items;
    // Mutable: data() clears a row's detailsPending once it asked for them.
    mutable std::vector<QVListRowCells> m_cells;
    std::function<void(const QVFoundItemPtr &)> m_detailsRequest;
    static std::vector<RowLook> rowLooksOf(const std::vector<QVFoundItemPtr> &rows);
    static QVariantMap recordOf(const RowLook &look);
    std::vector<RowLook> m_records;
    QVItemRowIndex m_rowOfItem;
    std::vector<char> m_selected; // one per row
    size_t m_selectedCount = 0;
    // After a change of the rows that may have taken or moved selected ones.
    void recountSelection(size_t before);
    quint64 m_rowsVersion = 0;
    QSet<QString> m_gathering;
    quint16 m_sizeUnit = 0;
    const void *m_notificationObject = nullptr;
    QSet<const QVFoundItem *> m_flashing;
    QVariantAnimation m_flash;
    std::function<void(const QVFoundItemPtr &, bool)> m_showSwitch;
};
