// The registry's side of the watchers' notices: change batches handed to the
// indexer or parked while the source is busy, full-index and search requests,
// the history phase, the re-index command, stopping full indexes (also at
// quit) and the badge sum.
#include "sources/registry/QVSourcesCntrl.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVDictionaryValues.h"
#include "library/QVFilesUtilities.h"
#include "platform/Log.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/TerminateRequest.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>

using namespace sourcekeys;

namespace {

using watcherkeys::kItemCreated;
using watcherkeys::kItemModified;
using watcherkeys::kItemRemoved;
using watcherkeys::kItemRenamed;
using watcherkeys::kUpdateStatusOfWatchedFolder;

platform::NotificationCenter &center()
{
    return platform::NotificationCenter::defaultCenter();
}

// The folder path of a notice's "url": a URL, or a path given as text.
bool isBusy(const QVSourceItem &record)
{
    return record.isIndexing() || record.isSearching();
}

} // namespace

// ---- Observers ----------------------------------------------------------------------

void QVSourcesCntrl::registerBatchObservers()
{
    observeOwnNamed(&QVSourcesCntrl::updateStatusOfWatchedFolder);
    observeOwnNamed(&QVSourcesCntrl::needToBeReindexed);
    observeOwnNamed(&QVSourcesCntrl::needSearching);
    observeOwnNamed(&QVSourcesCntrl::updatingForTheWhatchedHistory);
    observeOwnNamed(&QVSourcesCntrl::watchedFolderIsMissing);
    observeOwnNamed(&QVSourcesCntrl::stopIndexingAndQuit);
}

// ---- Change batches -------------------------------------------------------------------

void QVSourcesCntrl::updateStatusOfWatchedFolder(const watcherkeys::UpdateStatusOfWatchedFolder &notice,
                                                 const platform::Notification &notification)
{
    {
        // Tested and kept under the lock the listing takes, so the batch is
        // either seen by the listing or finds the list. It is parked as it came.
        QMutexLocker locker(&m_mutex);
        if (!m_sourceItems) {
            m_itemsToChange = notification.userInfo();
            return;
        }
    }
    const QString path = folderPathOfURL(notice.url);
    const std::shared_ptr<QVSourceItem> record = sourceItemWithPath(path);
    if (!record) {
        qCDebug(lcVelmora).noquote() << QStringLiteral("Directory to change at path: %1 was not found").arg(path);
        return;
    }
    const QVariantMap &batch = notice.changedInfo;
    {
        std::lock_guard lock(record->recursiveLock());
        if (isBusy(*record)) {
            const bool hadParked = record->waitingItems().has_value();
            record->addWaitingItems(batch);
            if (!hadParked)
                waitUntilJobDone(record);
            return;
        }
    }
    QVIndexerCntrl *indexer = record->indexer();
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        const QVariantList items = it.value().toList();
        if (items.isEmpty())
            continue;
        if (it.key() == kItemRenamed)
            indexer->updateRenamed(items, record);
        else if (it.key() == kItemCreated)
            indexer->updateCreated(items, record);
        else if (it.key() == kItemRemoved)
            indexer->updateDeleted(items, record, true);
        else if (it.key() == kItemModified)
            indexer->updateModified(items, record, true);
    }
}

void QVSourcesCntrl::waitUntilJobDone(const std::shared_ptr<QVSourceItem> &record)
{
    const std::weak_ptr<QVSourcesCntrl> weakSelf = weak_from_this();
    const std::weak_ptr<QVSourceItem> weakRecord = record;
    // The continuation runs on whichever thread made the record idle; the
    // replay itself goes to the sources queue, like the wait it stands for.
    record->whenIdle([weakSelf, weakRecord] {
        sourcesOperationQueue().addOperation([weakSelf, weakRecord] {
            const auto self = weakSelf.lock();
            const auto record = weakRecord.lock();
            if (self && record)
                self->replayWaitingItems(record);
        });
    });
}

void QVSourcesCntrl::replayWaitingItems(const std::shared_ptr<QVSourceItem> &record)
{
    std::optional<QVariantMap> batch;
    {
        std::lock_guard lock(record->recursiveLock());
        batch = record->waitingItems();
        record->setEmptyWaitingItems();
    }
    if (!batch)
        return;
    // Handed over again through the handler, which parks it anew when the
    // source has become busy meanwhile.
    center().post(QString(kUpdateStatusOfWatchedFolder), watcherkeys::UpdateStatusOfWatchedFolder{record->url(), *batch});
}

// ---- Full-index and search requests ----------------------------------------------------

void QVSourcesCntrl::needToBeReindexed(const indexerkeys::NeedToBeReindexed &notice)
{
    const QString &path = notice.path;
    // A watcher starting beside a running full index compares the tree with
    // that index when it ends: a second one parked behind it would only walk
    // the folder again, and a quit during it would leave the index to rebuild.
    if (notice.atWatchStart.value_or(false))
        if (const std::shared_ptr<QVSourceItem> record = sourceItemWithPath(path);
            record && record->indexer()->isWholeIndexRunning())
            return;
    indexItems({path}, true);
}

