// The registry's side of adding sources and of taking them away again: the
// open panel or a drop, the filtering off the main thread, the stored entries
// of new sources, known sources resumed, an undone removal stored again at
// its old position, and the entry of a removed source dropped.
#include "sources/registry/QVSourcesCntrl.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVDictionaryValues.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "platform/Log.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVInterfaceCntrlInterface.h"
#include "sources/search/QVSearchKeys.h"

#include <QFile>
#include <QMutexLocker>
#include <QWidget>

#include <unistd.h>

using namespace sourcekeys;

namespace {

// Error texts of this file ("Errors" table).
constexpr QLatin1String kNoFolderToAdd{"no_folder_to_add"};
constexpr QLatin1String kFoldersNotAdded{"folders_not_added"};
// Shown when at least one folder of the same request was stored while others were left out;
// storeSources picks between this text and the next by its "added" flag.
constexpr QLatin1String kFoldersNotAddedInfo{"folders_not_added_info"};
constexpr QLatin1String kFoldersNotAddedAloneInfo{"folders_not_added_alone_info"};
constexpr QLatin1String kSourcesNotSaved{"sources_not_saved"};
constexpr QLatin1String kSourcesNotSavedInfo{"sources_not_saved_info"};
// The open panel's message (default table).
constexpr QLatin1String kAskAddSource{"ask_add_source"};

QVFilesUtilities *files()
{
    return QVFilesUtilities::sharedControl();
}

platform::NotificationCenter &center()
{
    return platform::NotificationCenter::defaultCenter();
}

// Handed to the search of the stored entries, so that a folder is recognised by where an entry's
// bookmark leads and not by comparing bookmark bytes.
QUrl resolveForIdentity(const QByteArray &bookmark)
{
    return files()->urlWithDataAlias(bookmark);
}

// A value that cannot be read as a list gives an empty result, not an error.
QList<QUrl> urlsOf(const QVariant &value)
{
    QList<QUrl> urls;
    for (const QVariant &url : value.toList())
        urls.append(url.toUrl());
    return urls;
}

// What a source needs before it is stored: its bookmark, the volume's UUID.
// Made outside the stored list's lock: both read the file system.
struct Candidate
{
    QUrl url;
    // Stays empty when the URL gives no path; storeSources then shows the URL's local file name in
    // the warning instead.
    QString path;
    // Filled only after the path and access checks have passed, so an empty bookmark is the mark
    // of a candidate that must not be stored.
    QByteArray bookmark;
    QString volumeUUID;
};

// A folder that is gone has no bookmark; one the user cannot read would be
// stored and never indexed. Both are left out, and said so.
bool prepare(Candidate &candidate)
{
    // The checks run in the order that leaves the bookmark empty on each failure, because
    // storeSources tests the bookmark again, not this return value, when it edits the list. A
    // missing volume UUID does not fail the candidate.
    candidate.path = files()->pathWithURL(candidate.url);
    if (candidate.path.isEmpty())
        return false;
    // Read permission lists a folder's names and execute permission lets its files be reached; a
    // folder with only one of the two is refused. The path goes to the system call as raw bytes,
    // not as a QString.
    if (::access(platform::bytesOfPath(candidate.path).constData(), R_OK | X_OK) != 0)
        return false;
    candidate.bookmark = files()->bookmarkWithURL(candidate.url, {QString::fromLatin1(platform::kBookmarkPathKey)});
    if (candidate.bookmark.isEmpty())
        return false;
    candidate.volumeUUID = files()->volumeUUIDWithItemURL(candidate.url);
    return true;
}

QVariantList variantList(const QStringList &texts)
{
    return QVariantList(texts.cbegin(), texts.cend());
}

// The entry of an undone removal: the record's live values, and what only the
// removed entry knew (the user's exclusions, the watcher's saved position, so
// that a source that was on replays its history instead of hashing again).
QVariantMap undoneEntry(const Candidate &candidate, const QVSourceItem &record, const std::optional<QVariantMap> &removed)
{
    // These values come from the record and not from the removed entry, so what changed on the
    // record since the entry was written is what gets stored again.
    QVariantMap entry{{kVolumeUUID, candidate.volumeUUID},
                      {kBookmark, candidate.bookmark},
                      {kObservingHasStarted, record.observingStarted()},
                      {kObservingIsOn, record.switchIsOn()},
                      {kExcludedByLocation, variantList(record.excludedByLocation())},
                      {kRawExcludedExtensions, variantList(record.rawExtensionsToExclude())},
                      {kDatabasePath, record.databasePath()},
                      {kShowAcceptedDupes, record.showAcceptedDupes()},
                      {kCriteria, record.criteria()}};
    if (removed) {
        // A key the removed entry lacked stays absent here too and is not written as an empty
        // value. Without a removed entry the three keys are missing altogether, and the source
        // comes back without a saved watcher position.
        for (QLatin1String key : {kExcludedByUser, kSinceWhen, kUUIDString}) {
            const auto it = removed->constFind(key);
            if (it != removed->cend())
                entry.insert(key, it.value());
        }
    }
    return entry;
}

} // namespace

