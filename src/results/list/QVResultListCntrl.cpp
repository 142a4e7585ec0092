/*
 * Keeps the rows shown, m_foundItems, and the table model in the same order while sorting and
 * merging run on a queue. New results enter through showResult or showResultChange and header
 * clicks through sortDescriptorsDidChange. Work that reorders rows holds m_resultLock until the
 * main thread has put the new order into the model. The result controller's lock comes before
 * m_resultLock, and because a queue task can wait for the main thread while holding them,
 * showResult and showResultChange move to the queue when called there. Selections are remembered
 * as items, since row numbers change.
 */
#include "results/list/QVResultListCntrl.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/threads/BackgroundRelease.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/MemoryArenas.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVFoundImage.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVListMergePlan.h"
#include "results/list/QVListPreviewTarget.h"
#include "results/list/QVListSorting.h"
#include "results/list/QVResultCellDelegate.h"
#include "results/list/QVResultSelectionModel.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVTableHeaderCntrl.h"
#include "results/list/QVTableHeaderView.h"
#include "sources/model/QVSourceItem.h"

#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

platform::OperationQueue &listOperationQueue()
{
    // Allocated and not deleted, so no destructor runs at program exit while tasks may still be
    // using the queue.
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("list"));
    // The initializer of a static local runs once, even with several first callers at the same
    // time, so the limit is set before the queue is first handed out.
    static const bool sized = [] {
        // Tasks wait on locks and on the main thread: more than the cores.
        queue.setMaxConcurrentOperationCount(8);
        return true;
    }();
    Q_UNUSED(sized);
    return queue;
}

QVResultListCntrl::QVResultListCntrl(QObject *parent) : QObject(parent)
{
}

// Takes back the registrations whose tokens were kept, so that none of them stays behind when the
// list is gone.
QVResultListCntrl::~QVResultListCntrl()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_toggleObserver);
    for (const platform::ObserverToken &token : m_menuObservers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (m_sizeUnitObserver)
        platform::standardUserDefaults().removeObserver(m_sizeUnitObserver);
}

// Builds and connects a list. The wiring happens here and not in the constructor because
// weak_from_this and shared_from_this work only once a shared_ptr owns the object.
std::shared_ptr<QVResultListCntrl> QVResultListCntrl::initWithDictionary(const QVariantMap &entries)
{
    auto list = std::make_shared<QVResultListCntrl>();
    QObject *tableObject = entries.value(QStringLiteral("tableView")).value<QObject *>();
    // The table may be stored as a plain object pointer or in the platform's pointer wrapper. If
    // neither yields a QVResultTableView, the list works without a table and the wiring below is
    // skipped.
    if (!tableObject)
        tableObject = platform::pointerFromVariant<QObject>(entries.value(QStringLiteral("tableView")));
    list->m_tableView = qobject_cast<QVResultTableView *>(tableObject);
    // Held weakly, so the list does not keep the result controller alive; users of it have to lock
    // it and cope with null.
    if (auto *cntrl = platform::pointerFromVariant<QVResultCntrl>(entries.value(QStringLiteral("resultCntrl"))))
        list->m_resultCntrl = cntrl->weak_from_this();
    list->m_spinner = entries.value(QStringLiteral("spinner")).value<QWidget *>();
    list->m_tabContentView = entries.value(QStringLiteral("tabContentView")).value<QObject *>();
    list->m_resultSplitView =
        qobject_cast<QWidget *>(entries.value(QStringLiteral("resultSplitView")).value<QObject *>());
    list->m_mainDupesView = qobject_cast<QWidget *>(entries.value(QStringLiteral("mainDupesView")).value<QObject *>());
    list->m_allSortDescriptors = QVListSorting::allSortDescriptors();

    // The model is a child of the list, so the raw list pointers in the handlers given to it go
    // away with it.
    list->m_model = new QVResultListModel(list.get());
    // The result controller hears its list by the interface's address.
    list->m_model->setNotificationObject(static_cast<const QVResultListInterface *>(list.get()));
    list->m_model->setSizeUnit(quint16(platform::standardUserDefaults().integerForKey(QStringLiteral("size_unit"))));
    std::weak_ptr<QVResultListCntrl> weak = list;
    if (QVResultTableView *table = list->m_tableView) {
        auto *header = new QVTableHeaderView(table);
        table->setHorizontalHeader(header);
        // setModel gives the view a new selection model, so the connection to selectionModel() has
        // to come after it.
        table->setModel(list->m_model);
        table->setItemDelegate(new QVResultCellDelegate(table));
        list->m_headerCntrl = std::make_unique<QVTableHeaderCntrl>(table, list->sourceItem());
        header->setHeaderCntrl(list->m_headerCntrl.get());
        // The list is the connection's context object, so Qt drops the connection when the list is
        // destroyed, and the raw pointer is not used afterwards.
        QObject::connect(
            header, &QHeaderView::sortIndicatorChanged, list.get(),
            [raw = list.get()](int column, Qt::SortOrder order) { raw->sortDescriptorsDidChange(column, order); });
        QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, list.get(),
                         [raw = list.get()] { raw->prepareToShowPreview(); });
        list->m_model->setDetailsRequest([raw = list.get()](const QVFoundItemPtr &item) { raw->wantDetails(item); });
        list->m_model->setShowSwitchHandler(
            [raw = list.get()](const QVFoundItemPtr &item, bool hide) { raw->switchAction(item, hide); });
        table->setQuickLookHandler([raw = list.get()] {
            if (raw->m_previewTarget)
                raw->m_previewTarget->quickLookAction();
        });
    }
    list->registerObservers();
    list->registerMenuObservers();
    return list;
}

