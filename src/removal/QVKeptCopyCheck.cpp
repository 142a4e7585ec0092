/*
 * Decides whether an item has a byte-for-byte equal among its kept files, working ahead on
 * threads. The constructor starts workers on a fixed task list; they claim indexes in order
 * through m_next, run compare() unlocked and store each result under its index. take() raises
 * m_taken, which lets the workers go further, then uses a finished verdict or compares on the
 * calling thread. m_mutex guards the counters, m_results and m_done, and m_changed signals their
 * changes. Stamps show whether a finished match still describes the files on disk.
 */
#include "removal/QVKeptCopyCheck.h"

#include "platform/PathBytes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kChunk = std::size_t(256) * 1024;

QVKeptCopyCheck::Stamp stampOfStat(const struct stat &st)
{
    QVKeptCopyCheck::Stamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A regular file opened for reading only, never through a link.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path)
    {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
        // O_NONBLOCK keeps a FIFO without a writer from hanging the open; the S_ISREG test then
        // turns it down. That test uses the open descriptor, so it judges the very file that will
        // be read.
        m_fd = ::open(platform::bytesOfPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat st = {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) {
            // Taken before the first read, so a change made during the comparison shows up against
            // a later stamp.
            m_stamp = stampOfStat(st);
            ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QVKeptCopyCheck::Stamp &stamp() const { return m_stamp; }
    // Fills buffer up to size; answers the bytes read, or -1.
    ssize_t readChunk(char *buffer, std::size_t size)
    {
        std::size_t done = 0;
        // read() may give less than asked for. Looping until the buffer is full or the file ends
        // lets compareOpen() compare the two counts directly.
        while (done < size) {
            const ssize_t got = ::read(m_fd, buffer + done, size - done);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += std::size_t(got);
        }
        return ssize_t(done);
    }

private:
    int m_fd = -1;
    QVKeptCopyCheck::Stamp m_stamp;
};

enum class Bytes { Same, Differ, ItemFailed, KeptFailed, Stopped };

Bytes compareOpen(ReadOnlyFile &item, ReadOnlyFile &kept, const QVKeptCopyCheck::StopFlag &stopped)
{
    // Different sizes settle it without reading a byte.
    if (item.stamp().size != kept.stamp().size)
        return Bytes::Differ;
    // Each thread allocates its two buffers once and reuses them for later comparisons.
    thread_local std::vector<char> left(kChunk);
    thread_local std::vector<char> right(kChunk);
    for (;;) {
        // Asked before each pair of chunks, so a stop waits for at most 256 KiB from each file.
        if (stopped && stopped())
            return Bytes::Stopped;
        const ssize_t a = item.readChunk(left.data(), kChunk);
        if (a < 0)
            return Bytes::ItemFailed;
        const ssize_t b = kept.readChunk(right.data(), kChunk);
        if (b < 0)
            return Bytes::KeptFailed;
        // Unequal counts mean one file ended sooner, perhaps cut short since its size was read.
        if (a != b || std::memcmp(left.data(), right.data(), std::size_t(a)) != 0)
            return Bytes::Differ;
        // Both files ended together. At 600 KiB the rounds read 256, 256 and 88 KiB, and the
        // fourth reads 0 and answers Same.
        if (a == 0)
            return Bytes::Same;
    }
}

} // namespace

// The change time counts as well: a program can set the modification time back after a write, but
// doing so moves the change time.
bool QVKeptCopyCheck::Stamp::operator==(const Stamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size && sameTime(modified, other.modified)
           && sameTime(changed, other.changed);
}

bool QVKeptCopyCheck::stampOf(const QString &path, Stamp *stamp)
{
    // lstat describes a link itself, not its target. On failure *stamp is left as it was.
    struct stat st = {};
    if (::lstat(platform::bytesOfPath(path).constData(), &st) != 0)
        return false;
    *stamp = stampOfStat(st);
    return true;
}

// Device and inode together identify a file, so a hard link under another name is found. A kept
// path that cannot be examined counts as no match.
bool QVKeptCopyCheck::isNamedByKept(const Stamp &item, const QStringList &keptPaths)
{
    for (const QString &keptPath : keptPaths) {
        Stamp kept;
        if (stampOf(keptPath, &kept) && kept.device == item.device && kept.inode == item.inode)
            return true;
    }
    return false;
}

bool QVKeptCopyCheck::isNamedByKept(const QString &path, const QStringList &keptPaths)
{
    Stamp item;
    return stampOf(path, &item) && isNamedByKept(item, keptPaths);
}

// Half the hardware threads, held between 1 and 4: 6 gives 3, 16 gives 4, and 0, which the library
// returns when it cannot tell, gives 1.
int QVKeptCopyCheck::defaultThreads()
{
    // Enough to keep a disk or the page cache busy; more only contend.
    return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
}

QVKeptCopyCheck::Result QVKeptCopyCheck::compare(const QString &path, const QStringList &keptPaths,
                                                 const StopFlag &stopped)
{
    Result result;
    bool keptRead = false;
    // A file is equal to itself: another name of it is no copy.
    if (isNamedByKept(path, keptPaths)) {
        stampOf(path, &result.item);
        result.verdict = Verdict::SameFile;
        return result;
    }
    for (const QString &keptPath : keptPaths) {
        // Opened anew for each kept file, because the previous comparison moved the read position.
        ReadOnlyFile item(path);
        if (!item.isOpen()) {
            result.verdict = Verdict::ItemUnreadable;
            return result;
        }
        result.item = item.stamp();
        ReadOnlyFile kept(keptPath);
        if (!kept.isOpen())
            continue;
        // Repeats the identity test on the open files, as either name may have come to mean
        // another file since the test by path.
        if (kept.stamp().device == item.stamp().device && kept.stamp().inode == item.stamp().inode) {
            result.verdict = Verdict::SameFile;
            return result;
        }
        switch (compareOpen(item, kept, stopped)) {
        case Bytes::Same:
            result.verdict = Verdict::Same;
            result.keptPath = keptPath;
            result.kept = kept.stamp();
            result.comparedKept.append(keptPath);
            return result;
        case Bytes::Differ:
            // One kept file read and found different is enough for Differs at the end, even if
            // others could not be read.
            keptRead = true;
            result.comparedKept.append(keptPath);
            break;
        case Bytes::ItemFailed:
            result.verdict = Verdict::ItemUnreadable;
            return result;
        // A kept file that fails partway is passed over; a later one may still match.
        case Bytes::KeptFailed:
            break;
        case Bytes::Stopped:
            result.verdict = Verdict::Stopped;
            return result;
        }
    }
    // With nothing to compare against, the item is only opened to see whether it can be read; if
    // it can, the verdict is KeptUnreadable.
    if (keptPaths.isEmpty()) {
        ReadOnlyFile item(path);
        if (!item.isOpen())
            result.verdict = Verdict::ItemUnreadable;
    }
    if (result.verdict != Verdict::ItemUnreadable)
        result.verdict = keptRead ? Verdict::Differs : Verdict::KeptUnreadable;
    return result;
}

// m_results and m_done take their length from m_tasks, so m_tasks has to be initialised before
// them. The stop flag is called from the workers and from the thread in take(), so it must bear
// concurrent calls.
QVKeptCopyCheck::QVKeptCopyCheck(std::vector<Task> tasks, StopFlag stopped, int threads)
    : m_tasks(std::move(tasks)), m_results(m_tasks.size()), m_done(m_tasks.size(), false), m_stopped(std::move(stopped))
{
    std::size_t wanted = 0;
    for (const Task &task : m_tasks)
        wanted += task.keptPaths.isEmpty() ? 0 : 1;
    // No more threads than tasks with kept files. Zero or a negative number starts none, and
    // take() then does the comparing itself.
    const int count = int(std::min<std::size_t>(std::size_t(std::max(threads, 0)), wanted));
    for (int index = 0; index < count; ++index)
        m_threads.emplace_back([this] { work(); });
}

QVKeptCopyCheck::~QVKeptCopyCheck()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a worker about to sleep cannot miss the wake-up. One that is
        // comparing sees it through its stop flag, and the joins finish before the members are
        // destroyed.
        m_ending = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void QVKeptCopyCheck::work()
{
    // Locks m_mutex on its own, so compare() must run with the mutex released or the worker would
    // deadlock.
    const StopFlag stopped = [this] {
        {
            std::lock_guard lock(m_mutex);
            if (m_ending)
                return true;
        }
        return m_stopped && m_stopped();
    };
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Workers may claim indexes below m_taken + kLookAhead, which limits how many verdicts are
        // made long before they are wanted.
        m_changed.wait(lock, [this] { return m_ending || m_next >= m_tasks.size() || m_next < m_taken + kLookAhead; });
        if (m_ending || m_next >= m_tasks.size())
            return;
        const std::size_t index = m_next++;
        // m_done stays false here; take() never waits for a task without kept files.
        if (m_tasks[index].keptPaths.isEmpty())
            continue;
        const Task task = m_tasks[index];
        lock.unlock();
        Result result = compare(task.path, task.keptPaths, stopped);
        lock.lock();
        m_results[index] = std::move(result);
        m_done[index] = true;
        m_changed.notify_all();
    }
}

