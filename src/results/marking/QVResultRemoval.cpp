#include "results/QVResultCntrl.h"

#include "library/QVAppsSupport.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/apps/ScriptBridge.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "results/QVRemovalStarter.h"
#include "results/QVResultListInterface.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QDebug>

#include <unordered_map>
#include <vector>

namespace {

const QString kNothingToRemoveKey = QStringLiteral("nothing_to_remove");
// More copies than this pause the source's watching during the removal.
constexpr size_t kPauseWatchingAbove = 100;

// Set once the user was told that the music application still lists removed tracks.
std::atomic<bool> g_musicLibraryAlertShown{false};

// The application of a library source by name; its desktop entry may be missing.
QString appNameOfSource(const QVSourceItem &source)
{
    const QString name = QVFilesUtilities::sharedControl()->appNameWithIdentifier(source.appIdentifier());
    if (!name.isEmpty())
        return name;
    return platform::localizedString(source.appTag() == QVAppsSupport::kiTunesTag ? QStringLiteral("itunes_app_name")
                                                                                  : QStringLiteral("photos_app_name"));
}

bool isPhotosSource(const QVSourceItem &source)
{
    return source.isAppSupport() && source.appTag() == QVAppsSupport::kPhotosTag;
}

bool isiTunesSource(const QVSourceItem &source)
{
    return source.isAppSupport() && source.appTag() == QVAppsSupport::kiTunesTag;
}

// A removal's own pause and resume leave the source's stored state alone.
sourcekeys::ObservationRequest observationInfo(const std::shared_ptr<QVSourceItem> &source)
{
    return {source, true};
}

} // namespace

// ---- Collecting ----------------------------------------------------------------------------

std::vector<QVFoundItemPtr> QVResultCntrl::itemsToRemove(quint64 *size) const
{
    std::lock_guard lock(m_resultLock);
    std::vector<QVFoundItemPtr> items;
    quint64 total = 0;
    if (m_listCntrl) {
        // A copy a removal of this session took already stays listed, marked,
        // until the next merge: it is not handed over a second time.
        for (const QVFoundItemPtr &item : m_listCntrl->foundItems()) {
            if (item->isMarked() && !item->isRemoved()) {
                items.push_back(item);
                total += item->size();
            }
        }
    }
    if (size)
        *size = total;
    return items;
}

std::map<qint64, quint64> QVResultCntrl::liveItemsInGroupDict() const
{
    std::lock_guard lock(m_resultLock);
    std::map<qint64, quint64> sizes = createItemsInGroupDict();
    // Copies removed earlier, or whose file is gone, are no copies any more:
    // the engine's last-copy check counts what is really left.
    for (const QVFoundItemPtr &item : m_allItems) {
        const bool live = !item->isRemoved() && !item->url().isEmpty();
        if (live)
            continue;
        const auto entry = sizes.find(item->groupID());
        if (entry != sizes.end() && entry->second > 0)
            --entry->second;
    }
    return sizes;
}

std::vector<QVFoundItemPtr> QVResultCntrl::masterForAliasArrayWithArray(const std::vector<QVFoundItemPtr> &items) const
{
    std::lock_guard lock(m_resultLock);
    const std::map<qint64, quint64> sizes = liveItemsInGroupDict();
    // The groups that keep one copy, then their candidates in the result's
    // order, in one pass: a search of the whole result per group took
    // seconds for 30,000 groups.
    std::vector<qint64> keeping;
    const std::vector<std::vector<QVFoundItemPtr>> groups = groupsArrayWithArray(items);
    std::unordered_map<qint64, std::vector<const QVFoundItemPtr *>> candidates;
    for (const std::vector<QVFoundItemPtr> &group : groups) {
        const bool library = std::any_of(group.begin(), group.end(), [](const QVFoundItemPtr &item) {
            return item->isPhotosItem() || item->isiTunesItem();
        });
        if (library)
            continue;
        const qint64 groupID = group.front()->groupID();
        const auto entry = sizes.find(groupID);
        if (entry == sizes.end() || entry->second != group.size() + 1)
            continue;
        keeping.push_back(groupID);
        candidates.try_emplace(groupID);
    }
    for (const QVFoundItemPtr &item : m_allItems) {
        const auto found = candidates.find(item->groupID());
        if (found != candidates.end() && !item->isMarked() && !item->isRemoved())
            found->second.push_back(&item);
    }
    std::vector<QVFoundItemPtr> masters;
    for (const qint64 groupID : keeping) {
        for (const QVFoundItemPtr *item : candidates[groupID]) {
            if (!(*item)->url().isEmpty()) {
                masters.push_back(*item);
                break;
            }
        }
    }
    return masters;
}