void QVResultListCntrl::registerListFactory()
{
    QVResultCntrl::setListCntrlFactory([](const QVariantMap &entries) -> std::shared_ptr<QVResultListInterface> {
        return initWithDictionary(entries);
    });
}

std::shared_ptr<QVSourceItem> QVResultListCntrl::sourceItem() const
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    return cntrl ? cntrl->sourceItem() : nullptr;
}

// Returns a copy taken under m_resultLock. Queue tasks hold that lock while they wait for the main
// thread, so call this from other threads; on the main thread the two could wait for each other.
std::vector<QVFoundItemPtr> QVResultListCntrl::foundItems() const
{
    std::lock_guard lock(m_resultLock);
    return m_foundItems;
}

// Tag 7 means the selected rows and gives nothing without a table; other tags mean all rows of the
// model. Both read the model instead of m_foundItems and so need no lock.
std::vector<QVFoundItemPtr> QVResultListCntrl::itemsToMarkWithTag(qint64 tag) const
{
    if (tag != 7)
        return m_model->foundItems();
    std::vector<QVFoundItemPtr> items;
    if (m_tableView)
        for (int row : m_tableView->selectedRowsInOrder())
            items.push_back(m_model->itemAtRow(row));
    return items;
}

// Without a tab widget the duplicates count as visible. showResultLocked uses the answer to choose
// between changing the rows in place and replacing them.
bool QVResultListCntrl::dupesTabIsSelected() const
{
    if (auto *tabs = qobject_cast<QTabWidget *>(m_tabContentView.data())) {
        QWidget *current = tabs->currentWidget();
        return current && current->objectName() == QLatin1String("1");
    }
    return true;
}

QVResultListModel::CellsByItem QVResultListCntrl::cellsFor(const std::vector<QVFoundItemPtr> &items)
{
    // Off the main thread; reads no file. Made anew each time: the items
    // keep what was read of their files (kind, tags, metadata), so a second
    // record of every row would only cost memory.
    const bool withKind = m_sortByKindAlreayDone;
    QVResultListModel::CellsByItem cells;
    cells.reserve(items.size());
    QVListRowCells::TypeCache types;
    // The type cache is shared by the whole batch, and the cells are keyed by item rather than by
    // row, so they stay valid when rows move before they are applied.
    for (const QVFoundItemPtr &item : items)
        cells.emplace(item.get(), QVListRowCells::cellsOfItem(*item, withKind, types));
    return cells;
}

std::vector<QVListRowCells> QVResultListCntrl::cellsInOrder(const std::vector<QVFoundItemPtr> &items) const
{
    // The same for a whole list, in its order, on several threads: each
    // writes its own rows' slots and keeps its own types.
    const bool withKind = m_sortByKindAlreayDone;
    // Sized in advance, because a vector that grew while the chunks run would move the slots other
    // threads are writing.
    std::vector<QVListRowCells> cells(items.size());
    platform::forEachChunk(items.size(), 4096, [&](size_t begin, size_t end) {
        QVListRowCells::TypeCache types;
        for (size_t i = begin; i < end; ++i)
            cells[i] = QVListRowCells::cellsOfItem(*items[i], withKind, types);
    });
    return cells;
}