QVariantMap QVSourcesCntrl::newSourceEntry(const QByteArray &bookmark, const QString &volumeUUID)
{
    QVCriteria *criteria = QVCriteria::sharedControl();
    // A new source starts switched off and never observed. The started flag matters later:
    // storeSources resumes an already known folder only when this flag is true. No watcher
    // position is written, since there is none yet, and both exclusion lists begin with the same
    // defaults.
    return {{kVolumeUUID, volumeUUID},
            {kBookmark, bookmark},
            {kObservingHasStarted, false},
            {kObservingIsOn, false},
            {kCriteria, criteria->defaultCriteria()},
            {kExcludedByLocation, criteria->defaultExclusions()},
            {kExcludedByUser, criteria->defaultExclusions()},
            {kDatabasePath, QStringLiteral("")},
            {kShowAcceptedDupes, false},
            {kRawExcludedExtensions, QVariantList{QStringLiteral("")}}};
}

void QVSourcesCntrl::registerSourcesObservers()
{
    observeOwnNamed(&QVSourcesCntrl::setupSources);
    observeOwnNamed(&QVSourcesCntrl::addFoldersAction);
    observeOwnNamed(&QVSourcesCntrl::removeItem);
}

// ---- Asking and filtering ---------------------------------------------------------------

void QVSourcesCntrl::addFoldersAction(const AddFoldersAction &notice)
{
    // A notice that carries items, even an empty list, skips the panel; only a notice without the
    // list opens it.
    if (notice.items) {
        manageChooseItems(*notice.items);
        return;
    }
    // The panel may be answered long after this call returns, so the callback holds the registry
    // weakly and does nothing if it is gone by then.
    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    QVInterfaceUtilities::PanelDelegate delegate;
    delegate.answer = [weak](const QVariant &code, const QVariant &returnedInfo) {
        if (const auto self = weak.lock())
            self->chooseLocationPanelDidEndWithCode(code, returnedInfo);
    };
    QVariantMap settings{{QString::fromLatin1(QVInterfaceUtilities::kPanelPromptKey), QString(kAskAddSource)},
                         {QString::fromLatin1(QVInterfaceUtilities::kPanelIncludeSmartFolderKey), false},
                         {QString::fromLatin1(QVInterfaceUtilities::kPanelAllowsMultipleSelectionKey), true},
                         {QString::fromLatin1(QVInterfaceUtilities::kPanelCanCreateDirectoriesKey), false},
                         {QString::fromLatin1(QVInterfaceUtilities::kPanelIncludeFilesKey), true},
                         {QString::fromLatin1(QVInterfaceUtilities::kPanelFileTypesKey),
                          QStringList{QStringLiteral("aplibrary"), QStringLiteral("photoslibrary"),
                                      QStringLiteral("photolibrary"), QStringLiteral("migratedphotolibrary")}}};
    if (const std::shared_ptr<QVInterfaceCntrlInterface> interface = interfaceCntrl()) {
        // The window is passed on only while it is visible; otherwise the setting is left out and
        // the panel is asked for without a window.
        QWidget *window = interface->detachableWindow();
        if (window && window->isVisible())
            settings.insert(QString::fromLatin1(QVInterfaceUtilities::kPanelWindowKey),
                            QVariant::fromValue<QObject *>(window));
    }
    QVInterfaceUtilities::sharedControl()->askForDirectories(delegate, settings);
}

