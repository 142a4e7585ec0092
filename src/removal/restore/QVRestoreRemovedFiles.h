#pragma once

#include "removal/QVUndoRecords.h"
#include "removal/restore/QVPutBack.h"
#include "removal/restore/QVTrashJournal.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {
class OperationQueue;
}
class QVSourceItem;
class QVSourcesCntrl;
class QVGenericProgressWindowCntrl;

// The restore queue: one serial queue for every undo and restore run, so that
// two runs never share a moment (made once, thread-safe).
platform::OperationQueue &restoreOperationQueue();

// The process-wide undo and restore controller: keeps the records of each
// removal session, writes the restore file of the trashed items and takes a
// move removal back.
//
// Recording runs on the removal queue under permRestoreLock. Undo and restore
// runs are jobs of the serial restore queue; each has its own run state, and
// a restore undoes its files inline, so runs never overlap. Interface work
// (the progress window, its display link, the alerts) goes to the main thread.
class QVRestoreRemovedFiles : public QVUndoRecords, public std::enable_shared_from_this<QVRestoreRemovedFiles>
{
public:
    static std::shared_ptr<QVRestoreRemovedFiles> sharedControl();
    // The same instance (the removal engine's name for it).
    static std::shared_ptr<QVRestoreRemovedFiles> undoRemovedFiles() { return sharedControl(); }
    // Makes the shared instance the removal engine's receiver of undo records (start-up).
    static void install();
    // A separate instance with no recorded state, as a program started anew (tests).
    static std::shared_ptr<QVRestoreRemovedFiles> makeInstance();
    ~QVRestoreRemovedFiles() override;

    // Takes one removal session back from its undo dictionary (the payload's
    // "undoDict" plus "sourceItem"); returns at once, the work runs on the
    // restore queue. The source is held weakly: a source removed meanwhile is
    // neither paused nor restarted.
    void undoMove(const QVariantMap &undoDict);

    void initializeRegisterSessionWithDelegate(QVRemove *engine) override;
    void addRootPathWithURL(const QUrl &url) override;
    bool willTrashItem(const QVariantMap &record, const QString &oldPath, QString *error) override;
    void addItemToPermanentUndo(const QVariantMap &record, const QString &trashedPath) override;
    void addStandardUndo(const QVUndoMovedItemPtr &record) override;
    void addItunesUndo(const QVUndoMovedItemPtr &record) override;
    void addPhotosUndo(const QVariantMap &record) override;
    void addCreatedFolderUndo(const QUrl &folder) override;
    void createPermanentFile() override;
    void implementUndoWithAction(bool isMoveToTrash) override;

    // "rootData" of the session: a bookmark of each source folder, those that cannot be made left out.
    QVariantList permanentRootAliases() const;
    // The path of the last restore file written (empty when none).
    QString lastPermanentFile() const;

    // Restores the restore files of request {"items": QStringList of paths,
    // in order; "window": QPointer<QWidget>; "sourcesCntrl":
    // std::shared_ptr<QVSourcesCntrl>; "indexes": QVariantList}. Returns at
    // once; ends with "updateRestoredList". Main thread.
    void restoreItemsOfFile(const QVariantMap &request);

    // Puts back moved items now, on the calling thread, within the current run
    // (a run of its own when none is active). iTunes items are re-added to iTunes.
    void undoMovedFiles(const QList<QVUndoMovedItemPtr> &records, bool isiTunes);

    // A run is queued or running: the Restore button and Edit > Undo wait.
    bool isWorking() const { return m_pendingRuns.load() > 0; }
    // The quit: the run under way ends after the item it is putting back and
    // the runs queued now end at once; runs queued later go as usual.
    void stopRuns();
    // A run's progress window (or its display link) is still to close; the
    // main thread's event loop closes it.
    static bool isProgressOpen();
    // The counts of the last run that ended.
    struct RunSummary
    {
        quint64 restoredItems = 0;
        quint64 notRestored = 0;
        quint64 lockedCount = 0;
        quint64 copiesDeleted = 0;
        quint64 unreadableFiles = 0;
        quint64 damagedEntries = 0; // of restore files: refused as damaged
        quint64 foreignEntries = 0; // naming in the Trash what is not the item put there
    };
    RunSummary lastRunSummary() const;

    // Tests: the pause before a Photos script, and the delay of the progress window.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    void setSleeper(Sleeper sleeper);
    void setProgressDelay(double seconds) { m_progressDelay = seconds; }

private:
    QVRestoreRemovedFiles() = default;
    struct Run;
    struct PutBackRecord;

    std::shared_ptr<Run> beginRun(QPointer<QWidget> parentWindow);
    void endRun(const std::shared_ptr<Run> &run);
    void setCurrentRun(const std::shared_ptr<Run> &run);
    void enqueue(std::function<void()> job);
    void doUndoMove(const QVariantMap &undoDict, Run &run);
    void putBackRecords(QList<PutBackRecord> &records, bool isiTunes, Run &run);
    void undoMarkSupportedAppItems(const QVariantMap &entry, Run &run);
    void restoreOneFile(const QString &path, const std::shared_ptr<QVSourcesCntrl> &sourcesCntrl, Run &run);
    std::shared_ptr<QVSourceItem> pauseWatching(const QVariantList &rootData,
                                                const std::shared_ptr<QVSourcesCntrl> &sourcesCntrl);
    void startWatching(const std::shared_ptr<QVSourceItem> &source);
    void setStepText(Run &run, const QString &text);
    void sayUnavailableOnce(Run &run, const char *identifier, const QString &fallbackName);

    mutable QRecursiveMutex m_permRestoreLock; // permRestoreLock: the session lists below
    QList<QVUndoMovedItemPtr> m_standardUndo;
    QList<QVUndoMovedItemPtr> m_itunesUndo;
    QVariantList m_photosUndo;
    QList<QUrl> m_createdFolderUndo;
    QVariantList m_permanentUndo;
    QList<QUrl> m_sourcesUrlForRestore;
    std::weak_ptr<QVSourceItem> m_sessionSource; // of removeDel, the engine of the session
    QString m_lastPermanentFile;
    // The journal of the session under way: each item's line is in it before
    // the item leaves its place, so a killed removal leaves its whole record.
    QVTrashJournal m_journal;
    qint64 m_journalNumber = 0;

    std::atomic<int> m_pendingRuns{0};
    QMutex m_runMutex; // the three below
    std::shared_ptr<Run> m_currentRun;
    quint64 m_currentRunNumber = 0; // the number enqueue gave the run under way
    quint64 m_stopRunsThrough = 0;  // runs numbered up to this one are to stop
    std::atomic<quint64> m_enqueuedRuns{0};
    mutable QMutex m_summaryMutex;
    RunSummary m_lastSummary;
    Sleeper m_sleeper;
    std::atomic<double> m_progressDelay{0.7};
    QVPutBack m_putBack;
};
