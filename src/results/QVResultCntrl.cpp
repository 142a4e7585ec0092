/*
 * Holds the duplicate groups of one source as a flat list of shared items and keeps the source's
 * counters, the index's summary row and the list view in step with it. A controller is built,
 * wired to its source's notices and then queues the stored load, which reads index rows, tests the
 * files on disk, makes items and drops groups left with one file. Loading and freeing run as tasks
 * on the result queue with the list under a recursive lock. A sequence number tells a list that
 * waits for a search whether a result has come since the wait began.
 */
#include "results/QVResultCntrl.h"

#include "library/QVFilesUtilities.h"
#include "platform/Log.h"
#include "platform/notifications/Notification.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"
#include "results/QVResultContentPane.h"
#include "results/QVResultListInterface.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVBadgeImagePresenter.h"
#include "sources/search/QVGoneFilesReceiver.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "library/QVDictionaryValues.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QtDebug>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

// One queue for all controllers of the process. It is allocated and never deleted, so no static
// destructor takes it down at exit while a task still runs on it.
platform::OperationQueue &resultOperationQueue()
{
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("result"));
    return queue;
}

namespace {

// The order is part of the contract: readStoredRows takes the columns by position, 0 to 7, and
// passes the count 8, so a column added or moved here needs the same change there.
const QString kStoredFields =
    QStringLiteral("file_ID, partial_path, tot_size, file_modified_date, duplicate_group_id, duplicate_is_accepted, "
                   "duplicate_accepted_date, hidden_by_the_system");

std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A function-local static exists from its first use, so a factory can be registered during
// start-up whatever the order in which other statics are made. Access needs factoryMutex.
QVResultCntrl::ListCntrlFactory &listFactory()
{
    static QVResultCntrl::ListCntrlFactory factory;
    return factory;
}

// Subtraction that stops at 0: 5 lowered by 3 gives 2, while 3 lowered by 5 gives 0 and not a
// number near 2^64.
quint64 lowered(quint64 value, quint64 by)
{
    return value > by ? value - by : 0;
}

// The dictionary may carry a view as a QObject or as a QWidget pointer. An object that is no
// widget gives null through qobject_cast, as does a missing entry.
QWidget *widgetOf(const QVariant &value)
{
    if (QObject *object = value.value<QObject *>())
        return qobject_cast<QWidget *>(object);
    return value.value<QWidget *>();
}

QLabel *labelOf(const QVariant &value)
{
    if (QLabel *label = value.value<QLabel *>())
        return label;
    return qobject_cast<QLabel *>(widgetOf(value));
}

} // namespace

// Affects controllers made afterwards; one that exists keeps the list it got in
// initWithDictionary.
void QVResultCntrl::setListCntrlFactory(ListCntrlFactory factory)
{
    std::lock_guard lock(factoryMutex());
    listFactory() = std::move(factory);
}

QVResultCntrl::QVResultCntrl(PrivateTag)
{
}

