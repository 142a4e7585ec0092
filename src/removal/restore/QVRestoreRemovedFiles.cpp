/*
 * Records what a removal moves away and later puts it back, from an in-memory undo dictionary or
 * from restore files. While a removal runs, its records gather in lists behind one lock, and a
 * journal notes each item before it goes to the Trash; the session ends by turning them into a
 * restore file and an undo notification. Undo and file restore are jobs on one restore queue: each
 * begins a run, works through its items with a shared put-back routine and ends with a summary and
 * alerts. The run's atomic counters link that job to the progress window on the main thread. A new
 * session must be initialized before its records are added.
 */
#include "removal/restore/QVRestoreRemovedFiles.h"

#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/apps/ScriptBridge.h"
#include "library/interface/QVGenericProgressWindowCntrl.h"
#include "platform/files/Bookmark.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/files/Trash.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/DisplayLink.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "removal/QVRemove.h"
#include "removal/QVRemoveKeys.h"
#include "removal/restore/QVPermanentFilesState.h"
#include "removal/restore/QVRestoreFile.h"
#include "removal/restore/QVRestoreKeys.h"
#include "removal/restore/QVTrashJournal.h"
#include "sources/model/QVSourceEntries.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QtDebug>

#include <algorithm>
#include <thread>

#include <sys/stat.h>

