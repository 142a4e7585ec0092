// The registry's watching control: switching watchers on and off, the start
// decision between a full index and a replay, the iTunes-library exclusion
// pass, and the sources of volumes that come and go.
#include "sources/registry/QVSourcesCntrl.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVAppsSupport.h"
#include "library/QVDictionaryValues.h"
#include "library/QVFilesUtilities.h"
#include "platform/Log.h"
#include "platform/PathComponents.h"
#include "platform/files/Bookmark.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/volumes/MountWatcher.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVSourceContentPane.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "sources/watcher/QVDirectoryWatcher.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QMutexLocker>
#include <QSet>

#include <algorithm>

using namespace sourcekeys;

namespace {

using watcherkeys::kNeedSearching;

QVFilesUtilities *files()
{
    return QVFilesUtilities::sharedControl();
}

platform::NotificationCenter &center()
{
    return platform::NotificationCenter::defaultCenter();
}

bool sameURL(const QUrl &a, const QUrl &b)
{
    return a == b || a.adjusted(QUrl::StripTrailingSlash) == b.adjusted(QUrl::StripTrailingSlash);
}

// Packs a record into the request map that startWatcher reads. needsSearch is copied at this
// moment, so a later change of the record does not reach a request already built; the record
// itself goes along as a shared pointer.
QVariantMap watchRequestOf(const std::shared_ptr<QVSourceItem> &record)
{
    return {{kUrl, record->url()},
            {kDatabasePath, record->databasePath()},
            {kNeedsSearch, record->needsSearch()},
            {kSourceItem, platform::variantFromPointer(record)}};
}

} // namespace

platform::OperationQueue &sourcesOperationQueue()
{
    // Allocated on first use and not freed, so the queue is still there for callers that reach it
    // while static objects are being destroyed at exit.
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("sources"));
    return queue;
}

// ---- Observers ----------------------------------------------------------------------

QString QVSourcesCntrl::folderPathOfURL(const QUrl &url)
{
    return files()->folderPathWithURL(url);
}

void QVSourcesCntrl::registerWatchingObservers()
{
    observeOwnNamed(&QVSourcesCntrl::startFirstObservation);
    observeOwnNamed(&QVSourcesCntrl::startObservation);
    observeOwnNamed(&QVSourcesCntrl::pauseObservation);
}

// Finds the record a payload carries: a shared pointer is answered as it is, a plain one is
// exchanged for the shared pointer of the same listed record. Null means that neither form led to
// a record, and callers have to allow for it.
std::shared_ptr<QVSourceItem> QVSourcesCntrl::recordFromPayload(const QVariantMap &userInfo) const
{
    const QVariant value = userInfo.value(kSourceItem);
    if (std::shared_ptr<QVSourceItem> record = platform::sharedFromVariant<QVSourceItem>(value))
        return record;
    // A plain pointer is only taken for a record this registry lists.
    const QVSourceItem *pointer = platform::pointerFromVariant<QVSourceItem>(value);
    if (!pointer)
        return nullptr;
    // The plain pointer is compared by address and not read through, so a pointer to a record that
    // is already gone is not dereferenced here.
    for (const std::shared_ptr<QVSourceItem> &record : sourceItems().value_or(SourceItems())) {
        if (record.get() == pointer)
            return record;
    }
    return nullptr;
}

// ---- The three requests ---------------------------------------------------------------

void QVSourcesCntrl::startFirstObservation(const StartFirstObservation &notice)
{
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    if (!record)
        return;
    // Set before the test for a forced pause: such a source counts as started in its record,
    // although it gets no watcher and neither of the two settings below is written.
    record->setObservingStarted(true);
    if (record->isForcePaused())
        return;
    // The switch has to be on before the exclusion pass, which reads an iTunes library's
    // switchIsOn() to decide whether its path is added to the folders around it or taken out of
    // them.
    record->setSwitchIsOn(true);
    center().post(QString(kSwitchButtonItem), SwitchButtonItem{record});
    searchForItemsToExclude(record);
    updatePreferencesForItemWithURL(record->url(), kObservingIsOn, true);
    updatePreferencesForItemWithURL(record->url(), kObservingHasStarted, true);
    // needsSearch stays: only "startObservation" consumes it.
    doObserveFolders(watchRequestOf(record));
}

