/*
 * Carries a mark rule from the menu or a refresh to the copies in the list and keeps the undo step
 * and the summary line in step with it. A rule becomes a request in a locked line; a task on the
 * result queue takes the list's lock, saves the old marks into the undo record, applies the rule,
 * recounts, and posts the redraw to the main thread. Undo and redo travel the same path as
 * requests that restore a record. The last rule's tag, the menu's selection and the current record
 * must change together, and the tag is read for a record before it is overwritten.
 */
#include "results/QVResultCntrl.h"

#include "library/QVErrorDelegate.h"
#include "library/QVNumberUtilities.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/ParallelChunks.h"
#include "platform/undo/UndoManager.h"
#include "results/QVResultListInterface.h"
#include "sources/model/QVSourceItem.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <unordered_set>

namespace {

const QString kMarkedInfoKey = QStringLiteral("marked_info");
const QString kUndoMarkKey = QStringLiteral("undo_mark");
const QString kUndoSwapKey = QStringLiteral("undo_swap");
const QString kUndoUnmarkKey = QStringLiteral("undo_unmark");
const QString kUndoMarkAvailableKey = QStringLiteral("undo_mark_available");
const QString kShowUndoAvailableKey = QStringLiteral("show_undo_available");
const QString kAskAddLocationKey = QStringLiteral("ask_add_location");
const QString kMenuItemTagKey = QStringLiteral("menuItemTag");
const QString kReadingDatesKey = QStringLiteral("reading_dates");
// The summary line's fade, a child of the field.
const QString kMarkedInfoFadeName = QStringLiteral("markedInfoFade");
constexpr int kFadeMilliseconds = 250;

// The items of a status in its order, so that their present marks can be recorded before the
// status is applied.
std::vector<QVFoundItemPtr> itemsOf(const QVMarkStatus &status)
{
    std::vector<QVFoundItemPtr> items;
    items.reserve(status.size());
    for (const QVMarkStatusEntry &entry : status)
        items.push_back(entry.item);
    return items;
}

} // namespace

void QVResultCntrl::registerMarkingObservers()
{
    // Held weakly, so the observer does not keep the controller alive. A shared_ptr must already
    // own the controller at this point: in the constructor this pointer would be empty and the
    // handler would do nothing.
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    const platform::NotificationObject object(static_cast<const void *>(m_listCntrl.get()));
    if (object.isNone())
        return;
    m_observers.push_back(platform::NotificationCenter::defaultCenter().observe<resultkeys::CheckBtnInListDidClick>(
        object,
        [weak](const resultkeys::CheckBtnInListDidClick &notice) {
            if (const auto self = weak.lock())
                self->checkBtnInListDidClick(notice);
        },
        this));
}

void QVResultCntrl::setMarkDates(const QVMarkRules::Dates &dates)
{
    // The task copies these functions under the same mutex before it runs a rule, so a change
    // affects later requests and not the one being marked.
    std::lock_guard lock(m_neighboursMutex);
    m_markDates = dates;
}

// ---- Starting a rule ------------------------------------------------------------------

void QVResultCntrl::markAction(qint64 tag)
{
    if (!m_listCntrl)
        return;
    std::shared_ptr<QVMarkRecord> record;
    // The folder rule gets its record only after the panel is answered with OK, so a cancelled
    // panel leaves the undo step and the last tag alone.
    if (tag != QVMarkRules::kInsideFolder) {
        // The record keeps the tag in force until now, so it must be made before
        // setLastMenuItemTag. Going from rule 1 to rule 2 stores 1, and undo puts the menu back to
        // 1.
        record = std::make_shared<QVMarkRecord>(lastMenuItemTag());
        registerUndoWithDict(record, tag);
        setLastMenuItemTag(tag);
    }
    if (tag != QVMarkRules::kInvertSelected && tag != QVMarkRules::kInsideFolder) {
        // Every row: a million of them copied here would hold the main thread.
        QVMarkRequest request;
        request.menuItemTag = tag;
        request.recordToFill = record;
        request.takesListedItems = true;
        queueMarkRequest(std::move(request));
        return;
    }
    // Only the selection inversion and the folder rule get here; their rows are fixed now, not
    // when the task runs.
    const std::vector<QVFoundItemPtr> items = m_listCntrl->itemsToMarkWithTag(tag);
    // A rule the user chooses takes these copies back from their hand marks.
    for (const QVFoundItemPtr &item : items)
        item->setMarkedByHand(false);
    markWithTag(tag, items, record);
}

