#include "removal/QVRemove.h"

#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVSearchCriteria.h"
#include "platform/files/FileOps.h"
#include "platform/PathBytes.h"
#include "platform/files/Trash.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/DedicatedThread.h"
#include "platform/threads/OperationQueue.h"
#include "removal/QVRemoveDefaults.h"
#include "removal/QVRemoveErrorCodes.h"
#include "removal/QVRemoveKeys.h"
#include "removal/QVUndoRecords.h"
#include "results/QVResultCntrl.h"
#include "sources/model/QVSourceItem.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codes = QVRemoveErrorCodes;

namespace {

QVFilesUtilities &files()
{
    return *QVFilesUtilities::sharedControl();
}

} // namespace

QByteArray QVRemove::encoded(const QString &path)
{
    return platform::bytesOfPath(path);
}

bool QVRemove::lstatOf(const QString &path, struct stat *st)
{
    return ::lstat(encoded(path).constData(), st) == 0;
}

platform::OperationQueue &removeOperationQueue()
{
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("removal"));
    return queue;
}

QVRemove::QVRemove() : m_sleeper([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
{
}

QVRemove::~QVRemove() = default;

std::shared_ptr<QVRemove> QVRemove::initWithController(const std::shared_ptr<QVRemoveSheet> &sheet)
{
    auto engine = std::make_shared<QVRemove>();
    engine->m_moveCntrl = sheet;
    return engine;
}

void QVRemove::startMoving()
{
    auto self = shared_from_this();
    removeOperationQueue().addOperation([self] {
        // A pool thread's stack cannot grow once it runs, so the session gets a thread of its own.
        platform::DedicatedThread thread;
        if (thread.start([self] { self->doMove(); }, kRemovalStackSize, QStringLiteral("removal")))
            thread.wait();
        else
            self->doMove();
    });
}

bool QVRemove::wasStopped() const
{
    const auto owner = sheet();
    return owner && owner->wasStopped();
}

QVRemoveProgress *QVRemove::progress() const
{
    return m_heldSheet ? &m_heldSheet->progress() : nullptr;
}

void QVRemove::setProgressInfo(const QString &key)
{
    if (m_heldSheet)
        m_heldSheet->setProgressInfo(platform::localizedString(key));
}

void QVRemove::resetCounters()
{
    for (auto *counter : {&m_notTrashedSecurityCount, &m_noPermissionsCount, &m_itemBusyCount, &m_alreadyExistCount,
                          &m_lockedCount, &m_notFoundCount, &m_diskLockedCount, &m_badFileNameCount,
                          &m_aliasNotInSameVolumeCount, &m_changedSinceSearchCount, &m_notCheckedCount,
                          &m_hardLinkNotMadeCount, &m_noKeptCopyCount, &m_otherNameCount})
        *counter = 0;
    m_thereAreShared = false;
}

std::shared_ptr<QVSourceItem> QVRemove::sessionSourceItem() const
{
    const std::shared_ptr<QVRemoveSheet> held = m_heldSheet ? m_heldSheet : sheet();
    return held ? held->request().sourceItem.lock() : nullptr;
}

void QVRemove::doMove()
{
    m_heldSheet = sheet();
    if (!m_heldSheet)
        return;
    if (!m_undoCntrl)
        m_undoCntrl = currentUndoRecords();
    if (m_undoCntrl)
        m_undoCntrl->initializeRegisterSessionWithDelegate(this);
    m_renamedDict.clear();
    m_selected.clear();
    m_finalized.clear();
    m_deleteForGood.clear();
    m_groupsLetGo.clear();
    m_leaving.clear();
    m_changedContent.clear();
    m_checkedIdentity.clear();
    m_noHardLinkDevices.clear();
    {
        QMutexLocker lock(&m_removedMutex);
        m_removedArray.clear();
    }

    const QVRemovalRequest &request = m_heldSheet->request();
    const QVRemoveChoices choices = m_heldSheet->choices();
    // Groups found by name, size or date alone make no claim about bytes.
    const auto source = request.sourceItem.lock();
    m_contentCompared = source && QVSearchCriteria::initWithSearchDict(source->criteria()).isCompareContent();
    m_sessionItems = request.areFiles ? request.itemsToRemove : std::vector<QVFoundItemPtr>();
    // The result's items as they are now, copied under its lock: the checks
    // look for the copies that stay without reading the live list.
    m_resultItems.clear();
    if (m_hasResultItemsForTesting)
        m_resultItems = m_resultItemsForTesting;
    else if (const auto result = request.resultCntrl.lock())
        m_resultItems = result->allItems();

    if (choices.isMoveToTrash)
        moveToTrashPreliminary(m_sessionItems);
    else
        moveItemsPreliminary(m_sessionItems, choices.urlToMove);

    // The sheet reports what was removed, never what was merely handled.
    progress()->succeded = !removedArray().empty();
    progress()->isWorking = false;
    m_heldSheet.reset();
}

// ---- Trash pass --------------------------------------------------------------

void QVRemove::moveToTrashPreliminary(const std::vector<QVFoundItemPtr> &items)
{
    if (items.empty())
        return;
    resetCounters();
    QVRemoveProgress &state = *progress();
    state.totToCheck = items.size();
    bool sharedShown = false;
    std::vector<QVFoundItemPtr> fileList;
    std::vector<QVFoundItemPtr> photosList;
    const bool onlyPhotos = m_heldSheet->request().isOnlyPhotos;

    for (std::size_t index = 0; index < items.size(); ++index) {
        const QVFoundItemPtr &item = items[index];
        if (!item->aliasAlreadyCreated()) {
            item->setAliasAlreadyCreated(true);
            item->createAlias();
        }
        const QUrl url = item->url();
        if (url.isEmpty()) {
            ++m_notFoundCount;
            continue;
        }
        const bool locked = files().isLockedWithURL(url);
        ++state.checkedCount;
        if (wasStopped())
            break;
        if (locked) {
            ++m_lockedCount;
            continue;
        }
        if (!item->isPhotosItem()) {
            // A file of a Photos library without its media item lies inside the
            // library package: trashing it would damage the library.
            if (onlyPhotos) {
                ++m_notFoundCount;
                continue;
            }
            const SharedAnswer answer = checkForSharedLocation(item, url, &sharedShown);
            if (answer == SharedAnswer::CouldNotCheck) {
                m_notCheckedCount += items.size() - index;
                break;
            }
            if (answer == SharedAnswer::Stop)
                break;
        }
        item->setStorePath();
        struct stat st = {};
        if (lstatOf(url.toLocalFile(), &st))
            m_checkedIdentity[item.get()] = Identity{st.st_dev, st.st_ino};
        if (!checkSecurity(item))
            continue;
        m_selected.insert(item.get());
        if (m_heldSheet->request().itemsInGroupCountDict) {
            auto &counts = *m_heldSheet->request().itemsInGroupCountDict;
            auto entry = counts.find(item->groupID());
            if (entry != counts.end() && entry->second > 0)
                --entry->second;
        }
        (item->isPhotosItem() ? photosList : fileList).push_back(item);
    }
    restoreItemsInGroupCount(photosList);
    restoreItemsInGroupCount(fileList);

    if (!fileList.empty() && !wasStopped()) {
        m_heldSheet->setProgressIndeterminate(false, false);
        setProgressInfo(QString::fromLatin1(m_thereAreShared ? kDeletingKey : kTrashingKey));
        state.totToManage = fileList.size();
        moveItems(fileList, kJobTrash, QUrl());
        if (m_undoCntrl)
            m_undoCntrl->createPermanentFile();
        const std::vector<QVFoundItemPtr> processed = findProcessedItems(items);
        QMutexLocker lock(&m_removedMutex);
        m_removedArray = processed;
    }
    if (!photosList.empty() && !wasStopped()) {
        if (markPhotosItems(photosList, true) && m_undoCntrl)
            m_undoCntrl->implementUndoWithAction(true);
    }
}

QVRemove::SharedAnswer QVRemove::checkForSharedLocation(const QVFoundItemPtr &item, const QUrl &url, bool *alreadyShown)
{
    const QVariant local = files().attributeWithURL(url, platform::ResourceKey::VolumeIsLocal);
    if (!local.isValid())
        return SharedAnswer::CouldNotCheck;
    if (local.toBool())
        return SharedAnswer::Continue;
    // A network volume that takes a Trash of ours is trashed like any other;
    // only a file that cannot be trashed is ever deleted, and only when asked.
    if (platform::Trash::shared()->trashForPath(url.toLocalFile()))
        return SharedAnswer::Continue;
    if (!*alreadyShown) {
        *alreadyShown = true;
        bool unused = false;
        const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUser(
            QString::fromLatin1(kSharedItemKey), QString(), {}, QString::fromLatin1(kStopBtnKey),
            QString::fromLatin1(kDeleteAllButtonKey), QString(), false, &unused, true);
        if (answer != platform::kAlertSecondButtonReturn)
            return SharedAnswer::Stop;
        m_thereAreShared = true;
    }
    if (!m_thereAreShared)
        return SharedAnswer::Stop;
    m_deleteForGood.insert(item.get());
    return SharedAnswer::Continue;
}

bool QVRemove::isItemOfSession(const QVFoundItem *item) const
{
    for (const QVFoundItemPtr &candidate : m_sessionItems)
        if (candidate.get() == item)
            return true;
    return false;
}

// Whether another copy of the item's group stays in place: not chosen for
// removal in this session, not removed before, and still at its place with
// the size the index gave it; and whether it is another file or only the
// item's own under another name. (Another name beside another file is found
// just before the move, against every copy that stays.)
QVRemove::OtherCopy QVRemove::hasOtherRealCopy(const QVFoundItemPtr &item) const
{
    const auto checked = m_checkedIdentity.find(item.get());
    OtherCopy found = OtherCopy::None;
    auto look = [&](const QVFoundItemPtr &other) {
        if (other.get() == item.get() || other->groupID() != item->groupID() || other->isRemoved()
            || m_selected.count(other.get()))
            return;
        const QUrl location = other->urlField();
        struct stat st = {};
        if (location.isEmpty() || !lstatOf(location.toLocalFile(), &st) || !S_ISREG(st.st_mode))
            return;
        if (other->size() != 0 && quint64(st.st_size) != other->size())
            return;
        const bool sameFile = checked != m_checkedIdentity.end() && checked->second.device == st.st_dev
                              && checked->second.inode == st.st_ino;
        found = sameFile ? OtherCopy::SameFile : OtherCopy::Other;
    };
    for (const auto *list : {&m_resultItems, &m_sessionItems})
        for (const QVFoundItemPtr &other : *list) {
            look(other);
            if (found == OtherCopy::Other)
                return found;
        }
    return found;
}

bool QVRemove::checkSecurity(const QVFoundItemPtr &item)
{
    bool last = true;
    if (const auto &counts = m_heldSheet->request().itemsInGroupCountDict) {
        const auto entry = counts->find(item->groupID());
        // A group the counts do not know is protected, not taken for a large one.
        last = entry == counts->end() || entry->second <= 1;
    }
    // The counts come from the result, which still lists copies removed or
    // gone since the search: the disk has the last word.
    if (!last && !m_resultItems.empty()) {
        const OtherCopy other = hasOtherRealCopy(item);
        // Its other name stays whatever is done with this one: removing it frees nothing.
        if (other == OtherCopy::SameFile) {
            ++m_otherNameCount;
            return false;
        }
        last = other == OtherCopy::None;
    }
    if (!last)
        return true;
    bool take = true;
    switch (securityMovingToTrash()) {
    case 2:
        ++m_notTrashedSecurityCount;
        return false;
    case 1: {
        if (m_securityApplyToAll) {
            take = m_securityChosen;
            break;
        }
        bool applyToAll = false;
        const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUser(
            QString::fromLatin1(kSecurityAlertKey), QString(), {item->name()}, QString::fromLatin1(kMoveToTrashButtonKey),
            QString::fromLatin1(kDontMoveToTrashButtonKey), QString(), true, &applyToAll, true);
        m_securityApplyToAll = applyToAll;
        m_securityChosen = answer == platform::kAlertFirstButtonReturn;
        take = m_securityChosen;
        break;
    }
    default:
        break;
    }
    // Nothing of the group need stay, so nothing is left to compare its copies with.
    if (take)
        m_groupsLetGo.insert(item->groupID());
    return take;
}

void QVRemove::restoreItemsInGroupCount(const std::vector<QVFoundItemPtr> &items)
{
    const auto &counts = m_heldSheet->request().itemsInGroupCountDict;
    if (!counts)
        return;
    for (const QVFoundItemPtr &item : items) {
        auto entry = counts->find(item->groupID());
        if (entry != counts->end())
            ++entry->second;
    }
}

std::vector<QVFoundItemPtr> QVRemove::findProcessedItems(const std::vector<QVFoundItemPtr> &items)
{
    m_heldSheet->setProgressIndeterminate(true, true);
    setProgressInfo(QString::fromLatin1(kCheckingMovedItemsKey));
    m_lockedCount = 0;
    std::vector<QVFoundItemPtr> processed;
    for (const QVFoundItemPtr &item : items) {
        // Only what the transfer saw leave its place counts: a file that is
        // merely gone, or a link option, says nothing of this session.
        if (m_finalized.count(item.get())) {
            processed.push_back(item);
            continue;
        }
        const QString stored = item->storedPath();
        if (!stored.isEmpty() && files().isLockedWithURL(QUrl::fromLocalFile(stored)))
            ++m_lockedCount;
    }
    return processed;
}

std::vector<QVFoundItemPtr> QVRemove::removedArray() const
{
    QMutexLocker lock(&m_removedMutex);
    return m_removedArray;
}

// ---- Deletion operations -------------------------------------------------------

qint64 QVRemove::codeOf(const QString &text, int errnum, bool reading)
{
    // A platform error's text names the file and the cause; a bare path gets the cause added.
    m_lastErrorText =
        text.contains(platform::systemErrorText(errnum)) ? text : platform::FileError::fromErrno(errnum, text).text;
    return codes::codeForErrno(errnum, reading);
}

qint64 QVRemove::deleteItem(const QVFoundItemPtr &item)
{
    const QUrl url = item->url();
    if (url.isEmpty())
        return codes::kFileNoSuchFile;
    return deletePermanently(item, url.toLocalFile(), false);
}

qint64 QVRemove::deleteItemWithURL(const QUrl &url, bool)
{
    platform::FileError error;
    if (url.isEmpty() || platform::FileOps().removeItem(url.toLocalFile(), &error))
        return url.isEmpty() ? codes::kFileNoSuchFile : codes::kNoError;
    const qint64 code = codeOf(error.text, error.code);
    if (codes::isNoPermission(code))
        ++m_noPermissionsCount;
    else if (code == codes::kFileBusy)
        ++m_itemBusyCount;
    return code;
}

qint64 QVRemove::iterateFolderForDeleteContent(const QUrl &folder, bool canTrashLocked)
{
    const QString path = folder.toLocalFile();
    qint64 result = codes::kNoError;
    for (const QString &name : platform::FileOps::namesInFolder(path)) {
        if (wasStopped())
            return result;
        result = deleteItemWithURL(QUrl::fromLocalFile(path + QLatin1Char('/') + name), canTrashLocked);
    }
    return result;
}

qint64 QVRemove::deleteEmptyFolderAtURL(const QUrl &folder, bool canTrashLocked, bool deleteRoot)
{
    if (deleteRoot)
        return deleteItemWithURL(folder, canTrashLocked);
    return iterateFolderForDeleteContent(folder, false);
}