// Collects requests for file details into one batch. The first request schedules it and later ones
// are just appended. The list of requests has no lock, so this belongs on the main thread.
void QVResultListCntrl::wantDetails(const QVFoundItemPtr &item)
{
    m_detailsWanted.push_back(item);
    if (m_detailsWanted.size() > 1)
        return; // a batch is already on its way
    // m_pendingWork counts work still on its way. It is raised before the hand-over and lowered on
    // the main thread at the very end.
    ++m_pendingWork;
    // The rows painted in this pass join the batch before it leaves.
    QTimer::singleShot(0, this, [self = shared_from_this()] {
        // The exchange leaves the list empty, so the next request finds itself first again and
        // schedules a new batch.
        std::vector<QVFoundItemPtr> batch = std::exchange(self->m_detailsWanted, {});
        listOperationQueue().addOperation([self, batch = std::move(batch)] {
            QVResultListModel::CellsByItem updated;
            const bool withKind = self->m_sortByKindAlreayDone;
            for (const QVFoundItemPtr &item : batch) {
                QVListRowCells cells = QVListRowCells::cellsOfItem(*item, withKind);
                QVListRowCells::readDetails(*item, &cells); // the file, kept by the item
                updated.emplace(item.get(), std::move(cells));
            }
            // The files are read on the queue, and the finished cells go back to the main thread,
            // where the model is changed.
            platform::runOnMain([self, updated = std::move(updated)] {
                self->m_model->updateCells(updated);
                --self->m_pendingWork;
            });
        });
    });
}

void QVResultListCntrl::showResult()
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    if (!cntrl)
        return;
    // Off the main thread only m_resultLock is taken below. A caller that also needs the
    // controller's resultLock must already hold it, or the order of the two locks is reversed.
    if (platform::isMainThread()) {
        // The main thread never takes the locks: the list queue does it, in
        // the order resultLock, then the list lock.
        ++m_pendingWork;
        listOperationQueue().addOperation([self = shared_from_this(), cntrl] {
            {
                std::lock_guard outer(cntrl->resultLock());
                std::lock_guard inner(self->m_resultLock);
                self->showResultLocked();
            }
            // Posted after the inner block, so both locks are free before the work counts as
            // finished.
            platform::runOnMain([self] { --self->m_pendingWork; });
        });
        return;
    }
    std::lock_guard lock(m_resultLock);
    showResultLocked();
}

void QVResultListCntrl::showResultChange(const std::vector<QVFoundItemPtr> &leaving,
                                         const std::vector<QVFoundItemPtr> &arriving)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    if (!cntrl)
        return;
    // The change is copied into shared ownership because the queued task can run after the
    // caller's two vectors are gone.
    auto change = std::make_shared<ResultChange>(ResultChange{leaving, arriving});
    if (platform::isMainThread()) {
        ++m_pendingWork;
        listOperationQueue().addOperation([self = shared_from_this(), cntrl, change] {
            {
                std::lock_guard outer(cntrl->resultLock());
                std::lock_guard inner(self->m_resultLock);
                self->showResultLocked(change.get());
            }
            platform::runOnMain([self] { --self->m_pendingWork; });
        });
        return;
    }
    std::lock_guard lock(m_resultLock);
    showResultLocked(change.get());
}

