#pragma once

#include "removal/QVKeptCopyCheck.h"
#include "removal/QVRemoveSheet.h"
#include "removal/QVUndoMovedItem.h"
#include "results/QVFoundItem.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {
class OperationQueue;
}
class QVUndoRecords;
class QVSourceItem;

// The removal queue: one operation queue for the life of the process, made on
// first use (thread-safe).
platform::OperationQueue &removeOperationQueue();

// One removal session: made by the removal sheet when the user starts it, run
// as one task on the removal queue, on a thread with an 80 MiB stack. It
// trashes the marked copies (the trash pass) or moves them to the folder the
// user chose (the move pass), never overwriting anything and leaving a file
// where it was whenever its transfer fails; it hands every record to the
// undo controller (QVUndoRecords) and ends by telling the sheet which items
// really left their place (removedArray) and setting its isWorking to NO.
//
// Threads: the counters are atomics, read by the sheet while the engine
// writes them; removedArray is read once isWorking is NO. Questions and alerts
// go to the main thread through QVErrorDelegate while the session waits.
class QVRemove : public std::enable_shared_from_this<QVRemove>
{
public:
    // The three jobs of a transfer run.
    static constexpr qint16 kJobTrash = 1;
    static constexpr qint16 kJobMove = 2;
    static constexpr qint16 kJobCopy = 3;
    static constexpr std::size_t kRemovalStackSize = std::size_t(80) * 1024 * 1024;
    // A name clash is numbered at most this often before the item counts as
    // not moved (the numbers are 16-bit and a refused folder never frees one).
    static constexpr int kMaxRenameTries = 10000;

    // The plain form, without a sheet: the deletion operations of the undo.
    QVRemove();
    // The sheet is held weakly: the sheet owns the engine.
    static std::shared_ptr<QVRemove> initWithController(const std::shared_ptr<QVRemoveSheet> &sheet);
    ~QVRemove();

    // Adds one task to the removal queue that runs doMove.
    void startMoving();
    // Runs the session on the calling thread.
    void doMove();
    // The source of the session being run (the sheet's request); null without one.
    std::shared_ptr<QVSourceItem> sessionSourceItem() const;

    // ---- Trash pass -----------------------------------------------------
    void moveToTrashPreliminary(const std::vector<QVFoundItemPtr> &items);
    enum class SharedAnswer { Continue, Stop, CouldNotCheck };
    SharedAnswer checkForSharedLocation(const QVFoundItemPtr &item, const QUrl &url, bool *alreadyShown);
    bool checkSecurity(const QVFoundItemPtr &item);
    void restoreItemsInGroupCount(const std::vector<QVFoundItemPtr> &items);
    std::vector<QVFoundItemPtr> findProcessedItems(const std::vector<QVFoundItemPtr> &items);
    std::vector<QVFoundItemPtr> removedArray() const;

    // ---- Deletion operations (also used by the undo) ----------------------
    // Deletes the item's file for good: a regular file only, and only when it
    // is still the file the checks saw. Answers 0 or the failure's code.
    qint64 deleteItem(const QVFoundItemPtr &item);
    // Removes the item at the URL (a folder with its contents). Answers the
    // real code of a failure (a refused or busy item is counted as well).
    qint64 deleteItemWithURL(const QUrl &url, bool canTrashLocked);
    qint64 iterateFolderForDeleteContent(const QUrl &folder, bool canTrashLocked);
    qint64 deleteEmptyFolderAtURL(const QUrl &folder, bool canTrashLocked, bool deleteRoot);

    // ---- Move pass and transfer ------------------------------------------
    void moveItemsPreliminary(const std::vector<QVFoundItemPtr> &items, const QUrl &destination);
    qint64 proceedToMoveItems(const std::vector<QVFoundItemPtr> &items, bool moveFlag, const QUrl &destination);
    qint64 moveItems(const std::vector<QVFoundItemPtr> &items, qint16 job, const QUrl &destination);
    // The target below destination that rebuilds the file's folders; empty when none could be made.
    QUrl createDestinationRoot(const QUrl &destination, const QUrl &fileURL);
    // Moves a moved file back to its old place (a hard link that could not be
    // made): only when the destination still holds that file, never
    // overwriting; verified at the old place afterwards.
    bool undoMovedItem(const QVUndoMovedItem &record);