void QVSourcesCntrl::chooseLocationPanelDidEndWithCode(const QVariant &code, const QVariant &returnedInfo)
{
    // Any other answer, such as a cancel, ends here without a message.
    if (code.toInt() != kOpenPanelOKResponse)
        return;
    // The answer comes in two shapes: a map with the URLs under a key, or the list of URLs itself.
    // Both are brought to the list before urlsOf reads it.
    const QVariant urls = returnedInfo.typeId() == QMetaType::QVariantMap
                              ? returnedInfo.toMap().value(QString::fromLatin1(QVInterfaceUtilities::kPanelURLsKey))
                              : returnedInfo;
    manageChooseItems(urlsOf(urls));
}

void QVSourcesCntrl::manageChooseItems(const QList<QUrl> &urls)
{
    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    // The filtering runs on the sources queue so that slow volumes do not hold up the GUI. The
    // URLs are copied into the job, because the caller's list may be gone when it runs.
    sourcesOperationQueue().addOperation([weak, urls] {
        const QList<QUrl> suitable = files()->suitableURLsWithArray(urls);
        if (suitable.isEmpty()) {
            // Why, for the first item: a refusal without a reason reads as a fault.
            QVariantMap request{{QString::fromLatin1(QVErrorDelegate::kErrorKey), QString(kNoFolderToAdd)}};
            // Only the first item that has a refusal reason is named. If none has one, the request
            // keeps just the general error text.
            for (const QUrl &url : urls) {
                const QString reason = files()->refusalReasonKey(url);
                if (reason.isEmpty())
                    continue;
                request.insert(QString::fromLatin1(QVErrorDelegate::kMessKey), reason);
                // A local item is shown as a path, anything else as a URL with its password taken
                // out, so that no password reaches the message.
                request.insert(
                    QString::fromLatin1(QVErrorDelegate::kMessNamesKey),
                    QStringList{url.isLocalFile() ? url.toLocalFile() : url.toDisplayString(QUrl::RemovePassword)});
                break;
            }
            // Shown on the main thread; this job waits for the answer.
            QVErrorDelegate::sharedControl()->showErrorWithDict(request);
            return;
        }
        // The weak pointer is locked again here, since the registry can go away between the job
        // and its turn on the main thread.
        platform::runOnMain([weak, suitable] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->checkForSetupWorkWindow();
            // With neither positions nor records, storeSources treats the request as new folders
            // and not as an undo. The handler only queues the storing, so the SourcesDidAdd notice
            // that follows does not promise that the entries are already written.
            center().post(QString(kSetupSources), SetupSources{suitable, false, std::nullopt, std::nullopt});
            center().post(QString::fromLatin1(platform::kBundleIdentifier), SourcesDidAdd{});
        });
    });
}

// ---- Storing ----------------------------------------------------------------------------------

void QVSourcesCntrl::setupSources(const SetupSources &notice)
{
    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    // The notice is copied into the job because the reference need not outlive the handler.
    // Bookmark and file system work is thus kept away from the posting thread.
    sourcesOperationQueue().addOperation([weak, request = notice] {
        if (const auto self = weak.lock())
            self->storeSources(request);
    });
}

