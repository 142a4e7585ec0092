#include "sources/watcher/QVDirectoryWatcher.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVSearchCriteria.h"
#include "platform/Log.h"
#include "platform/events/DeviceEventStoreUuid.h"
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/DedicatedThread.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/Waits.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/watcher/QVIndexHistorySource.h"
#include "sources/watcher/QVWatchReconciler.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QFile>

#include <sys/stat.h>

using namespace platform;

namespace {

using searchkeys::kIsDir;
using searchkeys::kPath;
using watcherkeys::kItemCreated;
using watcherkeys::kItemModified;
using watcherkeys::kItemRemoved;
using watcherkeys::kItemRenamed;

// The watch limit's alert, "Errors" table.
const QString kWatchLimitError = QStringLiteral("watch_limit_reached");
const QString kWatchLimitInfo = QStringLiteral("watch_limit_reached_info");

constexpr quint32 kLostHistoryMask = kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped
                                     | kFSEventStreamEventFlagKernelDropped | kFSEventStreamEventFlagRootChanged; // 0x27
constexpr quint32 kChangeMask = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemRemoved
                                | kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemModified; // 0x1B00
constexpr quint64 kLargestPosition = quint64(1) << 63;

QString folderPathOfURL(const QUrl &url)
{
    // While the folder is gone the stream waits for it at this path.
    return QVFilesUtilities::sharedControl()->folderPathWithURL(url);
}

// The stored entry of the folder, found by identity (its bookmark), or kNotFound.
qint64 entryIndexOf(const QVariantList &entries, const QString &path)
{
    return indexOfVelmoraBookmarkItemInArray(entries, path, [](const QByteArray &bookmark) {
        return QVFilesUtilities::sharedControl()->urlWithDataAlias(bookmark);
    });
}

std::optional<quint64> positionOf(const QVariant &value)
{
    bool ok = false;
    quint64 position = 0;
    switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        position = value.toULongLong(&ok);
        break;
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const qint64 signedValue = value.toLongLong(&ok);
        ok = ok && signedValue >= 0;
        position = quint64(signedValue);
        break;
    }
    default:
        return std::nullopt;
    }
    if (!ok || position >= kLargestPosition)
        return std::nullopt;
    return position;
}

using AfterStreamStopHook = std::function<void(QVDirectoryWatcher &)>;

std::mutex g_hookMutex;
AfterStreamStopHook g_afterStreamStop;

AfterStreamStopHook afterStreamStopHook()
{
    std::lock_guard lock(g_hookMutex);
    return g_afterStreamStop;
}

} // namespace

// The comparison with the index owed after a full index that began before
// every folder was watched: requested once both the watches and the index
// are done, in either order, and never after a stop. The stream runs it on
// its own thread.
struct QVDirectoryWatcher::IndexCatchUp
{
    enum class Step { FoldersWatched, IndexEnded };

    void reached(Step step)
    {
        std::shared_ptr<FileSystemEventStream> due;
        {
            std::lock_guard lock(mutex);
            (step == Step::FoldersWatched ? watched : indexEnded) = true;
            if (watched && indexEnded && !over) {
                over = true;
                due = stream.lock();
                if (due)
                    doneBefore = due->reconciliationsDone();
                requested = due != nullptr;
            }
        }
        if (due)
            due->reconcile();
    }
    bool delivered() const
    {
        std::shared_ptr<FileSystemEventStream> current;
        quint64 before = 0;
        {
            std::lock_guard lock(mutex);
            if (!requested)
                return false;
            current = stream.lock();
            before = doneBefore;
        }
        return current && current->reconciliationsDone() > before;
    }
    void cancel()
    {
        std::lock_guard lock(mutex);
        over = true;
    }

    mutable std::mutex mutex;
    std::weak_ptr<FileSystemEventStream> stream;
    quint64 doneBefore = 0;
    bool requested = false;
    bool watched = false;
    bool indexEnded = false;
    bool over = false; // requested, or the watcher stopped
};

void QVDirectoryWatcher::setAfterStreamStopForTesting(std::function<void(QVDirectoryWatcher &)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_afterStreamStop = std::move(hook);
}

// ---- Making ---------------------------------------------------------------------------

std::shared_ptr<QVDirectoryWatcher> QVDirectoryWatcher::create()
{
    return std::make_shared<QVDirectoryWatcher>(PrivateTag{});
}

