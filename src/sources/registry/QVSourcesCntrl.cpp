/*
 * Keeps the list of source records in step with the source entries in the settings, from the load
 * at launch to the quit. The load turns usable stored entries into items, makes records of them,
 * lists these and announces them by notifications, and then starts observing folders; corrections
 * to the stored entries are gathered on the way and written last. The record list, the requests
 * and the change batch waiting for it, and the observed locations share one mutex, which is
 * released before notifications are posted or records are called. Stored entries are looked up
 * afresh for each write, because the stored list can change between reading and writing. Quitting
 * tells all the work to stop first and then waits for it under a single deadline.
 */
#include "sources/registry/QVSourcesCntrl.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVAppsSupport.h"
#include "library/QVDictionaryValues.h"
#include "library/QVFilesUtilities.h"
#include "platform/Log.h"
#include "platform/files/Bookmark.h"
#include "platform/files/SecurityScope.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/volumes/MountWatcher.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVInterfaceCntrlInterface.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "sources/watcher/QVDirectoryWatcher.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QMutexLocker>
#include <QSet>

#include <algorithm>

using namespace sourcekeys;

namespace {

QVFilesUtilities *files()
{
    return QVFilesUtilities::sharedControl();
}

// Entry identity resolves bookmarks without regard to staleness.
QUrl resolveForIdentity(const QByteArray &bookmark)
{
    return files()->urlWithDataAlias(bookmark);
}

// Flags stored as numbers pass as well as real booleans; a string such as "true" does not.
bool isBooleanLike(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// An empty list passes, since all_of over no elements is true; a single element of another type
// makes the whole list fail.
bool isStringList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return true;
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    return std::all_of(list.cbegin(), list.cend(),
                       [](const QVariant &element) { return element.typeId() == QMetaType::QString; });
}

// Why a present value of an entry cannot be used; empty when every value can.
QString wrongTypedValue(const QVariantMap &entry)
{
    struct Check
    {
        QLatin1String key;
        bool (*valid)(const QVariant &);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers that the table
    // holds.
    static const Check checks[] = {
        {kObservingIsOn, isBooleanLike},
        {kObservingHasStarted, isBooleanLike},
        {kShowAcceptedDupes, isBooleanLike},
        {kCriteria, [](const QVariant &v) { return v.typeId() == QMetaType::QVariantMap; }},
        {kExcludedByLocation, isStringList},
        {kRawExcludedExtensions, isStringList},
        {kDatabasePath, [](const QVariant &v) { return v.typeId() == QMetaType::QString; }},
    };
    for (const Check &check : checks) {
        const auto it = entry.constFind(check.key);
        // A missing key is no error, because entryValue supplies a default for it. The first bad
        // key in table order is the one reported.
        if (it != entry.cend() && !check.valid(it.value()))
            return QString(check.key);
    }
    return QString();
}

// The values of a new entry stand in for the ones an entry lacks.
QVariant entryValue(const QVariantMap &entry, QLatin1String key)
{
    // A key that is present wins even when its value is empty; the defaults below apply just to
    // missing keys.
    const auto it = entry.constFind(key);
    if (it != entry.cend())
        return it.value();
    if (key == kCriteria)
        return QVCriteria::sharedControl()->defaultCriteria();
    if (key == kExcludedByLocation)
        return QVCriteria::sharedControl()->defaultExclusions();
    if (key == kRawExcludedExtensions)
        return QVariantList{QStringLiteral("")};
    if (key == kDatabasePath)
        return QStringLiteral("");
    // The keys that reach this point from this file's callers are the on/off flags, which start
    // switched off.
    return false;
}

// The URL of the folder's description (a link answers its destination);
// none when the folder is missing.
QUrl describedFolderURL(const QUrl &url)
{
    return files()->directoryInfoForURL(url).value(QLatin1String(QVFilesUtilities::kFolderInfoURL)).toUrl();
}

} // namespace

// Builds the item a record is made from. Only the keys named here are copied, each with its
// default when missing; the bookmark stays behind in the settings, and the item carries the
// resolved URL in its place.
QVariantMap QVSourcesCntrl::itemDictionary(const QUrl &url, const QVariantMap &entry)
{
    QVariantMap item{{kUrl, url}};
    for (QLatin1String key : {kObservingIsOn, kObservingHasStarted, kRawExcludedExtensions, kCriteria, kDatabasePath,
                              kExcludedByLocation, kShowAcceptedDupes})
        item.insert(key, entryValue(entry, key));
    return item;
}

// ---- Set-up -----------------------------------------------------------------------

std::shared_ptr<QVSourcesCntrl> QVSourcesCntrl::initWithDictionary(const QVariantMap &controllers)
{
    auto registry = std::make_shared<QVSourcesCntrl>(PrivateTag());
    registry->m_interfaceCntrl =
        platform::sharedFromVariant<QVInterfaceCntrlInterface>(controllers.value(kInterfaceCntrl));
    registry->m_mainWindowViewCntrl = controllers.value(kMainWindowViewCntrl).value<QObject *>();
    // Registration needs weak_from_this(), which works only once a shared pointer owns the object.
    // That is why it happens here after make_shared and not in the constructor.
    registry->registerObservers();
    registry->setMountWatcher(std::make_unique<platform::MountWatcher>());
    registry->setUpSources(kWindowTableTag);
    return registry;
}

QVSourcesCntrl::QVSourcesCntrl(PrivateTag) : m_watcherLatency(QVDirectoryWatcher::kLatency)
{
}

QVSourcesCntrl::~QVSourcesCntrl()
{
    // Takes off the handlers registered with this object as their owner. Their weak references can
    // no longer be locked at this point, so the work that remains is stopping what the registry
    // started.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    m_mountWatcher.reset();
    // The watchers post to observers of this registry: none may outlive it.
    // No event loop runs in here: the calls queued to the main thread could
    // reach objects already gone around a registry that is going.
    quiesce(std::chrono::milliseconds(kQuitWaitMilliseconds), false);
}

void QVSourcesCntrl::registerObservers()
{
    // The handlers of adding, watching and change batches come with those parts.
    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    // The handler holds the registry weakly, so being registered does not keep it alive.
    platform::NotificationCenter::defaultCenter().observe<SetupWindow>(
        QString(kSetupWindow),
        [weak](const SetupWindow &notice) {
            if (const auto self = weak.lock())
                self->setupWindowNotif(notice);
        },
        this);
    registerWatchingObservers();
    registerBatchObservers();
    registerSourcesObservers();
}

// ---- Launch load --------------------------------------------------------------------

void QVSourcesCntrl::setUpSources(qint64 tableViewTag)
{
    setupFoldersToObserve(tableViewTag);
}

void QVSourcesCntrl::setupFoldersToObserve(qint64 tableViewTag)
{
    // Read as a raw value, so that a setting of the wrong type can be told from one that is absent
    // and gets its warning.
    const QVariant stored = platform::standardUserDefaults().objectForKey(kFoldersToObserve);
    if (stored.isValid() && !isList(stored))
        qCWarning(lcVelmora) << "setupFoldersToObserve: \"folders_to_observe\" is not a list; kept, nothing loaded";
    const QVariantList entries = isList(stored) ? stored.toList() : QVariantList();
    {
        // Cleared ahead of the load; doing it afterwards would discard whatever locations the load
        // had recorded.
        QMutexLocker locker(&m_mutex);
        m_observedLocations.clear();
    }
    StoredEntryEdits edits;
    if (!entries.isEmpty())
        doSetUpSources(entries, tableViewTag, &edits);
    // Written after the walk over the entries has ended. storeEntryEdits compares with the stored
    // list as it stands by then, not with the copy read above.
    if (!edits.isEmpty())
        storeEntryEdits(edits);
}

void QVSourcesCntrl::doSetUpSources(const QVariantList &entries, qint64 tableViewTag, StoredEntryEdits *edits)
{
    QVariantList itemsToWatch;
    const QVariantList items = setupFoldersToMonitor(entries, edits, &itemsToWatch);
    // Listing comes before observing, so the records are in the list by the time their folders
    // start to be observed.
    if (!items.isEmpty())
        addItemsToList(items, tableViewTag);
    if (!itemsToWatch.isEmpty())
        doObserveFolders(itemsToWatch);
}

// Sorts each stored entry into one of three outcomes: loaded, kept but not loaded, or removed.
// Removal needs all the proof at once: the bookmark does not resolve, its recorded path can be
// read, the recorded file system is the one mounted there, and nothing exists at the path. Any
// doubt keeps the entry; with an external disk unplugged, for example, the mount test fails and
// the entry waits in the settings.
QVariantList QVSourcesCntrl::setupFoldersToMonitor(const QVariantList &entries, StoredEntryEdits *edits,
                                                   QVariantList *itemsToWatch)
{
    QVariantList items;
    QSet<QString> listed; // absolute paths of the entries taken so far
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariant &original = entries.at(i);
        if (original.typeId() != QMetaType::QVariantMap) {
            qCWarning(lcVelmora) << "setupFoldersToMonitor: entry" << i << "is not a dictionary; kept, not loaded";
            continue;
        }
        // The copy may be changed below, while the original stays as read, because storeEntryEdits
        // finds the stored entry by comparing with it.
        QVariantMap entry = original.toMap();
        const QVariant bookmarkValue = entry.value(kBookmark);
        if (bookmarkValue.typeId() != QMetaType::QByteArray || bookmarkValue.toByteArray().isEmpty()) {
            qCWarning(lcVelmora) << "setupFoldersToMonitor: entry" << i << "has no bookmark data; kept, not loaded";
            continue;
        }
        if (const QString key = wrongTypedValue(entry); !key.isEmpty()) {
            qCWarning(lcVelmora) << "setupFoldersToMonitor: entry" << i << "holds a value of the wrong type for" << key
                                 << "; kept, not loaded";
            continue;
        }
        const QByteArray bookmark = bookmarkValue.toByteArray();
        bool stale = false;
        QByteArray fresh;
        // Besides the URL, this reports whether the bookmark has gone stale and may supply fresh
        // data to store in its place.
        const QUrl url = files()->urlWithDataAlias(bookmark, &stale, &fresh);

        if (url.isEmpty()) {
            // Reads the path kept inside the bookmark data, which can still be there when the
            // bookmark itself no longer resolves.
            const QString recorded = platform::pathFromBookmarkData(bookmark);
            if (recorded.isEmpty()) {
                qCWarning(lcVelmora) << "setupFoldersToMonitor: entry" << i
                                     << "has a bookmark that cannot be read; kept, not loaded";
                continue;
            }
            // An empty mount point lies on the file system that holds it, so a
            // mounted volume at that place proves nothing: the recorded file
            // system must be the one there.
            if (!files()->volumeOfPathIsMounted(recorded) || !platform::bookmarkedFileSystemHoldsPath(bookmark)) {
                qCDebug(lcVelmora) << "setupFoldersToMonitor: the volume of" << recorded
                                   << "is not mounted; kept for a later mount";
                continue;
            }
            // Something at the path that the bookmark does not resolve to (another
            // file system now holds it) is not proof that the source is gone.
            if (files()->itemAtPathExists(recorded)) {
                qCWarning(lcVelmora) << "setupFoldersToMonitor: the bookmark of" << recorded
                                     << "does not resolve; kept, not loaded";
                continue;
            }
            qCWarning(lcVelmora) << "setupFoldersToMonitor: source" << recorded
                                 << "is gone from its volume; its entry is removed";
            // Only noted here; storeEntryEdits takes the entry out and queues its database for the
            // clean-up.
            edits->removed.append(original);
            continue;
        }

        // Entries are compared by absolute path and not by bookmark, since different bookmark data
        // can lead to the same folder.
        const QString absolute = files()->setAbsolutePath(url.toLocalFile());
        // The first entry of a folder wins. Loading a second would put two records for one folder
        // in the list, which isConsistent rejects.
        if (listed.contains(absolute)) {
            qCWarning(lcVelmora) << "setupFoldersToMonitor: entry" << i << "names" << url.toLocalFile()
                                 << "a second time; kept, not loaded";
            continue;
        }
        // Queued before access is requested, so an entry whose access is refused still gets its
        // fresh bookmark.
        if (stale && !fresh.isEmpty()) {
            entry.insert(kBookmark, fresh);
            edits->replaced.append({original, entry});
        }
        // The access started here is handed on with the URL. prepareRecords either ends it or
        // leaves it to the record, so each later path has to balance this call.
        if (!platform::startAccessingSecurityScopedResource(url)) {
            qCWarning(lcVelmora) << "setupFoldersToMonitor: no access to" << url.toLocalFile() << "; kept, not loaded";
            continue;
        }
        // Marked only once access is granted, so a refused entry does not shut out a later one
        // that names the same folder.
        listed.insert(absolute);
        // An entry with observing switched off is still listed; it is just not handed to the
        // watchers.
        if (qvdict::toBool(entryValue(entry, kObservingIsOn)))
            itemsToWatch->append(QVariantMap{
                {kUrl, url}, {kDatabasePath, entryValue(entry, kDatabasePath).toString()}, {kNeedsSearch, false}});
        items.append(itemDictionary(url, entry));
    }
    return items;
}