void QVSourcesCntrl::startObservation(const StartObservation &notice)
{
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    if (!record)
        return;
    // With pauseForRemotion set, just the watcher is started. The exclusions and the stored
    // kObservingIsOn stay as they are, the counterpart of what pauseObservation leaves alone under
    // the same flag.
    if (!notice.pauseForRemotion) {
        const bool posted = searchForItemsToExclude(record);
        // A pass that posted has already asked for a new search of the folder, so the saved
        // duplicates are loaded when it did not. An iTunes library loads them in either case,
        // because the requests posted on its behalf name the folders that contain it.
        if (!posted || record->appTag() == QVAppsSupport::kiTunesTag) {
            if (const std::shared_ptr<QVSourceContentPane> pane = record->contentCntrl())
                pane->loadSavedDupes();
        }
        updatePreferencesForItemWithURL(record->url(), kObservingIsOn, true);
    }
    // The request takes its copy of needsSearch before the flag is cleared on the next line. In
    // the reverse order the watcher would be told that no search is due, and the one still owed
    // would be lost.
    doObserveFolders(watchRequestOf(record));
    record->setNeedsSearch(false);
}

void QVSourcesCntrl::pauseObservation(const PauseObservation &notice)
{
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    if (!record)
        return;
    // The watcher stops whatever the notice says. With pauseForRemotion set that is all that
    // happens, so the stored kObservingIsOn still tells how the source was switched before.
    doStopObserving({record->url()});
    if (notice.pauseForRemotion)
        return;
    searchForItemsToExclude(record);
    updatePreferencesForItemWithURL(record->url(), kObservingIsOn, false);
    if (!platform::standardUserDefaults().boolForKey(kShowResultWhenPaused)) {
        // Posted from the sources' queue instead of the calling thread. The lambda holds its own
        // shared pointer, which keeps the record alive for as long as the job exists.
        sourcesOperationQueue().addOperation(
            [record] { platform::NotificationCenter::defaultCenter().post(record, searchkeys::FreeDupesMemory{}); });
    }
}

// ---- Starting and stopping watchers ------------------------------------------------------

void QVSourcesCntrl::doObserveFolders(const QVariantList &requests)
{
    for (const QVariant &request : requests)
        startWatcher(request.toMap());
}