QVDirectoryWatcher::QVDirectoryWatcher(PrivateTag)
{
}

QVDirectoryWatcher::~QVDirectoryWatcher()
{
    std::shared_ptr<QVWatchReconciler> reconciler;
    {
        std::lock_guard lock(m_mutex);
        if (m_observer.isValid())
            NotificationCenter::defaultCenter().removeObserver(m_observer);
        reconciler = std::move(m_reconciler);
    }
    if (reconciler)
        reconciler->stop();
}

void QVDirectoryWatcher::setSourceItem(const std::shared_ptr<QVSourceItem> &item)
{
    if (!item)
        return;
    const QVIndexAdmission admission(QVSearchCriteria::initWithSearchDict(item->criteria()));
    setAdmission(admission);
    const std::weak_ptr<QVSourceItem> record = item;
    const auto databasePath = [record] {
        const std::shared_ptr<QVSourceItem> current = record.lock();
        return current ? current->databasePath() : QString();
    };
    setHistorySource(std::make_shared<QVIndexHistorySource>(databasePath, folderPathOfURL(item->url()),
                                                            item->sqlLiteHandle(), admission));
}

void QVDirectoryWatcher::setHistorySource(std::shared_ptr<FileSystemEventHistorySource> source)
{
    std::lock_guard lock(m_mutex);
    m_historySource = std::move(source);
}

void QVDirectoryWatcher::setAdmission(const QVIndexAdmission &admission)
{
    std::lock_guard lock(m_mutex);
    m_admission = admission;
}

void QVDirectoryWatcher::setLatency(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_latency = seconds;
}

void QVDirectoryWatcher::setReconcileInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_mutex);
    m_reconcileInterval = interval;
}

void QVDirectoryWatcher::setWholeIndexDidStopObject(const NotificationObject &object)
{
    std::lock_guard lock(m_mutex);
    m_indexObject = object;
    m_hasIndexObject = true;
}

NotificationObject QVDirectoryWatcher::wholeIndexDidStopObjectForURL(const QUrl &url)
{
    return NotificationObject(url.toString(QUrl::FullyEncoded));
}

void QVDirectoryWatcher::setIndexDecision(std::function<bool()> decision)
{
    std::lock_guard lock(m_mutex);
    m_indexDecision = std::move(decision);
}

void QVDirectoryWatcher::setWatchAdderForTesting(FileSystemEventStream::WatchAdder adder)
{
    std::lock_guard lock(m_mutex);
    m_watchAdder = std::move(adder);
}

void QVDirectoryWatcher::injectQueueOverflowForTesting()
{
    std::shared_ptr<FileSystemEventStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_stream;
    }
    if (stream)
        stream->injectQueueOverflowForTesting();
}

// ---- Starting -------------------------------------------------------------------------

