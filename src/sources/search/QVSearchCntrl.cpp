#include "sources/search/QVSearchCntrl.h"

#include "library/QVFilesUtilities.h"
#include "library/StringPathExtensions.h"
#include "platform/Log.h"
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"
#include "platform/notifications/Notification.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/threads/DedicatedThread.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/MemoryArenas.h"
#include "platform/threads/OperationQueue.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/QVBadgeImagePresenter.h"
#include "sources/search/QVGoneFilesReceiver.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/search/QVSearchRows.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace searchkeys;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both write only what differs: a reset of an index that holds no group
// leaves its file untouched. The end state is that of setting every row
// (NULL and text values included).
const QString kResetInfoSQL =
    QStringLiteral("UPDATE QVVinfo SET duplicate_count_to_show='0', duplicate_size_to_show='0' WHERE folder_path= ? "
                   "AND (duplicate_count_to_show IS NOT 0 OR duplicate_size_to_show IS NOT 0)");
const QString kResetGroupsSQL =
    QStringLiteral("UPDATE QVVfiles SET duplicate_group_id= ? WHERE duplicate_group_id IS NOT 0");

constexpr quint64 kRowsPerChunk = 1024;
constexpr quint64 kRowsForWorkers = 4096;
constexpr unsigned kMaxWorkers = 8;

// A file is examined as the index saw it, a link never followed: a link put in
// place of an indexed file would otherwise pass for that file and be listed as
// a duplicate of its own target. The walk indexes files past PATH_MAX, so
// the search examines them too.
int statFile(const char *path, struct stat *status)
{
    return platform::lstatAnyLength(path, status);
}

// The source folder itself may be a link: it is the folder the user picked.
int statFolder(const char *path, struct stat *status)
{
    return ::stat(path, status) == 0 ? 0 : errno;
}

// The source folder's path without a trailing "/" ("/" itself stays).
QString folderPath(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool isAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// prefix followed by the stored bytes read back, built at its final size.
QString joinedPath(const QString &prefix, std::string_view partial)
{
    if (!isAscii(partial))
        return prefix + platform::pathFromBytes(QByteArrayView(partial.data(), qsizetype(partial.size())));
    QString path(prefix.size() + qsizetype(partial.size()), Qt::Uninitialized);
    QChar *out = path.data();
    std::copy(prefix.constData(), prefix.constData() + prefix.size(), out);
    out += prefix.size();
    for (const char c : partial)
        *out++ = QChar(char16_t(static_cast<unsigned char>(c)));
    return path;
}

// The extension of the last component, as QVSearchItem::pathExtension gives it.
std::string_view extensionOf(std::string_view partial)
{
    const size_t slash = partial.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? partial : partial.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot == name.size() - 1)
        return std::string_view();
    return name.substr(dot + 1);
}

bool sameFolder(bool reachableBefore, const struct stat &before, bool reachableAfter, const struct stat &after)
{
    return reachableBefore && reachableAfter && before.st_dev == after.st_dev && before.st_ino == after.st_ino;
}

// A call to the main thread, queued when made and waited for in wait(): the
// caller can let go of its locks in between. Made on the main thread itself,
// it runs inline in wait().
class MainThreadCall
{
public:
    explicit MainThreadCall(std::function<void()> fn)
    {
        if (platform::isMainThread()) {
            m_inline = std::move(fn);
            return;
        }
        m_state = std::make_shared<State>();
        // Goes with the call's last copy: once it ran, or when a quitting
        // application drops it unrun; the waiter is let go either way.
        auto signal = std::make_shared<Signal>(m_state);
        platform::runOnMain([fn = std::move(fn), signal] {
            fn();
            signal->ran = true;
        });
    }
    ~MainThreadCall() { wait(); }
    MainThreadCall(const MainThreadCall &) = delete;
    MainThreadCall &operator=(const MainThreadCall &) = delete;

    // Whether the call ran.
    bool wait()
    {
        if (m_result)
            return *m_result;
        if (m_inline) {
            m_result = platform::runOnMainAndWait(std::exchange(m_inline, nullptr));
        } else {
            std::unique_lock lock(m_state->mutex);
            m_state->condition.wait(lock, [this] { return m_state->done; });
            m_result = m_state->ran;
        }
        return *m_result;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        bool ran = false;
    };
    struct Signal
    {
        explicit Signal(std::shared_ptr<State> state) : state(std::move(state)) {}
        ~Signal()
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->ran = ran;
            state->condition.notify_all();
        }
        std::shared_ptr<State> state;
        bool ran = false;
    };

    std::function<void()> m_inline;
    std::shared_ptr<State> m_state;
    std::optional<bool> m_result;
};

} // namespace

platform::OperationQueue &searchOperationQueue()
{
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("search"));
    return queue;
}

// ---- Per-pass constants -----------------------------------------------------------

enum class QVSearchCntrl::Outcome : quint8 {
    NotReached,
    Candidate,
    Gone,
    Unreadable,
    Changed,
    Rejected,
    ExcludedExtension,
    ExcludedFolder,
    TooSmall,
    NoNode,
};

