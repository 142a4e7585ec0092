/*
 * Runs one export across two threads. The main thread fixes the file name, starts the display link
 * and queues work(); the export queue then takes a snapshot of the items, turns it into a property
 * list, writes the file and hands it to the companion. The two sides meet in atomics: the queue
 * advances the counts and clears m_isWorking, and each tick of the link reads them to drive the
 * progress window. The end step, finish(), runs on the main thread, reached from a tick or from
 * the last step of work().
 */
#include "results/export/QVSaveResult.h"

#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/interface/QVGenericProgressWindowCntrl.h"
#include "platform/Log.h"
#include "platform/files/Bookmark.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/PropertyListOrderedDict.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/DisplayLink.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/workspace/DesktopEntryExec.h"
#include "platform/workspace/Workspace.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"
#include "results/QVResultCntrl.h"
#include "results/export/QVExportListSource.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <mutex>

namespace {

// Seconds. An export that ends sooner than this shows no progress window.
constexpr double kDefaultShowDelay = 0.7;
constexpr double kRefreshInterval = 0.1;
constexpr int kDisplayLinkInterval = 50;

// Guards the clock and the bookmark maker, which both the main thread and the export queue may
// read. The show delay is a lone number, so an atomic is enough for it.
std::mutex s_hooksMutex;
std::function<double()> s_clock;
std::function<QByteArray(const QString &)> s_bookmarkMaker;
std::atomic<double> s_showDelay{kDefaultShowDelay};

} // namespace

QVSaveResult::QVSaveResult(PrivateTag)
{
}

QVSaveResult::~QVSaveResult()
{
    // The last owner may be the export queue's task: the link goes on its own thread.
    if (m_displayLink)
        m_displayLink.release()->deleteLater();
}

std::shared_ptr<QVSaveResult> QVSaveResult::create()
{
    return std::make_shared<QVSaveResult>(PrivateTag{});
}

platform::OperationQueue &QVSaveResult::exportQueue()
{
    // Allocated once and never deleted, so static destruction at exit does not tear the queue
    // down.
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("export"));
    return queue;
}

void QVSaveResult::setClockForTesting(std::function<double()> clock)
{
    std::lock_guard lock(s_hooksMutex);
    s_clock = std::move(clock);
}

void QVSaveResult::setShowDelayForTesting(double seconds)
{
    // A negative value restores the default; 0 lets the window open on the first tick.
    s_showDelay = seconds < 0 ? kDefaultShowDelay : seconds;
}

void QVSaveResult::setBookmarkMakerForTesting(std::function<QByteArray(const QString &)> maker)
{
    std::lock_guard lock(s_hooksMutex);
    s_bookmarkMaker = std::move(maker);
}

// The test clock is called with the hooks mutex held, so it must not call the hook setters itself:
// the mutex is not recursive.
double QVSaveResult::now()
{
    {
        std::lock_guard lock(s_hooksMutex);
        if (s_clock)
            return s_clock();
    }
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1e6;
}

QByteArray QVSaveResult::bookmarkOf(const QString &path) const
{
    {
        // The test maker is asked before the check for an empty path, so it sees empty paths too.
        std::lock_guard lock(s_hooksMutex);
        if (s_bookmarkMaker)
            return s_bookmarkMaker(path);
    }
    if (path.isEmpty())
        return QByteArray();
    // One stat per item; the mount table was read once for the whole export.
    const std::optional<platform::Bookmark> bookmark = platform::Bookmark::forPath(path, true, m_mounts);
    return bookmark ? bookmark->data() : QByteArray();
}

qint64 QVSaveResult::appIDWith(const QVFoundItem &item)
{
    if (item.isPhotosItem())
        return 1;
    if (item.isiTunesItem())
        return 4;
    return -1;
}

// doSave() makes the first call on the main thread before the work is queued, so the export queue
// finds the URL already set. With the clock at 1700000000.25 the name is "1700000000.250000.vrs".
QUrl QVSaveResult::documentURL()
{
    if (m_documentURL.isEmpty()) {
        // All three parts go into one arg() call, which substitutes them together: a "%2" inside
        // the folder's own path stays as it is.
        const QString name =
            QStringLiteral("%1/%2.%3")
                .arg(platform::exportFolder(), QString::number(now(), 'f', 6), QLatin1String(kExportExtension));
        m_documentURL = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(name).absoluteFilePath()));
    }
    return m_documentURL;
}

