/*
 * Links the duplicate items in a result list to the entries of a Photos or iTunes library, and
 * reports when the library yields none. A queued step picks a reader by the source's tag. The
 * reader's answer comes back as a notice whose object is the source, and its handler attaches
 * library entries to items by file path. For Photos it then drops the items left without an entry.
 * An empty answer marks the source's database as not found and stores a report that waits until
 * the duplicates tab is showing. m_resultLock guards the item list; m_libraryMutex guards the
 * pending report and the availability token.
 */
#include "results/QVResultCntrl.h"

#include "library/QVAppsSupport.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/SystemUtilities.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "library/apps/ScriptBridge.h"
#include "library/libraries/QVBRPhotosSupport.h"
#include "library/libraries/QVBRiTunesSupport.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QVPhotosSupport.h"
#include "library/libraries/QViTunesItem.h"
#include "platform/notifications/Notification.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"
#include "results/QVResultContentPane.h"
#include "results/QVResultListInterface.h"
#include "sources/model/QVSourceItem.h"

#include <algorithm>
#include <unordered_map>

namespace {

const QString kErrorMess = QStringLiteral("errorMess");
const QString kMess = QStringLiteral("mess");
const QString kAppName = QStringLiteral("appName");

QString photosIdentifier()
{
    return QString::fromLatin1(kPhotosAppIdentifier);
}

platform::NotificationObject objectOf(const void *pointer)
{
    return platform::NotificationObject(pointer);
}

// The key under which a file is matched: its absolute form, in one Unicode
// normal form (a library copied from a Mac often names its files decomposed).
QString matchKey(const QString &absolutePath)
{
    // Pure ASCII text is the same in every Unicode normal form, so the normalization is skipped
    // for it. Otherwise an "e" followed by U+0301 becomes the single U+00E9. Both sides of a
    // comparison must pass through here, and letter case is left as it is.
    for (QChar c : absolutePath) {
        if (c.unicode() >= 0x80)
            return absolutePath.normalized(QString::NormalizationForm_C);
    }
    return absolutePath;
}

// The application's name for the report: its desktop entry's, else ours.
QString appNameOfIdentifier(const QString &identifier)
{
    const QString name = QVFilesUtilities::sharedControl()->appNameWithIdentifier(identifier);
    return name.isEmpty() ? libraryAppNameWithIdentifier(identifier) : name;
}

} // namespace

// Both observers are tied to the current source's address, the same object libraryStep and
// loadPhotosInfo hand to the readers. They hold a weak pointer, so a pending notice doesn't keep
// this controller alive. The controller must already be owned by a shared_ptr, or weak_from_this
// is empty and the handlers do nothing. Without a source nothing is registered.
void QVResultCntrl::registerLibraryObservers()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    m_observers.push_back(center.observe<AppSupporItemsDidload>(
        objectOf(source.get()),
        [weak](const AppSupporItemsDidload &notice) {
            if (const auto self = weak.lock())
                self->appSupporItemsDidLoad(notice);
        },
        this));
    m_observers.push_back(center.observe<resultkeys::DupesTabDidShow>(
        objectOf(source.get()),
        [weak](const resultkeys::DupesTabDidShow &notice) {
            if (const auto self = weak.lock())
                self->dupesTabDidShow(notice);
        },
        this));
}

// ---- The step -----------------------------------------------------------------------

void QVResultCntrl::loadAppSupportedData()
{
    queueResultTask(&QVResultCntrl::libraryStep);
}

void QVResultCntrl::libraryStep()
{
    // The Photos branch can reach loadPhotosInfo on this same thread, which takes m_resultLock
    // again, so the lock has to be recursive.
    std::lock_guard lock(m_resultLock);
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || !source->isAppSupport())
        return;
    switch (source->appTag()) {
    case QVAppsSupport::kiTunesTag:
        QVBRiTunesSupport::sharedControl()->itemsInfoWithItemLibraryPath(source->path(), objectOf(source.get()));
        break;
    case QVAppsSupport::kPhotosTag:
        managePhotosLibrary();
        break;
    default:
        // No library to read: the list's counters are shown as for a folder.
        showNewDupesInfo();
        updateBadge();
        break;
    }
}

// The question is considered just when Photos is running; otherwise the library is read at once.
void QVResultCntrl::managePhotosLibrary()
{
    if (FindAProcess(photosIdentifier()))
        askForPhotos();
    else
        loadPhotosInfo();
}

