#pragma once

#include "library/QVSearchCriteria.h"
#include "platform/events/FileSystemEvent.h"
#include "platform/events/FileSystemEventHistorySource.h"
#include "platform/events/FileSystemEventStream.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationObject.h"
#include "platform/notifications/ObserverToken.h"
#include "platform/threads/ThreadGroup.h"
#include "sources/indexer/QVIndexAdmission.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QVSourceItem;
class QVWatchReconciler;

// The folders of src/sources, lowest first: store < model < search < indexer
// < watcher < registry. A file includes headers of its own folder and of the
// folders below it only; a call upward goes through a small interface or a
// function that the lower folder declares and the higher one fills in.
//
// The watcher uses the indexer's admission rules and reaches the registry above
// it only through the notifications below.

// Keeps one switched-on source in step with the file system while the
// application runs. It runs an event stream on the source's folder, decides at
// start whether the index can be caught up by replaying what changed since the
// last run or must be rebuilt, turns events into change batches and saves the
// stream's position when it stops. It talks to the registry only through its
// notifications, each posted with its own name as object, synchronously on the
// watcher's thread:
//   "needToBeReindexed"             {"path": the folder's path}
//   "needSearching"                 {"url": the folder's URL}
//   "updatingForTheWhatchedHistory" {"url", "isUpdatingWatchedFolder": bool}
//   "updateStatusOfWatchedFolder"   {"url", "changedInfo": {kind: [{"isDir", "path"}]}}
//     kinds "ItemCreated", "ItemRemoved", "ItemModified", "ItemRenamed", only
//     those with entries; paths absolute, beginning with the folder's path.
//   "watchedFolderIsMissing"        {"url", "folderIsMissing": bool}
//     at the start, then each time the folder leaves its path or comes back;
//     a folder back at its path is then indexed in full ("needToBeReindexed").
// It observes "wholeIndexDidStop" with wholeIndexDidStopObject() as object.
// A full index asked for at start is asked for at once: it runs while the
// folders are being watched. Once both have ended, the trees are compared
// with the index once, so a file made in a folder the walk had passed before
// its watch existed comes as a change. A history whose
// "updatingForTheWhatchedHistory" YES was posted always gets its NO, also when
// the watcher stops before the history's end.
//
//     auto watcher = QVDirectoryWatcher::create();
//     watcher->setSourceItem(record);        // history from its index, its filter
//     watcher->startWatchingDir(url, indexIt); // a thread of its own
//     ...
//     watcher->stopStream();                  // any thread, also a callback; never waits
class QVDirectoryWatcher : public std::enable_shared_from_this<QVDirectoryWatcher>
{
    struct PrivateTag
    {
    };

public:
    static constexpr double kLatency = 1.0;
    // How often a folder that could not be watched whole is compared with its index.
    static constexpr std::chrono::milliseconds kReconcileInterval{std::chrono::minutes(5)};

    static std::shared_ptr<QVDirectoryWatcher> create();
    explicit QVDirectoryWatcher(PrivateTag);
    ~QVDirectoryWatcher();
    QVDirectoryWatcher(const QVDirectoryWatcher &) = delete;
    QVDirectoryWatcher &operator=(const QVDirectoryWatcher &) = delete;

    // ---- Set-up, before watchDir ----------------------------------------------
    // The history of a start from a saved position is read from the record's
    // index (its database path and store), and its criteria give the filter.
    void setSourceItem(const std::shared_ptr<QVSourceItem> &item);
    // Without one, a start from a saved position reports the history as lost.
    void setHistorySource(std::shared_ptr<platform::FileSystemEventHistorySource> source);
    void setAdmission(const QVIndexAdmission &admission);
    void setLatency(double seconds);
    void setReconcileInterval(std::chrono::milliseconds interval);
    // The object the indexer posts "wholeIndexDidStop" with; by default the
    // folder URL's text (wholeIndexDidStopObjectForURL).
    void setWholeIndexDidStopObject(const platform::NotificationObject &object);
    // Decides at the start of watchDir, on the watcher's thread, whether the
    // source is indexed in full (its answer is or-ed with watchDir's indexIt):
    // the registry reads the source's summary there, since a job may hold the
    // source's store for the whole of a full index.
    void setIndexDecision(std::function<bool()> decision);
    static platform::NotificationObject wholeIndexDidStopObjectForURL(const QUrl &url);

    // ---- Running ----------------------------------------------------------------
    // Starts the stream and runs it on the calling thread until stopStream().
    // False at once when the stream cannot be made (the source is then not
    // watched), or stopStream() came first.
    bool watchDir(const QUrl &url, bool indexIt);
    // watchDir on a thread of its own (never a pool thread), which keeps the
    // watcher alive until it ends. False when no thread could be made.
    bool startWatchingDir(const QUrl &url, bool indexIt);
    // For another thread: true once the thread startWatchingDir made has
    // ended (its hold on the watcher and the stream gone), or none was made.
    bool waitUntilThreadEnded(std::chrono::milliseconds timeout);
    // Saves the position (when the device has an identity), ends the stream
    // and the observation. Thread-safe, idempotent, allowed before watchDir
    // and from inside a notification handler; never waits for the watcher's thread.
    void stopStream();
    // For another thread: true once watchDir has returned, or was never
    // entered and stopStream() was called.
    bool waitUntilFinished(std::chrono::milliseconds timeout);
    // For another thread: true once the folder is watched (and a replay at
    // start delivered).
    bool waitUntilWatching(std::chrono::milliseconds timeout);