// Needs m_resultLock held and must run off the main thread. There are three ways to show the
// result, cheapest first: splice a few groups into a long list, merge the differences, or replace
// the rows. A way that cannot be applied leaves merged false and the next one is tried. Without a
// change given, the splice is skipped.
void QVResultListCntrl::showResultLocked(const ResultChange *change)
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    if (!cntrl)
        return;
    auto self = shared_from_this();
    QVSortDescriptors descriptors;
    bool tabSelected = true;
    int tableRows = 0;
    // The sort order, the tab and the row count belong to the main thread and are read in a single
    // visit, so they match one another. The first result finds no order and gets the default one,
    // shown in the header too.
    platform::runOnMainAndWait([&] {
        if (m_descriptors.empty())
            setDescriptorsOnTable(QVListSorting::defaultSortDescriptors());
        descriptors = m_descriptors;
        tabSelected = dupesTabIsSelected();
        tableRows = m_model->rowCount();
    });

    // The items are copied only for a whole sort: a change of a few groups
    // splices the rows shown.
    std::optional<std::vector<QVFoundItemPtr>> copied;
    const auto items = [&]() -> const std::vector<QVFoundItemPtr> & {
        if (!copied)
            copied = cntrl->allItems();
        return *copied;
    };
    if (cntrl->allItemsCount() == 0) {
        platform::releaseInBackground(std::move(m_foundItems));
        // A vector that was moved from has no specified content, so it is cleared to be surely
        // empty.
        m_foundItems.clear();
        QVResultListModel::PreparedRows none = QVResultListModel::prepareRows({}, std::vector<QVListRowCells>());
        platform::runOnMainAndWait([&] {
            // The reload lets go of the selection with the rows, and tells
            // the selection's observers.
            m_model->replaceRows(none);
            emit rowsDidChange();
        });
        // With no rows left nothing can be marked, so the totals go to zero here; the marking step
        // at the end is not reached.
        cntrl->setMarkedCount(0);
        cntrl->setMarkedSize(0);
        cntrl->writeMarkedInfo();
        return;
    }

    // A change of a few groups keeps the order of the others: only the
    // arriving groups are sorted in, and a long list is laid out at once.
    const bool placed =
        change && tabSelected && tableRows > 0 && !m_foundItems.empty() && size_t(tableRows) == m_foundItems.size();
    std::vector<QVFoundItemPtr> sorted;
    // Where each row of sorted was shown (-1: it comes in), known from the
    // splice: a million rows need no index to find it.
    std::vector<int> fromRow;
    // The splice works by row position, so it needs a table that shows exactly as many rows as
    // m_foundItems holds, on the visible tab.
    if (placed) {
        // Arriving items are taken out along with the leaving ones. An item that only changes its
        // group is in the table already and would otherwise appear twice.
        std::unordered_set<const QVFoundItem *> out;
        for (const auto *moved : {&change->leaving, &change->arriving})
            for (const QVFoundItemPtr &item : *moved)
                out.insert(item.get());
        std::vector<QVFoundItemPtr> staying;
        std::vector<int> stayingFrom;
        std::unordered_map<const QVFoundItem *, int> arrivingFrom;
        staying.reserve(m_foundItems.size());
        stayingFrom.reserve(m_foundItems.size());
        for (size_t row = 0; row < m_foundItems.size(); ++row) {
            const QVFoundItemPtr &item = m_foundItems[row];
            if (!out.count(item.get())) {
                staying.push_back(item);
                stayingFrom.push_back(int(row));
            } else {
                arrivingFrom.emplace(item.get(), int(row));
            }
        }
        sorted = QVListSorting::withGroupsPlaced(staying, change->arriving, descriptors);
        // Say A B C D are shown, B leaves, and C and E arrive, giving A C E D. Then fromRow
        // becomes 0, 2, -1, 3: A and D come from the staying rows, C is found among the rows taken
        // out, and E is new.
        fromRow.reserve(sorted.size());
        size_t next = 0;
        for (const QVFoundItemPtr &item : sorted) {
            // One cursor is enough as long as withGroupsPlaced keeps the staying rows in their
            // order. A staying row out of order would be missed here and entered as new.
            if (next < staying.size() && staying[next] == item) {
                fromRow.push_back(stayingFrom[next++]);
                continue;
            }
            const auto shown = arrivingFrom.find(item.get());
            fromRow.push_back(shown != arrivingFrom.end() ? shown->second : -1);
        }
        // A million references let go of elsewhere.
        platform::releaseInBackground(std::move(staying), std::move(stayingFrom));
    } else {
        sorted = QVListSorting::sortedGroupWithArray(items(), descriptors);
    }
    bool merged = false;
    // Short lists skip this step and take their spliced order into the merge below.
    if (placed && m_foundItems.size() >= QVResultListModel::kSideBySideRows) {
        // Every arriving row gets its cells: a copy that changed group shows its new number.
        const QVResultListModel::CellsByItem cells = cellsFor(change->arriving);
        std::optional<QVResultListModel::PreparedOrder> layout =
            QVResultListModel::prepareLayout(m_foundItems, sorted, std::move(fromRow), cells);
        if (layout) {
            bool applied = false;
            platform::runOnMainAndWait([&] {
                // The model may refuse the layout. Cells, signal and m_foundItems are then left
                // alone and the merge or replacement below takes over.
                applied = m_model->applyPreparedOrder(*layout);
                if (!applied)
                    return;
                m_model->updateCells(cells);
                m_model->reloadColumn(QVResultListModel::columnWithIdentifier(QVFoundItem::kCheckCol));
                emit rowsDidChange();
                if (!change->leaving.empty())
                    cntrl->checkforUndoRemovedItems(sorted);
            });
            if (applied) {
                // m_foundItems changes only after the model has accepted the order, so the two do
                // not drift apart.
                platform::releaseInBackground(std::move(m_foundItems));
                m_foundItems = std::move(sorted);
                merged = true;
            }
        }
        // The spliced order was not accepted, so the following steps start from a whole sort of
        // the controller's items.
        if (!merged)
            sorted = QVListSorting::sortedGroupWithArray(items(), descriptors);
    }
    if (!merged && tabSelected && tableRows > 0 && !m_foundItems.empty()) {
        // Compares the rows shown with the rows wanted. When the plan asks for a replacement or
        // finds it cheaper, nothing is applied here and the last way is used.
        QVListMergePlan plan = QVListMergePlan::planWithRows(m_foundItems, sorted);
        if (!plan.needsReplace && !plan.replaceIsCheaper(m_foundItems.size())) {
            std::vector<QVFoundItemPtr> added;
            for (const auto &[row, item] : plan.insertions)
                added.push_back(item);
            // Rows that stay have their cells in the model already, so cells are made for the
            // inserted ones alone.
            const QVResultListModel::CellsByItem cells = cellsFor(added);
            // A long list's new rows are laid out here: inserting into a
            // million rows moves every row after the new one, on the GUI thread.
            std::optional<QVResultListModel::PreparedOrder> layout;
            if (m_foundItems.size() >= QVResultListModel::kSideBySideRows)
                layout = QVResultListModel::prepareLayout(m_foundItems, plan.finalRows, &cells);
            platform::runOnMainAndWait([&] {
                // Without a prepared layout, or when the model refuses it, the removals and
                // insertions are applied one plan at a time instead.
                if (!layout || !m_model->applyPreparedOrder(*layout))
                    m_model->applyMerge(plan.removals, plan.insertions, plan.finalRows, cells);
                m_model->reloadColumn(QVResultListModel::columnWithIdentifier(QVFoundItem::kCheckCol));
                emit rowsDidChange();
                if (!plan.removals.empty())
                    cntrl->checkforUndoRemovedItems(sorted);
            });
            // The plan's final rows are what the model was given, so they and not the sorted list
            // become the new m_foundItems.
            m_foundItems = std::move(plan.finalRows);
            merged = true;
        }
    }
    if (!merged) {
        m_foundItems = sorted;
        // Made here, so that the GUI thread only swaps the rows in, and the
        // rows it had are let go of here too.
        QVResultListModel::PreparedRows prepared =
            QVResultListModel::prepareRows(m_foundItems, cellsInOrder(m_foundItems));
        platform::runOnMainAndWait([&] {
            // A reload keeps the selection on its items.
            getInfoOfSelectedItems();
            // The selected items are noted before the swap and looked up again after it, because
            // the old row numbers mean nothing in the new rows.
            m_model->replaceRows(prepared);
            selectItems();
            emit rowsDidChange();
        });
    }
    if (!merged) {
        // The rows replaced and their cells are gone now: their memory goes
        // back to the system, not only to the allocator.
        platform::returnFreeMemorySoon();
    }
    // Reads m_foundItems, so it has to run while the lock is still held and after the new rows are
    // in place.
    adjustWereHidenBySystem();
    const quint64 shown = m_foundItems.size();
    const std::shared_ptr<QVSourceItem> source = cntrl->sourceItem();
    // The rule again over what changed; the other groups keep their marks.
    std::vector<QVFoundItemPtr> rows = change ? change->arriving : m_foundItems;
    const std::weak_ptr<QVResultCntrl> weakCntrl = cntrl;
    // Nothing below needs an answer, so unlike the swaps this is not waited for. The controller is
    // held weakly, and the marking is left out if it is gone by then. The lambda is mutable
    // because it moves its rows on.
    platform::runOnMain([self, source, shown, rows = std::move(rows), weakCntrl]() mutable {
        if (source)
            source->setAllItemsShownCount(shown);
        if (self->m_tableView)
            self->m_tableView->reloadVisibleRows();
        // The selected marking rule again, over the new rows (moved on: the
        // GUI thread neither copies nor frees them).
        if (const auto owner = weakCntrl.lock())
            owner->markWithCurrentMarkTag(std::move(rows));
    });
}