// Reached from libraryStep and, through dupesTabDidShow, each time the tab appears while the
// photos are missing. It ends in one of three ways: read now, have Photos managed and queue the
// read, or wait for Photos to quit.
void QVResultCntrl::askForPhotos()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    // The order matters for cost: paneShowsDupesTab may have to wait for the main thread, so it is
    // asked only once an earlier read is known to have failed. On a first read that flag is
    // normally unset and the library is read without a question. The process is checked again
    // because dupesTabDidShow comes here without checking it.
    const bool ask = source->appDatabaseWasntFound() && paneShowsDupesTab()
                     && !QVPhotosSupport::sharedControl()->isPathSystemPhotoLibrary(source->path())
                     && FindAProcess(photosIdentifier());
    if (!ask) {
        loadPhotosInfo();
        return;
    }
    QVBRAppsSupport *apps = QVBRAppsSupport::sharedControl();
    if (apps->askToManageAppWithIndentifier(photosIdentifier())) {
        apps->manageAppWithDict(manageAppRequest(
            photosIdentifier(),
            QVFilesUtilities::sharedControl()->pathWithURL(QVBRPhotosSupport::sharedControl()->appURL()), true, false,
            false));
        // Queued rather than called, so the read runs as its own task after the request to manage
        // Photos has been made.
        queueResultTask(&QVResultCntrl::loadPhotosInfo);
        return;
    }
    // Refused: read when Photos quits.
    const std::shared_ptr<QVResultContentPane> pane = contentCntrl();
    {
        std::lock_guard lock(m_libraryMutex);
        // A token already held means the wait is on, so repeated refusals don't stack up
        // observers.
        if (!m_availabilityToken && pane) {
            const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
            m_availabilityToken = platform::NotificationCenter::defaultCenter().observe<AppAvailabilityDidChange>(
                objectOf(pane.get()),
                [weak](const AppAvailabilityDidChange &notice) {
                    if (const auto self = weak.lock())
                        self->appAvailabilityDidChange(notice);
                },
                this);
        }
    }
    if (!apps->observersAreActive())
        apps->addObservers();
}

// Acts on an application closing, and just while the source's database is still marked as not
// found.
void QVResultCntrl::appAvailabilityDidChange(const AppAvailabilityDidChange &notice)
{
    if (notice.isOpened)
        return;
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || !source->appDatabaseWasntFound())
        return;
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    // The read goes to the result queue because loadPhotosInfo does not read on the main thread.
    // The wait for Photos ends after that one attempt, whether or not it found the library.
    resultOperationQueue().addOperation([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->loadPhotosInfo();
        self->stopObservingAppAvailability();
        QVBRAppsSupport *apps = QVBRAppsSupport::sharedControl();
        if (apps->observersAreActive())
            apps->removeObservers();
    });
}

void QVResultCntrl::stopObservingAppAvailability()
{
    std::optional<platform::ObserverToken> token;
    {
        std::lock_guard lock(m_libraryMutex);
        // The token is swapped out under the mutex and the observer removed after it is released,
        // so the notification center is never called with m_libraryMutex held. A second call finds
        // no token and does nothing.
        token.swap(m_availabilityToken);
    }
    if (token)
        platform::NotificationCenter::defaultCenter().removeObserver(*token);
}

bool QVResultCntrl::isObservingAppAvailability() const
{
    std::lock_guard lock(m_libraryMutex);
    return m_availabilityToken.has_value();
}

// Runs one Photos read at a time, off the main thread. m_libraryisReading is the claim: whoever
// turns it from false to true reads, and others return.
void QVResultCntrl::loadPhotosInfo()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    {
        std::lock_guard lock(m_resultLock);
        // With no items there is nothing to attach to. Returning before the claim is made leaves
        // no flag to undo.
        if (m_allItems.empty())
            return;
    }
    bool idle = false;
    if (!m_libraryisReading.compare_exchange_strong(idle, true))
        return; // a read is under way
    if (platform::isMainThread()) {
        // The claim is given back before requeueing; otherwise the queued call would find it taken
        // and return without reading.
        m_libraryisReading = false;
        queueResultTask(&QVResultCntrl::loadPhotosInfo);
        return;
    }
    const QString text = platform::localizedString(QStringLiteral("loading_photos"));
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    platform::runOnMainAndWait([weak, text] {
        if (const auto self = weak.lock())
            self->showProgress(text);
    });
    QVBRPhotosSupport::sharedControl()->itemsInfoWithItemLibraryPath(source->path(), objectOf(source.get()));
    // A reader always posts; should the notice not have come, the next read may run.
    m_libraryisReading = false;
}