    // ---- State ------------------------------------------------------------------
    QUrl url() const;
    QString path() const;
    // A full index was asked for and has not ended ("wholeIndexDidStop"): no
    // second one is asked for a loss meanwhile. Changes are reported all the
    // same; the registry parks them while the source indexes.
    bool needsScan() const { return m_needsScan->load(); }
    void setNeedsScan(bool v) { m_needsScan->store(v); }
    bool historyDoneAlreadyFired() const { return m_historyDoneAlreadyFired.load(); }
    void setHistoryDoneAlreadyFired(bool v) { m_historyDoneAlreadyFired.store(v); }
    quint64 eventsBeforeHistoryDone() const { return m_eventsBeforeHistoryDone.load(); }
    void setEventsBeforeHistoryDone(quint64 v) { m_eventsBeforeHistoryDone.store(v); }
    // The start asked for a search of its own: a replay that finds no change
    // then asks for none more (one search per switch-on).
    void setSearchAskedAtStart(bool v) { m_searchAskedAtStart.store(v); }
    // Where the stream starts: the saved position, or kFSEventStreamEventIdSinceNow.
    quint64 sinceWhen() const { return m_sinceWhen.load(); }
    std::optional<QUuid> devUuid() const;
    // The stream's position now; kFSEventStreamEventIdSinceNow without a stream.
    quint64 latestEventId() const;
    // False while the comparison with the index owed after a full index that
    // began before the folders were watched is yet to be delivered.
    bool caughtUpWithTheIndex() const;
    // Whether some folder could not be watched and reconciliation runs instead.
    bool watchLimitReached() const { return m_watchLimitReached.load(); }

    // ---- Steps (public for the registry and the tests) -----------------------------
    // What "wholeIndexDidStop" does: the pending full index has ended.
    void wholeIndexDidStop();
    // Whether events of this item are reported: strictly below the folder, no
    // hidden, package or undecodable folder on the way, the item not hidden;
    // an item that exists is a folder or a file the index admits (a link, FIFO
    // or device never is); one that is gone is judged by its name.
    bool pathIsValid(const QString &path) const;
    // The folder's stored entry exists and holds neither "since_when" nor "uuid_string".
    bool watchingHasJustStarted() const;
    // "since_when" and "uuid_string" of the stored entry; false when the entry
    // is missing or holds no usable pair (a UUID text and a position below 2^63).
    bool streamInfo(quint64 *eventId, QUuid *uuid) const;
    // Writes the stream's position and the device's UUID into the stored entry,
    // found by identity under the settings lock. True also when there is
    // nothing to keep (a device without identity, an entry removed meanwhile);
    // false when a position was due and not written.
    bool saveStreamInfo(const platform::FileSystemEventStream &stream);
    static QVariantList &arrayFromDictionary(QVariantMap &dictionary, const QString &key);
    // One delivery of the stream.
    void fsEventsCallback(const std::vector<platform::FileSystemEvent> &events);

    // ---- Tests ----------------------------------------------------------------------
    void setWatchAdderForTesting(platform::FileSystemEventStream::WatchAdder adder);
    void injectQueueOverflowForTesting();
    // Runs in stopStream() right after the stream's stop(), before the position
    // is saved (for every watcher; none removes it): the watcher's thread may
    // end meanwhile.
    static void setAfterStreamStopForTesting(std::function<void(QVDirectoryWatcher &)> hook);

private:
    struct IndexCatchUp;

    // Each notice goes out with its own name as object.
    template<platform::TypedNotice T>
    void post(const T &notice) const
    {
        platform::NotificationCenter::defaultCenter().post(QString(T::kName), notice);
    }
    void watchLimitWasReached(const platform::FileSystemEventStreamError &error);
    // The folder went from its path or came back (the stream's RootChanged).
    void rootChanged();
    void finish();

    mutable std::mutex m_mutex; // the fields below it up to m_finished
    QUrl m_url;
    QString m_path;
    std::optional<QUuid> m_devUuid;
    std::shared_ptr<platform::FileSystemEventStream> m_stream;
    std::shared_ptr<QVWatchReconciler> m_reconciler;
    std::shared_ptr<platform::FileSystemEventHistorySource> m_historySource;
    platform::NotificationObject m_indexObject;
    bool m_hasIndexObject = false;
    platform::ObserverToken m_observer;
    platform::FileSystemEventStream::WatchAdder m_watchAdder;
    std::function<bool()> m_indexDecision;
    bool m_entered = false;
    bool m_stopped = false;
    bool m_saved = false;
    bool m_finished = false;
    std::condition_variable m_finishedCondition;

    QVIndexAdmission m_admission{QVSearchCriteria::initWithSearchDict({})};
    double m_latency = kLatency;
    std::chrono::milliseconds m_reconcileInterval = kReconcileInterval;

    // Written by "wholeIndexDidStop" on the main thread, read by the callback;
    // shared with that observer, which may outlive the watcher by a moment.
    std::shared_ptr<std::atomic<bool>> m_needsScan = std::make_shared<std::atomic<bool>>(false);
    // The comparison owed after a full index that began before every folder
    // was watched; shared with that observer and the stream's watching handler.
    std::shared_ptr<IndexCatchUp> m_catchUp;
    std::atomic<bool> m_historyDoneAlreadyFired{false};
    std::atomic<quint64> m_eventsBeforeHistoryDone{0};
    std::atomic<quint64> m_sinceWhen{platform::kFSEventStreamEventIdSinceNow};
    std::atomic<bool> m_startedFromSavedPosition{false};
    std::atomic<bool> m_justStarted{false};
    std::atomic<bool> m_searchAskedAtStart{false};
    std::atomic<bool> m_watchLimitReached{false};
    std::atomic<bool> m_folderMissing{false};          // "watchedFolderIsMissing" YES was posted last
    std::atomic<bool> m_historyUpdateAnnounced{false}; // "updatingForTheWhatchedHistory" YES was posted
    platform::ThreadGroup m_thread;                    // the thread of startWatchingDir
};