void QVResultCntrl::markWithTag(qint64 tag, const std::optional<std::vector<QVFoundItemPtr>> &itemsToMark,
                                const std::shared_ptr<QVMarkRecord> &recordToFill)
{
    // No value means there is nothing to run, while an empty vector still goes on as a request.
    if (!itemsToMark || !m_listCntrl)
        return;
    QVMarkRequest request;
    request.menuItemTag = tag;
    request.itemsToManage = *itemsToMark;
    request.recordToFill = recordToFill;
    if (tag == QVMarkRules::kInsideFolder) {
        const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
        // The panel needs the main thread. The request is copied into the closure because this
        // call returns before the user answers.
        platform::runOnMain([weak, request] {
            if (const auto self = weak.lock())
                self->showLocationPanel(request);
        });
        return;
    }
    queueMarkRequest(std::move(request));
}

namespace {

// The copies of the groups in which no copy was marked or unmarked by hand.
std::vector<QVFoundItemPtr> withoutGroupsMarkedByHand(const std::vector<QVFoundItemPtr> &items)
{
    // First pass: the numbers of the groups touched by hand. One such copy shields its whole
    // group, so with groups 1, 1, 2, 2 and a hand mark on the first copy only the two copies of
    // group 2 are returned, in their old order.
    std::unordered_set<qint64> byHand;
    for (const QVFoundItemPtr &item : items)
        if (item->markedByHand())
            byHand.insert(item->groupID());
    if (byHand.empty())
        return items;
    std::vector<QVFoundItemPtr> ruled;
    ruled.reserve(items.size());
    for (const QVFoundItemPtr &item : items)
        if (!byHand.count(item->groupID()))
            ruled.push_back(item);
    return ruled;
}

} // namespace

void QVResultCntrl::markWithCurrentMarkTag(std::vector<QVFoundItemPtr> items)
{
    qint64 tag = selectedMarkTag();
    // Also catches tag 0: inverting everything at each refresh would flip the marks back and
    // forth, so the default rule takes its place and the menu shows it.
    if (tag <= 0) {
        tag = QVMarkRules::kKeepAddedFirst;
        selectMarkTag(tag);
    }
    // A refresh never overrides the user's hand: groups holding a copy marked
    // or unmarked by hand keep their marks; the others (new ones among them)
    // get the rule.
    if (tag == QVMarkRules::kInsideFolder) {
        // markWithTag does not set sparesGroupsMarkedByHand, so the groups are filtered before the
        // request is made.
        markWithTag(tag, withoutGroupsMarkedByHand(items));
    } else if (tag != QVMarkRules::kInvertSelected && tag != QVMarkRules::kSwap) {
        // The groups are sorted out on the result queue: over a million rows
        // the main thread would wait for it.
        QVMarkRequest request;
        request.menuItemTag = tag;
        request.itemsToManage = std::move(items);
        request.sparesGroupsMarkedByHand = true;
        queueMarkRequest(std::move(request));
    }
    setLastMenuItemTag(tag);
}

void QVResultCntrl::showLocationPanel(const QVMarkRequest &request)
{
    QWidget *window = m_tableView ? m_tableView->window() : nullptr;
    QVariantMap settings{
        {QLatin1String(QVInterfaceUtilities::kPanelPromptKey), kAskAddLocationKey},
        {QLatin1String(QVInterfaceUtilities::kPanelIncludeSmartFolderKey), false},
        {QLatin1String(QVInterfaceUtilities::kPanelAllowsMultipleSelectionKey), false},
        {QLatin1String(QVInterfaceUtilities::kPanelCanCreateDirectoriesKey), false},
        {QLatin1String(QVInterfaceUtilities::kPanelFileTypesKey), QStringList{QStringLiteral("*")}},
        {QLatin1String(QVInterfaceUtilities::kPanelUserInfoKey), QVariantMap{{kMenuItemTagKey, request.menuItemTag}}},
    };
    // Without a table there is no window to attach the panel to, and the key is left out.
    if (window)
        settings.insert(QLatin1String(QVInterfaceUtilities::kPanelWindowKey), QVariant::fromValue<QObject *>(window));
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    QVInterfaceUtilities::PanelDelegate delegate;
    delegate.answer = [weak, request](const QVariant &code, const QVariant &returnedInfo) {
        const auto self = weak.lock();
        if (!self)
            return;
        // The captured request is const inside the lambda, so the folders are added to a copy. An
        // answer without URLs leaves the list empty, and the folder rule then only clears the
        // marks.
        QVMarkRequest answered = request;
        for (const QVariant &url :
             returnedInfo.toMap().value(QLatin1String(QVInterfaceUtilities::kPanelURLsKey)).toList())
            answered.urls.append(url.toUrl());
        self->chooseLocationPanelDidEndWithCode(code.toInt(), answered);
    };
    QVInterfaceUtilities::sharedControl()->askForDirectories(delegate, settings);
}