std::optional<size_t> QVResultCntrl::indexOfNotMarkedItemInArray(const std::vector<QVFoundItemPtr> &items, qint64 groupID)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->groupID() == groupID && !items[i]->isMarked())
            return i;
    return std::nullopt;
}

QVRemovalRequest QVResultCntrl::removalRequestWithItems(const std::vector<QVFoundItemPtr> &items, quint64 size) const
{
    QVRemovalRequest request;
    request.itemsToRemove = items;
    request.itemsInGroupCountDict = std::make_shared<std::map<qint64, quint64>>(liveItemsInGroupDict());
    request.size = size;
    request.isEmptyFolders = false;
    request.areFiles = true;
    request.undoMarkTarget = markUndoTarget();
    request.sourceItem = m_sourceItem;
    request.resultCntrl = std::const_pointer_cast<QVResultCntrl>(shared_from_this());
    if (m_tableView)
        request.parentWindow = m_tableView->window();
    if (const std::shared_ptr<QVSourceItem> source = sourceItem()) {
        request.isOnlyPhotos = isPhotosSource(*source);
        request.isiTunesSearch = isiTunesSource(*source);
    }
    request.mastersAlias = masterForAliasArrayWithArray(items);
    return request;
}

// ---- Starting --------------------------------------------------------------------------------

void QVResultCntrl::removeBtnDidClick()
{
    queueResultTask(&QVResultCntrl::startRemoval);
}

void QVResultCntrl::startRemoval()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // A folder gone from its path: the listed paths may name other files by now.
    if (!source || source->folderIsMissing())
        return;
    quint64 size = 0;
    const std::vector<QVFoundItemPtr> items = itemsToRemove(&size);
    if (items.empty()) {
        QVErrorDelegate::sharedControl()->showError(kNothingToRemoveKey, QString(), {});
        return;
    }
    // Photos keeps its media inside its library: without scripting, nothing of
    // it is touched, and the user is told before any sheet opens.
    const bool photos =
        isPhotosSource(*source)
        || std::any_of(items.begin(), items.end(), [](const QVFoundItemPtr &item) { return item->isPhotosItem(); });
    if (photos && !currentScriptBridge()->isAvailable()) {
        QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(kAppUnavailableKey), QString(),
                                                    {appNameOfSource(*source)});
        return;
    }
    bool idle = false;
    if (!m_isRemoving.compare_exchange_strong(idle, true))
        return; // this controller's sheet is open already

    const bool pause = items.size() > kPauseWatchingAbove && source->switchIsOn();
    m_watchingWasOn = pause;
    if (pause)
        platform::NotificationCenter::defaultCenter().post(
            platform::NotificationObject(QString(sourcekeys::kPauseObservation)),
            sourcekeys::PauseObservation{observationInfo(source)});
    if (source->isSearching())
        source->setStopSearching(true);

    const QVRemovalRequest request = removalRequestWithItems(items, size);
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    platform::runOnMain([weak, request] {
        if (const auto self = weak.lock())
            self->openRemovalSheet(request);
    });
}