    // ---- Photos marking and the error summary ----------------------------
    bool markPhotosItems(std::vector<QVFoundItemPtr> &items, bool trashIt);
    QString keywordWithFlag(bool trashIt) const;
    QString idsFromArray(const std::vector<QVFoundItemPtr> &items, const QString &libraryPath);
    void updateInfoForPhotos();
    void implementUndoForPhotos(const QStringList &identifiers, const QString &libraryPath, bool trashIt);
    // The error summary, on the main thread once the session has ended.
    void showErrors();
    // The alert of an error that ends a transfer run.
    void manageError(qint64 code, bool showError);
    void showStopExecutionError(const QString &description);
    // The description manageError gives a code.
    QString descriptionOfCode(qint64 code) const;

    // One line of the error summary: the counter's value and its keys.
    struct SummaryLine
    {
        quint64 count;
        const char *singularKey;
        const char *pluralKey;
    };
    std::vector<SummaryLine> summaryLines() const;

    // ---- Counters ----------------------------------------------------------
    quint64 notTrashedSecurityCount() const { return m_notTrashedSecurityCount; }
    quint64 noPermissionsCount() const { return m_noPermissionsCount; }
    quint64 itemBusyCount() const { return m_itemBusyCount; }
    bool thereAreShared() const { return m_thereAreShared; }
    quint64 alreadyExistCount() const { return m_alreadyExistCount; }
    quint64 lockedCount() const { return m_lockedCount; }
    quint64 notFoundCount() const { return m_notFoundCount; }
    quint64 diskLockedCount() const { return m_diskLockedCount; }
    quint64 badFileNameCount() const { return m_badFileNameCount; }
    quint64 aliasNotInSameVolumeCount() const { return m_aliasNotInSameVolumeCount; }
    // Ours: files that changed since the search, items whose volume could not
    // be checked, hard links refused by the volume or by differing content,
    // and hard links wanted where no kept copy remained.
    quint64 changedSinceSearchCount() const { return m_changedSinceSearchCount; }
    quint64 notCheckedCount() const { return m_notCheckedCount; }
    quint64 hardLinkNotMadeCount() const { return m_hardLinkNotMadeCount; }
    quint64 noKeptCopyCount() const { return m_noKeptCopyCount; }
    // Copies that are a kept copy under another name (a hard link, a bind
    // mount, a folder reached through a link): left in place, they free nothing.
    quint64 otherNameCount() const { return m_otherNameCount; }

    // ---- Seams -------------------------------------------------------------
    // The Photos media identifier of a found item's library item; empty when
    // the item has none. Default: the library item the results attached.
    using PhotosIdentifier = std::function<QString(const QVFoundItem &)>;
    void setPhotosIdentifier(PhotosIdentifier identifier) { m_photosIdentifier = std::move(identifier); }
    // The pause before the Photos script runs.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    void setSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
    // Where the files a comparison found changed go, to be hashed again;
    // default: the session's source's indexer.
    using ChangedContentReceiver = std::function<void(const QStringList &paths)>;
    void setChangedContentReceiver(ChangedContentReceiver receiver) { m_changedContentReceiver = std::move(receiver); }
    // The records' receiver; default currentUndoRecords() at the session's start.
    void setUndoRecords(std::shared_ptr<QVUndoRecords> records) { m_undoCntrl = std::move(records); }
    // Tests only: the result's items, in place of the result controller's.
    void setResultItemsForTesting(std::vector<QVFoundItemPtr> items)
    {
        m_resultItemsForTesting = std::move(items);
        m_hasResultItemsForTesting = true;
    }

private:
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Outcome; // one item of a transfer run

    // lstat without following a final link; the path in the file system's bytes.
    static bool lstatOf(const QString &path, struct stat *st);
    static QByteArray encoded(const QString &path);

    std::shared_ptr<QVRemoveSheet> sheet() const { return m_moveCntrl.lock(); }
    bool wasStopped() const;
    QVRemoveProgress *progress() const;
    void setProgressInfo(const QString &key);