void QVSaveResult::saveItemsWithDict(const Options &options)
{
    m_options = options;
    doSave();
}

// One object serves one export: m_finished, m_alreadyCalled and the document's URL are not reset
// here, so make a new object with create() for each export.
void QVSaveResult::doSave()
{
    m_progressCntrl = std::make_shared<QVGenericProgressWindowCntrl>();
    m_progressCntrl->setIsInderminate(false);
    m_managedCount = 0;
    m_totToManage = 0;
    m_parentWindow = m_options.window;
    m_startTime = now();
    m_updatedTime = 0;
    // Must be set before the link starts, because a tick that finds it false takes the export for
    // done and runs the end step.
    m_isWorking = true;
    documentURL();

    // The link keeps the export alive until its end step, whoever drops it meanwhile.
    const std::shared_ptr<QVSaveResult> owner = shared_from_this();
    // This makes a cycle on purpose: the object owns the link and the link's callback owns the
    // object. finish() breaks it by giving the link up.
    m_displayLink = std::make_unique<platform::DisplayLink>([owner](double, bool &shouldStop) {
        owner->progress();
        // progress() clears m_linkRunning when it ends the export, so the same tick also tells the
        // link to stop.
        shouldStop = !owner->m_linkRunning;
    });
    m_displayLink->setInterval(kDisplayLinkInterval);
    // When the link does not start there are no ticks, hence no progress window; the export itself
    // still runs, and work() calls the end step.
    m_linkRunning = m_displayLink->start();
    if (!m_linkRunning)
        qCWarning(lcVelmora).noquote() << QStringLiteral("Save progress displayLink creation failed with error:%1").arg(-1);

    const std::shared_ptr<QVSaveResult> self = shared_from_this();
    exportQueue().addOperation([self] { self->work(); });
}

// Runs on the export queue. A stop before the write, or a list with no usable item, leaves no file
// and shows no alert; a failed conversion or write is logged and shown to the user.
void QVSaveResult::work()
{
    const std::shared_ptr<QVGenericProgressWindowCntrl> progress = m_progressCntrl;
    const auto stopped = [progress] { return progress->wasStopped(); };
    platform::runOnMain([progress] {
        progress->infoFld()->setText(platform::localizedString(QStringLiteral("preparing_items_to_export")));
    });

    // A snapshot of the list and the group counts, taken here, off the main thread.
    const std::vector<QVFoundItemPtr> items =
        m_options.resultListCntrl ? m_options.resultListCntrl->foundItems() : std::vector<QVFoundItemPtr>();
    const std::map<qint64, quint64> groups =
        m_options.resultCntrl ? m_options.resultCntrl->createItemsInGroupDict() : std::map<qint64, quint64>();
    // Counts every item in the list, including those skipped below for having no URL, so progress
    // can end short of the total: 10 items with 2 skipped end at 8 of 10.
    m_totToManage = items.size();
    // Must be read before the first bookmarkOf() call, which looks paths up in it.
    m_mounts = platform::mountedFileSystems();

    QVariantList itemDicts;
    itemDicts.reserve(qsizetype(items.size()));
    for (const QVFoundItemPtr &item : items) {
        // Asked once per item, so a stop takes effect after the item in hand. The entries made so
        // far are then dropped by the check after the loop.
        if (stopped())
            break;
        if (!item || item->urlField().isEmpty())
            continue;
        itemDicts.append(itemDictionary(*item, groups));
        ++m_managedCount;
    }

    if (!stopped() && !itemDicts.isEmpty()) {
        platform::PropertyListOrderedDict root;
        // The number of entries really written, which may be lower than m_totToManage.
        root.insert(QStringLiteral("savedItemsCount"), qint64(itemDicts.size()));
        root.insert(QStringLiteral("items"), itemDicts);
        itemDicts.clear();
        root.insert(QStringLiteral("sources"), sourcesArray());
        root.insert(QStringLiteral("searchStuff"), searchStuff());
        root.insert(QStringLiteral("genericInfo"), genericInfo());

        platform::runOnMain(
            [progress] { progress->infoFld()->setText(platform::localizedString(QStringLiteral("writing_file"))); });
        QString error;
        const QByteArray xml = platform::propertyListToXml(root.toVariant(), &error);
        // The XML stands on its own from here on, so the tree is let go before the write rather
        // than held beside it.
        root.entries.clear();
        const QString path = documentURL().toLocalFile();
        // An empty result means the conversion failed and writeFile() is not called; either step
        // leaves its reason in the same error string.
        if (!xml.isEmpty() && writeFile(xml, &error)) {
            if (stopped())
                QFile::remove(path); // stopped during the write: nothing is handed on
            else
                openAndList(path);
        } else {
            qCWarning(lcVelmora).noquote() << QStringLiteral("export of a result failed: %1").arg(error);
            platform::runOnMain([error] { QVErrorDelegate::sharedControl()->showError(error); });
        }
    }
    // Cleared only after the file is handed on, since the next tick answers it with the end step.
    // After a stop that step can already have run while this task was still finishing.
    m_isWorking = false;

    // Without a display link the end step runs from here.
    const std::shared_ptr<QVSaveResult> self = shared_from_this();
    // m_linkRunning belongs to the main thread, so it is tested there. While the link runs, its
    // next tick ends the export; if a stop already ended it, m_finished turns this second call
    // into nothing.
    platform::runOnMain([self] {
        if (!self->m_linkRunning)
            self->finish();
    });
}