bool QVDirectoryWatcher::watchDir(const QUrl &url, bool indexIt)
{
    const QString path = folderPathOfURL(url);
    {
        std::lock_guard lock(m_mutex);
        if (m_entered || m_stopped) {
            if (!m_entered)
                m_finished = true;
            m_finishedCondition.notify_all();
            return false;
        }
        m_entered = true;
        m_url = url;
        m_path = path;
        m_devUuid.reset();
    }
    m_sinceWhen.store(kFSEventStreamEventIdSinceNow);
    std::function<bool()> decision;
    {
        std::lock_guard lock(m_mutex);
        decision = std::move(m_indexDecision);
        m_indexDecision = nullptr;
    }
    if (decision && decision())
        indexIt = true;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) { // stopped while the decision waited
            m_finished = true;
            m_finishedCondition.notify_all();
            return false;
        }
    }

    std::optional<QUuid> devUuid;
    struct stat st = {};
    const bool missing = path.isEmpty() || ::lstat(platform::bytesOfPath(path).constData(), &st) != 0;
    if (!missing)
        devUuid = deviceEventStoreUuid(quint64(st.st_dev));
    // Told at every start (a missing folder is waited for by the stream): a
    // source paused while its folder was away learns here that it is back.
    m_folderMissing.store(missing);
    post(watcherkeys::WatchedFolderIsMissing{url, missing});

    // Cached: only this watcher's stop and a re-index (which stops it first) write these keys.
    m_justStarted.store(watchingHasJustStarted());
    quint64 sinceWhen = kFSEventStreamEventIdSinceNow;
    if (devUuid) {
        quint64 saved = 0;
        QUuid storedUuid;
        const bool hasSaved = streamInfo(&saved, &storedUuid);
        if (!hasSaved || storedUuid != *devUuid)
            setNeedsScan(true);
        // A full index covers what a replay would bring; replaying then would
        // end the pending index's quiet time early (at HistoryDone).
        if (!needsScan() && !indexIt)
            sinceWhen = saved;
    }
    if (!needsScan())
        setNeedsScan(indexIt);

    std::shared_ptr<FileSystemEventHistorySource> history;
    double latency;
    FileSystemEventStream::WatchAdder adder;
    {
        std::lock_guard lock(m_mutex);
        m_devUuid = devUuid;
        history = m_historySource;
        latency = m_latency;
        adder = m_watchAdder;
    }
    m_sinceWhen.store(sinceWhen);
    m_startedFromSavedPosition.store(sinceWhen != kFSEventStreamEventIdSinceNow);
    setEventsBeforeHistoryDone(0);
    setHistoryDoneAlreadyFired(false);

    std::shared_ptr<FileSystemEventStream> stream = FileSystemEventStream::create(
        {path}, sinceWhen, latency, [this](const std::vector<FileSystemEvent> &events) { fsEventsCallback(events); },
        history);
    if (!stream) {
        qCWarning(lcVelmora, "QVDirectoryWatcher: cannot watch %s", qUtf8Printable(path));
        finish();
        return false;
    }
    stream->setErrorHandler([this](const FileSystemEventStreamError &error) { watchLimitWasReached(error); });
    // The full index is asked for at once and walks while the watches are
    // added; a file made meanwhile in a folder the walk has passed before its
    // watch existed is found by comparing the trees with the index once both
    // have ended. (A loss seen in a replay asks by itself, once watched.)
    std::shared_ptr<IndexCatchUp> catchUp;
    if (needsScan()) {
        catchUp = std::make_shared<IndexCatchUp>();
        catchUp->stream = stream;
        stream->setWatchingHandler([catchUp] { catchUp->reached(IndexCatchUp::Step::FoldersWatched); });
    }
    if (adder)
        stream->setWatchAdderForTesting(adder);

    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) { // stopped while the stream was being made: nothing ran, nothing to save
            m_finished = true;
            m_finishedCondition.notify_all();
            return false;
        }
        m_stream = stream;
        m_catchUp = catchUp;
        m_finishedCondition.notify_all(); // waitUntilWatching waits for the stream too
        const NotificationObject object = m_hasIndexObject ? m_indexObject : wholeIndexDidStopObjectForURL(url);
        std::weak_ptr<std::atomic<bool>> needsScanFlag = m_needsScan;
        std::weak_ptr<IndexCatchUp> weakCatchUp = catchUp;
        m_observer = NotificationCenter::defaultCenter().observe<indexerkeys::WholeIndexDidStop>(
            object,
            [needsScanFlag, weakCatchUp](const indexerkeys::WholeIndexDidStop &) {
                if (const auto flag = needsScanFlag.lock())
                    flag->store(false);
                if (const auto pending = weakCatchUp.lock())
                    pending->reached(IndexCatchUp::Step::IndexEnded);
            },
            this);
    }

    // After the observer is in place: an index that ends at once is heard.
    bool askForIndex = false;
    if (catchUp) {
        std::lock_guard lock(m_mutex);
        askForIndex = !m_stopped;
    }
    if (askForIndex)
        post(indexerkeys::NeedToBeReindexed{path, true});

    stream->run();
    finish();
    return true;
}

bool QVDirectoryWatcher::startWatchingDir(const QUrl &url, bool indexIt)
{
    std::shared_ptr<QVDirectoryWatcher> self = shared_from_this();
    return m_thread.start([self, url, indexIt] { self->watchDir(url, indexIt); }, 0, QStringLiteral("velmora-watcher"));
}

bool QVDirectoryWatcher::waitUntilThreadEnded(std::chrono::milliseconds timeout)
{
    return m_thread.waitForAll(timeout);
}

void QVDirectoryWatcher::finish()
{
    // Stopped during the history: the source is no longer updated from it.
    if (m_historyUpdateAnnounced.load() && !historyDoneAlreadyFired())
        post(watcherkeys::UpdatingForTheWhatchedHistory{url(), false});
    std::shared_ptr<FileSystemEventStream> stream;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_finishedCondition.notify_all();
        stream = std::move(m_stream); // stopStream may still hold it; the last one frees it
    }
}