namespace {

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

QString number(quint64 value)
{
    return QVNumberUtilities::sharedControl()->numberToFormatString(double(value));
}

QString appName(const char *identifier, const QString &fallback)
{
    // The name lookup may come back empty; the fallback then keeps the message or step text from
    // having a gap.
    const QString name = QVFilesUtilities::sharedControl()->appNameWithIdentifier(QString::fromLatin1(identifier));
    return name.isEmpty() ? fallback : name;
}

// The records of an undo dictionary's list: QVariantList of records, or the list itself.
QList<QVUndoMovedItemPtr> recordsOf(const QVariant &value)
{
    // Only a variant that holds exactly this list type is taken whole. A QVariantList goes through
    // the loop below, which keeps the entries that are records and drops null ones and those of
    // other types.
    if (value.canConvert<QList<QVUndoMovedItemPtr>>()
        && value.metaType() == QMetaType::fromType<QList<QVUndoMovedItemPtr>>())
        return value.value<QList<QVUndoMovedItemPtr>>();
    QList<QVUndoMovedItemPtr> records;
    for (const QVariant &item : value.toList()) {
        if (item.metaType() == QMetaType::fromType<QVUndoMovedItemPtr>())
            if (QVUndoMovedItemPtr record = item.value<QVUndoMovedItemPtr>())
                records.append(record);
    }
    return records;
}

QList<QUrl> urlsOf(const QVariant &value)
{
    // Same two forms as in recordsOf. An entry stored as a string is skipped although QVariant
    // could convert it, so only real QUrl values can name a folder to remove.
    if (value.metaType() == QMetaType::fromType<QList<QUrl>>())
        return value.value<QList<QUrl>>();
    QList<QUrl> urls;
    for (const QVariant &item : value.toList()) {
        if (item.metaType() == QMetaType::fromType<QUrl>())
            urls.append(item.toUrl());
    }
    return urls;
}

// The content pane hands the source over weakly (its undo may outlive the
// source); the other callers hand it shared or plain.
std::shared_ptr<QVSourceItem> sourceOf(const QVariant &value)
{
    // A source that has gone since gives null here, which callers take as having nothing to pause.
    if (value.metaType() == QMetaType::fromType<std::weak_ptr<QVSourceItem>>())
        return value.value<std::weak_ptr<QVSourceItem>>().lock();
    if (std::shared_ptr<QVSourceItem> shared = platform::sharedFromVariant<QVSourceItem>(value))
        return shared;
    // The shared pointer is taken from the object's own weak reference, so it joins the existing
    // owners. Wrapping the plain pointer in a new shared_ptr would delete the object twice.
    if (QVSourceItem *pointer = platform::pointerFromVariant<QVSourceItem>(value))
        return pointer->weak_from_this().lock();
    return nullptr;
}

// Still in the source list: its registry has an entry for its folder.
bool isListed(const QVSourceItem &source)
{
    // Only the presence of an answer counts here, not what it says about exclusions.
    const std::shared_ptr<QVSourceEntries> registry = source.sourcesCntrl();
    return registry && registry->excludedByUsers(source.url()).has_value();
}

int pathComponentCount(const QVUndoMovedItemPtr &record)
{
    // The depth of the old place: "/Music/A/song" gives 3. Empty parts are skipped, so a trailing
    // slash does not change the number.
    return int(record->oldPosition().toLocalFile().split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

QString parentOf(const QString &path)
{
    // "/a/b" gives "/a". In "/a" the slash is at 0, which would leave an empty string, so the root
    // is returned; a path without a slash gives the root too.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A restore's own pause and resume leave the source's stored state alone.
template<class Request>
void postObservation(const std::shared_ptr<QVSourceItem> &source)
{
    platform::NotificationCenter::defaultCenter().post(QString(Request::kName), Request{{source, true}});
}

} // namespace

// ---- Run state ------------------------------------------------------------------

// One undo or restore run. Counters and flags are atomics read by the
// progress display link on the main thread; the progress window and the link
// belong to the main thread.
struct QVRestoreRemovedFiles::Run
{
    // managedCount over totToManage is what the progress bar shows, and both start again with each
    // batch of files. The outcome counters below add up over the whole run and end in its summary.
    std::atomic<quint64> managedCount{0};
    std::atomic<quint64> totToManage{0};
    std::atomic<quint64> lockedCount{0};
    std::atomic<quint64> restoredItems{0};
    std::atomic<quint64> notRestored{0};
    std::atomic<quint64> copiesDeleted{0};
    std::atomic<quint64> unreadableFiles{0};
    std::atomic<quint64> damagedEntries{0};
    std::atomic<quint64> foreignEntries{0};
    // One-based position of the restore file being worked on. It stays 0 when the request names a
    // single file, and restoreOneFile then uses the step text without a number.
    std::atomic<qint16> fileCount{0};
    std::atomic<bool> isWorking{true};
    std::atomic<bool> isInderminate{false};
    // Set by the Stop button or by stopRuns and looked at between items, so the item being moved
    // is finished first.
    std::atomic<bool> stopRequested{false};
    // Restore queue only.
    bool photosUnavailableSaid = false;
    bool itunesUnavailableSaid = false;

    // The restore queue writes the step text while the main thread reads it for the window; a
    // QString is not atomic, so both go through this lock.
    QMutex textMutex;
    QString stepText;
    QString currentText()
    {
        QMutexLocker lock(&textMutex);
        return stepText;
    }

    QPointer<QWidget> parentWindow;
    QElapsedTimer clock;
    // Main thread only.
    std::shared_ptr<QVGenericProgressWindowCntrl> progressCntrl;
    // Set when the window is made, so that a run makes at most one.
    bool alreadyCalled = false;
    // Run time in seconds at which the window was last filled in; the refresh interval is measured
    // from it.
    double updatedTime = -1;
};

// One item on its way back, with what became of it. The defaults suit the undo of a removal;
// restoreOneFile also fills in trashed and entry, and afterwards reads tried and outcome to decide
// which entries stay in the file.
struct QVRestoreRemovedFiles::PutBackRecord
{
    static PutBackRecord of(QVUndoMovedItemPtr item)
    {
        PutBackRecord record;
        record.item = std::move(item);
        return record;
    }
    QVUndoMovedItemPtr item;
    bool trashed = false; // an entry of a restore file: the item is in a Trash
    QVariant entry;       // that entry, as the file holds it
    // Stays false for an item that a stop kept from being reached, so its entry is kept for a
    // later restore.
    bool tried = false;
    QVPutBack::Outcome outcome = QVPutBack::Outcome::Failed;
};

namespace {

void updateInfo(QVGenericProgressWindowCntrl &window, double managed, double total, bool indeterminate,
                const QString &step)
{
    // The window goes with the window it is a sheet of, which may close first.
    QVLinearProgressIndicatorView *bar = window.spinner();
    if (!window.infoFld() || !bar)
        return;
    window.infoFld()->setText(step);
    // The animation is switched only when the mode changes; starting it at every refresh would
    // restart it several times a second.
    if (indeterminate != bar->isInderminate()) {
        if (indeterminate)
            bar->startIndeterminateAnimation();
        else
            bar->startDeterminateAnimation();
    }
    window.setIsInderminate(indeterminate);
    // A total of 0 would be a division by zero. With 3 of 12 items managed the bar goes to 25.
    if (!indeterminate && total > 0)
        bar->updateProgress(managed / total * 100.0);
    window.setCount(managed, total);
}

} // namespace

namespace {
// Runs whose progress display link has not closed yet.
std::atomic<int> g_openProgress{0};
} // namespace

bool QVRestoreRemovedFiles::isProgressOpen()
{
    // The count goes up in beginRun on the calling thread and comes down when the display link has
    // closed the window. It can therefore still be true shortly after endRun has marked the work
    // as finished.
    return g_openProgress.load() > 0;
}

// ---- Instance ----------------------------------------------------------------------

platform::OperationQueue &restoreOperationQueue()
{
    // Allocated once and never deleted, so no static destructor takes the queue away at exit while
    // a job may still be running on it.
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("restore"), 1);
    return queue;
}

std::shared_ptr<QVRestoreRemovedFiles> QVRestoreRemovedFiles::sharedControl()
{
    static const std::shared_ptr<QVRestoreRemovedFiles> shared(new QVRestoreRemovedFiles);
    return shared;
}

void QVRestoreRemovedFiles::install()
{
    setCurrentUndoRecords(sharedControl());
}

std::shared_ptr<QVRestoreRemovedFiles> QVRestoreRemovedFiles::makeInstance()
{
    // A separate instance with its own records and run state. It has to be owned by a shared_ptr
    // from the start because enqueue calls shared_from_this; its jobs still go to the one queue
    // that all instances share.
    return std::shared_ptr<QVRestoreRemovedFiles>(new QVRestoreRemovedFiles);
}

QVRestoreRemovedFiles::~QVRestoreRemovedFiles() = default;

void QVRestoreRemovedFiles::setSleeper(Sleeper sleeper)
{
    // Replaces the two-second wait of doUndoMove. An empty function brings the real sleep back.
    QMutexLocker lock(&m_permRestoreLock);
    m_sleeper = std::move(sleeper);
}

QVRestoreRemovedFiles::RunSummary QVRestoreRemovedFiles::lastRunSummary() const
{
    QMutexLocker lock(&m_summaryMutex);
    return m_lastSummary;
}

QString QVRestoreRemovedFiles::lastPermanentFile() const
{
    QMutexLocker lock(&m_permRestoreLock);
    return m_lastPermanentFile;
}

// ---- Recording (removal queue) ---------------------------------------------------------

void QVRestoreRemovedFiles::initializeRegisterSessionWithDelegate(QVRemove *engine)
{
    // Every list starts empty, so records of a session that was never finished cannot end up in
    // the restore file or undo of this one.
    QMutexLocker lock(&m_permRestoreLock);
    m_standardUndo.clear();
    m_itunesUndo.clear();
    m_photosUndo.clear();
    m_createdFolderUndo.clear();
    m_permanentUndo.clear();
    // A journal still open is left for the next fold.
    m_journal.close();
    // Item numbers count within one journal; the first item of the new session gets number 1.
    m_journalNumber = 0;
    m_sourcesUrlForRestore.clear();
    // Held weakly: implementUndoWithAction locks it when the session ends, and posts with an empty
    // root URL if the source has gone by then.
    m_sessionSource = engine ? engine->sessionSourceItem() : nullptr;
}

void QVRestoreRemovedFiles::addRootPathWithURL(const QUrl &url)
{
    QMutexLocker lock(&m_permRestoreLock);
    // A root counts once, however often it is reported. Roots that arrive before the journal is
    // open are only kept in the list, and willTrashItem writes them when it opens the journal;
    // later ones are added to the journal right here.
    if (m_sourcesUrlForRestore.contains(url))
        return;
    m_sourcesUrlForRestore.append(url);
    QString error;
    if (m_journal.isOpen() && !m_journal.addRoot(url, &error))
        qWarning() << "createPermanentFile: a source folder is not in the journal:" << error;
}

bool QVRestoreRemovedFiles::willTrashItem(const QVariantMap &record, const QString &oldPath, QString *error)
{
    // To be called before the item is moved. The journal then already knows where the item came
    // from if the work is cut off between the move and its confirmation. False, with the reason in
    // error, means that the journal does not cover this item.
    QMutexLocker lock(&m_permRestoreLock);
    // The journal is opened with the first item, so a session that sends nothing to the Trash
    // creates none.
    if (!m_journal.isOpen()) {
        // Milliseconds since 1970 become seconds since 2001, the form used in restore file names.
        // With 978307200 seconds between the two dates, 1000000000000 ms gives 1000000000 -
        // 978307200 = 21692800.
        const double seconds =
            double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - double(platform::kReferenceDateUnixOffset);
        if (!m_journal.open(seconds, error))
            return false;
        for (const QUrl &url : std::as_const(m_sourcesUrlForRestore))
            if (!m_journal.addRoot(url, error))
                return false;
    }
    // The number is raised before use, and addItemToPermanentUndo confirms whatever number is
    // current. The two calls must therefore alternate item by item; announcing two items in a row
    // would tie the first confirmation to the second item.
    return m_journal.addIntent(++m_journalNumber, record.value(QString::fromLatin1(kUndoOldPositionKey)).toString(),
                               oldPath, record.value(QString::fromLatin1(kUndoAliasWasCreatedKey)).toBool(),
                               record.value(QString::fromLatin1(kUndoIsiTunesItemKey)).toBool(), error);
}

void QVRestoreRemovedFiles::addItemToPermanentUndo(const QVariantMap &record, const QString &trashedPath)
{
    QMutexLocker lock(&m_permRestoreLock);
    // Without its second line the fold finds the item by its information file.
    QString error;
    if (m_journal.isOpen() && !m_journal.addTrashed(m_journalNumber, trashedPath, &error))
        qWarning() << "createPermanentFile: the journal does not confirm an item:" << error;
    // An item whose place in the Trash could not be recorded can never be found again.
    if (record.value(QString::fromLatin1(kUndoCurrPositionKey)).toByteArray().isEmpty()) {
        // The restore file gets no entry for it, but the journal line above has been written all
        // the same.
        qWarning() << "createPermanentFile: an item without its place in the Trash is left out";
        return;
    }
    m_permanentUndo.append(record);
}

void QVRestoreRemovedFiles::addStandardUndo(const QVUndoMovedItemPtr &record)
{
    QMutexLocker lock(&m_permRestoreLock);
    if (record)
        m_standardUndo.append(record);
}

void QVRestoreRemovedFiles::addItunesUndo(const QVUndoMovedItemPtr &record)
{
    QMutexLocker lock(&m_permRestoreLock);
    if (record)
        m_itunesUndo.append(record);
}

void QVRestoreRemovedFiles::addPhotosUndo(const QVariantMap &record)
{
    QMutexLocker lock(&m_permRestoreLock);
    m_photosUndo.append(record);
}

void QVRestoreRemovedFiles::addCreatedFolderUndo(const QUrl &folder)
{
    QMutexLocker lock(&m_permRestoreLock);
    m_createdFolderUndo.append(folder);
}

QVariantList QVRestoreRemovedFiles::permanentRootAliases() const
{
    QMutexLocker lock(&m_permRestoreLock);
    // createPermanentFile calls this while it holds the same lock, so the mutex has to allow a
    // second lock from the same thread.
    return QVTrashJournal::rootAliases(m_sourcesUrlForRestore);
}

void QVRestoreRemovedFiles::createPermanentFile()
{
    // Collects the reason for a failed write, so that the alert can wait until the lock has been
    // released.
    QString notWritten;
    {
        QMutexLocker lock(&m_permRestoreLock);
        if (!m_permanentUndo.isEmpty()) {
            const QVariantMap content{{QString::fromLatin1(kRootDataKey), permanentRootAliases()},
                                      {QString::fromLatin1(kUndoItemsKey), m_permanentUndo}};
            // An open journal lends its own time, so the restore file and the journal carry the
            // same session time. Without one the current time is converted as in willTrashItem.
            const double seconds = m_journal.isOpen() ? m_journal.seconds()
                                                      : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0
                                                            - double(platform::kReferenceDateUnixOffset);
            const QString path = QVTrashJournal::writeRestoreFile(content, seconds, &notWritten);
            // The journal is finished only when the restore file exists. Finishing it after a
            // failed write would give up the one record that still holds the session.
            if (!path.isEmpty()) {
                m_lastPermanentFile = path;
                m_journal.finish(QFileInfo(path).fileName());
            } else if (!m_journal.isOpen()) {
                notWritten += QStringLiteral("; no journal holds it either");
            }
        } else {
            // Only items that never left their place: nothing to keep.
            m_journal.finish(QString());
        }
        // Unwritten, the journal holds the whole record until a later fold.
        m_journal.close();
        m_permanentUndo.clear();
    }
    // Journals left by an earlier session whose record could not be written.
    QVTrashJournal::foldAll();
    // Comes last, so that the state takes in both the new file and whatever the fold has changed.
    QVPermanentFilesState::shared().refresh();
    // Told without the lock held: the alert waits for the main thread.
    if (!notWritten.isEmpty())
        QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(kRestoreFileNotWrittenKey), QString(),
                                                    {notWritten});
}

void QVRestoreRemovedFiles::implementUndoWithAction(bool isMoveToTrash)
{
    // Hands the session's undo lists over as one dictionary and empties each as it goes, so a
    // second call posts nothing until new records arrive. The permanent list is separate and
    // belongs to createPermanentFile.
    QVariantMap undoDict;
    quint64 count = 0;
    std::shared_ptr<QVSourceItem> source;
    {
        QMutexLocker lock(&m_permRestoreLock);
        auto recordList = [](const QList<QVUndoMovedItemPtr> &records) {
            QVariantList list;
            for (const QVUndoMovedItemPtr &record : records)
                list.append(QVariant::fromValue(record));
            return list;
        };
        if (!m_standardUndo.isEmpty()) {
            undoDict.insert(QString::fromLatin1(kStandardUndoKey), recordList(m_standardUndo));
            count += quint64(m_standardUndo.size());
            m_standardUndo.clear();
        }
        if (!m_photosUndo.isEmpty()) {
            // A Photos entry stands for many items: one with three identifiers adds 3 to the
            // count, where a moved file adds 1.
            for (const QVariant &entry : std::as_const(m_photosUndo))
                count += quint64(entry.toMap().value(QString::fromLatin1(kPhotosUndoIDsKey)).toList().size());
            undoDict.insert(QString::fromLatin1(kPhotosUndoKey), m_photosUndo);
            m_photosUndo.clear();
        }
        if (!m_itunesUndo.isEmpty()) {
            undoDict.insert(QString::fromLatin1(kItunesUndoKey), recordList(m_itunesUndo));
            count += quint64(m_itunesUndo.size());
            m_itunesUndo.clear();
        }
        if (!m_createdFolderUndo.isEmpty()) {
            QVariantList folders;
            for (const QUrl &url : std::as_const(m_createdFolderUndo))
                folders.append(url);
            undoDict.insert(QString::fromLatin1(kCreatedFolderUndoKey), folders);
            m_createdFolderUndo.clear();
        }
        source = m_sessionSource.lock();
    }
    // Created folders are not counted, so a session that holds nothing but folders offers no undo.
    if (count == 0)
        return;
    // Posted after the lock is released, so that an observer can lead to further calls here, even
    // from another thread, without waiting on it.
    platform::NotificationCenter::defaultCenter().post(
        platform::NotificationObject(source),
        RegisterRemovedUndo{undoDict, isMoveToTrash, count, source ? source->url() : QUrl()});
}

// ---- Runs ------------------------------------------------------------------------------

void QVRestoreRemovedFiles::enqueue(std::function<void()> job)
{
    ++m_pendingRuns;
    // Numbers follow the order of queueing. stopRuns compares against them to tell the runs that
    // existed at the time of the stop from later ones.
    const quint64 number = ++m_enqueuedRuns;
    // The job holds a shared reference, which keeps the object alive until the job has ended. The
    // jobs that capture a bare this rely on it.
    const std::shared_ptr<QVRestoreRemovedFiles> self = shared_from_this();
    restoreOperationQueue().addOperation([self, number, job = std::move(job)] {
        {
            QMutexLocker lock(&self->m_runMutex);
            self->m_currentRunNumber = number;
        }
        job();
        --self->m_pendingRuns;
    });
}

void QVRestoreRemovedFiles::setCurrentRun(const std::shared_ptr<Run> &run)
{
    QMutexLocker lock(&m_runMutex);
    // A run queued before a stop starts stopped: it ends before its first item.
    if (run && m_currentRunNumber <= m_stopRunsThrough)
        run->stopRequested = true;
    m_currentRun = run;
}

void QVRestoreRemovedFiles::stopRuns()
{
    // setCurrentRun takes the same lock. A run that is just starting either sees the new limit
    // there or is already current and is flagged below, so none slips between the two.
    QMutexLocker lock(&m_runMutex);
    // With runs 1 to 3 queued the limit becomes 3: those three stop, while run 4, queued
    // afterwards, works normally.
    m_stopRunsThrough = m_enqueuedRuns.load();
    if (m_currentRun)
        m_currentRun->stopRequested = true;
}

std::shared_ptr<QVRestoreRemovedFiles::Run> QVRestoreRemovedFiles::beginRun(QPointer<QWidget> parentWindow)
{
    // Every run begun here must be passed to endRun. Otherwise isWorking stays true, the display
    // link never stops and isProgressOpen goes on answering true.
    auto run = std::make_shared<Run>();
    run->parentWindow = parentWindow;
    run->clock.start();
    const double delay = m_progressDelay.load();
    ++g_openProgress;
    // The display link lives on the main thread and holds the run until it has
    // closed the run's window.
    platform::runOnMain([run, delay] {
        // The callback has to exist before the link that it deletes. The holder is shared by both
        // and filled in after the link is constructed; as a QPointer it turns null should the link
        // be destroyed elsewhere.
        auto holder = std::make_shared<QPointer<platform::DisplayLink>>();
        auto callback = [run, delay, holder](double, bool &shouldStop) {
            const double now = double(run->clock.elapsed()) / 1000.0;
            const bool working = run->isWorking.load();
            // The window appears only once the run has lasted as long as the delay, so a short run
            // shows none at all.
            if (working && !run->alreadyCalled && now >= delay) {
                run->alreadyCalled = true;
                run->progressCntrl = std::make_shared<QVGenericProgressWindowCntrl>();
                QVGenericProgressWindowCntrl &window = *run->progressCntrl;
                window.stopBtn()->setText(platform::localizedString(QString::fromLatin1(kStopBtnKey)));
                window.stopBtn()->show();
                window.stopBtn()->setEnabled(true);
                // The run owns the window, the window its button, and the button this connection.
                // A strong reference here would close that circle and keep the run alive.
                const std::weak_ptr<Run> weakRun = run;
                QObject::connect(window.stopBtn(), &QPushButton::clicked, window.stopBtn(), [weakRun] {
                    if (const auto running = weakRun.lock())
                        running->stopRequested = true;
                });
                updateInfo(window, double(run->managedCount), double(run->totToManage), run->isInderminate,
                           run->currentText());
                window.showWindow(run->parentWindow);
                run->updatedTime = now;
            } else if (working && run->progressCntrl && now - run->updatedTime >= 0.1) {
                // Refreshes are at least 0.1 seconds apart, however often the display link fires.
                run->updatedTime = now;
                updateInfo(*run->progressCntrl, double(run->managedCount), double(run->totToManage), run->isInderminate,
                           run->currentText());
            }
            if (!working) {
                if (run->progressCntrl) {
                    // One last refresh, since the final items may have been counted after the
                    // previous one.
                    updateInfo(*run->progressCntrl, double(run->managedCount), double(run->totToManage),
                               run->isInderminate, run->currentText());
                    if (QVLinearProgressIndicatorView *bar = run->progressCntrl->spinner())
                        bar->stopAnimation();
                    run->progressCntrl->closeWindow();
                    run->progressCntrl.reset();
                }
                shouldStop = true;
                --g_openProgress;
                // The code is running inside the link's own callback, so the link is deleted
                // later, from the event loop, and not on the spot.
                if (*holder)
                    (*holder)->deleteLater();
            }
        };
        auto *link = new platform::DisplayLink(callback);
        *holder = link;
        if (!link->start()) {
            // The run itself goes on without a window. The open count is taken back here because
            // the callback that would lower it never runs.
            qWarning("Restore progress displayLink creation failed with error:%d", -1);
            --g_openProgress;
            link->deleteLater();
        }
    });
    return run;
}

void QVRestoreRemovedFiles::endRun(const std::shared_ptr<Run> &run)
{
    // Cleared before anything else, so that the display link can close the progress window while
    // the alerts below are being shown.
    run->isWorking = false;
    RunSummary summary;
    summary.restoredItems = run->restoredItems;
    summary.notRestored = run->notRestored;
    summary.lockedCount = run->lockedCount;
    summary.copiesDeleted = run->copiesDeleted;
    summary.unreadableFiles = run->unreadableFiles;
    summary.damagedEntries = run->damagedEntries;
    summary.foreignEntries = run->foreignEntries;
    {
        // Stored before the alerts, so lastRunSummary already answers for this run while they are
        // on screen.
        QMutexLocker lock(&m_summaryMutex);
        m_lastSummary = summary;
    }
    QVErrorDelegate *alerts = QVErrorDelegate::sharedControl();
    // A count of 0 says nothing, 1 uses the singular text without a number, and 5 uses the plural
    // text with the formatted 5 filled in.
    auto report = [alerts](quint64 count, const char *singular, const char *plural) {
        if (count == 1)
            alerts->showError(QString::fromLatin1(singular), QString(), {});
        else if (count > 1)
            alerts->showError(QString::fromLatin1(plural), QString(), {number(count)});
    };
    report(summary.lockedCount, kLockedSingKey, kLockedPlurKey);
    report(summary.notRestored, kNotRestoredSingKey, kNotRestoredPlurKey);
    report(summary.foreignEntries, kForeignEntrySingKey, kForeignEntryPlurKey);
    report(summary.damagedEntries, kDamagedEntrySingKey, kDamagedEntryPlurKey);
    if (summary.unreadableFiles == 1)
        alerts->showError(QString::fromLatin1(kUnreadableRestoreFileSingKey), QString(), {});
    else if (summary.unreadableFiles > 1)
        alerts->showError(QString::fromLatin1(kUnreadableRestoreFileKey), QString(), {number(summary.unreadableFiles)});
}

void QVRestoreRemovedFiles::setStepText(Run &run, const QString &stepText)
{
    QMutexLocker lock(&run.textMutex);
    run.stepText = stepText;
}

void QVRestoreRemovedFiles::sayUnavailableOnce(Run &run, const char *identifier, const QString &fallbackName)
{
    // Every identifier other than that of Photos shares the iTunes flag. The flags belong to the
    // run, so the next run may show the alert again.
    bool &said = QByteArray(identifier) == kPhotosIdentifier ? run.photosUnavailableSaid : run.itunesUnavailableSaid;
    if (said)
        return;
    said = true;
    QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(kAppUnavailableKey), QString(),
                                                {appName(identifier, fallbackName)});
}

