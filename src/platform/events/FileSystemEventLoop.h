#pragma once

#include "platform/events/FileSystemEvent.h"
#include "platform/events/FileSystemEventCoalescer.h"
#include "platform/events/FileSystemEventHistorySource.h"
#include "platform/events/InotifyWatchTree.h"
#include "platform/threads/Waits.h"
#include "platform/volumes/MountTable.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

struct inotify_event;

namespace platform {

// Internal to FileSystemEventStream: the run loop of a stream and everything
// its thread works with (roots, watches, pending moves, the open latency
// window). Shared between the stream and its thread, so a stream destroyed
// from its own callback leaves the loop a live object to end in.
class FileSystemEventLoop
{
public:
    struct Root
    {
        std::string path;
        dev_t device = 0;
        bool present = false;
        bool unmounted = false;
        std::optional<MountEntry> mount; // the mount holding the folder it leads to
    };

    struct PendingMove
    {
        std::uint32_t cookie = 0;
        std::string path;
        Deadline deadline;
    };

    enum State { Idle, Running, Finished };

    FileSystemEventLoop() = default;
    ~FileSystemEventLoop();
    FileSystemEventLoop(const FileSystemEventLoop &) = delete;
    FileSystemEventLoop &operator=(const FileSystemEventLoop &) = delete;

    // Set up by create(), then read-only.
    std::vector<Root> m_roots;
    QStringList m_rootNames;
    quint64 m_sinceWhen = kFSEventStreamEventIdSinceNow;
    FileSystemEventCallback m_callback;
    FileSystemEventErrorHandler m_errorHandler;
    std::function<void()> m_watchingHandler;
    std::shared_ptr<FileSystemEventHistorySource> m_history;
    int m_wakeFd = -1;

    // Shared with other threads.
    std::atomic<qint64> m_latencyNs{0};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_overflowInjected{false};
    std::atomic<bool> m_reconcileRequested{false};
    std::atomic<quint64> m_reconciliations{0}; // delivered to their end
    std::atomic<int> m_state{Idle};
    std::atomic<quint64> m_latestId{0};
    std::atomic<bool> m_limitReached{false};
    std::atomic<std::thread::id> m_loopThread{};
    std::mutex m_finishedMutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
    bool m_watching = false;

    // The stream's thread only.
    InotifyWatchTree m_tree;
    FileSystemEventCoalescer m_coalescer;
    std::vector<PendingMove> m_pendingMoves;
    bool m_limitReported = false;
    // A callback threw: the position stays before that batch from then on.
    bool m_deliveryFailed = false;

    // Wakes the loop to look at the flags above.
    void wake();
    // The loop itself, until stopRequested.
    void runLoop();

private:
    void finish();
    void startRoots();
    void reconcileNow();
    bool replayRoot(std::size_t index, std::vector<std::pair<std::string, quint32>> &events);
    void deliverInBatches(std::vector<std::pair<std::string, quint32>> &&events, bool withHistoryDone);
    void deliver(std::vector<FileSystemEvent> &&events);

    bool armGuardsAndStat(std::size_t index);
    void armRoot(std::size_t index);
    void rootVanished(std::size_t index);
    void rootUnmounted(std::size_t index);
    void checkRootReappeared(const std::string &path);
    bool stillMounted(const Root &root) const;

    bool watchFolder(const std::string &path, int fd = -1);
    void noteWatchLimit(const std::string &path);
    void watchTree(const std::string &folder, dev_t device);
    void scanNewFolder(const std::string &folder, dev_t device);
    std::optional<std::size_t> rootHolding(const std::string &path) const;
    bool isRootPath(const std::string &path) const;

    void readEvents();
    void handleEvent(const struct inotify_event &event);
    void handleOverflow();
    void movedIn(std::uint32_t cookie, const std::string &path, std::string_view name);
    void expirePendingMoves(Deadline now);
    void add(const std::string &path, quint32 flags);
    int pollTimeout(Deadline now) const;
};

} // namespace platform