void QVResultCntrl::openRemovalSheet(const QVRemovalRequest &request)
{
    registerRemovalObservers();
    std::shared_ptr<void> sheet;
    if (const std::shared_ptr<QVRemovalStarter> starter = QVRemovalStarter::shared())
        sheet = starter->startRemoval(request);
    if (!sheet) {
        // No sheet, so no end notification will come: end the removal here.
        qWarning() << "removeBtnDidClick: no removal sheet could be opened";
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(static_cast<const void *>(this)),
                                                           QVRemovalRequest::RemoveDidEnd{});
        return;
    }
    {
        std::lock_guard lock(m_removeCntrlMutex);
        m_removeCntrl = std::move(sheet);
    }
    cleanUndo();
}

void QVResultCntrl::registerRemovalObservers()
{
    if (m_removalObserversAdded.exchange(true))
        return;
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    const platform::NotificationObject object(static_cast<const void *>(this));
    m_observers.push_back(center.observe<QVRemovalRequest::ItemsDidRemove>(
        object,
        [weak](const QVRemovalRequest::ItemsDidRemove &notice) {
            if (const auto self = weak.lock())
                self->itemsDidRemove(notice);
        },
        this));
    m_observers.push_back(center.observe<QVRemovalRequest::RemoveDidEnd>(
        object,
        [weak](const QVRemovalRequest::RemoveDidEnd &notice) {
            if (const auto self = weak.lock())
                self->removeDidEnd(notice);
        },
        this));
}

std::shared_ptr<void> QVResultCntrl::removeCntrl() const
{
    std::lock_guard lock(m_removeCntrlMutex);
    return m_removeCntrl;
}

// ---- The end ----------------------------------------------------------------------------------

void QVResultCntrl::resumeWatchingAfterRemoval()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || !m_watchingWasOn.exchange(false))
        return;
    // Changes made while the watcher was paused are not known: index in full.
    source->setIndexWasStopped(true);
    platform::NotificationCenter::defaultCenter().post(
        platform::NotificationObject(QString(sourcekeys::kStartObservation)),
        sourcekeys::StartObservation{observationInfo(source)});
}

void QVResultCntrl::itemsDidRemove(const QVRemovalRequest::ItemsDidRemove &notice)
{
    if (const std::shared_ptr<QVSourceItem> source = sourceItem())
        source->setStopSearching(false);
    resumeWatchingAfterRemoval();
    notifyDeletedSongsToiTunes(notice.removedItems);
}

void QVResultCntrl::removeDidEnd(const QVRemovalRequest::RemoveDidEnd &)
{
    if (m_isRemoving.exchange(false)) {
        std::shared_ptr<void> sheet;
        {
            std::lock_guard lock(m_removeCntrlMutex);
            sheet = std::move(m_removeCntrl);
        }
        // The sheet posts this from its own code: it is let go on the next turn.
        if (sheet)
            platform::runOnMain([sheet = std::move(sheet)]() mutable { sheet.reset(); });
    }
    // A removal that removed nothing posts no "itemsDidRemove": watching
    // paused for it resumes here all the same.
    resumeWatchingAfterRemoval();
    if (const std::shared_ptr<QVSourceItem> source = sourceItem())
        source->setStopSearching(false);
}

void QVResultCntrl::resetMusicLibraryAlertForTesting()
{
    g_musicLibraryAlertShown = false;
}

QString QVResultCntrl::iTunesIdentifiersText(const std::vector<quint64> &identifiers)
{
    QStringList lines;
    for (quint64 identifier : identifiers)
        lines << QString::number(identifier, 16);
    return lines.join(QLatin1Char('\n'));
}

void QVResultCntrl::notifyDeletedSongsToiTunes(const std::vector<QVFoundItemPtr> &items)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || items.empty())
        return;
    // Found items carry no library track yet: only a music library source's
    // removal concerns the music application.
    if (!isiTunesSource(*source))
        return;
    const QString name = appNameOfSource(*source);
    resultOperationQueue().addOperation([name] {
        if (currentScriptBridge()->isAvailable())
            return;
        if (g_musicLibraryAlertShown.exchange(true))
            return;
        QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(kAppUnavailableKey), QString(), {name});
    });
}