void QVSourcesCntrl::addItemsToList(const QVariantList &items, qint64 tableViewTag)
{
    listRecords(prepareRecords(items), tableViewTag);
}

// Makes records without putting them in the list, so no lock is held while folders are looked up
// and databases are read. Expects access to each item's URL to have been started by the caller.
QList<std::shared_ptr<QVSourceItem>> QVSourcesCntrl::prepareRecords(const QVariantList &items)
{
    const std::shared_ptr<QVSourcesCntrl> self = shared_from_this();
    QList<std::shared_ptr<QVSourceItem>> records;
    for (const QVariant &value : items) {
        QVariantMap item = value.toMap();
        const QUrl given = item.value(kUrl).toUrl();
        const QUrl described = describedFolderURL(given);
        if (described.isEmpty()) {
            qCDebug(lcVelmora) << "addItemsToList: no folder at" << given.toString() << "; not listed";
            // No record will exist to end this access later, so it ends here.
            platform::stopAccessingSecurityScopedResource(given);
            continue;
        }
        // For a link /a that leads to /b, the given URL is /a and the described one /b. Access to
        // /b starts before access to /a ends, and the record ends up owning exactly one started
        // access, the one for its own URL.
        if (described != given) {
            // The record stops the access of its own URL when it goes.
            platform::startAccessingSecurityScopedResource(described);
            platform::stopAccessingSecurityScopedResource(given);
        }
        item.insert(kUrl, described);
        const std::shared_ptr<QVSourceItem> record = QVSourceItem::initWithDictionary(item, self);
        // An empty path means that no database is recorded for this source, so there is nothing to
        // read.
        const QString database = record->databasePath();
        if (!database.isEmpty()) {
            // A damaged or foreign file answers none: the source counts as never indexed.
            QVLeftOutCounts leftOut;
            if (const std::optional<QVariantMap> info =
                    record->sqlLite()->infoOfDatabaseAtPath(database, record->absolutePath(), &leftOut)) {
                // Set before the record is listed, so views created for it find the database
                // information already in place.
                record->setDatabaseInfo(*info);
                // What its last full index left out, told in the window at every start.
                if (leftOut.shownCount() > 0 || leftOut.pseudoFileSystem.count > 0)
                    record->setLeftOut(leftOut);
            }
        }
        records.append(record);
    }
    return records;
}