bool QVDirectoryWatcher::waitUntilFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return platform::waitFor(lock, m_finishedCondition, timeout, [this] { return m_finished; });
}

bool QVDirectoryWatcher::waitUntilWatching(std::chrono::milliseconds timeout)
{
    const Deadline deadline = deadlineAfter(timeout);
    std::shared_ptr<FileSystemEventStream> stream;
    {
        std::unique_lock lock(m_mutex);
        platform::waitUntil(lock, m_finishedCondition, deadline, [&] { return m_stream || m_finished; });
        stream = m_stream;
    }
    if (!stream)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return stream->waitUntilWatching(std::max(left, std::chrono::milliseconds::zero()));
}

// ---- Stopping -------------------------------------------------------------------------

void QVDirectoryWatcher::stopStream()
{
    std::shared_ptr<FileSystemEventStream> stream;
    std::shared_ptr<QVWatchReconciler> reconciler;
    std::shared_ptr<IndexCatchUp> catchUp;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        stream = m_stream;
        reconciler = std::move(m_reconciler);
        catchUp = std::move(m_catchUp);
        if (!m_entered) {
            m_finished = true;
            m_finishedCondition.notify_all();
        }
    }
    if (catchUp)
        catchUp->cancel();
    if (reconciler)
        reconciler->stop();
    if (stream) {
        stream->stop();
        if (const auto hook = afterStreamStopHook())
            hook(*this);
        // The watcher's thread may have dropped m_stream by now: the held one counts.
        if (!saveStreamInfo(*stream))
            qCWarning(lcVelmora,
                      "QVDirectoryWatcher: the position of %s was not saved; its next start indexes it in full",
                      qUtf8Printable(path()));
    }
    std::lock_guard lock(m_mutex);
    if (m_observer.isValid()) {
        NotificationCenter::defaultCenter().removeObserver(m_observer);
        m_observer = ObserverToken();
    }
    m_devUuid.reset();
}

bool QVDirectoryWatcher::saveStreamInfo(const FileSystemEventStream &stream)
{
    QString path;
    std::optional<QUuid> devUuid;
    {
        std::lock_guard lock(m_mutex);
        path = m_path;
        devUuid = m_devUuid;
    }
    if (!devUuid)
        return true; // a device without identity keeps no position: nothing to save
    if (path.isEmpty())
        return false;
    const quint64 position = stream.latestEventId();
    if (position == kFSEventStreamEventIdSinceNow || position >= kLargestPosition)
        return false;
    bool written = false;
    bool found = false;
    standardUserDefaults().updateArray(sourcekeys::kFoldersToObserve, [&](QVariantList &entries) {
        const qint64 index = entryIndexOf(entries, path);
        if (index == kNotFound)
            return;
        found = true;
        QVariantMap entry = entries.at(index).toMap();
        entry.insert(sourcekeys::kSinceWhen, QVariant::fromValue<quint64>(position));
        entry.insert(sourcekeys::kUUIDString, devUuid->toString(QUuid::WithoutBraces));
        entries[index] = entry;
        written = true;
    });
    // No entry: the source was removed meanwhile, and its position with it.
    return written || !found;
}

// ---- Stored entry ---------------------------------------------------------------------

bool QVDirectoryWatcher::watchingHasJustStarted() const
{
    const QString folder = path();
    const QVariantList entries = standardUserDefaults().arrayForKey(sourcekeys::kFoldersToObserve);
    const qint64 index = entryIndexOf(entries, folder);
    if (index == kNotFound)
        return false;
    const QVariantMap entry = entries.at(index).toMap();
    return !entry.contains(sourcekeys::kSinceWhen) && !entry.contains(sourcekeys::kUUIDString);
}

bool QVDirectoryWatcher::streamInfo(quint64 *eventId, QUuid *uuid) const
{
    const QVariantList entries = standardUserDefaults().arrayForKey(sourcekeys::kFoldersToObserve);
    const qint64 index = entryIndexOf(entries, path());
    if (index == kNotFound)
        return false;
    const QVariantMap entry = entries.at(index).toMap();
    const QString text = entry.value(sourcekeys::kUUIDString).toString();
    const QUuid stored = QUuid::fromString(text);
    const std::optional<quint64> position = positionOf(entry.value(sourcekeys::kSinceWhen));
    // A damaged pair is no position to replay from: the caller asks for a full index.
    if (text.isEmpty() || stored.isNull() || !position)
        return false;
    if (eventId)
        *eventId = *position;
    if (uuid)
        *uuid = stored;
    return true;
}