// ---- Undo of a removal ---------------------------------------------------------------------

void QVRestoreRemovedFiles::undoMove(const QVariantMap &undoDict)
{
    // The source is taken out of the copied dictionary and kept weakly, so a job waiting in the
    // queue does not keep alive a source that has been removed meanwhile.
    QVariantMap work = undoDict;
    const std::weak_ptr<QVSourceItem> source = sourceOf(work.take(QString::fromLatin1(kSourceItemKey)));
    enqueue([this, work, source] {
        const std::shared_ptr<Run> run = beginRun({});
        setCurrentRun(run);
        setStepText(*run, text(kRestoringItemsKey));
        // Watching is paused so that the files coming back are not met by the source's own
        // observation. A source that was switched off is let go here, so it is not started
        // afterwards either.
        std::shared_ptr<QVSourceItem> paused = source.lock();
        if (paused && paused->switchIsOn())
            postObservation<sourcekeys::PauseObservation>(paused);
        else
            paused.reset();
        doUndoMove(work, *run);
        // The shared pointer has kept the source alive through the whole undo; startWatching still
        // checks that it is listed and switched on.
        if (paused)
            startWatching(paused);
        endRun(run);
        setCurrentRun(nullptr);
    });
}

void QVRestoreRemovedFiles::startWatching(const std::shared_ptr<QVSourceItem> &source)
{
    // Only a source still listed and still switched on: the user may have
    // removed it or switched it off meanwhile.
    if (!source || !isListed(*source) || !source->switchIsOn())
        return;
    // Set before the start request goes out, so that whoever handles the request already finds it
    // set.
    source->setIndexWasStopped(true);
    postObservation<sourcekeys::StartObservation>(source);
}