// Creates, lists and starts one watcher, and settles whether it begins with a full index or a
// replay. A request without an index path, or a record whose index was stopped, gets the full
// index at once; for the others the answer comes from a callback that looks at the index summary.
void QVSourcesCntrl::startWatcher(const QVariantMap &request)
{
    const QUrl url = request.value(kUrl).toUrl();
    if (url.toLocalFile().isEmpty()) {
        qCWarning(lcVelmora) << "doObserveFolders: a watch request without a path is passed over";
        return;
    }
    // Tested before anything is created, so a request that arrives after the sources were quiesced
    // leaves no watcher and no entry in the list.
    if (m_quiesced.load()) {
        qCDebug(lcVelmora) << "doObserveFolders: the sources are quiesced; no watcher for" << url;
        return;
    }
    const std::shared_ptr<QVSourceItem> record = recordFromPayload(request);
    const QString folder = folderPathOfURL(url);

    const std::shared_ptr<QVDirectoryWatcher> watcher = QVDirectoryWatcher::create();
    watcher->setLatency(m_watcherLatency.load());
    // The replay reads the listed record's index; at launch the request has no
    // record, but the record was listed just before.
    if (const std::shared_ptr<QVSourceItem> history = record ? record : sourceItemWithPath(folder))
        watcher->setSourceItem(history);

    // A replay only brings an index up to date that was complete: a stopped
    // one is rebuilt whichever of the record and the summary says so.
    const bool recordSaysStopped = record && record->indexWasStopped();
    // This start keeps indexIt true, which answers the flag. Left set, it would force a full index
    // at each later start as well.
    if (recordSaysStopped)
        record->setIndexWasStopped(false);
    bool indexIt = true;
    const QString databasePath = request.value(kDatabasePath).toString();
    if (!databasePath.isEmpty() && !recordSaysStopped) {
        const QString absolute = files()->setAbsolutePath(folder);
        const bool needsSearch = qvdict::toBool(request.value(kNeedsSearch));
        // Weak because the watcher holds the decision callback: a shared pointer captured in it
        // would make the watcher keep itself alive.
        const std::weak_ptr<QVDirectoryWatcher> weakWatcher = watcher;
        auto decide = [url, needsSearch, weakWatcher](const std::optional<QVariantMap> &info) {
            // True stands for a full index: there is no summary to rely on, or it is marked
            // kIndexStopped. Otherwise the answer is false, a replay, and a search that is still
            // due is requested right here instead of waiting for changes.
            if (!info || qvdict::boolValue(*info, qvvdb::kIndexStopped))
                return true;
            if (needsSearch) {
                // The replay then asks for no second search unless it brings changes.
                if (const auto w = weakWatcher.lock())
                    w->setSearchAskedAtStart(true);
                center().post(QString(kNeedSearching), watcherkeys::NeedSearching{url});
            }
            return false;
        };
        // The watcher's thread reads the summary before its stream starts: the
        // caller (mostly the main thread) neither opens the index nor waits
        // for a job that holds it (a full index, for the whole of its walk).
        QVVelmoraSQLite *store = record ? record->sqlLite() : QVVelmoraSQLite::sharedControl();
        // Not the final answer, since the callback set next is asked on the watcher's thread. It
        // captures the record beside the raw store pointer obtained from it, so the record cannot
        // be destroyed while the callback may still use that store.
        indexIt = false;
        watcher->setIndexDecision([store, record, databasePath, absolute, decide] {
            return decide(store->infoOfDatabaseAtPath(databasePath, absolute));
        });
    }

    // Listed before the thread starts: a stop that comes at once finds it, and
    // the watcher then ends before it watches anything.
    addObservedLocation({url, [watcher] { watcher->stopStream(); }, watcher});
    if (!watcher->startWatchingDir(url, indexIt)) {
        qCWarning(lcVelmora) << "doObserveFolders: no thread for the watcher of" << folder;
        QMutexLocker locker(&m_mutex);
        // Matched by watcher and not by URL, so an entry that another thread listed for the same
        // folder in the meantime stays. Removing the entry also drops both shared pointers it
        // held, the one inside the stop callback included.
        m_observedLocations.removeIf([&](const ObservedLocation &location) { return location.watcher == watcher; });
    }
}

// Each URL removes and stops at most one watcher, the first listed entry that sameURL accepts; a
// URL without a watcher is passed over. The lock is taken anew for each URL and is not held while
// a watcher stops.
void QVSourcesCntrl::doStopObserving(const QList<QUrl> &urls)
{
    for (qsizetype i = urls.size() - 1; i >= 0; --i) {
        std::function<void()> stop;
        {
            QMutexLocker locker(&m_mutex);
            const auto it =
                std::find_if(m_observedLocations.begin(), m_observedLocations.end(),
                             [&](const ObservedLocation &location) { return sameURL(location.url, urls.at(i)); });
            if (it == m_observedLocations.end())
                continue;
            // Copied before erase destroys the entry. For entries made by startWatcher the copy
            // also owns the watcher, which must outlive its own stop now that the list no longer
            // holds it.
            stop = it->stopStream;
            m_observedLocations.erase(it);
        }
        // Outside the lock: the stop writes the stream's position to the settings.
        if (stop)
            stop();
    }
}

// Applies to watchers started from now on, because startWatcher reads the value once when it
// creates one; those already running keep theirs.
void QVSourcesCntrl::setWatcherLatency(double seconds)
{
    m_watcherLatency.store(seconds);
}

// ---- iTunes-library exclusion pass -------------------------------------------------------