// Repaints the rows whose paths the controller reports as changed. The caller must hold
// m_resultLock, as m_foundItems is searched here.
void QVResultListCntrl::adjustWereHidenBySystem()
{
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    if (!cntrl)
        return;
    const QStringList paths = cntrl->takeItemsToUpdatesUI();
    if (paths.isEmpty())
        return;
    // The show switches of these copies changed: their rows are repainted.
    std::vector<QVFoundItemPtr> changed;
    for (const QVFoundItemPtr &item : m_foundItems)
        if (paths.contains(item->keyPath()))
            changed.push_back(item);
    auto self = shared_from_this();
    platform::runOnMain([self, changed] {
        // The row is looked up right before the reload, since rows may have moved after the items
        // were collected.
        for (const QVFoundItemPtr &item : changed)
            self->m_model->reloadRow(self->m_model->rowOfItem(item.get()));
    });
}

void QVResultListCntrl::showHiddenColumn(bool show)
{
    if (m_tableView)
        m_tableView->setColumnHidden(QVResultListModel::columnWithIdentifier(QVFoundItem::kDupeAcceptedDateCol), !show);
}

void QVResultListCntrl::updateTableView()
{
    m_model->reloadColumn(QVResultListModel::columnWithIdentifier(QVFoundItem::kCheckCol));
}