QVResultCntrl::~QVResultCntrl()
{
    for (const platform::ObserverToken &token : m_observers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (m_availabilityToken)
        platform::NotificationCenter::defaultCenter().removeObserver(*m_availabilityToken);
    if (m_defaultsObserver)
        platform::standardUserDefaults().removeObserver(m_defaultsObserver);
    // The switch observer is valid only if a source was there when the observers were registered,
    // and the source may be gone by now, so both are tested.
    if (const std::shared_ptr<QVSourceItem> source = sourceItem(); source && m_switchObserver.isValid())
        source->removeObserver(m_switchObserver);
}

// Set-up happens here and not in the constructor because weak_from_this and shared_from_this work
// only once a shared_ptr owns the object; the observers and the queued load need them.
std::shared_ptr<QVResultCntrl> QVResultCntrl::initWithDictionary(const QVariantMap &dictionary)
{
    auto cntrl = std::make_shared<QVResultCntrl>(PrivateTag{});
    cntrl->m_contentCntrl = platform::sharedFromVariant<QVResultContentPane>(dictionary.value(kContentCntrl));
    cntrl->m_sourceItem = platform::sharedFromVariant<QVSourceItem>(dictionary.value(kSourceItem));
    cntrl->m_tabView = widgetOf(dictionary.value(kTabView));
    cntrl->m_tableView = widgetOf(dictionary.value(kTableView));
    cntrl->m_spinner = widgetOf(dictionary.value(kSpinner));
    cntrl->m_markPopUpBtn = widgetOf(dictionary.value(kMarkMenu));
    cntrl->m_pieInfoTextFld = labelOf(dictionary.value(kPieInfoTextFld));
    cntrl->m_headInfoTextFld = labelOf(dictionary.value(kHeadInfoTextFld));
    cntrl->m_removeDupesBtn = widgetOf(dictionary.value(kRemoveDupesBtn));
    cntrl->m_mainWindowViewCntrl = dictionary.value(kMainWindowViewCntrl).value<QObject *>();
    if (cntrl->m_pieInfoTextFld)
        cntrl->m_pieInfoTextFld->setText(QString());

    // A key the caller left out goes on to the list factory as an invalid QVariant, so the factory
    // has to cope with missing views.
    QVariantMap entries;
    for (const char *key : {"tableView", "spinner", "tabView", "tabContentView", "collectionPreview",
                            "emptyPreviewView", "resultSplitView", "mainDupesView"})
        entries.insert(QLatin1String(key), dictionary.value(QLatin1String(key)));
    // Made from a plain pointer: the entry itself does not keep the controller alive, so a list
    // that stores it must not outlive the controller.
    entries.insert(kResultCntrl, platform::variantFromPointer(cntrl.get()));
    ListCntrlFactory factory;
    {
        // Copied under the mutex and called after its release, so a factory that itself registers
        // another one does not block on the same mutex. Without a factory there is no list, which
        // is why later calls test m_listCntrl.
        std::lock_guard lock(factoryMutex());
        factory = listFactory();
    }
    if (factory)
        cntrl->m_listCntrl = factory(entries);

    // The observers come before the load: a search that ends while the stored rows are still being
    // read is then heard.
    cntrl->registerObservers();
    cntrl->registerMarkingObservers();
    cntrl->registerLibraryObservers();
    cntrl->loadSavedDupes();
    return cntrl;
}

void QVResultCntrl::registerObservers()
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // Each handler holds the controller weakly. A strong pointer would keep it alive through its
    // own registrations, and the destructor that removes them would not run.
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    const platform::NotificationObject object(static_cast<const void *>(source.get()));
    m_observers.push_back(center.observe<searchkeys::SearchDidComplete>(
        object,
        [weak](const searchkeys::SearchDidComplete &notice) {
            if (const auto self = weak.lock())
                self->searchDidComplete(notice);
        },
        this));
    m_observers.push_back(center.observe<searchkeys::FreeDupesMemory>(
        object,
        [weak](const searchkeys::FreeDupesMemory &notice) {
            if (const auto self = weak.lock())
                self->freeDupesMemory(notice);
        },
        this));
    // For example, a wait begun at sequence 3 that still sees 3 got no result and ends here. Had
    // freeDupesMemory run in between, it would have raised the number to 4 and ended the wait
    // itself.
    m_observers.push_back(center.observe<searchkeys::SearchDidEnd>(
        object,
        [weak](const searchkeys::SearchDidEnd &) {
            // Without a result (none found, stopped, failed) no merge ends
            // the wait; a result's merge does.
            if (const auto self = weak.lock(); self && self->m_resultSequence == self->m_awaitedFromSequence)
                self->endAwaitedSearch();
        },
        this));
    if (source)
        m_switchObserver = source->addObserver(
            QStringLiteral("switchIsOn"),
            [weak](const platform::KeyValueObserving::Change &) {
                const auto self = weak.lock();
                const std::shared_ptr<QVSourceItem> record = self ? self->sourceItem() : nullptr;
                // Paused, the source searches no more.
                if (record && !record->switchIsOn())
                    self->endAwaitedSearch();
            },
            this);
    // "checkBtnInListDidClick", "appSupporItemsDidload" and "dupesTabDidShow"
    // are heard by the marking and library steps, which register their own.
    m_defaultsObserver =
        platform::standardUserDefaults().addObserver(sourcekeys::kShowResultWhenPaused, [weak](const QString &) {
            // Delivered on the main thread, as the shared defaults controller would.
            platform::runOnMain([weak] {
                if (const auto self = weak.lock())
                    self->showResultWhenPausedChanged();
            });
        });
}