void QVResultCntrl::chooseLocationPanelDidEndWithCode(int code, const QVMarkRequest &request)
{
    if (code != kOpenPanelOKResponse) {
        // Nothing was marked: the menu goes back to the rule still in force.
        selectMarkTag(lastMenuItemTag());
        return;
    }
    QVMarkRequest answered = request;
    // Made only now, from the tag still in force. It is registered before the request is queued,
    // so the undo step exists by the time the task fills the record through the shared pointer.
    answered.recordToFill = std::make_shared<QVMarkRecord>(lastMenuItemTag());
    registerUndoWithDict(answered.recordToFill, QVMarkRules::kInsideFolder);
    setLastMenuItemTag(QVMarkRules::kInsideFolder);
    queueMarkRequest(std::move(answered));
}

// ---- Running rules ----------------------------------------------------------------------

void QVResultCntrl::queueMarkRequest(QVMarkRequest request)
{
    {
        // Held for the push only. The task takes this mutex while holding the list's lock, so
        // nothing here may wait for the list's lock inside this scope.
        std::lock_guard lock(m_markRequestsMutex);
        m_markRequests.push_back(std::move(request));
    }
    queueResultTask(&QVResultCntrl::runMarkRequests);
}

void QVResultCntrl::runMarkRequests()
{
    if (!m_listCntrl)
        return;
    // Each task runs whatever is first in line, so the rules apply in the
    // order they were asked for even when the queue runs tasks side by side.
    std::unique_lock listLock(m_listCntrl->resultLock());
    // One task may empty the whole line, so a task queued for a later request can find nothing
    // left and returns.
    for (;;) {
        QVMarkRequest request;
        {
            // Released before the rule runs, so the main thread can queue further requests during
            // a long marking.
            std::lock_guard lock(m_markRequestsMutex);
            if (m_markRequests.empty())
                return;
            request = std::move(m_markRequests.front());
            m_markRequests.pop_front();
        }
        markItemsWithDict(request);
    }
}