QVariant QVSaveResult::itemDictionary(const QVFoundItem &item, const std::map<qint64, quint64> &groups) const
{
    platform::PropertyListOrderedDict dict;
    const QByteArray alias = bookmarkOf(item.urlField().toLocalFile());
    // An item whose bookmark cannot be made is still written, only without its "alias".
    if (!alias.isEmpty())
        dict.insert(QStringLiteral("alias"), alias);
    const auto group = groups.find(item.groupID());
    dict.insert(QStringLiteral("groupId"), item.groupID());
    // A group missing from the snapshot counts as 0 items.
    dict.insert(QStringLiteral("countOfItemsInGroup"), qint64(group == groups.end() ? 0 : group->second));
    dict.insert(QStringLiteral("locationTag"), qint64(-1));
    dict.insert(QStringLiteral("isMarked"), item.isMarked());
    dict.insert(QStringLiteral("isAppSupportItem"), item.isAppSupportItem());
    if (item.isAppSupportItem()) {
        const QVariant itemID = m_options.resultListCntrl ? m_options.resultListCntrl->appItemIDWith(item) : QVariant();
        // Lets through the two types that appItemIDWith() gives, a photo's text ID and a track's
        // unsigned number; an invalid variant leaves the key out.
        if (itemID.typeId() == QMetaType::QString || itemID.typeId() == QMetaType::ULongLong)
            dict.insert(QStringLiteral("itemID"), itemID);
        qint64 pathID = -1;
        if (const auto *image = dynamic_cast<const QVFoundImage *>(&item))
            pathID = image->databasePathID();
        else if (const auto *song = dynamic_cast<const QVFoundSong *>(&item))
            pathID = song->databasePathID();
        // A negative ID stands for none and is not written; 0 is a valid one.
        if (pathID >= 0)
            dict.insert(QStringLiteral("databasePathID"), pathID);
        if (m_options.sourceItem)
            dict.insert(QStringLiteral("databasePath"), m_options.sourceItem->path());
    }
    return dict.toVariant();
}

// Gives a list of one source or an empty list. For an app source the bookmark is that of the
// application, and the library's location goes into "databasePath".
QVariant QVSaveResult::sourcesArray() const
{
    const std::shared_ptr<QVSourceItem> source = m_options.sourceItem;
    if (!source)
        return QVariantList();
    platform::PropertyListOrderedDict dict;
    QByteArray alias;
    if (source->isAppSupport()) {
        const QUrl app = QVFilesUtilities::sharedControl()->appURLWithIdentifier(source->appIdentifier());
        alias = bookmarkOf(app.toLocalFile());
    } else {
        alias = bookmarkOf(source->url().toLocalFile());
    }
    // A source without a bookmark is left out altogether, unlike an item, which is kept without
    // one.
    if (alias.isEmpty())
        return QVariantList();
    dict.insert(QStringLiteral("alias"), alias);
    dict.insert(QStringLiteral("locationTag"), qint64(0));
    dict.insert(QStringLiteral("wasSearched"), true);
    dict.insert(QStringLiteral("isAppSupport"), source->isAppSupport());
    if (source->isAppSupport()) {
        dict.insert(QStringLiteral("databasePath"), source->absolutePath());
        dict.insert(QStringLiteral("appIdentifier"), source->appIdentifier());
        dict.insert(QStringLiteral("isAllItems"), true);
        dict.insert(QStringLiteral("tag"), source->appTag());
        dict.insert(QStringLiteral("appKind"), source->appKind());
        dict.insert(QStringLiteral("excluded"), QVariantList());
    } else {
        dict.insert(QStringLiteral("isDisk"), false);
        dict.insert(QStringLiteral("isLocked"), false);
        dict.insert(QStringLiteral("isSmartFolder"), false);
        dict.insert(QStringLiteral("totSize"), qint64(0));
        dict.insert(QStringLiteral("freeSize"), qint64(0));
    }
    return QVariantList{dict.toVariant()};
}