// Only a paused source depends on the setting: switched on, the stored result is loaded again;
// switched off, the held items are freed. A running source shows its result either way.
void QVResultCntrl::showResultWhenPausedChanged()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || source->switchIsOn())
        return;
    if (platform::standardUserDefaults().boolForKey(sourcekeys::kShowResultWhenPaused)) {
        loadSavedDupes();
        return;
    }
    queueResultTask(&QVResultCntrl::freeResultMemory);
}

// ---- Stored load --------------------------------------------------------------------

void QVResultCntrl::loadSavedDupes()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    if (!source->switchIsOn() && !platform::standardUserDefaults().boolForKey(sourcekeys::kShowResultWhenPaused))
        return;
    // The task owns the controller, so a load once queued runs to its end even if the window lets
    // go of the controller. queueResultTask does the opposite and drops its task.
    const std::shared_ptr<QVResultCntrl> self = shared_from_this();
    resultOperationQueue().addOperation([self] { self->loadStoredResult(); });
}

void QVResultCntrl::loadStoredResult()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    {
        // Held over the whole load. setupStoredRows and arrayByRemovingAloneFilesWithArray take
        // the same lock again on this thread, so it has to stay recursive.
        std::lock_guard lock(m_resultLock);
        platform::runOnMainAndWait([this] { updateIsloadingStoredVar(true); });
        const auto started = std::chrono::steady_clock::now();
        // No value means there is no index or the read failed, an empty vector that no row has a
        // group. Both leave the source owing a search.
        const std::optional<std::vector<StoredRow>> rows = readStoredRows(QStringLiteral("duplicate_group_id > 0"));
        if (!rows || rows->empty())
            source->setNeedsSearch(true);
        // An index without groups (another version's, the headless driver's,
        // a search the last session did not finish): the list comes from the
        // search the source now owes, which over a large index takes a while.
        // Its row and the list say so from now on. A first index (no index
        // yet, or running) is told by its own row.
        const bool awaitsSearch = (!rows || rows->empty()) && source->switchIsOn() && !source->isAppSupport()
                                  && !source->isIndexing() && !source->databasePath().isEmpty();
        if (awaitsSearch) {
            // The number is stored before the flag goes up. The other way round, a search ending
            // in between would be compared with a stale number and could leave the list waiting.
            m_awaitedFromSequence = m_resultSequence.load();
            m_listAwaitsSearch = true;
            source->setIsAwaitingSearch(true);
        }
        source->setSavedDupesWereRead(true);
        const auto read = std::chrono::steady_clock::now();
        if (rows && !rows->empty()) {
            quint64 size = 0, hiddenCount = 0, hiddenSize = 0;
            setupStoredRows(*rows, &size, &hiddenCount, &hiddenSize);
            qCDebug(lcVelmora, "loadStoredResult: %lld rows read in %.3f s, shown in %.3f s", qlonglong(rows->size()),
                    std::chrono::duration<double>(read - started).count(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - read).count());
            // Posted without waiting, so the source is held weakly and may be gone when the main
            // thread gets to it.
            const std::weak_ptr<QVSourceItem> weakSource = source;
            platform::runOnMain([weakSource, hiddenCount, hiddenSize] {
                if (const auto s = weakSource.lock()) {
                    s->setHiddenDupesCount(hiddenCount);
                    s->setHiddenDupeSize(hiddenSize);
                }
            });
            updateBadge();
        }
        // Still preparing the list while the search is due.
        if (!awaitsSearch)
            platform::runOnMainAndWait([this] { updateIsloadingStoredVar(false); });
    }
    loadAppSupportedData();
}