QVKeptCopyCheck::Result QVKeptCopyCheck::take(std::size_t index, const QString &path)
{
    Task task;
    Result result;
    bool ready = false;
    {
        std::unique_lock lock(m_mutex);
        if (index >= m_tasks.size())
            return compare(path, {}, m_stopped);
        task = m_tasks[index];
        // Raised before any waiting, and never lowered, so taking an earlier index does not narrow
        // the window.
        m_taken = std::max(m_taken, index + 1);
        m_changed.notify_all();
        if (index < m_next) {
            if (!task.keptPaths.isEmpty()) {
                // A claimed index is always marked done, by its worker or by a take that passed
                // over it, so this wait ends.
                m_changed.wait(lock, [&] { return m_done[index]; });
                result = m_results[index];
                ready = true;
            }
        } else {
            // Not handed out yet: compared here, and the ones passed over are
            // left. Their verdicts read as not made: a later take compares.
            for (std::size_t skipped = m_next; skipped <= index; ++skipped) {
                m_results[skipped].verdict = Verdict::Stopped;
                m_done[skipped] = true;
            }
            // Workers continue after this index, so none of them writes to the slots just marked.
            m_next = index + 1;
        }
    }
    if (task.keptPaths.isEmpty())
        return compare(path, {}, m_stopped);
    // A match holds only while both files still carry the stamps they had when read and the item
    // has not become another name of a kept file. Otherwise the comparison is made again below.
    if (ready && task.path == path && result.verdict == Verdict::Same) {
        Stamp item;
        Stamp kept;
        if (stampOf(path, &item) && item == result.item && stampOf(result.keptPath, &kept) && kept == result.kept
            && !isNamedByKept(item, task.keptPaths))
            return result;
    }
    if (ready && task.path == path && result.verdict != Verdict::Same && result.verdict != Verdict::Stopped)
        return result;
    // Reached when there is no usable verdict: the task was unclaimed or stopped, the path differs
    // from the task's, or a match no longer holds.
    return compare(path, task.keptPaths, m_stopped);
}