// Puts prepared records into the list in one of two ways. Without atStoredPositions they are
// appended and the tables are then shown the whole list; with it, each goes to the row its stored
// entry calls for. Both ways announce a view for each record listed and end by handing on what was
// waiting for the list.
void QVSourcesCntrl::listRecords(const QList<std::shared_ptr<QVSourceItem>> &records, qint64 tableViewTag,
                                 bool atStoredPositions)
{
    bool wasEmpty = false;
    {
        QMutexLocker locker(&m_mutex);
        // Creating the empty list marks the registry as loaded. Until then the optional holds
        // nothing, and showItemsForTableView does nothing.
        if (!m_sourceItems)
            m_sourceItems = SourceItems();
        // Taken before any record goes in, because the decision near the end about showing the
        // whole list depends on it.
        wasEmpty = m_sourceItems->isEmpty();
    }
    // Between the listed ones by the stored order, told to the lists as rows
    // inserted, so the source shown stays selected; a folder listed meanwhile
    // (two mounts in a row) is not listed twice.
    QHash<QString, qsizetype> storedIndexes;
    if (atStoredPositions) {
        const QVariantList entries = platform::standardUserDefaults().arrayForKey(kFoldersToObserve);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString path = platform::pathFromBookmarkData(entries.at(i).toMap().value(kBookmark).toByteArray());
            if (path.isEmpty())
                continue;
            const QString folder = files()->setAbsolutePath(path);
            if (!storedIndexes.contains(folder)) // the first entry of a folder
                storedIndexes.insert(folder, i);
        }
    }
    // Gives the position of the record's folder in the stored list, or -1 when no stored entry
    // names it.
    const auto storedIndexOf = [&](const std::shared_ptr<QVSourceItem> &record) {
        return storedIndexes.value(files()->setAbsolutePath(folderPathOfURL(record->url())), -1);
    };
    std::shared_ptr<QVSourceItem> iTunesLibrary;
    for (const std::shared_ptr<QVSourceItem> &record : records) {
        if (atStoredPositions) {
            const qsizetype mine = storedIndexOf(record);
            // Copied afresh for each record, so records inserted earlier in this loop count when
            // the next position is found.
            const SourceItems listed = sourceItems().value_or(SourceItems());
            qsizetype at = listed.size();
            // Looks for the first listed record stored after this one. With listed records stored
            // at 0, 2 and 5 and this one at 3, the loop stops at row 2, in front of 5. With -1 the
            // loop does not run, and the record goes to the end.
            for (qsizetype k = 0; mine >= 0 && k < listed.size(); ++k) {
                if (storedIndexOf(listed.at(k)) > mine) {
                    at = k;
                    break;
                }
            }
            // A negative answer means the record was not inserted, so it gets no view and is not
            // considered as the library below.
            if (insertSourceItem(record, at) < 0)
                continue;
        } else {
            // The lock covers just the append; the notification below is posted without it.
            QMutexLocker locker(&m_mutex);
            m_sourceItems->append(record);
        }
        if (record->appTag() == QVAppsSupport::kiTunesTag)
            iTunesLibrary = record; // the last one wins
        platform::NotificationCenter::defaultCenter().post(QString(kCreateView),
                                                           CreateView{record, m_mainWindowViewCntrl.data()});
    }
    // Waits until the loop is over, so it runs at most once per call and with the new records
    // already listed.
    if (iTunesLibrary)
        searchForItemsToExclude(iTunesLibrary);
    // Appended records have not been shown to the tables yet, so the whole list is sent. Inserted
    // ones were announced row by row, and the whole list follows only if there were no rows
    // before.
    if (!atStoredPositions || wasEmpty)
        showItemsForTableView(tableViewTag);

    // What waited for the list: full-index requests, then the last change batch.
    QStringList toIndex;
    std::optional<QVariantMap> batch;
    {
        QMutexLocker locker(&m_mutex);
        // Swapping empties the members under the lock, so each waiting request is handed on once,
        // and the calls below run without the lock.
        toIndex.swap(m_itemsToIndex);
        batch.swap(m_itemsToChange);
    }
    if (!toIndex.isEmpty())
        indexItems(toIndex, false);
    if (batch)
        // The parked payload goes out again as it came.
        platform::NotificationCenter::defaultCenter().post(watcherkeys::kUpdateStatusOfWatchedFolder,
                                                           QString(watcherkeys::kUpdateStatusOfWatchedFolder), *batch);
}