// Expects the list's lock to be held, as runMarkRequests does. The old marks are recorded first,
// then changed, then the whole list is recounted and the redraw posted.
void QVResultCntrl::markItemsWithDict(const QVMarkRequest &request)
{
    const qint64 tag = request.menuItemTag;
    std::vector<QVFoundItemPtr> listedNow;
    if (tag == QVMarkRules::kRestoreRecorded) {
        if (!request.recordToApply)
            return;
        // Copies that left the list since the record was taken keep their marks.
        const std::vector<QVFoundItemPtr> listed = m_listCntrl->foundItems();
        // Compares by address: a copy counts as listed only if it is the same object. The vector
        // above keeps those objects alive while the set is used.
        const std::unordered_set<const QVFoundItem *> isListed = [&] {
            std::unordered_set<const QVFoundItem *> set;
            for (const QVFoundItemPtr &item : listed)
                set.insert(item.get());
            return set;
        }();
        QVMarkStatus status = request.recordToApply->itemsToManage();
        std::erase_if(status, [&](const QVMarkStatusEntry &entry) { return !isListed.count(entry.item.get()); });
        // Must come before the restore; afterwards it would record the restored marks, and redo
        // would change nothing. Only copies still listed are recorded.
        if (request.recordToFill)
            request.recordToFill->setItemsToManage(QVMarkRules::currentMarkStatus(itemsOf(status)));
        QVMarkRules::undoMarkWithDict(status);
    } else {
        if (request.takesListedItems) {
            listedNow = m_listCntrl->foundItems();
            // A rule the user chooses takes these copies back from their hand marks.
            platform::forEachChunk(listedNow.size(), 16384, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i)
                    listedNow[i]->setMarkedByHand(false);
            });
        }
        const std::vector<QVFoundItemPtr> &items = request.takesListedItems ? listedNow : request.itemsToManage;
        // Holds the marks only, not whether they were set by hand, so undoing a rule does not
        // bring the hand flags back.
        if (request.recordToFill)
            request.recordToFill->setItemsToManage(QVMarkRules::currentMarkStatus(items));
        // Both tags run the same code; they differ only in the items the request brings.
        if (tag == QVMarkRules::kInvertAll || tag == QVMarkRules::kInvertSelected) {
            QVMarkRules::markAllItems(items);
        } else if (tag >= QVMarkRules::kKeepAddedFirst && tag <= QVMarkRules::kUnmarkAll) {
            if (tag == QVMarkRules::kUnmarkAll)
                informOfTheUndo();
            QVMarkRules::Dates dates;
            {
                std::lock_guard lock(m_neighboursMutex);
                dates = m_markDates;
            }
            // Both functions are needed, and calling an empty std::function throws, so if either
            // is unset the pair is replaced by the items' own dates.
            if (!dates.modified || !dates.added)
                dates = QVMarkRules::itemDates();
            // Each date is read from the disk anew: over many copies the
            // menu's spinner turns meanwhile. Posted, never awaited: the
            // list's lock is held here.
            const bool showsProgress =
                QVMarkRules::readsDates(tag) && items.size() >= QVMarkRules::kDatesReadSideBySideFrom;
            if (showsProgress)
                postProgress(platform::localizedString(kReadingDatesKey));
            if (request.sparesGroupsMarkedByHand)
                QVMarkRules::applyRule(tag, withoutGroupsMarkedByHand(items), request.urls, dates);
            else
                QVMarkRules::applyRule(tag, items, request.urls, dates);
            if (showsProgress)
                postProgress(std::nullopt);
        }
    }
    // The vector can be moved from here, since the reference to it ended with the block above.
    const std::vector<QVFoundItemPtr> listed =
        request.takesListedItems ? std::move(listedNow) : m_listCntrl->foundItems();
    // The totals describe the whole list, so a request for a few copies still needs every row
    // counted.
    recountMarked(listed);

    // A paused source may still show its copies (and remove them): whatever
    // the list shows gets its marks redrawn.
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // The new totals are already stored; only the redraw is skipped, when there is no source or it
    // is switched off with nothing listed.
    if (!source || (!source->switchIsOn() && listed.empty()))
        return;
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    // Queued, not awaited: the list's lock is held here.
    platform::runOnMain([weak] {
        if (const auto self = weak.lock()) {
            self->updateTableView();
            self->writeMarkedInfo();
        }
    });
}

void QVResultCntrl::postProgress(const std::optional<QString> &text)
{
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    // The text is captured by value because the caller has moved on when this runs. No value marks
    // the end of the progress.
    platform::runOnMain([weak, text] {
        if (const auto self = weak.lock())
            self->showProgress(text);
    });
}

void QVResultCntrl::recountMarked(const std::vector<QVFoundItemPtr> &items)
{
    // Summed locally and stored at the end, so a reader on another thread does not see a count
    // that is still growing.
    quint64 count = 0, size = 0;
    for (const QVFoundItemPtr &item : items) {
        if (item->isMarked()) {
            ++count;
            size += item->size();
        }
    }
    m_markedCount = count;
    m_markedSize = size;
}

// ---- Marks by hand and the summary line ----------------------------------------------

void QVResultCntrl::checkBtnInListDidClick(const resultkeys::CheckBtnInListDidClick &notice)
{
    // A notice without an item is ignored.
    if (const QVFoundItemPtr item = notice.foundItem)
        markItem(item);
}

void QVResultCntrl::markItem(const QVFoundItemPtr &item)
{
    // From now on a refresh leaves this copy's group alone, until a rule chosen by the user clears
    // the flag.
    item->setMarkedByHand(true);
    const quint64 size = item->size();
    // The mark has already been changed when this runs, so isMarked() is the new state, and the
    // totals are adjusted by one copy instead of recounted.
    if (item->isMarked()) {
        ++m_markedCount;
        m_markedSize += size;
    } else {
        // Never below 0: a count recomputed meanwhile may not hold this item.
        quint64 count = m_markedCount.load();
        // A failed exchange loads the current value into count, so each retry works with fresh
        // numbers. The same goes for the bytes: taking 300 from 200 gives 0 instead of wrapping
        // around.
        while (!m_markedCount.compare_exchange_weak(count, count ? count - 1 : 0)) {}
        quint64 bytes = m_markedSize.load();
        while (!m_markedSize.compare_exchange_weak(bytes, bytes >= size ? bytes - size : 0)) {}
    }
    writeMarkedInfo();
}