    // Whether another copy of the item's group stays: another file (Other),
    // only the item's own file under another name (SameFile), or none.
    enum class OtherCopy { None, Other, SameFile };
    OtherCopy hasOtherRealCopy(const QVFoundItemPtr &item) const;
    // The copies of the items' groups the session knows, by group, the kept
    // copies first: made once a run, so that finding each item's is no scan.
    using GroupCopies = std::unordered_map<qint64, std::vector<QVFoundItemPtr>>;
    GroupCopies copiesOfGroups(const std::vector<QVFoundItemPtr> &items) const;
    // The copies of the item's group that stay where they are in this
    // session, the hard link's kept copy first: what its bytes must equal.
    QStringList keptCopiesOf(const QVFoundItemPtr &item, const GroupCopies &copies) const;
    enum class Proof { Proved, NotProved, Stopped };
    // Whether the file about to leave its place (task index of the run's
    // check) is proved to be a copy; counts the reason when it is not.
    Proof proveCopy(QVKeptCopyCheck *check, std::size_t index, const QVFoundItemPtr &item, const QString &path,
                    const QStringList &keptPaths, qint16 job);
    // Whether the file at path is one of the kept copies under another name
    // (same device and inode); counts it when it is.
    bool isOtherNameOfKept(const QString &path, const QStringList &keptPaths);
    // What a copy run stopped by an error had copied, for its alert.
    static QString copiedBeforeStopText(quint64 copied);
    // Has the source's index hash again the files a comparison found changed.
    void learnChangedContent();
    QVFoundItemPtr keptCopyOfGroup(qint64 groupID) const;
    bool isItemOfSession(const QVFoundItem *item) const;
    qint64 transferItem(const QVFoundItemPtr &item, const QUrl &url, const QUrl &destination, qint16 job,
                        QVariantMap *trashRecord, QVUndoMovedItem *moveRecord, QString *newPath);
    qint64 transferFile(const QString &from, const QString &to, qint16 job);
    qint64 renamingSteps(const QString &from, const QString &folder, qint16 job, QString *newPath);
    // 1: made; 0: not made, nothing more to say; other: the failure's code.
    qint64 createHardLinkWithGroupID(qint64 groupID, const QString &oldPath, const QString &movedPath, bool *made);
    qint64 deletePermanently(const QVFoundItemPtr &item, const QString &path, bool linkWanted);
    void finalize(const QVFoundItemPtr &item, qint16 job, const QVariantMap &trashRecord,
                  const QVUndoMovedItemPtr &moveRecord, const QString &newPath);
    qint64 codeOf(const QString &text, int errnum, bool reading = false);
    void resetCounters();

    std::atomic<quint64> m_notTrashedSecurityCount{0};
    std::atomic<quint64> m_noPermissionsCount{0};
    std::atomic<quint64> m_itemBusyCount{0};
    std::atomic<bool> m_thereAreShared{false};
    std::atomic<quint64> m_alreadyExistCount{0};
    std::atomic<quint64> m_lockedCount{0};
    std::atomic<quint64> m_notFoundCount{0};
    std::atomic<quint64> m_diskLockedCount{0};
    std::atomic<quint64> m_badFileNameCount{0};
    std::atomic<quint64> m_aliasNotInSameVolumeCount{0};
    std::atomic<quint64> m_changedSinceSearchCount{0};
    std::atomic<quint64> m_notCheckedCount{0};
    std::atomic<quint64> m_hardLinkNotMadeCount{0};
    std::atomic<quint64> m_noKeptCopyCount{0};
    std::atomic<quint64> m_otherNameCount{0};
    bool m_securityChosen = false;
    bool m_securityApplyToAll = false;

    // Session state, removal queue only.
    std::map<const QVFoundItem *, QString> m_managedItems;
    QHash<QString, qint16> m_renamedDict;
    std::set<const QVFoundItem *> m_selected;      // chosen for removal by the checks
    std::set<const QVFoundItem *> m_finalized;     // really left their place
    std::set<const QVFoundItem *> m_deleteForGood; // on a volume without a Trash, the user said delete
    std::set<qint64> m_groupsLetGo;                // groups whose last copy the user let go
    std::set<const QVFoundItem *> m_leaving;       // handed to a trash, move or deletion run
    bool m_contentCompared = false;                // the source's groups agree on content
    QStringList m_changedContent;                  // found changed by a comparison
    std::map<const QVFoundItem *, Identity> m_checkedIdentity;
    std::set<dev_t> m_noHardLinkDevices;        // volumes that refused a hard link
    std::vector<QVFoundItemPtr> m_sessionItems; // itemsToRemove
    std::vector<QVFoundItemPtr> m_resultItems;  // the result's items, copied at the start
    std::vector<QVFoundItemPtr> m_resultItemsForTesting;
    bool m_hasResultItemsForTesting = false;
    QString m_lastErrorText;

    mutable QMutex m_removedMutex;
    std::vector<QVFoundItemPtr> m_removedArray;

    std::weak_ptr<QVRemoveSheet> m_moveCntrl;
    std::shared_ptr<QVRemoveSheet> m_heldSheet; // during doMove only
    std::shared_ptr<QVUndoRecords> m_undoCntrl;
    PhotosIdentifier m_photosIdentifier;
    Sleeper m_sleeper;
    ChangedContentReceiver m_changedContentReceiver;
};