void QVSourcesCntrl::storeEntryEdits(const StoredEntryEdits &edits)
{
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    // With no stored list there is nothing to edit, and a value of another type is left alone, as
    // in the load.
    if (!isList(defaults.objectForKey(kFoldersToObserve)))
        return;
    QStringList orphaned;
    defaults.updateArray(kFoldersToObserve, [&edits, &orphaned](QVariantList &entries) {
        // By value, not by position: the list may have changed since it was read.
        for (const auto &[original, replacement] : edits.replaced) {
            // When the entry was changed meanwhile, the original is not found and this edit is
            // dropped, which keeps the newer version.
            const qsizetype at = entries.indexOf(original);
            if (at >= 0)
                entries[at] = replacement;
        }
        for (const QVariant &original : edits.removed) {
            const qsizetype at = entries.indexOf(original);
            if (at < 0)
                continue;
            // The database is queued only after its entry has really been taken out. An entry that
            // is no longer found keeps its database off the removal list.
            entries.removeAt(at);
            const QString database = original.toMap().value(kDatabasePath).toString();
            if (!database.isEmpty())
                orphaned.append(database);
        }
    });
    // The index of a dropped source is used by nothing now; the launch clean-up
    // deletes it unless another entry still names it.
    if (!orphaned.isEmpty())
        defaults.updateArray(kDatabasePathToRemove, [&orphaned](QVariantList &paths) {
            // Runs as a separate update after the first one has returned, not nested in it. The
            // contains test keeps a path from being listed twice, also when two dropped entries
            // share a database.
            for (const QString &database : std::as_const(orphaned)) {
                if (!paths.contains(database))
                    paths.append(database);
            }
        });
}