struct QVSearchCntrl::PassContext
{
    QString prefix;          // the source folder's path, "" for the root folder
    std::string prefixBytes; // its file-system bytes
    std::string rootBytes;   // the folder to test for reachability
    bool validSource = false;
    quint64 minimumSize = 0; // files below it are left out, before any file-system call
    // Excluded folders below the source, relative to it and ending in "/".
    std::vector<std::string> excludedBelow;
    // The root folder as source: each file's absolute form is its own (paths
    // under /Volumes are their own key), so entries are tested per file.
    bool perFileAbsolute = false;
    QStringList excludedPaths;
    bool extensionNot = false;
    // Case-folded, as the index admission compares them.
    std::vector<std::string> extensionTexts;
    std::unordered_set<std::string_view> extensions;
    FileStatus status;
    const std::atomic<bool> *closed = nullptr; // the driver's stop for the quit
    std::function<void()> stopSeen;            // a test's, or empty

    bool isExcludedExtension(std::string_view partial) const
    {
        const std::string_view extension = extensionOf(partial);
        if (extension.empty())
            return false;
        // ASCII is folded on the stack; anything else goes through Qt's folding.
        char folded[64];
        if (extension.size() <= sizeof folded) {
            bool ascii = true;
            for (size_t i = 0; i < extension.size() && ascii; ++i) {
                const unsigned char c = static_cast<unsigned char>(extension[i]);
                ascii = c < 0x80;
                folded[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : char(c);
            }
            if (ascii)
                return extensions.count(std::string_view(folded, extension.size())) != 0;
        }
        const QByteArray text = platform::bytesOfPath(
            platform::pathFromBytes(QByteArrayView(extension.data(), qsizetype(extension.size()))).toCaseFolded());
        return extensions.count(std::string_view(text.constData(), size_t(text.size()))) != 0;
    }

    bool isExcludedFolder(std::string_view partial, const QString &path) const
    {
        if (perFileAbsolute) {
            const QString absolute = QVFilesUtilities::sharedControl()->setAbsolutePath(path);
            for (const QString &entry : excludedPaths) {
                if (entry.size() < absolute.size() && absolute.startsWith(entry))
                    return true;
            }
            return false;
        }
        const std::string_view relative = partial.substr(1);
        for (const std::string &entry : excludedBelow) {
            if (relative.size() > entry.size() && relative.compare(0, entry.size(), entry) == 0)
                return true;
        }
        return false;
    }
};

QVSearchCntrl::PassContext QVSearchCntrl::makeContext(const std::shared_ptr<QVSourceItem> &sourceItem,
                                                      const QVariantList &excluded) const
{
    PassContext context;
    context.status = fileStatus();
    context.closed = &m_closed;
    {
        std::lock_guard lock(m_stateMutex);
        context.stopSeen = m_stopSeen;
    }
    const QString folder = folderPath(sourceItem->url());
    context.validSource = folder.startsWith(QLatin1Char('/'));
    context.perFileAbsolute = folder == QLatin1String("/");
    context.prefix = context.perFileAbsolute ? QString() : folder;
    context.prefixBytes = platform::bytesOfPath(context.prefix).toStdString();
    context.rootBytes = context.perFileAbsolute ? std::string("/") : context.prefixBytes;

    QString base = QVFilesUtilities::sharedControl()->setAbsolutePath(folder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const qsizetype count = qsizetype(std::min<quint64>(m_excludedCount, quint64(excluded.size())));
    for (qsizetype i = 0; i < count; ++i) {
        const QString entry = excluded.at(i).toMap().value(kPath).toString();
        if (entry.isEmpty())
            continue;
        // Only a folder inside the source excludes anything: an ancestor (such
        // as "/" from an old or hand-edited entry) or the source itself would
        // drop every file, a sibling none.
        if (context.perFileAbsolute) {
            context.excludedPaths << entry;
            continue;
        }
        if (entry.size() > base.size() && entry.startsWith(base)) {
            context.excludedPaths << entry;
            context.excludedBelow.push_back(platform::bytesOfPath(entry.mid(base.size())).toStdString());
        }
    }

    const QVSearchCriteria &criteria = *m_criteria;
    context.minimumSize = criteria.minimumSize();
    context.extensionNot = criteria.isExtensionNot();
    if (context.extensionNot) {
        context.extensionTexts.reserve(size_t(criteria.extensions().size()));
        for (const QString &extension : criteria.extensions())
            context.extensionTexts.push_back(platform::bytesOfPath(extension.toCaseFolded()).toStdString());
        for (const std::string &text : context.extensionTexts)
            context.extensions.insert(text);
    }
    return context;
}

namespace {

// One row's way into the pass; a candidate's node is made here.
template<class Outcome, class Context>
Outcome prepareRow(const Context &context, const QVSearchRows &rows, const QVSearchRows::Row &row, std::string &buffer,
                   TreeToCheck **node)
{
    if (!row.pathIsText || !context.validSource)
        return Outcome::Rejected;
    const std::string_view partial = rows.partialPath(row);
    if (!QVSearchCntrl::isTrustedPartialPath(partial))
        return Outcome::Rejected;
    if (row.size < context.minimumSize)
        return Outcome::TooSmall;

    buffer.assign(context.prefixBytes);
    buffer.append(partial);
    struct stat status = {};
    const int error = context.status(buffer.c_str(), &status);
    if (error == ENOENT || error == ENOTDIR)
        return Outcome::Gone;
    if (error != 0)
        return Outcome::Unreadable;
    if (!S_ISREG(status.st_mode) || quint64(status.st_size) != row.size)
        return Outcome::Changed;

    if (context.extensionNot && context.isExcludedExtension(partial))
        return Outcome::ExcludedExtension;
    try {
        QString path = joinedPath(context.prefix, partial);
        if (context.isExcludedFolder(partial, path))
            return Outcome::ExcludedFolder;

        QVSearchItem item;
        item.setFileID(row.fileID);
        item.setSize(row.size);
        item.setDateModified(row.dateModified);
        if (row.hashIsText) {
            const std::string_view hash = rows.hash(row);
            item.setHashValue(hash.empty() ? QStringLiteral("") : QString::fromUtf8(hash.data(), qsizetype(hash.size())));
        }
        item.setDupeIsAccepted(row.dupeIsAccepted);
        item.setDupeAcceptedDate(row.dupeAcceptedDate);
        item.setHiddenBySystem(row.hiddenBySystem);
        item.setPath(path);
        *node = QVGroupingTree::newTreeToCheck(std::move(item));
    } catch (const std::bad_alloc &) {
        *node = nullptr;
    }
    return *node ? Outcome::Candidate : Outcome::NoNode;
}

} // namespace

// ---- The walk over the rows ------------------------------------------------------

// Existence tests and items on several threads, chunk by chunk; the grouping
// on one more thread, in row order, as the chunks are done. Small tables are
// walked on the calling thread in finish().
class QVSearchCntrl::RowWalk
{
public:
    RowWalk(const QVSearchRows &rows, const PassContext &context, const QVSourceItem &source, QVGroupingTree &tree)
        : m_rows(rows), m_context(context), m_source(source), m_tree(tree), m_count(rows.count()),
          m_chunks((m_count + kRowsPerChunk - 1) / kRowsPerChunk), m_outcomes(m_count, Outcome::NotReached),
          m_nodes(m_count, nullptr), m_done(std::make_unique<std::atomic<bool>[]>(m_chunks))
    {
        for (quint64 k = 0; k < m_chunks; ++k)
            m_done[k].store(false, std::memory_order_relaxed);
    }

    ~RowWalk()
    {
        finish();
        for (TreeToCheck *node : m_nodes)
            QVGroupingTree::freeSingleNode(node);
    }

    void start()
    {
        m_start = Clock::now();
        if (m_count < kRowsForWorkers)
            return;
        const unsigned wanted = std::min(kMaxWorkers, std::max(1u, std::thread::hardware_concurrency()));
        try {
            m_grouper = std::thread([this] { group(); });
            m_grouping = true;
            for (unsigned i = 1; i < wanted; ++i)
                m_workers.emplace_back([this] { prepare(); });
        } catch (const std::system_error &) {
            // Fewer threads: finish() does the rest on the calling thread.
        }
    }

    // Nothing more is grouped; what was is freed with the tree.
    void cancel() { m_cancelled.store(true); }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        if (m_start == Clock::time_point())
            m_start = Clock::now();
        prepare();
        for (std::thread &worker : m_workers)
            worker.join();
        m_workers.clear();
        if (m_grouping)
            m_grouper.join();
        else
            group();
    }

    const std::vector<Outcome> &outcomes() const { return m_outcomes; }
    bool stopped() const { return m_stopped || m_skipped.load(); }
    double prepareSeconds() const { return m_prepareSeconds; }
    double groupSeconds() const { return m_groupSeconds; }

private:
    bool halted() const
    {
        return m_cancelled.load(std::memory_order_relaxed) || m_source.stopSearching()
               || (m_context.closed && m_context.closed->load(std::memory_order_relaxed));
    }

    void prepare()
    {
        std::string buffer;
        bool worked = false;
        for (;;) {
            const quint64 chunk = m_next.fetch_add(1);
            if (chunk >= m_chunks) {
                if (worked)
                    notePrepared();
                return;
            }
            worked = true;
            if (halted()) {
                if (!m_cancelled.load(std::memory_order_relaxed)) {
                    m_skipped.store(true); // a stop that is cleared again still leaves rows unread
                    noteStopSeen();
                }
            } else {
                const quint64 end = std::min((chunk + 1) * kRowsPerChunk, m_count);
                for (quint64 i = chunk * kRowsPerChunk; i < end; ++i)
                    m_outcomes[i] = prepareRow<Outcome>(m_context, m_rows, m_rows.row(i), buffer, &m_nodes[i]);
            }
            m_done[chunk].store(true, std::memory_order_release);
            m_done[chunk].notify_all();
        }
    }

    void noteStopSeen() const
    {
        if (m_context.stopSeen)
            m_context.stopSeen();
    }

    // The time the last worker ran out of chunks.
    void notePrepared()
    {
        const double seconds = secondsSince(m_start);
        std::lock_guard lock(m_timeMutex);
        m_prepareSeconds = std::max(m_prepareSeconds, seconds);
    }

    // After each row the walk stops when stopSearching is set; the rows so far keep their grouping.
    void group()
    {
        const Clock::time_point start = Clock::now();
        double waited = 0;
        for (quint64 chunk = 0; chunk < m_chunks; ++chunk) {
            if (!m_done[chunk].load(std::memory_order_acquire)) {
                const Clock::time_point wait = Clock::now();
                m_done[chunk].wait(false, std::memory_order_acquire);
                waited += secondsSince(wait);
            }
            const quint64 end = std::min((chunk + 1) * kRowsPerChunk, m_count);
            for (quint64 i = chunk * kRowsPerChunk; i < end; ++i) {
                TreeToCheck *node = m_nodes[i];
                m_nodes[i] = nullptr;
                if (m_stopped || m_cancelled.load(std::memory_order_relaxed)) {
                    QVGroupingTree::freeSingleNode(node);
                    continue;
                }
                if (node)
                    m_tree.addNode(node);
                if (m_source.stopSearching()) {
                    m_stopped = true;
                    noteStopSeen();
                }
            }
        }
        m_groupSeconds = secondsSince(start) - waited;
    }

    const QVSearchRows &m_rows;
    const PassContext &m_context;
    const QVSourceItem &m_source;
    QVGroupingTree &m_tree;
    const quint64 m_count;
    const quint64 m_chunks;
    std::vector<Outcome> m_outcomes;
    std::vector<TreeToCheck *> m_nodes;
    std::unique_ptr<std::atomic<bool>[]> m_done;
    std::atomic<quint64> m_next{0};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_skipped{false};
    bool m_stopped = false; // the grouping's own
    std::vector<std::thread> m_workers;
    std::thread m_grouper;
    bool m_grouping = false;
    bool m_finished = false;
    Clock::time_point m_start;
    std::mutex m_timeMutex;
    double m_prepareSeconds = 0; // under m_timeMutex until the workers are joined
    double m_groupSeconds = 0;
};

// ---- Life ----------------------------------------------------------------------------

QVSearchCntrl::QVSearchCntrl() = default;

QVSearchCntrl::~QVSearchCntrl()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // While the record is being destroyed its observers go with it.
    if (const std::shared_ptr<QVSourceItem> source = m_sourceItem.lock())
        source->removeObserver(this);
}