QVariantList &QVDirectoryWatcher::arrayFromDictionary(QVariantMap &dictionary, const QString &key)
{
    auto it = dictionary.find(key);
    if (it == dictionary.end())
        it = dictionary.insert(key, QVariantList());
    // QVariantMap holds QVariant; edit the list inside it in place.
    return *static_cast<QVariantList *>(it->data());
}

// ---- State ----------------------------------------------------------------------------

QUrl QVDirectoryWatcher::url() const
{
    std::lock_guard lock(m_mutex);
    return m_url;
}

QString QVDirectoryWatcher::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

std::optional<QUuid> QVDirectoryWatcher::devUuid() const
{
    std::lock_guard lock(m_mutex);
    return m_devUuid;
}

quint64 QVDirectoryWatcher::latestEventId() const
{
    std::lock_guard lock(m_mutex);
    return m_stream ? m_stream->latestEventId() : kFSEventStreamEventIdSinceNow;
}

bool QVDirectoryWatcher::caughtUpWithTheIndex() const
{
    std::shared_ptr<IndexCatchUp> catchUp;
    {
        std::lock_guard lock(m_mutex);
        catchUp = m_catchUp;
    }
    return !catchUp || catchUp->delivered();
}

void QVDirectoryWatcher::wholeIndexDidStop()
{
    setNeedsScan(false);
    std::shared_ptr<IndexCatchUp> catchUp;
    {
        std::lock_guard lock(m_mutex);
        catchUp = m_catchUp;
    }
    if (catchUp)
        catchUp->reached(IndexCatchUp::Step::IndexEnded);
}

// ---- Events ---------------------------------------------------------------------------

bool QVDirectoryWatcher::pathIsValid(const QString &itemPath) const
{
    QByteArray root;
    std::optional<QVIndexAdmission> admission;
    {
        std::lock_guard lock(m_mutex);
        root = platform::bytesOfPath(m_path);
        admission.emplace(m_admission);
    }
    const QByteArray item = platform::bytesOfPath(itemPath);
    if (root.isEmpty() || item.size() <= root.size() + 1 || !item.startsWith(root) || item.at(root.size()) != '/')
        return false;
    const QByteArrayView below = QByteArrayView(item).sliced(root.size() + 1);
    qsizetype from = 0;
    for (qsizetype slash; (slash = below.indexOf('/', from)) >= 0; from = slash + 1) {
        if (!QVIndexAdmission::descendsIntoFolder(below.sliced(from, slash - from)))
            return false;
    }
    const QByteArrayView name = below.sliced(from);
    if (name.isEmpty() || QVIndexAdmission::isHiddenName(name))
        return false;
    struct stat st = {};
    // Any length: the walk indexes files past PATH_MAX, and a path too long
    // for lstat is not a file gone.
    if (platform::lstatAnyLength(item.constData(), &st) != 0)
        return true; // gone: its row, if any, must go too
    if (S_ISDIR(st.st_mode))
        return true; // the jobs walk it with the same rule
    return admission->admitsFile(name, st.st_mode);
}