bool QVSourcesCntrl::searchForItemsToExclude(const std::shared_ptr<QVSourceItem> &record)
{
    // One snapshot serves both loops, which look at each iTunes library together with each folder
    // that contains it. Every such folder is brought in line with the library's switch and saved,
    // but notices are posted, and true is answered, only for pairs that the given record is part
    // of.
    const SourceItems items = sourceItems().value_or(SourceItems());
    bool posted = false;
    for (const std::shared_ptr<QVSourceItem> &library : items) {
        if (!library->isAppSupport() || library->appTag() != QVAppsSupport::kiTunesTag)
            continue;
        const QString libraryPath = library->path();
        if (libraryPath.isEmpty())
            continue;
        for (const std::shared_ptr<QVSourceItem> &folder : items) {
            if (folder == library)
                continue;
            // A containing folder has the shorter path, so the length test spares most pairs the
            // component check and also rules out an entry with exactly the library's path.
            const QString folderPath = folder->path();
            // Whole components: a library in ".../Music2" is not inside ".../Music".
            if (folderPath.isEmpty() || folderPath.size() >= libraryPath.size()
                || !platform::isPathBelowFolder(libraryPath, folderPath))
                continue;
            QStringList excluded = folder->excludedByLocation();
            // With a library at /Music/Lib and a source at /Music, switching the library on puts
            // /Music/Lib into the folder's excludedByLocation and marks the folder as a parent.
            // Switching it off takes the path out again and clears the mark.
            if (library->switchIsOn()) {
                const QVariantList byUser = folder->excludedByUsers();
                // A path the user excluded is left to the user's own list: it is not copied into
                // the location list, and switching the library off later removes it from the
                // location list alone, so the user's choice stands.
                if (!byUser.contains(QVariant(libraryPath))) {
                    if (!excluded.contains(libraryPath)) {
                        excluded.append(libraryPath);
                        folder->setExcludedByLocation(excluded);
                    }
                    folder->setIsParentFolderOfAppSupported(true);
                }
            } else if (folder->isParentFolderOfAppSupported()) {
                if (excluded.removeAll(libraryPath) > 0)
                    folder->setExcludedByLocation(excluded);
                folder->setIsParentFolderOfAppSupported(false);
            }
            folder->saveExcludedByItems();
            if (record == folder || record == library) {
                // Both notices concern the folder even when the record is the library, because the
                // folder's exclusions are what this pass worked on.
                center().post(folder, UpdateExcluded{libraryPath});
                center().post(QString(kNeedSearching), watcherkeys::NeedSearching{folder->url()});
                posted = true;
            }
        }
    }
    return posted;
}

// ---- Volumes --------------------------------------------------------------------------------

void QVSourcesCntrl::setMountWatcher(std::unique_ptr<platform::MountWatcher> watcher)
{
    // The former watcher is destroyed first, and its connections with it, so two watchers do not
    // report the same volume. Passing null ends the following of volumes.
    m_mountWatcher.reset();
    if (!watcher)
        return;
    // The registry must already be held by a shared_ptr. Before that, as in its constructor,
    // weak_from_this() gives an empty pointer and both signals would be ignored. Being weak, the
    // connections do not keep the registry alive either.
    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    QObject::connect(watcher.get(), &platform::MountWatcher::volumeMounted, watcher.get(), [weak](const QString &) {
        if (const auto self = weak.lock())
            self->newDiskDidBecomeAvailable();
    });
    QObject::connect(watcher.get(), &platform::MountWatcher::volumeUnmounted, watcher.get(),
                     [weak](const QString &mountPoint) {
                         if (const auto self = weak.lock())
                             self->aDiskWillBecomeUnavailable(mountPoint, kDidUnmount);
                     });
    // A failed start is only logged: the watcher is kept all the same, and the sources already
    // listed go on without news of volumes.
    if (!watcher->start())
        qCWarning(lcVelmora) << "the sources of volumes that come and go are not followed: no mount table watch";
    m_mountWatcher = std::move(watcher);
}

// The mount point from the signal is not needed, because the pass looks at all mounted volumes and
// skips the folders that are listed already.
void QVSourcesCntrl::newDiskDidBecomeAvailable()
{
    // The mount table, the bookmarks and the index summaries are read on the
    // sources' queue; the GUI thread only lists and starts the watchers.
    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    sourcesOperationQueue().addOperation([weak] {
        if (const auto self = weak.lock())
            self->setUpSourcesOfMountedVolumes();
    });
}