void QVSearchCntrl::setGoneFilesReceiver(const std::shared_ptr<QVGoneFilesReceiver> &receiver)
{
    std::lock_guard lock(m_stateMutex);
    m_goneFilesReceiver = receiver;
}

void QVSearchCntrl::setBadgeImagePresenter(const std::shared_ptr<QVBadgeImagePresenter> &presenter)
{
    std::lock_guard lock(m_stateMutex);
    m_badgeImagePresenter = presenter;
}

void QVSearchCntrl::setDefaultNeighbours(GoneFilesReceiverOf goneFiles, BadgeImagePresenterOf badge)
{
    std::lock_guard lock(m_stateMutex);
    m_defaultGoneFiles = std::move(goneFiles);
    m_defaultBadgeImagePresenter = std::move(badge);
}

void QVSearchCntrl::setFileStatusForTesting(FileStatus status)
{
    std::lock_guard lock(m_stateMutex);
    m_fileStatus = std::move(status);
}

void QVSearchCntrl::setStopSeenForTesting(std::function<void()> seen)
{
    std::lock_guard lock(m_stateMutex);
    m_stopSeen = std::move(seen);
}

QVSearchCntrl::FileStatus QVSearchCntrl::fileStatus() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fileStatus ? m_fileStatus : FileStatus(&statFile);
}