void QVDirectoryWatcher::fsEventsCallback(const std::vector<FileSystemEvent> &events)
{
    const QUrl folderURL = url();
    const QString folderPath = path();
    QVariantMap changes;
    bool historyPostedInThisDelivery = false;
    for (const FileSystemEvent &event : events) {
        const quint32 flags = event.flags;
        if (flags & kFSEventStreamEventFlagRootChanged) {
            rootChanged();
            continue;
        }
        if (flags & kLostHistoryMask) {
            // Once: the pending full index covers every later loss as well.
            if (!needsScan()) {
                setNeedsScan(true);
                post(indexerkeys::NeedToBeReindexed{folderPath, std::nullopt});
            }
            continue;
        }
        if (flags & kFSEventStreamEventFlagHistoryDone) {
            setHistoryDoneAlreadyFired(true);
            const bool searchAsked = m_searchAskedAtStart.exchange(false);
            if (!needsScan() && eventsBeforeHistoryDone() == 0 && !searchAsked)
                post(watcherkeys::NeedSearching{folderURL});
            post(watcherkeys::UpdatingForTheWhatchedHistory{folderURL, false});
            // needsScan is never set when a replay starts, so here it can only
            // mean history lost during the replay: its full index is pending.
            continue;
        }
        if (needsScan())
            setNeedsScan(!m_justStarted.load());
        // Reported also while a full index is pending or runs: its walk may
        // have passed the item's folder already. The registry parks the batch
        // while the source indexes and hands it over once the index ended;
        // the jobs then find what the walk already wrote and keep one row.
        if (!(flags & kChangeMask))
            continue;
        // Only a stream with a history phase ends it with HistoryDone; a YES
        // anywhere else would never be followed by its NO.
        if (eventsBeforeHistoryDone() == 0 && !historyDoneAlreadyFired() && !historyPostedInThisDelivery
            && m_startedFromSavedPosition.load()) {
            post(watcherkeys::UpdatingForTheWhatchedHistory{folderURL, true});
            historyPostedInThisDelivery = true;
            m_historyUpdateAnnounced.store(true);
        }
        if (!pathIsValid(event.path))
            continue;
        const bool isDir = flags & kFSEventStreamEventFlagItemIsDir;
        const QVariantMap entry{{kIsDir, isDir}, {kPath, event.path}};
        quint64 added = 0;
        if ((flags & kFSEventStreamEventFlagItemCreated) && !isDir) {
            arrayFromDictionary(changes, kItemCreated).append(entry);
            ++added;
        }
        if (flags & kFSEventStreamEventFlagItemRemoved) {
            arrayFromDictionary(changes, kItemRemoved).append(entry);
            ++added;
        }
        if ((flags & kFSEventStreamEventFlagItemModified) && !isDir) {
            arrayFromDictionary(changes, kItemModified).append(entry);
            ++added;
        }
        if (flags & kFSEventStreamEventFlagItemRenamed) {
            arrayFromDictionary(changes, kItemRenamed).append(entry);
            ++added;
        }
        m_eventsBeforeHistoryDone.fetch_add(added);
    }
    if (!changes.isEmpty())
        post(watcherkeys::UpdateStatusOfWatchedFolder{folderURL, changes});
}

void QVDirectoryWatcher::rootChanged()
{
    const QUrl folderURL = url();
    const QString folderPath = path();
    // Moves and deletions of the folder and of its parents come as one kind of
    // event, and several may have merged into one: what is at the path now decides.
    struct stat st = {};
    const bool present = ::stat(platform::bytesOfPath(folderPath).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool wasMissing = m_folderMissing.exchange(!present);
    if (!present) {
        if (!wasMissing) {
            qCInfo(lcVelmora, "QVDirectoryWatcher: %s is no longer there; its source waits for it",
                   qUtf8Printable(folderPath));
            post(watcherkeys::WatchedFolderIsMissing{folderURL, true});
        }
        return;
    }
    qCInfo(lcVelmora, "QVDirectoryWatcher: %s is there again; it is indexed in full", qUtf8Printable(folderPath));
    if (wasMissing)
        post(watcherkeys::WatchedFolderIsMissing{folderURL, false});
    // What happened to it while it was away was not seen: its index is built
    // anew, also when an earlier loss still waits for its full index.
    setNeedsScan(true);
    post(indexerkeys::NeedToBeReindexed{folderPath, std::nullopt});
}

void QVDirectoryWatcher::watchLimitWasReached(const FileSystemEventStreamError &error)
{
    if (error.kind != FileSystemEventStreamErrorKind::WatchLimitReached)
        return;
    m_watchLimitReached.store(true);
    const QString folder = path();
    qCWarning(lcVelmora,
              "QVDirectoryWatcher: %s cannot be watched whole (first unwatched folder %s); "
              "reconciling it periodically",
              qUtf8Printable(folder), qUtf8Printable(error.path));
    // Told from the main thread's loop, so the stream goes on reading meanwhile.
    runOnMain([folder] { QVErrorDelegate::sharedControl()->showError(kWatchLimitError, kWatchLimitInfo, {folder}); });

    std::lock_guard lock(m_mutex);
    if (m_stopped || m_reconciler || !m_stream)
        return;
    std::weak_ptr<FileSystemEventStream> weakStream = m_stream;
    auto reconciler = std::make_shared<QVWatchReconciler>(m_reconcileInterval, [weakStream] {
        // Once every folder is watched again, live events suffice.
        if (const auto stream = weakStream.lock(); stream && stream->watchLimitReached())
            stream->reconcile();
    });
    if (reconciler->start())
        m_reconciler = std::move(reconciler);
}