// Passes the selection to the preview. Up to kLargeSelection rows are resolved to items at once; a
// longer selection passes its first items, its row numbers and a lookup for the rest.
void QVResultListCntrl::prepareToShowPreview()
{
    if (!m_previewTarget || !m_tableView)
        return;
    std::vector<int> selected = m_tableView->selectedRowsInOrder();
    if (qsizetype(selected.size()) <= kLargeSelection) {
        std::vector<std::pair<QVFoundItemPtr, int>> rows;
        rows.reserve(selected.size());
        for (int row : selected)
            rows.emplace_back(m_model->itemAtRow(row), row);
        m_previewTarget->showPreviewWithArray(rows);
        return;
    }
    // The rows beyond the first cards are looked up only when the panel
    // shows them, and only while the rows stay where they were.
    QVListPreviewTarget::LongSelection selection;
    const size_t first = std::min<size_t>(selected.size(), QVListPreviewTarget::kCardCap);
    for (size_t i = 0; i < first; ++i)
        selection.first.push_back(m_model->itemAtRow(selected[i]));
    // Moved only now, because the loop above still reads the row numbers.
    selection.rows = std::move(selected);
    // Once the rows have changed, a remembered number could point at another item, so a different
    // version gives null instead of a wrong one. The weak pointer lets the preview outlive the
    // list.
    selection.itemAtRow = [weak = weak_from_this(), version = m_model->rowsVersion()](int row) -> QVFoundItemPtr {
        const auto self = weak.lock();
        if (!self || self->m_model->rowsVersion() != version)
            return nullptr;
        return self->m_model->itemAtRow(row);
    };
    m_previewTarget->showPreviewOfLongSelection(std::move(selection));
}

// ---- Sorting -------------------------------------------------------------------

void QVResultListCntrl::setDescriptorsOnTable(const QVSortDescriptors &descriptors)
{
    // Stored even when the list is empty or there is no table; just the header is left as it is
    // then. The header can show one arrow, so it gets the first key.
    m_descriptors = descriptors;
    if (!m_tableView || descriptors.empty())
        return;
    const int column = QVResultListModel::columnWithIdentifier(descriptors.front().key);
    // setSortIndicator emits the signal that leads to sortDescriptorsDidChange. The flag makes
    // that call return at once, so setting the arrow does not start a sort.
    m_settingIndicator = true;
    m_tableView->horizontalHeader()->setSortIndicator(column, descriptors.front().ascending ? Qt::AscendingOrder
                                                                                            : Qt::DescendingOrder);
    m_settingIndicator = false;
}

void QVResultListCntrl::sortDescriptorsDidChange(int column, Qt::SortOrder order)
{
    if (m_settingIndicator)
        return;
    const QVSortDescriptors previous = m_descriptors;
    const QStringList &identifiers = QVResultListModel::columnIdentifiers();
    if (column < 0 || column >= identifiers.size())
        return;
    // The clicked column first; the earlier ones stay as secondary keys.
    QVSortDescriptors next = previous;
    const QString key = identifiers[column];
    next.erase(std::remove_if(next.begin(), next.end(), [&](const QVSortDescriptor &d) { return d.key == key; }),
               next.end());
    // With size descending and then name ascending in force, a click that asks for name descending
    // gives name descending, then size descending. The old entry is erased first so that a column
    // appears once.
    next.insert(next.begin(), {key, order == Qt::AscendingOrder});

    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // During such a run a click is noted but starts no sort. The order to restore is saved for the
    // first click alone, so several clicks still lead back to the order before them.
    if (source && (source->toggleVisibilityIsWorking() || source->isLoadingStored())) {
        // Put back when the run ends.
        if (!m_oldSortDescriptors)
            m_oldSortDescriptors = previous;
        m_descriptors = next;
        return;
    }
    // With no earlier order there is nothing to re-sort; the new keys are used when
    // showResultLocked next reads them.
    if (previous.empty()) {
        m_descriptors = next;
        return;
    }
    if (m_isGathering) {
        if (!m_oldSortDescriptors)
            m_oldSortDescriptors = previous;
        m_descriptors = next;
        return;
    }
    m_descriptors = next;
    // Taken before the sort is queued, while the row numbers still fit the items; the sort selects
    // them again at its end.
    getInfoOfSelectedItems();
    sortListedWithDictionary(next, true);
}