QVSearchCntrl::FileStatus QVSearchCntrl::folderStatus() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fileStatus ? m_fileStatus : FileStatus(&statFolder);
}

std::shared_ptr<QVGoneFilesReceiver> QVSearchCntrl::goneFilesReceiver(QVSourceItem &sourceItem) const
{
    GoneFilesReceiverOf fallback;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_goneFilesReceiver)
            return m_goneFilesReceiver;
        fallback = m_defaultGoneFiles;
    }
    // Called unlocked: it may make the record's indexer.
    if (fallback)
        return fallback(sourceItem);
    qCWarning(lcVelmora, "doSearch: %s", "no receiver of gone files; they stay in the index");
    return nullptr;
}

std::shared_ptr<QVBadgeImagePresenter> QVSearchCntrl::badgeImagePresenter(QVSourceItem &sourceItem) const
{
    BadgeImagePresenterOf fallback;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_badgeImagePresenter)
            return m_badgeImagePresenter;
        fallback = m_defaultBadgeImagePresenter;
    }
    return fallback ? fallback(sourceItem) : nullptr;
}

quint64 QVSearchCntrl::passThreadsStarted() const
{
    std::lock_guard lock(m_stateMutex);
    return m_threadsStarted;
}

QVSearchCntrl::PassSummary QVSearchCntrl::lastPassSummary() const
{
    std::lock_guard lock(m_stateMutex);
    return m_lastSummary;
}

// ---- Requests ------------------------------------------------------------------------

void QVSearchCntrl::searchDupesWithSourceItem()
{
    {
        std::lock_guard lock(m_stateMutex);
        m_wholePassOwed = true;
    }
    requestPass();
}

void QVSearchCntrl::searchChangedSizes(const std::vector<quint64> &sizes)
{
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_wholePassOwed) {
            m_changedSizes.insert(m_changedSizes.end(), sizes.begin(), sizes.end());
            std::sort(m_changedSizes.begin(), m_changedSizes.end());
            m_changedSizes.erase(std::unique(m_changedSizes.begin(), m_changedSizes.end()), m_changedSizes.end());
            if (m_changedSizes.size() > kMostChangedSizes || sizes.empty()) {
                m_wholePassOwed = true;
                m_changedSizes.clear();
            }
        }
    }
    requestPass();
}

QVSearchCntrl::PassScope QVSearchCntrl::takePassScope(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    PassScope scope;
    std::lock_guard lock(m_stateMutex);
    scope.number = ++m_passNumber;
    // Only sizes can bound a pass: without the size criterion, files of
    // any size may group together.
    if (!m_wholePassOwed && !m_changedSizes.empty() && m_lastHandedPass != 0
        && QVSearchCriteria::initWithSearchDict(sourceItem->criteria()).isSameSize()) {
        scope.basePass = m_lastHandedPass;
        scope.sizes = std::move(m_changedSizes);
    }
    m_changedSizes.clear();
    m_wholePassOwed = false;
    return scope;
}