// In a source with app tag 4 an item counts as a song whatever its extension; elsewhere the
// extension decides.
bool QVResultCntrl::isSong(const QVSearchItem &item) const
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (source && source->isAppSupport() && source->appTag() == 4)
        return true;
    // No file type codes on Linux: the extension decides.
    return QVFilesUtilities::sharedControl()->isSound(0, item.extension());
}

// Application sources with tags 0 to 3 hold images only as far as this test goes, so their items
// pass without a look at the extension.
bool QVResultCntrl::isImage(const QVSearchItem &item) const
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (source && source->isAppSupport() && source->appTag() >= 0 && source->appTag() <= 3)
        return true;
    return QVFilesUtilities::sharedControl()->isImage(0, item.extension());
}

// The class is fixed when the item is made and decides which columns it can answer. The song test
// comes first, so an item that passes both tests becomes a song.
QVFoundItemPtr QVResultCntrl::newFoundItem(const QVSearchItem &item) const
{
    if (isSong(item))
        return QVFoundSong::itemWithSearchItem(item);
    if (isImage(item))
        return QVFoundImage::itemWithSearchItem(item);
    return QVFoundItem::itemWithSearchItem(item);
}

namespace {

enum class Presence { Exists, Gone, Unknown };

// Three answers, because a file reported gone may lose its index row. ENOENT and ENOTDIR (a parent
// is no folder now) prove absence; another error, such as EACCES on a locked folder, proves
// nothing and gives Unknown. access follows links, so a link with a missing target counts as gone.
Presence presenceOf(const QString &path)
{
    const QByteArray local = path.toUtf8();
    if (::access(local.constData(), F_OK) == 0)
        return Presence::Exists;
    return (errno == ENOENT || errno == ENOTDIR) ? Presence::Gone : Presence::Unknown;
}

// The device and inode of the source's folder; none when it cannot be reached.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString &folder)
{
    struct stat status = {};
    if (folder.isEmpty() || ::stat(folder.toUtf8().constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    // The pair tells the same folder from another one under the same path: (8, 120) before and (9,
    // 2) after a volume was swapped are unequal although the path did not change.
    return std::make_pair(status.st_dev, status.st_ino);
}

} // namespace

// The condition is put into the statement as text, so it must be complete SQL such as
// "duplicate_group_id > 0". If the query fails midway, the rows collected so far are dropped, and
// a caller does not mistake a part for the whole.
std::optional<std::vector<QVResultCntrl::StoredRow>> QVResultCntrl::readStoredRows(const QString &where) const
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || source->databasePath().isEmpty())
        return std::nullopt;
    std::vector<StoredRow> rows;
    const int rc = source->sqlLite()->forEachRowInSQLDatabase(
        source->databasePath(), QStringLiteral("SELECT %1 FROM QVVfiles WHERE %2").arg(kStoredFields, where), 8,
        [&rows](const QVVelmoraSQLite::Value *values) {
            StoredRow row;
            row.fileID = qvdict::toUnsigned(values[0].toVariant());
            row.partialPath = QString::fromUtf8(values[1].text.data(), qsizetype(values[1].text.size()));
            row.size = qvdict::toUnsigned(values[2].toVariant());
            row.dateModified = qvdict::toDouble(values[3].toVariant());
            row.groupID = values[4].toVariant().toLongLong();
            row.accepted = values[5].toVariant().toLongLong() != 0;
            row.acceptedDate = qvdict::toDouble(values[6].toVariant());
            row.hiddenBySystem = values[7].toVariant().toLongLong() != 0;
            rows.push_back(std::move(row));
        });
    if (rc != 0)
        return std::nullopt;
    return rows;
}