// Matches the mounted volumes with the stored folder entries by volume UUID and sets up those not
// listed yet. Once their records are listed, a further run collects nothing for them and ends at
// the empty test.
void QVSourcesCntrl::setUpSourcesOfMountedVolumes()
{
    const QVariantList volumes = files()->volumesLocationArray();
    const QVariantList entries = platform::standardUserDefaults().arrayForKey(kFoldersToObserve);
    // Holds the listed folders in the absolute form that the bookmark paths are also given below,
    // so that both can be compared as plain strings.
    QSet<QString> listed;
    for (const std::shared_ptr<QVSourceItem> &record : sourceItems().value_or(SourceItems()))
        listed.insert(files()->setAbsolutePath(folderPathOfURL(record->url())));

    QVariantList collected;
    // Positions of entries already collected: if two volumes report the same UUID, an entry is
    // still set up once.
    QSet<qsizetype> taken;
    for (const QVariant &volume : volumes) {
        const QUrl volumeURL = volume.toMap().value(QLatin1String(QVFilesUtilities::kFolderInfoURL)).toUrl();
        const QString uuid = files()->volumeUUIDWithItemURL(volumeURL);
        if (uuid.isEmpty())
            continue; // a volume without a UUID is no proof of any entry's volume
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QVariantMap entry = entries.at(i).toMap();
            // The UUID is compared before the bookmark is resolved, so entries that belong to
            // other volumes cost no bookmark resolution.
            if (taken.contains(i) || entry.value(kVolumeUUID).toString() != uuid)
                continue;
            const QString path = platform::pathFromBookmarkData(entry.value(kBookmark).toByteArray());
            if (path.isEmpty() || listed.contains(files()->setAbsolutePath(path)))
                continue;
            // Marked only after the bookmark has led to an unlisted path, so an entry that failed
            // stays open for another volume with the same UUID.
            taken.insert(i);
            collected.append(entries.at(i));
        }
    }
    if (collected.isEmpty())
        return;
    StoredEntryEdits notStored; // what loading would change in these entries is not written
    QVariantList itemsToWatch;
    const QVariantList items = setupFoldersToMonitor(collected, &notStored, &itemsToWatch);
    const QList<std::shared_ptr<QVSourceItem>> records = prepareRecords(items);
    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    platform::runOnMain([weak, records, itemsToWatch] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->checkForSetupWorkWindow();
        // Records are listed before the watchers start: for a request that carries no record,
        // startWatcher looks the source up by its path and would not find it in the reverse order.
        if (!records.isEmpty())
            self->listRecords(records, kBothTablesTag, true);
        if (!itemsToWatch.isEmpty())
            self->doObserveFolders(itemsToWatch);
    });
}

void QVSourcesCntrl::aDiskWillBecomeUnavailable(const QString &volumePath, const QString &eventName)
{
    Q_UNUSED(eventName); // only "did unmount" exists here: every source on the volume goes
    // The positions collected below refer to this snapshot, and RemoveUnavailableSources passes
    // them on as they are. They fit the table only while it shows the sources in the same order.
    const SourceItems items = sourceItems().value_or(SourceItems());
    QList<qint64> indexes;
    QList<QUrl> urls;
    // Each search resumes one place behind the last hit. With sources 0 and 2 of three on the
    // volume, it finds 0, then 2, then kNotFound, and indexes holds 0 and 2.
    for (qint64 i = indexOfPathSourceItemInArray(items, volumePath, 0); i != kNotFound;
         i = indexOfPathSourceItemInArray(items, volumePath, i + 1)) {
        const std::shared_ptr<QVSourceItem> &record = items.at(i);
        stopIndexing(record);
        indexes.append(i);
        urls.append(record->url());
    }
    if (!indexes.isEmpty()) {
        // The watchers stop after the indexing of all affected sources has been told to stop, in
        // one call for all the URLs.
        doStopObserving(urls);
        const QString table = platform::standardUserDefaults().boolForKey(kIsWindowOpen) ? QString(kWindowTableView)
                                                                                         : QString(kPopoverTableView);
        center().post(table, RemoveUnavailableSources{indexes});
    }
    // Outside the test above, so the badge is also refreshed when no source lay on the volume.
    showBadgeImage();
}

// Answers the position of the first source at or after start whose folder lies on the volume, or
// kNotFound. A negative start counts as 0. Both paths go through the same conversion first, so
// that they are compared in one form.
qint64 QVSourcesCntrl::indexOfPathSourceItemInArray(const SourceItems &items, const QString &path, qint64 start)
{
    const QString volume = files()->fileSystemPathFromKeyForm(path);
    if (volume.isEmpty())
        return kNotFound;
    for (qint64 i = std::max<qint64>(start, 0); i < items.size(); ++i) {
        // The URL, not path(): once the volume is gone the folder is no longer there.
        const QString folder = files()->fileSystemPathFromKeyForm(items.at(i)->url().toLocalFile());
        if (!folder.isEmpty() && platform::isPathInsideFolder(folder, volume))
            return i;
    }
    return kNotFound;
}