// Returns true when it has taken over the sort. The first sort by kind or by date taken has to
// read the files, so that is queued here and sortListedWithDictionary is called again afterwards.
// The flag is then set, and the second call goes straight to sorting.
bool QVResultListCntrl::gatherInfoIsNeeded(const QVSortDescriptors &descriptors, bool updateInterface)
{
    if (descriptors.empty())
        return false;
    const QString key = descriptors.front().key;
    bool kind = false;
    // The key is compared first, so exchange sets the flag just for the column really sorted. It
    // also returns the old value, so one caller gathers and later ones do not.
    if (key == QVFoundItem::kKindCol && !m_sortByKindAlreayDone.exchange(true))
        kind = true;
    else if (key == QVFoundItem::kDateTakenCol && !m_sortByEXIFAlreayDone.exchange(true))
        kind = false;
    else
        return false;
    if (updateInterface) {
        startSpinner(true);
        setIsGatheringColumn(key, true);
    }
    ++m_pendingWork;
    auto self = shared_from_this();
    listOperationQueue().addOperation([self, kind, key, descriptors, updateInterface] {
        QVResultListModel::CellsByItem cells;
        {
            // The rows stay locked while the files are read, so no merge or sort changes them
            // meanwhile. The lock is free again before the main thread is called.
            std::lock_guard lock(self->m_resultLock);
            for (const QVFoundItemPtr &item : self->m_foundItems) {
                if (kind) {
                    item->gatherKind();
                    cells.emplace(item.get(), QVListRowCells::cellsOfItem(*item, true));
                } else if (const auto *image = dynamic_cast<const QVFoundImage *>(item.get())) {
                    // Other kinds of items have no such data and get no new cells, so the model
                    // keeps what it shows for them.
                    image->imageExif();
                    QVListRowCells made = QVListRowCells::cellsOfItem(*item, self->m_sortByKindAlreayDone);
                    QVListRowCells::readDetails(*item, &made);
                    cells.emplace(item.get(), std::move(made));
                }
            }
        }
        platform::runOnMain([self, cells, key, descriptors, updateInterface] {
            // The cells go in before the sort starts. The gathering state ends after that, because
            // ending it may bring back an order that was interrupted by a click.
            self->m_model->updateCells(cells);
            self->sortListedWithDictionary(descriptors, updateInterface);
            if (updateInterface)
                self->setIsGatheringColumn(key, false);
            --self->m_pendingWork;
        });
    });
    return true;
}

void QVResultListCntrl::setIsGatheringColumn(const QString &identifier, bool gathering)
{
    m_isGathering = gathering;
    // A new run forgets an order saved earlier, so what is restored at its end comes from clicks
    // made during this run.
    if (gathering)
        m_oldSortDescriptors.reset();
    m_model->setIsGatheringColumn(identifier, gathering);
    if (!gathering)
        sortOldDescriptors();
}

void QVResultListCntrl::sortOldDescriptors()
{
    if (!m_oldSortDescriptors)
        return;
    const QVSortDescriptors old = *m_oldSortDescriptors;
    // Cleared before the restore is posted, so a second call does not restore the same order
    // again.
    m_oldSortDescriptors.reset();
    auto self = shared_from_this();
    platform::runOnMain([self, old] {
        // The order before the click that came during the run.
        self->setDescriptorsOnTable(old);
        self->getInfoOfSelectedItems();
        self->sortListedWithDictionary(old, true);
    });
}

void QVResultListCntrl::startSpinner(bool on)
{
    if (m_spinner)
        m_spinner->setVisible(on);
}