namespace {

// What the threads of the stored load make of one row.
struct StoredOutcome
{
    // Stays Unknown for a row whose path was refused, since its file is not tested at all.
    Presence presence = Presence::Unknown;
    bool trusted = false;
    QString path;
    // Null unless the file exists and the row may be listed; the second pass relies on this.
    QVFoundItemPtr item;
};

} // namespace

// Works in two passes: the first tests files and makes items in parallel, the second goes through
// the outcomes in row order on this thread and alone touches the list and the sums. The three sums
// are added to, so the caller passes them as 0; on return they no longer include listed files that
// were left alone in their group.
void QVResultCntrl::setupStoredRows(const std::vector<StoredRow> &rows, quint64 *filesSize, quint64 *hiddenCount,
                                    quint64 *hiddenSize)
{
    std::lock_guard lock(m_resultLock);
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    const QString folder = source->url().toLocalFile();
    // Taken before the file tests and compared again after them, so a folder that disappears
    // during the tests is noticed.
    const auto folderBefore = folderIdentity(folder);
    const bool showAccepted = source->showAcceptedDupes();

    // The file tests and the items, on several threads; nothing shared is
    // written but each row's own outcome.
    std::vector<StoredOutcome> outcomes(rows.size());
    // The outcomes have their full length beforehand, so no thread makes the vector reallocate,
    // and the result keeps the rows' order whichever thread is done first.
    platform::forEachChunk(rows.size(), 2048, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const StoredRow &row = rows[i];
            StoredOutcome &outcome = outcomes[i];
            // A damaged row naming a place outside the source is never shown.
            outcome.trusted = QVSearchCntrl::isTrustedPartialPath(row.partialPath.toUtf8().toStdString());
            if (!outcome.trusted)
                continue;
            outcome.path = folder + QLatin1Char('/') + QVSearchCntrl::path(row.partialPath);
            outcome.presence = presenceOf(outcome.path);
            if (outcome.presence != Presence::Exists)
                continue;
            // Such a row keeps its presence but gets no item. An accepted file of 100 bytes thus
            // adds 1 and 100 to the hidden sums below and nothing to the listed size.
            if ((row.accepted || row.hiddenBySystem) && !showAccepted)
                continue;
            QVSearchItem searchItem;
            searchItem.setFileID(row.fileID);
            searchItem.setSize(row.size);
            searchItem.setDateModified(row.dateModified);
            searchItem.setDupeWithFileID(quint64(row.groupID));
            searchItem.setDupeIsAccepted(row.accepted);
            searchItem.setDupeAcceptedDate(row.acceptedDate);
            searchItem.setHiddenBySystem(row.hiddenBySystem);
            searchItem.setPath(outcome.path);
            outcome.item = newFoundItem(searchItem);
            // A row with both flags counts as hidden by the system alone, so the item does not
            // carry both.
            if (row.hiddenBySystem)
                outcome.item->setDupeIsAccepted(false);
            outcome.item->setGroupID(row.groupID);
        }
    });

    QVariantList missing;
    // The rows name distinct files (the partial path is the table's key, and
    // a trusted one maps to one place): only the items held already need a
    // look, and at a launch there are none.
    std::unordered_set<QString> held;
    held.reserve(m_allItems.size());
    for (const QVFoundItemPtr &item : m_allItems)
        held.insert(item->keyPath());
    m_allItems.reserve(m_allItems.size() + rows.size());
    m_heldPass = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const StoredRow &row = rows[i];
        StoredOutcome &outcome = outcomes[i];
        if (!outcome.trusted)
            continue;
        // Only collected here; whether the rows may leave the index is decided after the loop,
        // when the folder is checked again.
        if (outcome.presence == Presence::Gone) {
            missing.append(
                QVariantMap{{searchkeys::kPath, QVFilesUtilities::sharedControl()->setAbsolutePath(outcome.path)},
                            {searchkeys::kIsDir, false}});
            continue;
        }
        // A file that could not be tested is neither listed nor counted, and it is not reported as
        // gone either.
        if (outcome.presence == Presence::Unknown)
            continue;
        // Counted only for files that are there, so the counters agree with the list.
        if (row.accepted || row.hiddenBySystem) {
            *hiddenCount += 1;
            *hiddenSize += row.size;
        }
        // An item already held wins over the new one for the same path, so the user's mark on it
        // is not lost.
        if (!outcome.item || (!held.empty() && held.contains(outcome.item->keyPath())))
            continue;
        *filesSize += row.size;
        m_allItems.push_back(std::move(outcome.item));
    }
    outcomes.clear();
    // The map carries the sums through the call, which lowers them for each file it drops; they
    // are copied back right after.
    QVariantMap counters{{QStringLiteral("size"), *filesSize},
                         {QStringLiteral("hiddenCount"), *hiddenCount},
                         {QStringLiteral("hiddenSize"), *hiddenSize}};
    arrayByRemovingAloneFilesWithArray(counters);
    *filesSize = counters.value(QStringLiteral("size")).toULongLong();
    *hiddenCount = counters.value(QStringLiteral("hiddenCount")).toULongLong();
    *hiddenSize = counters.value(QStringLiteral("hiddenSize")).toULongLong();

    // Gone files leave the index only while the source's folder is the same
    // reachable folder: a volume that went away makes every file look gone.
    if (!missing.isEmpty() && source->switchIsOn() && folderBefore && folderBefore == folderIdentity(folder)) {
        if (const std::shared_ptr<QVGoneFilesReceiver> receiver = goneFilesReceiver())
            receiver->updateDeleted(missing, source, true);
    }
    // The counters, and with them the badges of the source list and the status item.
    if (!source->isAppSupport())
        updateDupeVariables();
    if (m_listCntrl)
        m_listCntrl->showResult();
}