QString QVResultCntrl::markedInfoText() const
{
    const quint64 count = m_markedCount;
    // An empty text makes updateMarkedInfoField fade the line out.
    if (count == 0)
        return QString();
    const QVNumberUtilities *numbers = QVNumberUtilities::sharedControl();
    return platform::fillPlaceholders(
        platform::localizedString(kMarkedInfoKey),
        {numbers->numberToFormatString(double(count)), numbers->sizeToFormatString(m_markedSize, 4, true)});
}

void QVResultCntrl::writeMarkedInfo()
{
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    auto write = [weak] {
        if (const auto self = weak.lock())
            self->updateMarkedInfoField(self->markedInfoText());
    };
    // On the main thread the field is updated before this returns; from other threads the text is
    // built later, from the totals of that moment.
    if (platform::isMainThread())
        write();
    else
        platform::runOnMain(write);
}

void QVResultCntrl::updateMarkedInfoField(const QString &text)
{
    QLabel *field = m_pieInfoTextFld;
    if (!field)
        return;
    field->setText(text);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(field->graphicsEffect());
    if (!effect) {
        // Starts invisible, so the first text fades in. The field owns the effect from
        // setGraphicsEffect on.
        effect = new QGraphicsOpacityEffect(field);
        effect->setOpacity(0.0);
        field->setGraphicsEffect(effect);
    }
    // Found again by name, so each field has one animation and two never pull at the opacity
    // together.
    auto *fade = field->findChild<QPropertyAnimation *>(kMarkedInfoFadeName);
    if (!fade) {
        fade = new QPropertyAnimation(effect, "opacity", field);
        fade->setObjectName(kMarkedInfoFadeName);
        fade->setDuration(kFadeMilliseconds);
    }
    const double target = text.isEmpty() ? 0.0 : 1.0;
    // A running fade is stopped and the new one starts from the opacity reached: interrupted at
    // 0.4 on its way out, the line goes from 0.4 to 1 without a jump.
    fade->stop();
    fade->setStartValue(effect->opacity());
    fade->setEndValue(target);
    fade->start();
}

void QVResultCntrl::updateTableView()
{
    if (m_listCntrl)
        m_listCntrl->reloadCheckColumn();
}

// ---- The mark menu ----------------------------------------------------------------------

qint64 QVResultCntrl::selectedMarkTag() const
{
    const auto *menu = qobject_cast<QComboBox *>(m_markPopUpBtn.data());
    // With no menu or nothing selected, the last rule used stands in.
    if (!menu || menu->currentIndex() < 0)
        return lastMenuItemTag();
    return menu->currentData().toLongLong();
}

void QVResultCntrl::selectMarkTag(qint64 tag)
{
    auto *menu = qobject_cast<QComboBox *>(m_markPopUpBtn.data());
    if (!menu)
        return;
    // findData gives -1 for a tag the menu does not offer, and the selection then stays as it was.
    const int index = menu->findData(tag);
    if (index >= 0)
        menu->setCurrentIndex(index);
}

QString QVResultCntrl::selectedMarkTitle() const
{
    const auto *menu = qobject_cast<QComboBox *>(m_markPopUpBtn.data());
    return menu ? menu->currentText() : QString();
}

// ---- Undo -------------------------------------------------------------------------------

platform::UndoManager *QVResultCntrl::undoManager() const
{
    return m_tableView ? platform::UndoManager::forWindow(m_tableView) : nullptr;
}

const void *QVResultCntrl::markUndoTarget() const
{
    // Serves only as an identity for the undo manager. Registering and removing must get the same
    // pointer, or an old step would not be found.
    return m_listCntrl ? static_cast<const void *>(m_listCntrl.get()) : static_cast<const void *>(this);
}