// ---- Tables and window ------------------------------------------------------------

void QVSourcesCntrl::showItemsForTableView(qint64 tableViewTag)
{
    // Before the list exists there is nothing to show, which differs from an empty list: that one
    // is posted and empties the tables.
    const std::optional<SourceItems> items = sourceItems();
    if (!items)
        return;
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // The tag for both tables satisfies this test and the next. Only the window's table is given a
    // row to select; the popover gets none.
    if (tableViewTag == kWindowTableTag || tableViewTag == kBothTablesTag)
        center.post(QString(kWindowTableView), ShowItems{*items, selectRow()});
    if (tableViewTag == kPopoverTableTag || tableViewTag == kBothTablesTag)
        center.post(QString(kPopoverTableView), ShowItems{*items, std::nullopt});
}

// True only when the list exists and holds at least one record; a list not yet loaded counts as
// none.
bool QVSourcesCntrl::canIShowWorkView() const
{
    QMutexLocker locker(&m_mutex);
    return m_sourceItems && !m_sourceItems->isEmpty();
}

void QVSourcesCntrl::setupWindow(bool workLayout)
{
    // The controller is not owned here, so it may be absent; then neither call is made. The layout
    // is switched before the frame is fitted to it.
    if (const std::shared_ptr<QVInterfaceCntrlInterface> interface = interfaceCntrl()) {
        interface->setupWindow(workLayout);
        interface->resizeWindow(workLayout);
    }
}