// Keeps groups of two or more and takes the rest out of the sums. With two files of 100 bytes in
// one group and a single file of 40 in another, the size goes from 240 to 200 and two items stay.
// A group can shrink to one because its other files are gone, could not be tested or are accepted
// and not shown.
void QVResultCntrl::arrayByRemovingAloneFilesWithArray(QVariantMap &counters)
{
    std::lock_guard lock(m_resultLock);
    quint64 size = counters.value(QStringLiteral("size")).toULongLong();
    quint64 hiddenCount = counters.value(QStringLiteral("hiddenCount")).toULongLong();
    quint64 hiddenSize = counters.value(QStringLiteral("hiddenSize")).toULongLong();
    std::vector<QVFoundItemPtr> kept;
    kept.reserve(m_allItems.size());
    for (std::vector<QVFoundItemPtr> &group : groupsArrayWithArray(m_allItems)) {
        if (group.size() > 1) {
            for (QVFoundItemPtr &item : group)
                kept.push_back(std::move(item));
            continue;
        }
        const QVFoundItem &alone = *group.front();
        const quint64 itemSize = alone.size();
        // The item's size can differ from what was summed, so the subtraction stops at 0.
        size = lowered(size, itemSize);
        if (alone.dupeIsAccepted() || alone.hiddenBySystem()) {
            hiddenCount = lowered(hiddenCount, 1);
            hiddenSize = lowered(hiddenSize, itemSize);
        }
    }
    m_allItems = std::move(kept);
    m_heldPass = 0; // the stored groups: no pass of this process made them
    counters.insert(QStringLiteral("size"), size);
    counters.insert(QStringLiteral("hiddenCount"), hiddenCount);
    counters.insert(QStringLiteral("hiddenSize"), hiddenSize);
}

void QVResultCntrl::freeDupesMemory(const searchkeys::FreeDupesMemory &)
{
    // A search that found nothing is newer than any result still waiting.
    m_lastWholeSequence = ++m_resultSequence;
    queueResultTask(&QVResultCntrl::freeResultMemory);
    endAwaitedSearch();
}