void QVResultCntrl::registerUndoWithDict(const std::shared_ptr<QVMarkRecord> &record, qint64 currentTag)
{
    QString name;
    if (currentTag == QVMarkRules::kUnmarkAll)
        name = platform::localizedString(kUndoUnmarkKey);
    else
        name = platform::fillPlaceholders(
            platform::localizedString(currentTag == QVMarkRules::kSwap ? kUndoSwapKey : kUndoMarkKey),
            {selectedMarkTitle()});
    // Kept even when there is no undo manager yet, so restoreUndo can register it later.
    m_undoMarkedDict = record;
    platform::UndoManager *manager = undoManager();
    if (!manager)
        return;
    // Only the mark undo's own step is replaced: an undo of a removal that
    // the pane registered on the same manager stays.
    manager->removeAllActionsWithTarget(markUndoTarget());
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    // The closure shares ownership of the record, which may still be empty here; the task fills it
    // before any mark changes.
    manager->registerUndoWithTarget(markUndoTarget(), [weak, record] {
        if (const auto self = weak.lock())
            self->undoMark(record);
    });
    manager->setActionName(name);
}

void QVResultCntrl::undoMark(const std::shared_ptr<QVMarkRecord> &record)
{
    // The tag passed on is the rule in force now, which redo will select again.
    restoreMarkRecord(record, lastMenuItemTag(), true);
}

void QVResultCntrl::redoMark(const std::shared_ptr<QVMarkRecord> &record)
{
    restoreMarkRecord(record, selectedMarkTag(), false);
}

void QVResultCntrl::restoreMarkRecord(const std::shared_ptr<QVMarkRecord> &record, qint64 counterpartTag,
                                      bool counterpartIsRedo)
{
    // Registered while undoing (redoing): the redo (undo). Its marks are taken
    // by the task below, before it restores the record.
    auto counterpart = std::make_shared<QVMarkRecord>(counterpartTag);
    // Undo registers a redo and redo an undo, so the two can alternate. With rule 2 in force and a
    // record of tag 1, undo leaves a counterpart of tag 2 and sets the menu to 1; redo then brings
    // back 2.
    if (platform::UndoManager *manager = undoManager()) {
        const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
        manager->registerUndoWithTarget(markUndoTarget(), [weak, counterpart, counterpartIsRedo] {
            if (const auto self = weak.lock())
                counterpartIsRedo ? self->redoMark(counterpart) : self->undoMark(counterpart);
        });
    }
    setLastMenuItemTag(record->tag());
    selectMarkTag(record->tag());
    // Filled by position: tag, items, folders, record to apply, record to fill. Reordering the
    // fields of QVMarkRequest would mix up the two records, which have the same type.
    queueMarkRequest({QVMarkRules::kRestoreRecorded, {}, {}, record, counterpart});
}

void QVResultCntrl::informOfTheUndo()
{
    // exchange returns the old value, so only the first call shows the message, even when calls
    // come from several threads.
    if (m_markUndoInfoShowed.exchange(true))
        return;
    platform::runOnMain([] {
        QVErrorDelegate::sharedControl()->showMessagePanelWithView(kUndoMarkAvailableKey, QString(), {},
                                                                   kShowUndoAvailableKey, false);
    });
}

void QVResultCntrl::cleanUndo()
{
    m_undoMarkedDict.reset();
    if (platform::UndoManager *manager = undoManager())
        manager->removeAllActionsWithTarget(markUndoTarget());
}

void QVResultCntrl::pauseUndo()
{
    // cleanUndo drops the record and the step, so the record is held here and canUndo is asked
    // first. Afterwards the step is gone, but the record waits for restoreUndo.
    const std::shared_ptr<QVMarkRecord> record = m_undoMarkedDict;
    platform::UndoManager *manager = undoManager();
    const bool keep = record && manager && manager->canUndo();
    cleanUndo();
    if (keep)
        m_undoMarkedDict = record;
}

void QVResultCntrl::restoreUndo()
{
    const std::shared_ptr<QVMarkRecord> record = m_undoMarkedDict;
    if (!record) {
        cleanUndo();
        return;
    }
    // The step is registered anew and its name built from the rule the menu shows now.
    registerUndoWithDict(record, selectedMarkTag());
}

void QVResultCntrl::checkforUndoRemovedItems(const std::vector<QVFoundItemPtr> &items)
{
    Q_UNUSED(items); // entries of copies no longer listed are skipped when the record is applied
    const std::shared_ptr<QVMarkRecord> record = m_undoMarkedDict;
    // A record that no task has filled yet is empty, and its step is left as it is.
    if (record && !record->itemsToManage().empty())
        registerUndoWithDict(record, selectedMarkTag());
}