void QVRestoreRemovedFiles::doUndoMove(const QVariantMap &undoDict, Run &run)
{
    // Wraps the records of a removal with the default flags, which lets putBackRecords treat them
    // as items outside a restore file and check that each is still the same file.
    auto plainRecords = [](const QList<QVUndoMovedItemPtr> &items) {
        QList<PutBackRecord> records;
        for (const QVUndoMovedItemPtr &item : items)
            records.append(PutBackRecord::of(item));
        return records;
    };
    QList<PutBackRecord> standard = plainRecords(recordsOf(undoDict.value(QString::fromLatin1(kStandardUndoKey))));
    if (!standard.isEmpty())
        putBackRecords(standard, false, run);

    const QVariantList photos = undoDict.value(QString::fromLatin1(kPhotosUndoKey)).toList();
    for (const QVariant &value : photos) {
        // Each Photos entry may have a library of its own, so a stop is honoured between entries.
        if (run.stopRequested)
            break;
        const QVariantMap entry = value.toMap();
        run.isInderminate = true;
        const std::shared_ptr<ScriptBridge> bridge = currentScriptBridge();
        if (bridge && bridge->isAvailable()) {
            bridge->removeObservers();
            // Asks for Photos to be closed first, then opened with the path stored in the entry
            // and left open, because the undo call that follows works on that library.
            bridge->manageAppWithDict(
                {{QString::fromLatin1(kManageAppPathKey), entry.value(QString::fromLatin1(kPhotosUndoSoutcePathKey))},
                 {QString::fromLatin1(kManageAppNameKey), appName(kPhotosIdentifier, QStringLiteral("Photos"))},
                 {QString::fromLatin1(kManageAppIdentifierKey), QString::fromLatin1(kPhotosIdentifier)},
                 {QString::fromLatin1(kManageAppCloseFirstKey), true},
                 {QString::fromLatin1(kManageAppCloseAgainKey), false},
                 {QString::fromLatin1(kManageAppOpenItKey), true}});
            // The function is copied under the lock and called outside it, so the two-second wait
            // does not hold up a removal that is recording.
            Sleeper sleeper;
            {
                QMutexLocker lock(&m_permRestoreLock);
                sleeper = m_sleeper;
            }
            if (sleeper)
                sleeper(std::chrono::seconds(2));
            else
                std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        // Also reached when the bridge is unavailable: this call then counts the identifiers as
        // not restored and shows the alert.
        undoMarkSupportedAppItems(entry, run);
    }

    QList<PutBackRecord> itunes = plainRecords(recordsOf(undoDict.value(QString::fromLatin1(kItunesUndoKey))));
    if (!itunes.isEmpty() && !run.stopRequested)
        putBackRecords(itunes, true, run);

    // Folders come last because the files put back above may have been lying in them. This step is
    // reached after a stop as well.
    const QList<QUrl> folders = urlsOf(undoDict.value(QString::fromLatin1(kCreatedFolderUndoKey)));
    if (!folders.isEmpty())
        m_putBack.removeCreatedFolders(folders);
}

void QVRestoreRemovedFiles::undoMarkSupportedAppItems(const QVariantMap &entry, Run &run)
{
    QStringList identifiers;
    for (const QVariant &identifier : entry.value(QString::fromLatin1(kPhotosUndoIDsKey)).toList()) {
        if (!identifier.toString().isEmpty())
            identifiers.append(identifier.toString());
    }
    // Added to the total, not set: after a batch of 10 files, an entry with 3 identifiers makes it
    // 13, and a second entry adds its own on top.
    run.totToManage += quint64(identifiers.size());
    const QString photos = appName(kPhotosIdentifier, QStringLiteral("Photos"));
    setStepText(run, QStringLiteral("%1 %2").arg(text(kRestoringItemsKey),
                                                 platform::fillPlaceholders(text(kSendingSppleEventKey), {photos})));
    // Counted before the call, as all identifiers go out in a single script and no progress can be
    // shown in between.
    run.managedCount += quint64(identifiers.size());
    if (identifiers.isEmpty())
        return;
    const std::shared_ptr<ScriptBridge> bridge = currentScriptBridge();
    if (!bridge || !bridge->isAvailable()) {
        sayUnavailableOnce(run, kPhotosIdentifier, QStringLiteral("Photos"));
        run.notRestored += quint64(identifiers.size());
        return;
    }
    // One call carries all identifiers, one per line, and gives one answer. If it fails, every
    // identifier of the entry counts as not restored.
    if (!bridge->undoPhotosItems(identifiers.join(QLatin1Char('\n')),
                                 entry.value(QString::fromLatin1(kPhotosUndoKeywordKey)).toString()))
        run.notRestored += quint64(identifiers.size());
}

void QVRestoreRemovedFiles::undoMovedFiles(const QList<QVUndoMovedItemPtr> &records, bool isiTunes)
{
    // A run of its own: the counters of a run under way are not touched.
    Run run;
    // There is no beginRun or endRun here: the work happens on the calling thread, without a
    // progress window or summary, and stopRuns does not reach it. The counters vanish with the
    // local run.
    run.clock.start();
    QList<PutBackRecord> list;
    for (const QVUndoMovedItemPtr &item : records)
        list.append(PutBackRecord::of(item));
    putBackRecords(list, isiTunes, run);
}

void QVRestoreRemovedFiles::putBackRecords(QList<PutBackRecord> &records, bool isiTunes, Run &run)
{
    using Outcome = QVPutBack::Outcome;
    // Works through the records in place: tried and outcome are left in each of them for the
    // caller, and after a stop the rest remain untried. The progress numbers start again for this
    // batch.
    run.totToManage = quint64(records.size());
    run.managedCount = 0;
    run.isInderminate = false;
    if (isiTunes) {
        // Shallow places go first, so a folder is back before what belongs inside it: "/Music/A"
        // with 2 parts comes before "/Music/A/B/song" with 4. The stable sort keeps the recorded
        // order among equals.
        std::stable_sort(records.begin(), records.end(), [](const PutBackRecord &a, const PutBackRecord &b) {
            return pathComponentCount(a.item) < pathComponentCount(b.item);
        });
    }
    QString paths;
    struct stat there;
    for (PutBackRecord &record : records) {
        if (run.stopRequested)
            break;
        record.tried = true;
        const QString from = record.item->currPosition().toLocalFile();
        const QString to = record.item->oldPosition().toLocalFile();
        QString why;
        if (from.isEmpty() || to.isEmpty()) {
            // Nothing can be tried without both places. Gone adds to none of the counters below,
            // so such a record passes without an alert.
            record.outcome = Outcome::Gone;
        } else if (record.trashed) {
            // restoreOneFile has already matched this item with the Trash's own record, so the
            // same-file check of the other branch is not repeated.
            record.outcome = m_putBack.putBack(from, to, record.item->aliasWasCreated(), true, &why);
        } else {
            // The same file the removal put there (inode numbers are reused,
            // so size and time as well); one changed since is left where it is.
            const bool same = record.item->currPositionHoldsSameFile();
            if (!same) {
                // Not the item the removal put there: left alone.
                record.outcome = Outcome::Gone;
                why = QStringLiteral("%1 is not the item the removal put there").arg(from);
                // Counted here because the switch below counts nothing for Gone.
                ++run.notRestored;
            } else if (!QVPutBack::sameVolume(from, to)) {
                // A copy on another volume goes only while its original is back,
                // unchanged, and the copy is as it was made.
                record.outcome = m_putBack.deleteCopy(from, to, &why);
            } else {
                record.outcome = m_putBack.putBack(from, to, record.item->aliasWasCreated(), false, &why);
            }
        }
        switch (record.outcome) {
        case Outcome::Restored:
            ++run.restoredItems;
            // iTunes hears only of items that are really at their old place now. lstat looks at
            // the entry itself, so a restored symbolic link counts even if its target is missing.
            if (isiTunes && ::lstat(platform::bytesOfPath(to).constData(), &there) == 0)
                paths += to + QLatin1Char('\n');
            break;
        // Neither counts as restored or as failed, yet restoreOneFile takes both as settled and
        // drops their entries from the restore file.
        case Outcome::RestoredLinkMissing:
        case Outcome::Gone:
            break;
        case Outcome::CopyDeleted:
            ++run.copiesDeleted;
            break;
        case Outcome::Locked:
            ++run.lockedCount;
            break;
        default:
            ++run.notRestored;
            break;
        }
        if (!why.isEmpty())
            qWarning() << "undoMovedFiles:" << why;
        ++run.managedCount;
    }
    // From here on only iTunes is concerned; paths stays empty for a standard batch and when no
    // iTunes item came back.
    if (paths.isEmpty())
        return;
    // Removes the final newline: two paths collected as "a\nb\n" become "a\nb", so the script is
    // not handed an empty last path.
    paths.chop(1);
    const QString itunes = appName(kiTunesIdentifier, QStringLiteral("iTunes"));
    setStepText(run, QStringLiteral("%1 %2").arg(run.currentText(),
                                                 platform::fillPlaceholders(text(kSendingSppleEventKey), {itunes})));
    // The script reports no progress of its own, so the bar stops showing a share of the total.
    run.isInderminate = true;
    const std::shared_ptr<ScriptBridge> bridge = currentScriptBridge();
    // The files are already back by now. A missing application or a failed script is therefore
    // only reported and changes no counter.
    if (!bridge || !bridge->isAvailable())
        sayUnavailableOnce(run, kiTunesIdentifier, QStringLiteral("iTunes"));
    else if (!bridge->undoDeletion(paths))
        qWarning() << "undoMovedFiles: the iTunes script did not run";
}

// ---- Restore from restore files -------------------------------------------------------------

void QVRestoreRemovedFiles::restoreItemsOfFile(const QVariantMap &request)
{
    // The request is unpacked on the calling thread and the job works on these copies. The window
    // and the sources controller are held weakly, since either may go while the job waits in the
    // queue.
    const QStringList paths = request.value(QString::fromLatin1(kRestoreItemsKey)).toStringList();
    const QPointer<QWidget> window = request.value(QString::fromLatin1(kRestoreWindowKey)).value<QPointer<QWidget>>();
    const std::weak_ptr<QVSourcesCntrl> sourcesCntrl =
        platform::sharedFromVariant<QVSourcesCntrl>(request.value(QString::fromLatin1(kRestoreSourcesCntrlKey)));
    const QVariant indexes = request.value(QString::fromLatin1(kIndexesKey));
    enqueue([this, paths, window, sourcesCntrl, indexes] {
        const std::shared_ptr<Run> run = beginRun(window);
        setCurrentRun(run);
        run->isInderminate = true;
        setStepText(*run, text(kPreparingRestoreKey));
        for (qsizetype index = 0; index < paths.size() && !run->stopRequested; ++index) {
            if (paths.size() > 1) {
                // With a single file the count stays 0 and the plain text set above remains; with
                // several, the first file shows as 1.
                run->fileCount = qint16(index + 1);
                setStepText(*run, platform::fillPlaceholders(text(kPreparingRestoreWithCountKey),
                                                             {number(quint64(index + 1))}));
            }
            restoreOneFile(paths.at(index), sourcesCntrl.lock(), *run);
        }
        const quint64 restored = run->restoredItems;
        // The files were removed or rewritten: the Edit menu's answer follows.
        QVPermanentFilesState::shared().refresh();
        endRun(run);
        setCurrentRun(nullptr);
        // Sent after the alerts, and also when the run was stopped or restored nothing, so the
        // asker always gets an answer. The number covers all files of the request together.
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(static_cast<const void *>(this)),
                                                           UpdateRestoredList{indexes, restored, paths});
    });
}