// For tasks that make sense only while the controller lives: if it is gone when the turn comes,
// nothing runs. The strong pointer taken in the task keeps it alive until the method returns.
void QVResultCntrl::queueResultTask(void (QVResultCntrl::*task)())
{
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    resultOperationQueue().addOperation([weak, task] {
        if (const auto self = weak.lock())
            (self.get()->*task)();
    });
}

void QVResultCntrl::freeResultMemory()
{
    std::lock_guard lock(m_resultLock);
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // Both counts are read before the list is cleared, because the test below is about the list as
    // it was: 3 held and 3 hidden runs updateDupeVariables, 5 held and 3 hidden does not.
    const quint64 held = m_allItems.size();
    const quint64 hidden = source ? source->hiddenDupesCount() : 0;
    m_allItems.clear();
    m_heldPass = 0;
    if (source)
        source->setAllItemsShownCount(0);
    if (held == hidden)
        updateDupeVariables();
    if (m_listCntrl)
        m_listCntrl->showResult();
}

// ---- Counters and display ----------------------------------------------------------

quint64 QVResultCntrl::sizeOfItems(const std::vector<QVFoundItemPtr> &items) const
{
    quint64 total = 0;
    for (const QVFoundItemPtr &item : items)
        total += item->size();
    return total;
}

// The comparison uses IS NOT because a column that is still NULL would make an ordinary inequality
// NULL too, and the row would not be written. A failed write is only logged; the counters in
// memory go on without it.
void QVResultCntrl::writeSummaryRow(quint64 count, quint64 size)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || source->databasePath().isEmpty())
        return;
    // Unchanged counters leave the index file untouched.
    const QString sql = QStringLiteral("UPDATE QVVinfo SET duplicate_count_to_show='%1', duplicate_size_to_show='%2' "
                                       "WHERE folder_path = ? AND (duplicate_count_to_show IS NOT %1 "
                                       "OR duplicate_size_to_show IS NOT %2)")
                            .arg(count)
                            .arg(size);
    const int rc = source->sqlLite()->updateDatabaseWithPath(source->databasePath(), sql, source->absolutePath());
    if (rc != 0)
        qWarning("showNewDupesInfo: the summary row was not written (%d)", rc);
}

void QVResultCntrl::showNewDupesInfo()
{
    // Count and size are taken under one lock so they describe the same list. This lock is
    // released before the database write and the wait for the main thread, which need only the two
    // copied numbers.
    std::unique_lock lock(m_resultLock);
    const quint64 count = m_allItems.size();
    const quint64 size = sizeOfItems(m_allItems);
    lock.unlock();
    writeSummaryRow(count, size);
    const std::weak_ptr<QVSourceItem> weakSource = m_sourceItem;
    // Waits, so the source has the new values when the method returns.
    platform::runOnMainAndWait([weakSource, count, size] {
        if (const auto source = weakSource.lock()) {
            source->setDupeSize(size);
            source->setDupesCount(count);
        }
    });
}

// Sets the same state on the source and on the pane, either of which may be missing. Turning it on
// also sets the pane's partial count to 1; turning it off leaves that count alone.
void QVResultCntrl::updateIsloadingStoredVar(bool loading)
{
    if (const auto source = sourceItem())
        source->setIsLoadingStored(loading);
    if (const auto pane = contentCntrl()) {
        pane->setIsLoadingItemsToShow(loading);
        if (loading)
            pane->setPartialAppSupportedItemsCount(1);
    }
}

// Only raises the loading state; it stays up until updateIsloadingStoredVar is called with false.
void QVResultCntrl::updateDupesVars()
{
    updateIsloadingStoredVar(true);
}

void QVResultCntrl::isLoadingHiddenItems(bool loading)
{
    if (const auto pane = contentCntrl())
        pane->setIsLoadingHiddenItems(loading);
}