// ---- Attaching ------------------------------------------------------------------------

void QVResultCntrl::appSupporItemsDidLoad(const AppSupporItemsDidload &notice)
{
    // Held to the end, so the raw pointers in the key map and the positions gathered in unlinked
    // stay valid until they are used. removeItemsAtIndexes locks it again on this thread.
    std::unique_lock lock(m_resultLock);
    m_libraryisReading = false;
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    // An absent list is treated like an empty one: the library counts as not found.
    const QVariantList items = notice.appItems.value_or(QVariantList());
    const bool photos = source->appTag() == QVAppsSupport::kPhotosTag;
    const quint16 databasePathID = source->databasePathID();

    if (!items.isEmpty()) {
        // Always the items listed now: a key map kept from an earlier run
        // would miss the items a merge listed since.
        const QVFilesUtilities &files = *QVFilesUtilities::sharedControl();
        std::unordered_map<QString, QVFoundItem *> byKey;
        byKey.reserve(m_allItems.size());
        for (const QVFoundItemPtr &item : m_allItems)
            if (!item->keyPath().isEmpty())
                byKey.try_emplace(matchKey(item->keyPath()), item.get());
        for (const QVariant &value : items) {
            const std::shared_ptr<QVPhotosItem> photo = platform::sharedFromVariant<QVPhotosItem>(value);
            const std::shared_ptr<QViTunesItem> track =
                photo ? nullptr : platform::sharedFromVariant<QViTunesItem>(value);
            // A value that is neither a photo nor a track gets an empty URL, which isn't a local
            // file, so it is skipped below.
            const QUrl url = photo ? photo->url() : track ? track->url() : QUrl();
            if (!url.isLocalFile())
                continue;
            const auto found = byKey.find(matchKey(files.setAbsolutePath(url.toLocalFile())));
            if (found == byKey.end() || found->second->isAppSupportItem())
                continue; // the first library item of a file wins
            if (photo) {
                auto *image = dynamic_cast<QVFoundImage *>(found->second);
                // A photo whose path belongs to an item that isn't an image is not attached. The
                // item stays unmarked and, for Photos, is removed further down.
                if (!image)
                    continue;
                image->setAppItem(photo);
                image->setDatabasePathID(databasePathID);
            } else {
                auto *song = dynamic_cast<QVFoundSong *>(found->second);
                if (!song)
                    continue;
                song->setAppItem(track);
                song->setDatabasePathID(databasePathID);
            }
            found->second->setIsAppSupportItem(true);
        }
    }

    std::vector<size_t> unlinked;
    const std::weak_ptr<QVSourceItem> weakSource = source;
    // Success is judged by the list the library returned, not by the matches. A Photos list that
    // matches no file therefore unlinks each item not linked by an earlier notice. iTunes items
    // without a track stay in the list.
    if (!items.isEmpty()) {
        m_libraryNotFoundAlreadyShown = false;
        if (photos) {
            for (size_t i = 0; i < m_allItems.size(); ++i)
                if (!m_allItems[i]->isAppSupportItem())
                    unlinked.push_back(i);
        }
        {
            std::lock_guard libraryLock(m_libraryMutex);
            // A successful read cancels a report that has not been shown yet.
            m_errorAppLibraryDict.reset();
        }
        platform::runOnMain([weakSource] {
            if (const auto s = weakSource.lock())
                s->setAppDatabaseWasntFound(false);
        });
    } else if (!m_libraryNotFoundAlreadyShown.exchange(true)) {
        // Waited for, so the source is already marked when the report goes up.
        platform::runOnMainAndWait([weakSource] {
            if (const auto s = weakSource.lock())
                s->setAppDatabaseWasntFound(true);
        });
        const QString identifier = QVAppsSupport::sharedControl()->appIdentifierWithPath(source->path());
        {
            std::lock_guard libraryLock(m_libraryMutex);
            // The name falls back in steps: the identifier found from the path, or if that is
            // empty, the one belonging to the source's tag. The inner block ends before
            // showErrorLibrary, which takes the same mutex.
            m_errorAppLibraryDict = QVariantMap{
                {kAppName, appNameOfIdentifier(identifier.isEmpty() ? (photos ? photosIdentifier()
                                                                              : QString::fromLatin1(kiTunesAppIdentifier))
                                                                    : identifier)},
                {kErrorMess, QStringLiteral("error_reading_app_library")},
                {kMess, photos ? QStringLiteral("allow_photos_app_mess") : QString(QLatin1String(""))}};
        }
        showErrorLibrary();
    }

    if (!unlinked.empty()) {
        removeItemsAtIndexes(std::move(unlinked));
        if (m_listCntrl)
            m_listCntrl->showResult();
    }
    showNewDupesInfo();
    updateBadge();
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    // Passing no text is the counterpart of the "loading_photos" text set in loadPhotosInfo.
    platform::runOnMainAndWait([weak] {
        if (const auto self = weak.lock())
            self->showProgress(std::nullopt);
    });
}