QVariant QVSaveResult::searchStuff() const
{
    const std::shared_ptr<QVSourceItem> source = m_options.sourceItem;
    platform::PropertyListOrderedDict toSet;
    QVariantMap criteria;
    if (source) {
        if (source->isAppSupport()) {
            toSet.insert(QStringLiteral("path"), source->path());
            toSet.insert(QStringLiteral("identifier"), source->appIdentifier());
            toSet.insert(QStringLiteral("isAllItems"), true);
            const QUrl app = QVFilesUtilities::sharedControl()->appURLWithIdentifier(source->appIdentifier());
            if (app.isLocalFile())
                toSet.insert(QStringLiteral("appPath"), app.toLocalFile());
        } else {
            // Here a missing bookmark drops just its own key, and the rest of the source's entry
            // stays.
            const QByteArray bookmark = bookmarkOf(source->url().toLocalFile());
            if (!bookmark.isEmpty())
                toSet.insert(QStringLiteral("bookmark"), bookmark);
        }
        toSet.insert(QStringLiteral("excluded"), QVariant(source->excludedByLocation()).toList());
        toSet.insert(QStringLiteral("priorityValue"), qint64(0));
        criteria = source->criteria();
    }
    platform::PropertyListOrderedDict dict;
    // Written with one entry even when there is no source; that entry is then an empty dictionary,
    // and "criteria" is an empty map.
    dict.insert(QStringLiteral("sourcesToSet"), QVariantList{toSet.toVariant()});
    dict.insert(QStringLiteral("isASearchForEmptyFoldersAfterTrashed"), false);
    dict.insert(QStringLiteral("isSimpleSearch"), false);
    dict.insert(QStringLiteral("hasPriority"), false);
    dict.insert(QStringLiteral("isFolderCompareContent"), false);
    dict.insert(QStringLiteral("searchType"), qint64(0));
    dict.insert(QStringLiteral("searchedFileKind"), qint64(0));
    dict.insert(QStringLiteral("exclLocsCount"), qint64(0));
    dict.insert(QStringLiteral("isSwitchedForSameSearch"), true);
    dict.insert(QStringLiteral("criteria"), criteria);
    return dict.toVariant();
}

QVariant QVSaveResult::genericInfo() const
{
    const std::shared_ptr<QVSourceItem> source = m_options.sourceItem;
    // One number serves both the items to check and the checked items. Without a source it is 0,
    // and the criteria description below is empty.
    const qint64 itemsCount = source ? qint64(source->itemsCount()) : 0;
    platform::PropertyListOrderedDict dict;
    dict.insert(QStringLiteral("QVResultItemsToCheckCount"), itemsCount);
    dict.insert(QStringLiteral("QVResultCheckedItemsCount"), itemsCount);
    dict.insert(QStringLiteral("QVResultCurrentLocationLabel"), qint64(-1));
    dict.insert(QStringLiteral("QVResultFoundItemsCount"), m_options.foundItemsCount);
    dict.insert(QStringLiteral("QVResultFoundItemsSize"), m_options.foundItemsSize);
    dict.insert(QStringLiteral("QVResultSearchWasStoppedByUser"), false);
    dict.insert(QStringLiteral("QVResultSearchedForFolders"), false);
    dict.insert(QStringLiteral("QVResultIsEmptyFolders"), false);
    dict.insert(QStringLiteral("QVResultAppDatabasePathIDs"), QVariantMap());
    dict.insert(QStringLiteral("SHOWBYGROUP"), false);
    dict.insert(QStringLiteral("criteriaDescription"),
                source ? QVCriteria::sharedControl()->criteriaDescriptionWithCriteria(source->criteria()) : QString());
    return dict.toVariant();
}