void QVSearchCntrl::requestPass()
{
    const std::shared_ptr<QVSourceItem> source = m_sourceItem.lock();
    if (!source || (!source->switchIsOn() && !source->showAcceptedDupes()) || m_closed.load())
        return;
    observeStopSearching(source);
    if (source->stopSearching()) {
        // No pass while stopped; one is owed for when the stop is cleared.
        {
            std::lock_guard lock(m_stateMutex);
            m_owedAfterStop = true;
        }
        requestOwedPass(source); // the stop may have been cleared meanwhile
        return;
    }
    {
        std::lock_guard lock(m_stateMutex);
        if (m_running) {
            ++m_requestsDuringRun;
            return;
        }
        m_running = true;
        m_requestsDuringRun = 0;
    }
    if (!startThread(source)) {
        std::lock_guard lock(m_stateMutex);
        m_running = false;
        m_requestsDuringRun = 0;
    }
}

quint64 QVSearchCntrl::searchCount() const
{
    std::lock_guard lock(m_stateMutex);
    return m_running ? 1 + m_requestsDuringRun : 0;
}

bool QVSearchCntrl::isRunning() const
{
    std::lock_guard lock(m_stateMutex);
    return m_running;
}

bool QVSearchCntrl::isWaitingForList() const
{
    std::lock_guard lock(m_stateMutex);
    return m_itemsDidListToken.isValid();
}

void QVSearchCntrl::stopSearches()
{
    m_closed.store(true);
}

bool QVSearchCntrl::stopSearchesAndWait(std::chrono::milliseconds timeout)
{
    stopSearches();
    return m_passThreads.waitForAll(timeout);
}

bool QVSearchCntrl::startThread(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    // The job holds the record, and with it this driver, until its last pass ended.
    const bool started = m_passThreads.start([this, sourceItem]() mutable { runPasses(std::move(sourceItem)); },
                                             platform::DedicatedThread::kDeepStackSize, QStringLiteral("search"));
    if (!started) {
        qCWarning(lcVelmora, "searchDupesWithSourceItem: %s", "cannot start the search thread");
        return false;
    }
    {
        std::lock_guard lock(m_stateMutex);
        ++m_threadsStarted;
    }
    return true;
}

// The body of the search thread: a pass, then one more for the requests that
// came in during it, until none came.
void QVSearchCntrl::runPasses(std::shared_ptr<QVSourceItem> sourceItem)
{
    for (;;) {
        if (m_closed.load()) {
            std::lock_guard lock(m_stateMutex);
            m_running = false;
            break;
        }
        const PassSummary summary = doSearch(sourceItem);
        bool again = false;
        bool owed = false;
        {
            std::lock_guard lock(m_stateMutex);
            // Requests whose sizes the pass took already need no pass of their own.
            const bool requested = m_requestsDuringRun > 0 && (m_wholePassOwed || !m_changedSizes.empty());
            m_requestsDuringRun = 0;
            if (summary.stopped || (requested && sourceItem->stopSearching())) {
                m_owedAfterStop = true;
                owed = true;
            } else if (requested && (sourceItem->switchIsOn() || sourceItem->showAcceptedDupes())) {
                again = true;
            }
            if (!again)
                m_running = false;
        }
        if (again)
            continue;
        if (owed)
            requestOwedPass(sourceItem); // the stop may have been cleared meanwhile
        break;
    }
    // The record may go with this reference, and this driver with it: nothing after.
    sourceItem.reset();
}

void QVSearchCntrl::observeStopSearching(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    // Registered under the state lock, so that no pass can owe a further one
    // before the observer is in place (callbacks run without the model's lock).
    std::lock_guard lock(m_stateMutex);
    if (m_observingStop)
        return;
    m_observingStop = true;
    const std::weak_ptr<QVSourceItem> weak = sourceItem;
    m_stopToken = sourceItem->addObserver(
        QVSourceItem::kStopSearching,
        [this, weak](const platform::KeyValueObserving::Change &) {
            if (const std::shared_ptr<QVSourceItem> source = weak.lock())
                requestOwedPass(source);
        },
        this);
}

void QVSearchCntrl::requestOwedPass(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    if (sourceItem->stopSearching())
        return;
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_owedAfterStop)
            return;
        m_owedAfterStop = false;
    }
    searchDupesWithSourceItem();
}

void QVSearchCntrl::waitForList(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    std::lock_guard lock(m_stateMutex);
    if (m_itemsDidListToken.isValid())
        return;
    const std::weak_ptr<QVSourceItem> weak = sourceItem;
    m_itemsDidListToken = platform::NotificationCenter::defaultCenter().observe<searchkeys::ItemsDidList>(
        platform::NotificationObject(sourceItem.get()),
        [this, weak](const searchkeys::ItemsDidList &notice) {
            if (const std::shared_ptr<QVSourceItem> source = weak.lock())
                itemsDidList(notice);
        },
        this);
}