void QVSourcesCntrl::setupWindowNotif(const SetupWindow &)
{
    // The content of the notice is not used: any such notice brings back the first-run view.
    setupWindow(false);
}

// Switches to the working layout only while no source is listed, so it has to be called before the
// first record goes in. Called afterwards, it finds a filled list and does nothing.
void QVSourcesCntrl::checkForSetupWorkWindow()
{
    if (!canIShowWorkView())
        setupWindow(true);
}

// ---- Stored entries -----------------------------------------------------------------

qint64 QVSourcesCntrl::indexPrefWithUrl(const QUrl &url) const
{
    // The index belongs to this copy of the entries and can be out of date as soon as the list
    // changes. updatePreferencesForItemWithURL therefore searches again instead of taking an
    // index.
    const QVariantList entries = platform::standardUserDefaults().arrayForKey(kFoldersToObserve);
    return indexOfVelmoraBookmarkItemInArray(entries, files()->pathWithURL(url), resolveForIdentity);
}

bool QVSourcesCntrl::updatePreferencesForItemWithURL(const QUrl &url, const QString &key, const QVariant &value)
{
    return updatePreferencesForItemWithURL(url, QVariantMap{{key, value}});
}

// Merges the given values into the stored entry of the folder. The answer is false when nothing
// was written: the URL has no path, the setting is not a list, or no entry belongs to the folder.
bool QVSourcesCntrl::updatePreferencesForItemWithURL(const QUrl &url, const QVariantMap &values)
{
    const QString path = files()->pathWithURL(url);
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    if (path.isEmpty() || !isList(defaults.objectForKey(kFoldersToObserve)))
        return false;
    bool found = false;
    // Found and written under the store's lock, so no other writer's change is lost.
    defaults.updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        const qint64 index = indexOfVelmoraBookmarkItemInArray(entries, path, resolveForIdentity);
        if (index == kNotFound)
            return;
        QVariantMap entry = entries.at(index).toMap();
        // Given keys replace the ones already there and the rest of the entry stays: merging b=2
        // and c=3 into a=1, b=1 gives a=1, b=2, c=3.
        entry.insert(values);
        entries[index] = entry;
        found = true;
    });
    return found;
}

std::optional<QVariantList> QVSourcesCntrl::excludedByUsers(const QUrl &url) const
{
    const QVariantList entries = platform::standardUserDefaults().arrayForKey(kFoldersToObserve);
    const qint64 index = indexOfVelmoraBookmarkItemInArray(entries, files()->pathWithURL(url), resolveForIdentity);
    // No value means that no entry is stored for the folder; an empty list means that there is an
    // entry but it excludes nothing.
    if (index == kNotFound)
        return std::nullopt;
    return entries.at(index).toMap().value(kExcludedByUser).toList();
}

// ---- Records ----------------------------------------------------------------------

std::optional<QVSourcesCntrl::SourceItems> QVSourcesCntrl::sourceItems() const
{
    // Callers get their own copy, so they can walk it without the lock while the list changes. The
    // shared pointers in it keep the records alive meanwhile.
    QMutexLocker locker(&m_mutex);
    return m_sourceItems;
}