// Takes back what loadStoredResult set for a due search: the loading state and the source's
// awaiting flag. Several events can end the same wait, and the exchange lets just the first
// through; without a wait the call does nothing.
void QVResultCntrl::endAwaitedSearch()
{
    if (!m_listAwaitsSearch.exchange(false))
        return;
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    platform::runOnMain([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->updateIsloadingStoredVar(false);
        if (const std::shared_ptr<QVSourceItem> source = self->sourceItem())
            source->setIsAwaitingSearch(false);
    });
}

// A text shows the spinner and fades the field in, no value hides both. An empty string is still a
// value and counts as showing.
void QVResultCntrl::showProgress(const std::optional<QString> &text)
{
    if (m_spinner)
        m_spinner->setVisible(bool(text));
    QLabel *field = m_headInfoTextFld;
    if (!field)
        return;
    // One effect is kept per field and reused, because setting a new one would delete the old
    // effect and lose the opacity it had reached.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(field->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(field);
        field->setGraphicsEffect(effect);
    }
    if (text)
        field->setText(*text);
    // No start value is set, so the fade begins at the current opacity and a change of direction
    // halfway does not jump.
    auto *fade = new QPropertyAnimation(effect, "opacity", field);
    fade->setDuration(250);
    fade->setEndValue(text ? 1.0 : 0.0);
    // Cleared when the fade has finished, so the words do not vanish before the field does.
    if (!text)
        QObject::connect(fade, &QPropertyAnimation::finished, field, [field] { field->setText(QString()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Accessors and neighbours --------------------------------------------------------

std::vector<QVFoundItemPtr> QVResultCntrl::allItems() const
{
    std::lock_guard lock(m_resultLock);
    return m_allItems;
}

size_t QVResultCntrl::allItemsCount() const
{
    std::lock_guard lock(m_resultLock);
    return m_allItems.size();
}

void QVResultCntrl::setGoneFilesReceiver(const std::shared_ptr<QVGoneFilesReceiver> &receiver)
{
    std::lock_guard lock(m_neighboursMutex);
    m_goneFilesReceiver = receiver;
}

void QVResultCntrl::setBadgeImagePresenter(const std::shared_ptr<QVBadgeImagePresenter> &presenter)
{
    std::lock_guard lock(m_neighboursMutex);
    m_badgePresenter = presenter;
}

namespace {

// The receiver used when none was set: it passes the gone files to the source's own indexer. It
// has no state, so goneFilesReceiver can make a new one at each call.
class IndexerGoneFiles final : public QVGoneFilesReceiver
{
public:
    void updateDeleted(const QVariantList &changes, const std::shared_ptr<QVSourceItem> &sourceItem,
                       bool needsNewSearch) override
    {
        if (sourceItem)
            sourceItem->indexer()->updateDeleted(changes, sourceItem, needsNewSearch);
    }
};

} // namespace

// Answers a shared pointer, so the receiver outlives the lock and a later setGoneFilesReceiver
// while the caller uses it.
std::shared_ptr<QVGoneFilesReceiver> QVResultCntrl::goneFilesReceiver() const
{
    std::lock_guard lock(m_neighboursMutex);
    if (m_goneFilesReceiver)
        return m_goneFilesReceiver;
    return std::make_shared<IndexerGoneFiles>();
}

void QVResultCntrl::showBadgeImage() const
{
    std::shared_ptr<QVBadgeImagePresenter> presenter;
    {
        // Copied under the mutex and called after it is released, so a presenter may set another
        // one from within its call.
        std::lock_guard lock(m_neighboursMutex);
        presenter = m_badgePresenter;
    }
    if (presenter) {
        presenter->showBadgeImage();
        return;
    }
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // Without a presenter the source's registry draws the badge; if there is no source, or its
    // registry is of another class, nothing happens.
    if (const auto registry = source ? std::dynamic_pointer_cast<QVSourcesCntrl>(source->sourcesCntrl()) : nullptr)
        registry->showBadgeImage();
}