void QVSearchCntrl::itemsDidList(const searchkeys::ItemsDidList &)
{
    platform::ObserverToken token;
    {
        std::lock_guard lock(m_stateMutex);
        token = m_itemsDidListToken;
        m_itemsDidListToken = platform::ObserverToken();
    }
    if (token.isValid())
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// ---- A pass --------------------------------------------------------------------------

namespace {

void logPassSummary(const QVSearchCntrl::PassSummary &summary)
{
    qCDebug(lcVelmora,
            "doSearch: %llu rows, %llu found in %llu groups, %llu gone, %llu unreadable, %llu changed, "
            "%llu excluded; %.3f s",
            static_cast<unsigned long long>(summary.rows), static_cast<unsigned long long>(summary.itemsFoundCount),
            static_cast<unsigned long long>(summary.groups), static_cast<unsigned long long>(summary.gone),
            static_cast<unsigned long long>(summary.unreadable), static_cast<unsigned long long>(summary.changed),
            static_cast<unsigned long long>(summary.excludedByExtension + summary.excludedByFolder),
            summary.totalSeconds);
}

} // namespace

// The source folder as a pass began, to tell at its end whether it is still the same one.
struct QVSearchCntrl::FolderCheck
{
    FolderCheck(FileStatus fileStatus, const QString &folder)
        : status(std::move(fileStatus)), path(platform::bytesOfPath(folder))
    {
        reachableBefore = !folder.isEmpty() && status(path.constData(), &before) == 0 && S_ISDIR(before.st_mode);
    }

    bool isSameFolderNow() const
    {
        struct stat after = {};
        const bool reachableAfter = status(path.constData(), &after) == 0 && S_ISDIR(after.st_mode);
        return sameFolder(reachableBefore, before, reachableAfter, after);
    }

    FileStatus status;
    QByteArray path;
    bool reachableBefore = false;
    struct stat before = {};
};

// What the pass read and the walk over it, between the steps of doSearch.
struct QVSearchCntrl::PassRows
{
    Clock::time_point passStart;
    QVSearchRows rows;
    QVariantList excluded;
    std::optional<PassContext> context;
    std::unique_ptr<RowWalk> walk;
    bool read = false;
    bool reset = false;
};

QVSearchCntrl::PassSummary QVSearchCntrl::doSearch(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    PassSummary summary;
    if (!sourceItem || sourceItem->stopSearching()) {
        summary.stopped = true;
        return summary;
    }
    PassRows pass;
    pass.passStart = Clock::now();
    std::unique_lock searching(m_searchingLock);
    const PassScope scope = takePassScope(sourceItem);
    summary.bySize = scope.sizes.has_value();
    summary.started = true;
    SetIsSearching(true);
    sourceItem->setIsSearching(true);

    const FolderCheck folder(folderStatus(), folderPath(sourceItem->url()));
    readRowsAndStartWalk(sourceItem, pass, summary, scope.sizes);
    summary.rows = pass.rows.count();

    QVariantList gone;
    quint64 found = 0;
    std::shared_ptr<FoundNodeList> handle;
    std::optional<MainThreadCall> handOff;
    if (pass.walk) {
        pass.walk->finish();
        summary.prepareSeconds = pass.walk->prepareSeconds();
        summary.groupSeconds = pass.walk->groupSeconds();
    }
    if (pass.walk && !pass.reset) {
        summary.resetFailed = true;
        qCWarning(lcVelmora, "doSearch: %s", "the stored groups could not be reset; the search is abandoned");
        m_checkTree.initializeWithCriteria(*m_criteria); // frees what the walk grouped
    } else if (pass.read && !pass.walk) {
        summary.stopped = true; // set before the walk began
    } else if (pass.walk) {
        gone = countOutcomes(pass, summary);
        handle = takeGroups(sourceItem, pass, summary);
        // A pass over some sizes resets nothing: the other groups stay.
        if (handle && !scope.sizes && m_checkTree.itemsFoundCount() == 0 && !resetIndex(sourceItem, nullptr)) {
            // Without a result no write-back follows: the stored groups
            // would stay as the last search left them.
            summary.resetFailed = true;
            qCWarning(lcVelmora, "doSearch: %s", "the stored groups could not be reset; the search is abandoned");
            handle.reset();
            gone.clear();
        }
        if (handle) {
            found = m_checkTree.itemsFoundCount();
            handOff.emplace([&] { updateResult(sourceItem, handle, found, scope); });
        }
    }

    // Queued above while the lock was held, so one driver's results reach the
    // main thread in the order of its passes; waited for without the lock, so
    // an observer of the result may call back into this driver.
    searching.unlock();
    if (handOff)
        summary.handedOn = handOff->wait();
    {
        // A pass over some sizes amends the last one handed on; after a pass
        // that handed nothing on, only a whole pass is sure to be right.
        std::lock_guard lock(m_stateMutex);
        if (summary.handedOn) {
            m_lastHandedPass = scope.number;
        } else {
            m_lastHandedPass = 0;
            m_wholePassOwed = true;
            m_changedSizes.clear();
        }
    }
    // What no observer took is freed here, off the main thread.
    handle.reset();
    platform::returnFreeMemorySoon();
    searchDidEnd(sourceItem);

    handOverGoneFiles(sourceItem, gone, folder, summary);

    summary.totalSeconds = secondsSince(pass.passStart);
    logPassSummary(summary);
    {
        std::lock_guard lock(m_stateMutex);
        m_lastSummary = summary;
    }
    return summary;
}

void QVSearchCntrl::readRowsAndStartWalk(const std::shared_ptr<QVSourceItem> &sourceItem, PassRows &pass,
                                         PassSummary &summary, const std::optional<std::vector<quint64>> &sizes)
{
    // Read the rows, then learn that the index can be written, before the
    // walk's work is spent. The stored groups stay as they are until the
    // result's write-back replaces them in one transaction (a search without
    // a result resets them when it ends): a launch over an unchanged tree
    // writes nothing, and a pass cut short leaves the last whole result in
    // the index, never one without groups. An empty table is a result too: a
    // source without files ends its search as one without duplicates, and
    // its shown result and counters are cleared.
    const QString databasePath = sourceItem->databasePath();
    if (databasePath.isEmpty())
        return;
    QVVelmoraSQLite *store = sourceItem->sqlLite();
    sqlite3 *db = store->openDatabaseAtPath(databasePath);
    if (!db)
        return;
    pass.read = (sizes ? pass.rows.readFromDatabase(db, *sizes) : pass.rows.readFromDatabase(db)) == SQLITE_OK;
    if (pass.read && !sourceItem->stopSearching()) {
        summary.readSeconds = secondsSince(pass.passStart);
        pass.excluded = excludedByLocation(sourceItem);
        resetGrouping(sourceItem);
        pass.context.emplace(makeContext(sourceItem, pass.excluded));
        pass.walk = std::make_unique<RowWalk>(pass.rows, *pass.context, *sourceItem, m_checkTree);
        pass.walk->start();
        const Clock::time_point start = Clock::now();
        pass.reset = indexIsWritable(sourceItem, db);
        summary.resetSeconds = secondsSince(start);
        if (!pass.reset)
            pass.walk->cancel();
    }
    store->closeDatabase(db);
}

QVariantList QVSearchCntrl::countOutcomes(const PassRows &pass, PassSummary &summary) const
{
    QVariantList gone;
    const std::vector<Outcome> &outcomes = pass.walk->outcomes();
    for (quint64 i = 0; i < pass.rows.count(); ++i) {
        switch (outcomes[i]) {
        case Outcome::Gone:
            ++summary.gone;
            gone.append(QVariantMap{{kPath, joinedPath(pass.context->prefix, pass.rows.partialPath(pass.rows.row(i)))},
                                    {kIsDir, false}});
            break;
        case Outcome::Unreadable:
            ++summary.unreadable;
            break;
        case Outcome::Changed:
            ++summary.changed;
            break;
        case Outcome::Rejected:
            ++summary.rejected;
            break;
        case Outcome::ExcludedExtension:
            ++summary.excludedByExtension;
            break;
        case Outcome::ExcludedFolder:
            ++summary.excludedByFolder;
            break;
        case Outcome::TooSmall:
            ++summary.excludedBySize;
            break;
        default:
            break;
        }
    }
    if (summary.rejected)
        qCWarning(lcVelmora, "doSearch: %llu rows name no file inside the source and are left out",
                  static_cast<unsigned long long>(summary.rejected));
    return gone;
}

std::shared_ptr<FoundNodeList> QVSearchCntrl::takeGroups(const std::shared_ptr<QVSourceItem> &sourceItem,
                                                         PassRows &pass, PassSummary &summary)
{
    const bool stopped = pass.walk->stopped();
    pass.walk.reset();
    pass.rows.clear();

    const Clock::time_point start = Clock::now();
    FoundNodeList list;
    if (m_checkTree.hasTree())
        list = m_checkTree.freeUnusedTreeNodes();
    summary.itemsFoundCount = m_checkTree.itemsFoundCount();
    summary.groups = m_checkTree.currGroupID();
    summary.groupSeconds += secondsSince(start);

    if (stopped || sourceItem->stopSearching()) {
        // A part of the groups would read as the whole result.
        summary.stopped = true;
        return nullptr;
    }
    if (m_checkTree.itemsFoundCount() != 0)
        waitForList(sourceItem); // before the post: the listing may come at once
    return std::make_shared<FoundNodeList>(std::move(list));
}

void QVSearchCntrl::handOverGoneFiles(const std::shared_ptr<QVSourceItem> &sourceItem, const QVariantList &gone,
                                      const FolderCheck &folder, PassSummary &summary)
{
    if (summary.stopped || sourceItem->stopSearching() || gone.isEmpty() || !sourceItem->switchIsOn())
        return;
    if (!folder.isSameFolderNow()) {
        qCWarning(lcVelmora, "doSearch: %s", "the source folder is not reachable; gone files are kept in the index");
    } else if (const std::shared_ptr<QVGoneFilesReceiver> receiver = goneFilesReceiver(*sourceItem)) {
        receiver->updateDeleted(gone, sourceItem, false);
        summary.goneHandedOver = true;
    }
}

bool QVSearchCntrl::initializeSearch(const std::shared_ptr<QVSourceItem> &sourceItem, sqlite3 *db)
{
    resetGrouping(sourceItem);
    return resetIndex(sourceItem, db);
}

void QVSearchCntrl::resetGrouping(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    m_criteria = QVSearchCriteria::initWithSearchDict(sourceItem->criteria());
    m_checkTree.initializeWithCriteria(*m_criteria);
}

bool QVSearchCntrl::indexIsWritable(const std::shared_ptr<QVSourceItem> &sourceItem, sqlite3 *db)
{
    // A write lock taken and given back: nothing reaches the file.
    QVVelmoraSQLite *store = sourceItem->sqlLite();
    if (store->beginTransaction(db) != SQLITE_OK)
        return false;
    store->rollbackTransaction(db);
    return true;
}

bool QVSearchCntrl::resetIndex(const std::shared_ptr<QVSourceItem> &sourceItem, sqlite3 *db)
{
    QVVelmoraSQLite *store = sourceItem->sqlLite();
    sqlite3 *own = nullptr;
    if (!db) {
        const QString databasePath = sourceItem->databasePath();
        own = databasePath.isEmpty() ? nullptr : store->openDatabaseAtPath(databasePath);
        if (!own)
            return false;
        db = own;
    }
    int rc = store->beginTransaction(db);
    if (rc == SQLITE_OK)
        rc = store->updateDatabase(db, kResetInfoSQL, sourceItem->absolutePath());
    if (rc == SQLITE_OK)
        rc = store->updateDatabase(db, kResetGroupsSQL, QStringLiteral("0"));
    if (rc == SQLITE_OK)
        rc = store->commitTransaction(db);
    else if (store->isInTransaction(db))
        store->rollbackTransaction(db);
    if (own)
        store->closeDatabase(own);
    return rc == SQLITE_OK;
}

void QVSearchCntrl::updateResult(const std::shared_ptr<QVSourceItem> &sourceItem,
                                 const std::shared_ptr<FoundNodeList> &list, quint64 itemsFoundCount)
{
    updateResult(sourceItem, list, itemsFoundCount, PassScope());
}

void QVSearchCntrl::updateResult(const std::shared_ptr<QVSourceItem> &sourceItem,
                                 const std::shared_ptr<FoundNodeList> &list, quint64 itemsFoundCount,
                                 const PassScope &scope)
{
    sourceItem->setDupesShowed(true);
    if (itemsFoundCount != 0 || scope.sizes) {
        searchkeys::SearchDidComplete notice{list,         m_searchingStopped, itemsFoundCount,
                                             scope.number, std::nullopt,       std::nullopt};
        if (scope.sizes) {
            notice.QVResultSizes = QList<quint64>(scope.sizes->cbegin(), scope.sizes->cend());
            notice.QVResultBasePass = scope.basePass;
        }
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(sourceItem.get()), notice);
        return;
    }
    sourceItem->setDupesCount(0);
    sourceItem->setDupeSize(0);
    const std::shared_ptr<QVBadgeImagePresenter> presenter = badgeImagePresenter(*sourceItem);
    searchOperationQueue().addOperation([sourceItem, presenter] {
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(sourceItem.get()),
                                                           searchkeys::FreeDupesMemory{});
        if (presenter)
            presenter->showBadgeImage();
    });
}

