#pragma once

#include "platform/notifications/ObserverToken.h"
#include "results/QVFoundItem.h"
#include "results/QVResultCntrl.h"
#include "results/QVResultListInterface.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVResultListKeys.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVSortDescriptor.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QMenu;
class QVListPreviewTarget;
class QVResultCntrl;
class QVResultTableView;
class QVSourceItem;
class QVTableHeaderCntrl;

namespace platform {
class OperationQueue;
}

// The list queue, shared by every list: sorts, gatherings, merges started
// from the main thread.
platform::OperationQueue &listOperationQueue();

// The duplicates list of one source: its rows in group-wise order, shown by
// a QVResultTableView through a QVResultListModel.
//
// Threads and locks:
// - m_resultLock (the list lock, recursive) guards m_foundItems and the
//   cell records. Holders: showResult (on the result controller's worker,
//   inside the result controller's resultLock), sorts and gatherings (list
//   queue). Lock order: the result controller's resultLock, then this one.
// - The model, the descriptors and the selection belong to the main thread.
//   Holders of the list lock change the model with runOnMainAndWait, so the
//   rows and the table agree whenever the lock is free; the main thread
//   never takes the list lock and never waits for a task.
class QVResultListCntrl : public QObject,
                          public QVResultListInterface,
                          public std::enable_shared_from_this<QVResultListCntrl>
{
    Q_OBJECT

public:
    // Main thread. Entries: "tableView" (a QVResultTableView), "resultCntrl"
    // (QVResultCntrl*), "spinner", "tabContentView", "resultSplitView",
    // "mainDupesView".
    static std::shared_ptr<QVResultListCntrl> initWithDictionary(const QVariantMap &entries);
    // Makes every new result controller's list a QVResultListCntrl.
    static void registerListFactory();

    explicit QVResultListCntrl(QObject *parent = nullptr);
    ~QVResultListCntrl() override;

    // ---- QVResultListInterface ------------------------------------------------
    void showResult() override;
    void showResultChange(const std::vector<QVFoundItemPtr> &leaving,
                          const std::vector<QVFoundItemPtr> &arriving) override;
    void showHiddenColumn(bool show) override;
    void updateMenusWithFlag(bool flag) override;

    // ---- Rows ----------------------------------------------------------------
    QVResultListModel *model() const { return m_model; }
    QVResultTableView *tableView() const { return m_tableView; }
    QVTableHeaderCntrl *headerCntrl() const { return m_headerCntrl.get(); }
    std::recursive_mutex &resultLock() const override { return m_resultLock; }
    // A copy, under the list lock: off the main thread.
    std::vector<QVFoundItemPtr> foundItems() const override;
    // Main thread, from the table's rows (no lock): tag 7 the selected rows,
    // any other tag all rows, in row order.
    std::vector<QVFoundItemPtr> itemsToMarkWithTag(qint64 tag) const override;
    void reloadCheckColumn() override { updateTableView(); }
    // Main thread: whether the duplicates tab is in front (no tab view: yes).
    bool dupesTabIsSelected() const;
    void setPreviewTarget(QVListPreviewTarget *target) { m_previewTarget = target; }
    void prepareToShowPreview();
    // Main thread: reloads the check column.
    void updateTableView();

    // ---- Sorting --------------------------------------------------------------
    // Main thread: the table's descriptors, the clicked column first.
    QVSortDescriptors currSortDescriptors() const { return m_descriptors; }
    // A click on a column header (the header's sort indicator).
    void sortDescriptorsDidChange(int column, Qt::SortOrder order);
    // Main thread: sorts the rows on the list queue.
    void sortListedWithDictionary(const QVSortDescriptors &descriptors, bool updateInterface);
    bool isGathering() const { return m_isGathering; }
    bool sortByKindAlreayDone() const { return m_sortByKindAlreayDone; }
    bool sortByEXIFAlreayDone() const { return m_sortByEXIFAlreayDone; }
    // Sorts started and not yet applied (tests wait on it).
    int pendingWork() const { return m_pendingWork; }

    // ---- Accepted copies (QVResultListVisibility.cpp) -------------------------
    struct HideEntry
    {
        QVFoundItemPtr item;
        bool hiddenBySystem = false; // YES: hidden by the system; NO: the user's choice
    };
    static constexpr QLatin1String kToggleVisibiltyMarked = resultlistkeys::kToggleVisibiltyMarked;
    // Off the main thread, under the result controller's lock and the list
    // lock. Answers the size the user accepted (0 when showing).
    quint64 hide(bool hide, const QVFoundItemPtr &item, bool updateUI);
    // The entries that hide these copies one after the other would write,
    // for one hideItemsWithArray(); groups: the result's copies by group
    // (of all its items).
    static std::vector<HideEntry> entriesToHide(const std::vector<QVFoundItemPtr> &items,
                                                const QVResultCntrl::GroupIndex &groups);
    // inResult, inRows: the groups of the result's items and of the rows,
    // when the caller made them (the entries are checked against them).
    quint64 hideItemsWithArray(const std::vector<HideEntry> &entries, bool updateUI,
                               const QVResultCntrl::GroupIndex *inResult = nullptr,
                               const QVResultCntrl::GroupIndex *inRows = nullptr);
    void showItemsWithArray(const std::vector<HideEntry> &entries, bool updateUI);
    // The show switch of a row (main thread): the change runs on the list queue.
    void switchAction(const QVFoundItemPtr &item, bool hide);
    // "toggleVisibiltyMarked": hides the marked visible copies and shows the
    // marked accepted ones, on the list queue.
    void toggleVisibiltyMarked();
    // Off the main thread: the source's accepted counters from the rows.
    void setHiddenCount();

    // ---- Menus, keys, Quick Look (QVResultListMenus.cpp) ----------------------
    enum MenuTag { RevealTag = 1, OpenTag = 2, CopyNameTag = 3, CopyPathTag = 4 };
    // Main thread: the contextual menu of the clicked row (none outside rows);
    // it acts on the selected rows plus the clicked one.
    void menuNeedsUpdate(QMenu *menu, int clickedRow);
    void contextMenuAction(int tag, const std::vector<QVFoundItemPtr> &items);
    // The rows the menu acts on.
    std::vector<QVFoundItemPtr> itemsForClickedRow(int clickedRow) const;
    // ---- The application menus (QVResultListMenus.cpp) ------------------------
    // Tags of the items the list takes while it is the list shown: File 100
    // reveal and 102 open, Result 101 remove (nothing to do here) and 105 mark
    // or unmark, View 100 the column chooser.
    enum AppMenuTag {
        FileRevealTag = 100,
        ResultRemoveTag = 101,
        FileOpenTag = 102,
        ResultMarkTag = 105,
        ViewColumnsTag = 100
    };
    // The rows the application menus act on: the selected ones, in row order.
    std::vector<QVFoundItemPtr> selectedItemsForMenu() const;
    // Whether selectedItemsForMenu() holds any, without making it.
    bool hasSelectedItemsForMenu() const;
    // Whether one of the installed menus' items is enabled for this list.
    bool validateMenuItem(const QAction *item) const;
    // The list an item of the installed menus points at (null: none), and
    // whether that list enables it (no list: disabled).
    static QVResultListCntrl *targetOfMenuItem(const QAction *item);
    static bool validateListMenuItem(const QAction *item);
    bool menusFlag() const { return m_menusFlag; }
    // The Result menu opens: the mark item's title for the rows.
    void resultMenuNeedsUpdate();
    static QString markedMenuItemTitle(const std::vector<QVFoundItemPtr> &items);
    // Result 105: every row's mark inverted.
    void markMenuItemAction();
    // The preview pane closed and opened again; the duplicates view going out
    // of sight and back.
    void splitViewDidCollapse();
    void splitViewDidUncollapse();
    void superviewWillHide();
    void superviewDidUnhide();
    void superviewDidHide();

    // Quick Look: the item's icon on screen (global), empty when not shown.
    QRect rectOfItem(const QVFoundItem *item) const;
    bool isItemVisible(const QVFoundItem *item) const;

signals:
    // Main thread, after a sort, a merge or a replace reached the model.
    void rowsDidChange();

private:
    // A few groups changed: these went, these came in (whole groups).
    struct ResultChange
    {
        std::vector<QVFoundItemPtr> leaving;
        std::vector<QVFoundItemPtr> arriving;
    };
    void showResultLocked(const ResultChange *change = nullptr);
    bool gatherInfoIsNeeded(const QVSortDescriptors &descriptors, bool updateInterface);
    void setIsGatheringColumn(const QString &identifier, bool gathering);
    void sortOldDescriptors();
    void getInfoOfSelectedItems();
    // scroll: to the last of them.
    void selectItems(bool scroll = true);
    // The rows of these items selected again (those still shown).
    void selectItemsWithIdentities(const std::vector<const QVFoundItem *> &items, bool scroll);
    // A selection the preview takes by its first rows only.
    static constexpr qsizetype kLargeSelection = 2000;
    static constexpr size_t kSelectionChunk = 32768; // rows per thread when a selection is looked up
    void setDescriptorsOnTable(const QVSortDescriptors &descriptors);
    void startSpinner(bool on);
    QVResultListModel::CellsByItem cellsFor(const std::vector<QVFoundItemPtr> &items);
    std::vector<QVListRowCells> cellsInOrder(const std::vector<QVFoundItemPtr> &items) const;
    void adjustWereHidenBySystem();
    std::shared_ptr<QVSourceItem> sourceItem() const;
    void registerObservers();
    void reloadVisibilityColumns(const std::vector<int> &rows);
    void registerMenuObservers();
    void setMenuItemTarget(QAction *item, bool target);
    void updateMenuItemsEnabled();
    void menuItemAction(QAction *item);
    bool writeSummaryCounters();
    // The flags an entry of a hide run had, put back when the index refuses it.
    struct HiddenBefore
    {
        bool accepted = false;
        double acceptedDate = 0;
        bool hiddenBySystem = false;
    };
    // A hide run's change shown: the rows, the counters and the badge.
    void showHiddenChange(const std::vector<QVFoundItemPtr> &hidden, const std::vector<QVFoundItemPtr> &systemRows,
                          quint64 hiddenSize, bool updateUI);
    // The entries the index refused (indexes into written) get their flags
    // and rows back; the user is told. Answers the size taken back.
    quint64 putBackRefused(const std::vector<const HideEntry *> &written, const std::vector<HiddenBefore> &before,
                           const std::vector<size_t> &refused, bool updateUI);
    // Reads the details of the shown rows that asked for them, in batches on
    // the list's queue (main thread).
    void wantDetails(const QVFoundItemPtr &item);

    QVResultListModel *m_model = nullptr;
    QPointer<QVResultTableView> m_tableView;
    QPointer<QWidget> m_spinner;
    QPointer<QObject> m_tabContentView;
    QPointer<QWidget> m_resultSplitView;
    QPointer<QWidget> m_mainDupesView;
    std::weak_ptr<QVResultCntrl> m_resultCntrl;
    std::unique_ptr<QVTableHeaderCntrl> m_headerCntrl;
    QVListPreviewTarget *m_previewTarget = nullptr;

    mutable std::recursive_mutex m_resultLock;
    std::vector<QVFoundItemPtr> m_foundItems; // under m_resultLock

    // Main thread.
    QVSortDescriptors m_descriptors;
    QVSortDescriptors m_allSortDescriptors;
    std::optional<QVSortDescriptors> m_oldSortDescriptors;
    std::vector<QVFoundItemPtr> m_selectedItems;
    bool m_menusFlag = false;
    bool m_settingIndicator = false;

    std::atomic<bool> m_isGathering{false};
    std::atomic<bool> m_sortByKindAlreayDone{false};
    std::atomic<bool> m_sortByEXIFAlreayDone{false};
    std::atomic<int> m_pendingWork{0};
    std::vector<QVFoundItemPtr> m_detailsWanted; // main thread

    platform::ObserverToken m_toggleObserver;
    std::vector<platform::ObserverToken> m_menuObservers;
    quint64 m_sizeUnitObserver = 0;
};