void QVSourcesCntrl::storeSources(const SetupSources &request)
{
    const QList<QUrl> &urls = request.folderURLs;
    const bool alreadyAdded = request.alreadyAdded;
    // For an undo, URLs, positions and records run in parallel: the item at index k of each list
    // belongs to the same source.
    const QList<qint64> positions = request.insertAtIndex.value_or(QList<qint64>());
    const SourceItems records = request.sourceItems.value_or(SourceItems());
    // Both lists must be present; positions without records, or records without positions, are
    // handled as new folders.
    const bool isUndo = request.insertAtIndex && request.sourceItems;

    QList<Candidate> candidates;
    QStringList leftOut;
    // All file system work is done in this loop, before updateArray is entered, so the stored list
    // is not held while a slow volume answers.
    for (const QUrl &url : urls) {
        Candidate candidate{url, {}, {}, {}};
        if (!prepare(candidate)) {
            const QString shown = candidate.path.isEmpty() ? url.toLocalFile() : candidate.path;
            qCWarning(lcVelmora) << "setupSources: not added, gone or unreadable:" << shown;
            leftOut.append(shown);
        }
        // A failed candidate is appended as well, with its empty bookmark, to keep the indexes
        // aligned. If the first of three undone folders is gone, the second must still find its
        // position and record at index 1, not 0.
        candidates.append(candidate);
    }

    QVariantList items;
    QStringList resumed;
    QList<std::shared_ptr<QVSourceItem>> undone;
    bool added = false;
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    // The whole edit is one update of the stored list, so the search for a known folder and the
    // insertion work on the same state. The callback collects in items, resumed and undone what
    // has to happen once the edit is over.
    const bool stored = defaults.updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        for (qsizetype k = 0; k < candidates.size(); ++k) {
            const Candidate &candidate = candidates.at(k);
            if (candidate.bookmark.isEmpty())
                continue;
            // The list as edited so far: a folder named twice is stored once.
            const qint64 known = indexOfVelmoraBookmarkItemInArray(entries, candidate.path, resolveForIdentity);
            if (known != kNotFound) {
                // A known folder is not stored twice. If its observing had started earlier, adding
                // it again counts as a wish to resume it; otherwise it is passed over without a
                // message.
                if (!isUndo && qvdict::toBool(entries.at(known).toMap().value(kObservingHasStarted)))
                    resumed.append(candidate.path);
                continue;
            }
            if (isUndo) {
                const std::shared_ptr<QVSourceItem> record = k < records.size() ? records.at(k) : nullptr;
                if (!record || k >= positions.size())
                    continue;
                // removedEntryOf takes m_mutex while the stored list is being updated. Code that
                // holds m_mutex should therefore not start an updateArray, or two threads could
                // wait for each other.
                const QVariantMap entry = undoneEntry(candidate, *record, removedEntryOf(record.get()));
                const qint64 at = positions.at(k);
                // A position outside the current list means the end. With three entries, position
                // 1 puts the entry between the first and the second, while 3, 7 or a negative one
                // appends it.
                entries.insert(at >= 0 && at < entries.size() ? at : entries.size(), entry);
                undone.append(record);
            } else {
                const QVariantMap entry = newSourceEntry(candidate.bookmark, candidate.volumeUUID);
                // Entry and item dictionary are made together, so the record prepared below starts
                // from the same values that were stored.
                entries.append(entry);
                items.append(itemDictionary(candidate.url, entry));
            }
            added = true;
        }
    });
    // A full disk: the list in memory is used, the user is told it is not kept.
    if (!stored || !defaults.synchronize()) {
        // The work goes on after this failure: sources are still listed and watched for this
        // session.
        qCWarning(lcVelmora) << "setupSources: \"folders_to_observe\" could not be written";
        QVErrorDelegate::sharedControl()->showError(kSourcesNotSaved, kSourcesNotSavedInfo);
    }
    // All folders left out share one message, their paths joined by commas, instead of one dialog
    // for each.
    if (!leftOut.isEmpty())
        QVErrorDelegate::sharedControl()->showError(kFoldersNotAdded,
                                                    added ? kFoldersNotAddedInfo : kFoldersNotAddedAloneInfo,
                                                    {leftOut.join(QStringLiteral(", "))});

    // An undone source that was on is watched again from its saved position,
    // unless the nested-source rule paused it or it was started meanwhile.
    {
        QMutexLocker locker(&m_mutex);
        // A kept entry serves one undo, so those just stored again are dropped, together with
        // those whose record no longer exists. An undone source that was not stored keeps its
        // entry for another try.
        m_removedEntries.removeIf([&](const auto &kept) {
            const auto record = kept.first.lock();
            return !record || undone.contains(record);
        });
    }
    for (const std::shared_ptr<QVSourceItem> &record : std::as_const(undone)) {
        if (!record->switchIsOn() || record->isForcePaused())
            continue;
        const QUrl url = record->url();
        const QList<ObservedLocation> running = observedLocations();
        // A second watcher on the same URL would report each change twice, so a source already
        // observed is skipped. The list is fetched anew for each record, as doObserveFolders may
        // have changed it in the round before.
        if (std::any_of(running.cbegin(), running.cend(), [&](const ObservedLocation &l) { return l.url == url; }))
            continue;
        doObserveFolders(QVariantMap{{kUrl, url},
                                     {kDatabasePath, record->databasePath()},
                                     {kNeedsSearch, record->needsSearch()},
                                     {kSourceItem, platform::variantFromPointer(record)}});
    }

    const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
    // An undo leaves items empty, because its records exist already and go through
    // insertSourceItem instead. A request marked alreadyAdded stores its entries but lists nothing
    // here.
    if (added && !alreadyAdded && !items.isEmpty()) {
        // The file work here, on the queue; the GUI thread only lists.
        const QList<std::shared_ptr<QVSourceItem>> records = prepareRecords(items);
        platform::runOnMain([weak, records] {
            if (const auto self = weak.lock()) {
                // The count is taken before listRecords runs; with two sources listed the row to
                // select is 2, the first one after them.
                self->setSelectRow(self->sourceItems().value_or(SourceItems()).size());
                self->listRecords(records, kBothTablesTag);
            }
        });
    }
    if (!resumed.isEmpty()) {
        // Posted from the main thread and from a copy of the paths, since storeSources may have
        // returned by then.
        platform::runOnMain([resumed] {
            for (const QString &path : resumed)
                center().post(QString(kUpdatedPausedItem), UpdatedPausedItem{path, true});
        });
    }
}