void QVResultListCntrl::sortListedWithDictionary(const QVSortDescriptors &descriptors, bool updateInterface)
{
    // When files must be read first, the gathering task calls back here with the same keys once it
    // is done.
    if (gatherInfoIsNeeded(descriptors, updateInterface))
        return;
    if (updateInterface)
        startSpinner(true);
    ++m_pendingWork;
    auto self = shared_from_this();
    listOperationQueue().addOperation([self, descriptors, updateInterface] {
        {
            std::lock_guard lock(self->m_resultLock);
            // Only the rows: a sort never brings back a row.
            const std::vector<size_t> sorted = QVListSorting::sortedOrderWithArray(self->m_foundItems, descriptors);
            // Has to come before the rows are moved out below, since it reads them in their old
            // order.
            std::optional<QVResultListModel::PreparedOrder> order =
                QVResultListModel::prepareOrder(self->m_foundItems, sorted);
            // Moved, not copied: a copy touches each item's count of owners.
            std::vector<QVFoundItemPtr> shown = std::move(self->m_foundItems);
            // Given its full size before the chunks run, so that each thread writes into slots
            // that exist.
            self->m_foundItems = std::vector<QVFoundItemPtr>(shown.size());
            // sorted holds the old row for each new one: A B C with 2, 0, 1 becomes C A B. An old
            // row occurs once in it, so no two chunks move the same item.
            platform::forEachChunk(shown.size(), 16384, [&](size_t begin, size_t end) {
                for (size_t row = begin; row < end; ++row)
                    self->m_foundItems[row] = std::move(shown[sorted[row]]);
            });
            // The table follows before the lock is free, so the rows and the
            // model agree for the next merge.
            platform::runOnMainAndWait([&] {
                // If no order could be prepared or the model refuses it, the model is given the
                // sorted rows themselves.
                if (!order || !self->m_model->applyPreparedOrder(*order))
                    self->m_model->applySortedOrder(self->m_foundItems);
                if (updateInterface) {
                    // Selecting comes after the model has its new order, because the items are
                    // looked up by their current rows.
                    self->selectItems();
                    self->startSpinner(false);
                }
                emit self->rowsDidChange();
            });
        }
        platform::runOnMain([self] { --self->m_pendingWork; });
    });
}

// Remembers the selected items for a later selectItems. An earlier selection that was not used is
// dropped, and without a table the result is empty.
void QVResultListCntrl::getInfoOfSelectedItems()
{
    if (!m_selectedItems.empty())
        platform::releaseInBackground(std::move(m_selectedItems));
    m_selectedItems.clear();
    if (!m_tableView)
        return;
    // Side by side: each row touches its item's count of owners, a cache
    // miss apiece, and all rows may be selected. Reads only.
    const std::vector<int> rows = m_tableView->selectedRowsInOrder();
    m_selectedItems.resize(rows.size());
    platform::forEachChunk(rows.size(), kSelectionChunk, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            m_selectedItems[i] = m_model->itemAtRow(rows[i]);
    });
}

// Uses up the remembered selection, so a second call without a new getInfoOfSelectedItems does
// nothing.
void QVResultListCntrl::selectItems(bool scroll)
{
    if (m_selectedItems.empty() || !m_tableView)
        return;
    std::vector<QVFoundItemPtr> items = std::move(m_selectedItems);
    m_selectedItems.clear();
    std::vector<const QVFoundItem *> identities(items.size());
    platform::forEachChunk(items.size(), kSelectionChunk, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            identities[i] = items[i].get();
    });
    selectItemsWithIdentities(identities, scroll);
    // The items are let go of last, since the bare pointers used for the lookup depend on them.
    platform::releaseInBackground(std::move(items));
}

void QVResultListCntrl::selectItemsWithIdentities(const std::vector<const QVFoundItem *> &items, bool scroll)
{
    if (items.empty() || !m_tableView)
        return;
    std::vector<int> rows(items.size());
    platform::forEachChunk(items.size(), kSelectionChunk, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            rows[i] = m_model->rowOfItem(items[i]);
    });
    int last = -1;
    // Searches from the end for the last item that still has a row: 4, 9, -1 gives 9. If none is
    // left, the selection and the scroll position stay as they are.
    for (auto row = rows.rbegin(); row != rows.rend() && last < 0; ++row)
        last = *row;
    if (last < 0)
        return;
    // The rows are passed on together with the negative entries of items no longer shown.
    if (QVResultSelectionModel *selection = m_tableView->rowSelection())
        selection->selectRows(rows);
    if (scroll)
        m_tableView->scrollTo(m_model->index(last, 0));
}