// Positions refer to m_allItems as it stands on entry and may come unsorted or repeated. With five
// items, {3, 1, 1} becomes {1, 3} and items 0, 2 and 4 are kept in order. Positions past the end
// are ignored.
void QVResultCntrl::removeItemsAtIndexes(std::vector<size_t> positions)
{
    std::lock_guard lock(m_resultLock);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<QVFoundItemPtr> kept;
    kept.reserve(m_allItems.size());
    size_t next = 0;
    for (size_t i = 0; i < m_allItems.size(); ++i) {
        if (next < positions.size() && positions[next] == i) {
            ++next;
            continue;
        }
        kept.push_back(std::move(m_allItems[i]));
    }
    m_allItems = std::move(kept);
    m_heldPass = 0;
    const std::map<qint64, quint64> sizes = createItemsInGroupDict();
    // Second pass: removing items can leave a group with a single member, which is no longer a
    // duplicate. Items whose group has the value 1 in the map go too; a group with no entry keeps
    // its items.
    std::erase_if(m_allItems, [&](const QVFoundItemPtr &item) {
        const auto entry = sizes.find(item->groupID());
        return entry != sizes.end() && entry->second == 1;
    });
}

// ---- The report -----------------------------------------------------------------------

bool QVResultCntrl::paneShowsDupesTab() const
{
    bool shows = false;
    const std::weak_ptr<QVResultContentPane> weakPane = m_contentCntrl;
    const auto ask = [&] {
        if (const auto pane = weakPane.lock())
            shows = pane->dupesTabIsSelected();
    };
    if (platform::isMainThread())
        ask();
    else
        platform::runOnMainAndWait(ask);
    return shows;
}

std::optional<QVariantMap> QVResultCntrl::errorAppLibraryDict() const
{
    std::lock_guard lock(m_libraryMutex);
    return m_errorAppLibraryDict;
}

void QVResultCntrl::showErrorLibrary()
{
    // If the tab isn't showing, the report stays stored and dupesTabDidShow tries again. Checking
    // for a report first spares the question to the pane when there is none.
    if (!errorAppLibraryDict() || !paneShowsDupesTab())
        return;
    std::optional<QVariantMap> report;
    {
        std::lock_guard lock(m_libraryMutex);
        // Two threads may both pass the check above; the swap under the mutex gives the report to
        // one of them. The mutex is free again before the message is shown.
        report.swap(m_errorAppLibraryDict);
    }
    if (!report)
        return; // another thread showed it meanwhile
    QVErrorDelegate::sharedControl()->showError(report->value(kErrorMess).toString(), report->value(kMess).toString(),
                                                {report->value(kAppName).toString()});
}

void QVResultCntrl::dupesTabDidShow(const resultkeys::DupesTabDidShow &)
{
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    // Moved to the result queue because askForPhotos may question the user and start a read.
    resultOperationQueue().addOperation([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        const std::shared_ptr<QVSourceItem> source = self->sourceItem();
        // Asked only while the library's photos are missing: a read that
        // worked is not repeated at each showing of the tab.
        if (source && source->isAppSupport() && source->appTag() == QVAppsSupport::kPhotosTag
            && source->appDatabaseWasntFound())
            self->askForPhotos();
        // Runs for either kind of library, and shows a report stored while another tab was in
        // front.
        self->showErrorLibrary();
    });
}