// ---- Removing -----------------------------------------------------------------------------------

void QVSourcesCntrl::removeItem(const RemoveItem &notice)
{
    const QUrl &url = notice.url;
    // A source without a stored entry is left alone entirely: no watcher is stopped, no index is
    // touched and nothing is kept for an undo.
    if (indexPrefWithUrl(url) == kNotFound)
        return;
    // The stop stores the watcher's position in the entry, which an undo keeps.
    doStopObserving({url});
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    if (record && record->isIndexing()) {
        // Nothing hashes a source that is gone; its index is marked stopped,
        // so an undo indexes it again.
        record->setIndexWasStopped(true);
        if (QVIndexerCntrl *indexer = record->indexerCntrl())
            indexer->stopIndex(true);
    }
    const QString path = files()->pathWithURL(url);
    std::optional<QVariantMap> removed;
    // Looking up the entry and taking it out happen in one update, so another writer cannot shift
    // the index in between. What is taken out already holds the position saved by the stop above.
    platform::standardUserDefaults().updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        const qint64 index = indexOfVelmoraBookmarkItemInArray(entries, path, resolveForIdentity);
        if (index == kNotFound)
            return;
        removed = entries.takeAt(index).toMap();
    });
    // Without a record there is nothing to tie the entry to, so the source is removed but its
    // entry is not kept.
    if (removed && record) {
        QMutexLocker locker(&m_mutex);
        // One entry is kept per record: a source removed, undone and removed again must come back
        // with its latest values. Entries whose record is gone are cleared on the same pass, which
        // keeps the list from growing.
        m_removedEntries.removeIf([&](const auto &kept) {
            const auto other = kept.first.lock();
            return !other || other == record;
        });
        // The record is held weakly, so keeping the entry does not prolong the life of a removed
        // source.
        m_removedEntries.append({record, *removed});
    }
    showBadgeImage();
}

std::optional<QVariantMap> QVSourcesCntrl::removedEntryOf(const QVSourceItem *record) const
{
    // Gives a copy, so the caller can go on using the entry after the lock is released. The record
    // must not be null: an expired weak pointer also yields null and would match it.
    QMutexLocker locker(&m_mutex);
    for (const auto &[weak, entry] : m_removedEntries) {
        if (weak.lock().get() == record)
            return entry;
    }
    return std::nullopt;
}

// Returns the row the record was put in, or -1 when it is null or its folder is already listed.
qint64 QVSourcesCntrl::insertSourceItem(const std::shared_ptr<QVSourceItem> &record, qint64 row)
{
    if (!record)
        return -1;
    // The paths are read outside the lock; only the main thread changes the list.
    const QString folder = files()->setAbsolutePath(folderPathOfURL(record->url()));
    // Both the record itself and its absolute folder path are compared, so a different record for
    // the same folder is refused too.
    for (const std::shared_ptr<QVSourceItem> &listed : sourceItems().value_or(SourceItems())) {
        if (listed == record || files()->setAbsolutePath(folderPathOfURL(listed->url())) == folder)
            return -1;
    }
    qint64 at = -1;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_sourceItems)
            m_sourceItems = SourceItems();
        // The row is settled under the lock against the list's present size. With three records,
        // row 1 is kept, while -1 or 8 becomes 3, the end.
        at = row >= 0 && row < m_sourceItems->size() ? row : m_sourceItems->size();
        m_sourceItems->insert(at, record);
    }
    // Posted after the lock is released, so an observer that reads the list does not find it held
    // by this method. The notice carries the settled row, not the one asked for.
    center().post(QString(kSourceItemsInserted), SourceItemsInserted{{QList<qint64>{at}, SourceItems{record}}});
    return at;
}