std::shared_ptr<QVSourceItem> QVRestoreRemovedFiles::pauseWatching(const QVariantList &rootData,
                                                                   const std::shared_ptr<QVSourcesCntrl> &sourcesCntrl)
{
    // Gives back a source only if it has actually been paused. In every other case the answer is
    // null, which startWatching accepts, so the caller needs no check of its own.
    if (!sourcesCntrl || rootData.isEmpty())
        return nullptr;
    // Read without resolving: the source may be gone, the path still names it.
    const QString path = platform::pathFromBookmarkData(rootData.last().toByteArray());
    if (path.isEmpty())
        return nullptr;
    // Only the last root folder is looked up: with roots "/a" and "/b" it is the source of "/b"
    // that gets paused.
    const std::shared_ptr<QVSourceItem> source = sourcesCntrl->sourceItemWithPath(path);
    if (!source || !source->switchIsOn())
        return nullptr;
    postObservation<sourcekeys::PauseObservation>(source);
    return source;
}

void QVRestoreRemovedFiles::restoreOneFile(const QString &path, const std::shared_ptr<QVSourcesCntrl> &sourcesCntrl,
                                           Run &run)
{
    QString why;
    const std::optional<QVariantMap> content = QVRestoreFile::read(path, &why);
    if (!content) {
        // Kept as it is: it is not ours to judge, and nothing of it is acted on.
        qWarning() << "restoreItemsOfFile: cannot read" << path << why;
        ++run.unreadableFiles;
        return;
    }
    const QVariantList rootData = content->value(QString::fromLatin1(kRootDataKey)).toList();
    const QVariantList entries = content->value(QString::fromLatin1(kUndoItemsKey)).toList();
    // Paused before any entry is handled and started again on the last line. A return added in
    // between would leave the source unwatched.
    const std::shared_ptr<QVSourceItem> paused = pauseWatching(rootData, sourcesCntrl);
    run.isInderminate = true;
    run.totToManage = quint64(entries.size());
    run.managedCount = 0;

    // The entries that will stay in the restore file. In the loop below, a skipped entry that is
    // not appended here disappears from the file when it is saved.
    QVariantList remaining;
    QList<PutBackRecord> standard;
    QList<PutBackRecord> itunes;
    QHash<QString, QHash<QString, QByteArray>> originals; // trash root -> entry name -> Path of its info file
    for (const QVariant &value : entries) {
        ++run.managedCount;
        const std::optional<QVRestoreFile::Entry> entry = QVRestoreFile::entryFromVariant(value, &why);
        if (!entry) {
            qWarning() << "restoreItemsOfFile: an entry of" << path << "is left alone:" << why;
            ++run.damagedEntries;
            continue;
        }
        // No dialog may appear and no volume may be mounted for a job in the background. An item
        // on an unmounted volume therefore gives an empty URL, which is sorted out next.
        const platform::BookmarkResolution resolved = platform::resolveBookmarkData(
            entry->currPosition, platform::kBookmarkResolutionWithoutUI | platform::kBookmarkResolutionWithoutMounting);
        if (resolved.url.isEmpty()) {
            // Gone for good when its volume is there; else its volume is not mounted.
            if (!platform::bookmarkedFileSystemHoldsPath(entry->currPosition)) {
                remaining.append(value);
                ++run.notRestored;
            }
            continue;
        }
        // Something else now has the recorded name (or the item moved): not the item.
        if (resolved.stale) {
            qWarning() << "restoreItemsOfFile: not the item put into the Trash:" << resolved.url;
            ++run.foreignEntries;
            continue;
        }
        const QString trashed = resolved.url.toLocalFile();
        const auto location = platform::Trash::shared()->locationOfTrashedItem(trashed);
        // The item must lie directly in the Trash's files folder. If that folder is "/T/files",
        // then "/T/files/a" is accepted and "/T/files/a/b" is refused, as only top-level items
        // have a record of where they came from.
        if (!location || parentOf(trashed) != QDir::cleanPath(location->filesFolder())) {
            qWarning() << "restoreItemsOfFile: not an item of a Trash:" << trashed;
            ++run.foreignEntries;
            continue;
        }
        // Each Trash is listed once per restore file and then looked up by name, so many entries
        // of the same Trash do not cause a listing each.
        if (!originals.contains(location->root)) {
            QHash<QString, QByteArray> names;
            for (const platform::TrashEntry &trashEntry : platform::Trash::shared()->entries(*location))
                names.insert(trashEntry.name, trashEntry.originalPathBytes);
            originals.insert(location->root, names);
        }
        // The Trash's own record must name the same old place.
        if (originals.value(location->root).value(QFileInfo(trashed).fileName())
            != platform::bytesOfPath(entry->oldPath)) {
            // An item without any record gives empty bytes and ends up here too, since an old path
            // is never empty. The comparison is made on bytes, so a name that is not valid UTF-8
            // still has to match exactly. The entry is kept, unlike the other foreign ones.
            qWarning() << "restoreItemsOfFile: the Trash does not record" << trashed << "as from" << entry->oldPath;
            remaining.append(value);
            ++run.foreignEntries;
            continue;
        }
        PutBackRecord record;
        record.item = QVUndoMovedItem::undoItem();
        record.item->setCurrPosition(resolved.url);
        record.item->setOldPosition(QUrl::fromLocalFile(entry->oldPath));
        record.item->setAliasWasCreated(entry->aliasWasCreated);
        record.trashed = true;
        // The entry is carried along as it was read, so that a rewritten file holds it unchanged.
        record.entry = value;
        (entry->isiTunesItem ? itunes : standard).append(record);
    }

    if (!standard.isEmpty() || !itunes.isEmpty()) {
        setStepText(run, run.fileCount > 0 ? platform::fillPlaceholders(text(kRestoringItemsWithCountKey),
                                                                        {number(quint64(run.fileCount.load()))})
                                           : text(kRestoringItemsKey));
        // Each of the two batches sets its own total, so the bar runs once for the standard items
        // and once more for the iTunes items.
        if (!standard.isEmpty())
            putBackRecords(standard, false, run);
        if (!itunes.isEmpty() && !run.stopRequested)
            putBackRecords(itunes, true, run);
    }
    for (const QList<PutBackRecord> *list : {&standard, &itunes}) {
        for (const PutBackRecord &record : *list) {
            // Locked, failed and untried items are not done and keep their entries. An item that
            // is gone counts as done, because there is nothing left to bring back.
            const bool done = record.tried
                              && (record.outcome == QVPutBack::Outcome::Restored
                                  || record.outcome == QVPutBack::Outcome::RestoredLinkMissing
                                  || record.outcome == QVPutBack::Outcome::Gone);
            if (!done)
                remaining.append(record.entry);
        }
    }
    // The file keeps what is still in the Trash and could not go back, and
    // goes only when nothing is left.
    QString error;
    // Of 5 entries with 3 restored, 1 locked and 1 not reached, 2 remain and the file is rewritten
    // with those. With none left it is deleted, which also holds for a file that had no entries.
    // If all 5 remain, the sizes are equal and the file is not touched.
    if (remaining.isEmpty()) {
        if (!QVRestoreFile::remove(path, &error))
            qWarning() << "restoreItemsOfFile:" << error;
    } else if (remaining.size() != entries.size()) {
        if (!QVRestoreFile::rewrite(
                path, {{QString::fromLatin1(kRootDataKey), rootData}, {QString::fromLatin1(kUndoItemsKey), remaining}},
                &error))
            qWarning() << "restoreItemsOfFile:" << error;
    }
    // Comes after the file has been saved or removed, and does nothing when no source was paused.
    startWatching(paused);
}