// Passing no value returns the registry to the state before loading, which is not the same as
// passing an empty list.
void QVSourcesCntrl::setSourceItems(const std::optional<SourceItems> &items)
{
    QMutexLocker locker(&m_mutex);
    m_sourceItems = items;
}

// Takes out the records at the given rows and returns them in list order. Rows may come unsorted,
// repeated or out of range: for 3, 1, 3, 9 in a list of five, row 9 is skipped, row 3 goes and
// then row 1, and the notice carries rows 1 and 3, numbered as before the removal.
QVSourcesCntrl::SourceItems QVSourcesCntrl::removeSourcesAtRows(const QList<qint64> &rows)
{
    SourceItems removed;
    QList<qint64> removedRows;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_sourceItems)
            return removed;
        QList<qint64> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        // Last row first, so the rows still to go keep their numbers.
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
            if (*it < 0 || *it >= m_sourceItems->size())
                continue;
            // The walk runs backwards, so prepending restores ascending order and keeps removed
            // and removedRows in step, element for element.
            removed.prepend(m_sourceItems->takeAt(*it));
            removedRows.prepend(*it);
        }
    }
    if (removed.isEmpty())
        return removed;
    // Posted after the lock is released, so observers can ask the registry for its list, and not
    // at all when no row was taken out.
    platform::NotificationCenter::defaultCenter().post(QString(kSourceItemsRemoved),
                                                       SourceItemsRemoved{removedRows, removed});
    return removed;
}

// Checks the rules of the list: no null record, each record pointing back to this registry, and no
// folder listed twice. A list that is not loaded yet passes.
bool QVSourcesCntrl::isConsistent() const
{
    const std::optional<SourceItems> items = sourceItems();
    if (!items)
        return true;
    QSet<QString> folders;
    for (const std::shared_ptr<QVSourceItem> &record : *items) {
        if (!record || record->sourcesCntrl().get() != this)
            return false;
        // Brought to the same absolute form as in the load, so different spellings of one path are
        // compared on equal terms.
        const QString folder = files()->setAbsolutePath(folderPathOfURL(record->url()));
        if (folders.contains(folder))
            return false;
        folders.insert(folder);
    }
    return true;
}

std::shared_ptr<QVSourceItem> QVSourcesCntrl::sourceItemWithPath(const QString &path) const
{
    // Works on a copy, so the search runs without the lock. A null answer covers both a list not
    // yet loaded and a path that no record has.
    const std::optional<SourceItems> items = sourceItems();
    if (!items)
        return nullptr;
    const qint64 index = ::indexOfPathSourceItemInArray(*items, path);
    return index == kNotFound ? nullptr : items->at(index);
}

QStringList QVSourcesCntrl::itemsToIndex() const
{
    QMutexLocker locker(&m_mutex);
    return m_itemsToIndex;
}

// Replaces the waiting paths as a whole; the next listRecords call takes them out and has them
// indexed.
void QVSourcesCntrl::setItemsToIndex(const QStringList &paths)
{
    QMutexLocker locker(&m_mutex);
    m_itemsToIndex = paths;
}

std::optional<QVariantMap> QVSourcesCntrl::itemsToChange() const
{
    QMutexLocker locker(&m_mutex);
    return m_itemsToChange;
}

// There is room for one batch, so a new one replaces the one that was waiting; no value clears it.
void QVSourcesCntrl::setItemsToChange(const std::optional<QVariantMap> &batch)
{
    QMutexLocker locker(&m_mutex);
    m_itemsToChange = batch;
}

QList<QVSourcesCntrl::ObservedLocation> QVSourcesCntrl::observedLocations() const
{
    QMutexLocker locker(&m_mutex);
    return m_observedLocations;
}

void QVSourcesCntrl::addObservedLocation(const ObservedLocation &location)
{
    QMutexLocker locker(&m_mutex);
    m_observedLocations.append(location);
}

void QVSourcesCntrl::setObservedLocations(const QList<ObservedLocation> &locations)
{
    QMutexLocker locker(&m_mutex);
    m_observedLocations = locations;
}

// ---- Quit -------------------------------------------------------------------------

void QVSourcesCntrl::applicationWillTerminate()
{
    quiesceSources(std::chrono::milliseconds(kQuitWaitMilliseconds));
}