void QVSearchCntrl::searchDidEnd(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    SetIsSearching(false);
    sourceItem->setIsSearching(false);
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(sourceItem.get()),
                                                       searchkeys::SearchDidEnd{});
}

// ---- Exclusions and paths ------------------------------------------------------------

QVariantList QVSearchCntrl::excludedByLocation(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    QVariantList entries;
    QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    for (const QString &location : sourceItem->excludedByLocation()) {
        if (location.isEmpty())
            continue; // "/" would exclude every file
        QString path = files->setAbsolutePath(stringByExpandingTildeInPathIsForActualHome(location, true));
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        if (indexOfItemPathInArray(entries, path) == INT64_MAX)
            entries.append(QVariantMap{{kPath, path}, {kLength, qint64(path.size())}});
    }
    m_excludedCount = quint64(entries.size());
    return entries;
}

bool QVSearchCntrl::isURLExcluded(const QUrl &url, const QVariantList &excludedArray) const
{
    if (excludedArray.isEmpty())
        return false;
    const QString path = QVFilesUtilities::sharedControl()->setAbsolutePath(
        stringByExpandingTildeInPathIsForActualHome(url.isLocalFile() ? url.toLocalFile() : QString(), true));
    const qsizetype count = qsizetype(std::min<quint64>(m_excludedCount, quint64(excludedArray.size())));
    for (qsizetype i = 0; i < count; ++i) {
        const QVariantMap entry = excludedArray.at(i).toMap();
        const QString folder = entry.value(kPath).toString();
        if (!folder.isEmpty() && entry.value(kLength).toLongLong() < path.size() && path.startsWith(folder))
            return true;
    }
    return false;
}

qint64 QVSearchCntrl::indexOfItemPathInArray(const QVariantList &array, const QString &path)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (array.at(i).toMap().value(kPath).toString() == path)
            return i;
    }
    return INT64_MAX;
}

QVariantList QVSearchCntrl::removeExcludedFromArray(const QVariantList &array,
                                                    const std::shared_ptr<QVSourceItem> &sourceItem)
{
    const QVariantList excluded = excludedByLocation(sourceItem);
    QVariantList kept;
    for (const QVariant &value : array) {
        const QString path = value.toMap().value(kPath).toString();
        if (!isURLExcluded(QUrl::fromLocalFile(path), excluded))
            kept.append(value);
    }
    return kept;
}

QString QVSearchCntrl::path(const QString &partialPath)
{
    return partialPath.startsWith(QLatin1Char('/')) ? partialPath.mid(1) : partialPath;
}

bool QVSearchCntrl::isTrustedPartialPath(std::string_view partial)
{
    if (partial.size() < 2 || partial.front() != '/')
        return false;
    size_t start = 1;
    while (start <= partial.size()) {
        size_t end = partial.find('/', start);
        if (end == std::string_view::npos)
            end = partial.size();
        const std::string_view component = partial.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." || component.find('\0') != std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}