bool QVSaveResult::writeFile(const QByteArray &data, QString *error)
{
    const QString folder = platform::exportFolder();
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder “%1” cannot be made.").arg(folder);
        return false;
    }
    // The file lists the user's paths: the folder and the file are the user's alone.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The data goes to a temporary file that commit() renames to the final name, so a reader does
    // not meet a half-written export under that name.
    QSaveFile file(documentURL().toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Set before the first byte goes in, so the paths are not written under wider default rights.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure as much as -1 does. The error text is copied before
    // cancelWriting() discards the temporary file.
    if (file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Called once the file is complete under its final name. A failed write or a stopped export does
// not come here and so is not listed for deletion.
void QVSaveResult::openAndList(const QString &path)
{
    const QString entry = m_options.brindlePath;
    QString error;
    const QString exec = QVFilesUtilities::sharedControl()->appExecWithURL(QUrl::fromLocalFile(entry));
    const std::optional<QStringList> arguments = platform::DesktopEntryExec::expand(exec, path, &error);
    platform::runOnMain([arguments, error, entry] {
        // The first element is the program and the rest are its arguments. When the Exec line
        // could not be expanded nothing is started, and the log takes expand()'s own error.
        const bool started =
            arguments && platform::sharedWorkspace()->startProgram(arguments->first(), arguments->mid(1));
        if (!started) {
            qCWarning(lcVelmora).noquote()
                << QStringLiteral("the companion application cannot be started from %1: %2")
                       .arg(entry, arguments ? QStringLiteral("the program did not start") : error);
            QVErrorDelegate::sharedControl()->showError(QStringLiteral("export_cannot_open"),
                                                        QStringLiteral("export_cannot_open_info"));
        }
    });
    // Listed even when the companion did not start: the next launch deletes it.
    platform::UserDefaults::standardUserDefaults().updateArray(QLatin1String(kDatabasePathToRemove),
                                                               [path](QVariantList &list) { list.append(path); });
}

void QVSaveResult::progress()
{
    const double time = now();
    // Read once, before the window may open, so the tick that opens it does not refresh the texts
    // twice.
    const bool visible = m_progressCntrl && m_progressCntrl->window() && m_progressCntrl->window()->isVisible();
    // With a start at 100.0 and the default delay, a tick at 100.65 does nothing and one at 100.75
    // opens the window. m_alreadyCalled keeps a window that was closed since from opening again.
    if (time - m_startTime >= s_showDelay && !visible && m_isWorking && !m_alreadyCalled) {
        m_alreadyCalled = true;
        m_progressCntrl->spinner()->startDeterminateAnimation();
        refreshTexts();
        m_progressCntrl->stopBtn()->setVisible(true);
        m_progressCntrl->stopBtn()->setEnabled(true);
        m_progressCntrl->showWindow(m_parentWindow);
    }
    // m_updatedTime starts at 0, so the first tick with a visible window refreshes; after a
    // refresh at 100.80, a tick at 100.85 is skipped and one at 100.95 refreshes again.
    if (visible && time - m_updatedTime >= kRefreshInterval && m_isWorking) {
        m_updatedTime = time;
        refreshTexts();
    }
    // A stop ends the export for the user at once, without waiting for the queue's task to notice
    // it.
    if (!m_isWorking || m_progressCntrl->wasStopped()) {
        m_linkRunning = false;
        finish();
    }
}

void QVSaveResult::refreshTexts()
{
    const double done = double(m_managedCount.load());
    const double total = double(m_totToManage.load());
    // The total is 0 until the queue has taken its snapshot, and dividing by it must be avoided. 3
    // of 12 items give 25 percent.
    if (total > 0)
        m_progressCntrl->spinner()->updateProgress(done / total * 100.0);
    m_progressCntrl->setCount(done, total);
}

void QVSaveResult::finish()
{
    // Both a tick and the last step of work() can get here; the flag lets the notification go out
    // once.
    if (m_finished)
        return;
    m_finished = true;
    // Needed for a link that failed to start as well, since its callback still holds the export.
    // deleteLater() puts the deletion off to the event loop, because this may be running inside
    // that very callback.
    if (m_displayLink) {
        m_displayLink->stop();
        m_displayLink.release()->deleteLater(); // lets go of the export it keeps alive
    }
    if (m_progressCntrl) {
        refreshTexts();
        m_progressCntrl->spinner()->stopAnimation();
        m_progressCntrl->closeWindow();
    }
    // Posted last, so observers find the progress window already told to close.
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_options.sender), SavingDidFinish{});
}