// For callers with a running event loop: work queued to the main thread is still served during the
// wait, which the destructor must avoid.
bool QVSourcesCntrl::quiesceSources(std::chrono::milliseconds budget)
{
    return quiesce(budget, true);
}

bool QVSourcesCntrl::quiesce(std::chrono::milliseconds budget, bool serveMainThread)
{
    // Fixed before anything is stopped, so time spent in the stop calls counts against the budget
    // too.
    const platform::Deadline deadline = platform::deadlineAfter(budget);
    m_quiesced.store(true);
    // Each stop stores its own position; nothing else is written at quit.
    QList<ObservedLocation> locations;
    {
        QMutexLocker locker(&m_mutex);
        // Taking the locations out means that a second pass, such as the destructor after a quit,
        // does not stop the same streams again.
        locations.swap(m_observedLocations);
    }
    QList<std::shared_ptr<QVDirectoryWatcher>> watchers;
    for (const ObservedLocation &location : locations) {
        if (location.stopStream)
            location.stopStream();
        // A location without a watcher object is stopped above but has nothing to wait for.
        if (location.watcher)
            watchers << location.watcher;
    }
    const SourceItems records = sourceItems().value_or(SourceItems());
    // Everything is told to stop before the first wait, so the jobs wind down side by side instead
    // of using up the budget one source after another. A record without a searcher or indexer
    // answers null and is passed over.
    for (const std::shared_ptr<QVSourceItem> &record : records) {
        if (QVSearchCntrl *searcher = record->searcherCntrl())
            searcher->stopSearches();
        if (QVIndexerCntrl *indexer = record->indexerCntrl())
            indexer->stopForQuit();
    }
    // The waits may need the main thread (a search hands its result on there).
    const auto wait = [&](platform::Deadline until) { return waitForQuiescence(watchers, records, until); };
    // Both branches run the same wait with the same deadline and differ only in whether the main
    // thread's queued work is served meanwhile.
    const bool quiet = serveMainThread ? platform::waitServingMainThread(wait, deadline) : wait(deadline);
    if (!quiet)
        qCWarning(lcVelmora) << "quit: the sources did not all end within" << budget.count() << "ms";
    return quiet;
}

// Every wait shares the one deadline; each that fails is logged.
bool QVSourcesCntrl::waitForQuiescence(const QList<std::shared_ptr<QVDirectoryWatcher>> &watchers,
                                       const SourceItems &records, platform::Deadline deadline)
{
    // Gives the time that remains, at least zero. Of a budget of 1000 ms with 700 used, the next
    // wait gets 300; once the deadline has passed, each further wait gets 0 and can only report
    // whether its work has already ended.
    const auto left = [deadline] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - platform::Clock::now()),
                        std::chrono::milliseconds::zero());
    };
    // A wait that fails clears this flag but does not end the loops, so the remaining work is
    // still waited for and each straggler gets its own log line.
    bool quiet = true;
    for (const std::shared_ptr<QVDirectoryWatcher> &watcher : watchers) {
        if (!watcher->waitUntilThreadEnded(left())) {
            qCWarning(lcVelmora) << "quit: the watcher of" << watcher->path() << "did not end in time";
            quiet = false;
        }
    }
    for (const std::shared_ptr<QVSourceItem> &record : records) {
        // The searches were told to stop in quiesce already; this call stops them again and waits
        // for their end.
        if (QVSearchCntrl *searcher = record->searcherCntrl(); searcher && !searcher->stopSearchesAndWait(left())) {
            qCWarning(lcVelmora) << "quit: the search of" << record->path() << "did not end in time";
            quiet = false;
        }
        if (QVIndexerCntrl *indexer = record->indexerCntrl(); indexer && !indexer->waitUntilIdle(left())) {
            qCWarning(lcVelmora) << "quit: the index jobs of" << record->path() << "did not end in time";
            quiet = false;
        }
    }
    // The shared queues come last, after the jobs of the single records. The names serve only the
    // log, and the queues are held by reference because they belong to others.
    const struct
    {
        const char *name;
        platform::OperationQueue &queue;
    } queues[] = {{"indexing", indexingOperationQueue()},
                  {"search", searchOperationQueue()},
                  {"sources", sourcesOperationQueue()}};
    for (const auto &q : queues) {
        if (!q.queue.waitUntilAllOperationsAreFinished(left())) {
            qCWarning(lcVelmora) << "quit: the jobs of the" << q.name << "queue did not end in time";
            quiet = false;
        }
    }
    return quiet;
}