void QVSourcesCntrl::indexItems(const QStringList &paths, bool storeThem)
{
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        const QString &path = paths.at(i);
        std::shared_ptr<QVSourceItem> record;
        {
            QMutexLocker locker(&m_mutex);
            if (!m_sourceItems) {
                if (storeThem && !m_itemsToIndex.contains(path))
                    m_itemsToIndex.append(path);
                continue;
            }
        }
        record = sourceItemWithPath(path);
        if (!record)
            continue;
        QVIndexerCntrl *indexer = record->indexer();
        // A full index queued and not started yet covers this request: it
        // walks the folder as it is when it runs.
        if (indexer->isWholeIndexPending())
            continue;
        if (!record->isIndexing() && !indexer->isWholeIndexRunning()) {
            startIndexingWithSourceItem(record);
            continue;
        }
        if (!storeThem)
            continue;
        {
            QMutexLocker locker(&m_mutex);
            if (m_itemsToIndex.contains(path))
                continue;
            m_itemsToIndex.append(path);
        }
        // Handed over when the running index (and the search after it) ends,
        // not only at the next listing of records.
        const std::weak_ptr<QVSourcesCntrl> weakSelf = weak_from_this();
        record->whenIdle([weakSelf, path] {
            sourcesOperationQueue().addOperation([weakSelf, path] {
                if (const auto self = weakSelf.lock())
                    self->handOverParkedIndexRequest(path);
            });
        });
    }
}

void QVSourcesCntrl::handOverParkedIndexRequest(const QString &path)
{
    {
        QMutexLocker locker(&m_mutex);
        // A listing of records may have handed it over already.
        if (m_itemsToIndex.removeAll(path) == 0)
            return;
    }
    indexItems({path}, true);
}

void QVSourcesCntrl::startIndexingWithSourceItem(const std::shared_ptr<QVSourceItem> &record)
{
    if (!record)
        return;
    const qint64 position = indexPrefWithUrl(record->url());
    if (position == kNotFound)
        return;
    record->indexer()->createDatabaseWithIndex(position, record);
}

void QVSourcesCntrl::needSearching(const watcherkeys::NeedSearching &notice)
{
    if (!sourceItems())
        return;
    const std::shared_ptr<QVSourceItem> record = sourceItemWithPath(folderPathOfURL(notice.url));
    if (!record || !record->switchIsOn())
        return;
    // A full index queued or running ends in a search of its own, which reads
    // the table as the index leaves it: one more now would hand on a second
    // result for the same index (a watcher's replay ending meanwhile).
    const QVIndexerCntrl *indexer = record->indexer();
    if (indexer->isWholeIndexPending() || indexer->isWholeIndexRunning())
        return;
    record->searcher()->searchDupesWithSourceItem();
}

void QVSourcesCntrl::updatingForTheWhatchedHistory(const watcherkeys::UpdatingForTheWhatchedHistory &notice)
{
    if (!sourceItems())
        return;
    const std::shared_ptr<QVSourceItem> record = sourceItemWithPath(folderPathOfURL(notice.url));
    if (!record)
        return;
    const bool updating = notice.isUpdatingWatchedFolder;
    platform::runOnMain([record, updating] { record->setIsUpdatingWatchedFolder(updating); });
}

void QVSourcesCntrl::watchedFolderIsMissing(const watcherkeys::WatchedFolderIsMissing &notice)
{
    const QString folder = folderPathOfURL(notice.url);
    std::shared_ptr<QVSourceItem> record;
    for (const std::shared_ptr<QVSourceItem> &item : sourceItems().value_or(SourceItems())) {
        if (folderPathOfURL(item->url()) == folder) {
            record = item;
            break;
        }
    }
    if (!record)
        return;
    const bool missing = notice.folderIsMissing;
    platform::runOnMain([record, missing] { record->setFolderIsMissing(missing); });
}

// ---- Re-index and stop ---------------------------------------------------------------------

void QVSourcesCntrl::reindexDatabaseSourceItem(const std::shared_ptr<QVSourceItem> &record)
{
    if (!record || indexPrefWithUrl(record->url()) == kNotFound)
        return;
    // The running watcher goes first: its stop stores its position, which the
    // reset below must replace, and one watcher per source remains.
    doStopObserving({record->url()});
    updatePreferencesForItemWithURL(
        record->url(), QVariantMap{{kSinceWhen, QVariant::fromValue<quint64>(0)}, {kUUIDString, QString()}});
    record->setSwitchIsOn(true);
    center().post(QString(kStartObservation), StartObservation{record, false});
    center().post(QString(kWindowTableView), UpdateSourceItemCellView{rowOfSourceItem(record)});
}

void QVSourcesCntrl::updateSourceCellView(const std::shared_ptr<QVSourceItem> &record)
{
    const qint64 row = rowOfSourceItem(record);
    if (row == kNotFound)
        return;
    stopIndexing(record);
    center().post(QString(kPauseObservation), PauseObservation{record, false});
    center().post(QString(kWindowTableView), UpdateSourceItemCellView{row});
}

void QVSourcesCntrl::stopIndexingAndQuit(const StopIndexingAndQuit &notice)
{
    for (const std::shared_ptr<QVSourceItem> &record : sourceItems().value_or(SourceItems()))
        stopIndexing(record);
    if (notice.quit)
        platform::requestTerminateAfter(std::chrono::milliseconds(500), this);
}

void QVSourcesCntrl::stopIndexing(const std::shared_ptr<QVSourceItem> &record)
{
    if (!record || !record->isIndexing())
        return;
    record->setIndexWasStopped(true);
    record->setSwitchIsOn(false);
    record->indexer()->stopIndex(true);
}

// ---- Badge ------------------------------------------------------------------------------------

void QVSourcesCntrl::showBadgeImage()
{
    quint64 sum = 0;
    for (const std::shared_ptr<QVSourceItem> &record : sourceItems().value_or(SourceItems())) {
        if (record->switchIsOn())
            sum += record->dupesCount();
    }
    center().post(QString(kAddBadgeImage), AddBadgeImage{sum});
}

// ---- Helpers ------------------------------------------------------------------------------------

qint64 QVSourcesCntrl::rowOfSourceItem(const std::shared_ptr<QVSourceItem> &record) const
{
    const SourceItems items = sourceItems().value_or(SourceItems());
    const qsizetype row = items.indexOf(record);
    return row < 0 ? kNotFound : qint64(row);
}
