#pragma once

// What several benchmarks make the same way: a new source's stored entry, a
// small deep tree, the peak memory, a throw-away home and a count from the
// command line.

#include "platform/PathBytes.h"
#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

namespace benchsupport {

// The process's peak resident memory so far, in MiB.
inline double peakMB()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// HOME and the XDG folders below root, set before any Qt path is read, so a
// benchmark never touches the user's settings, Trash or support folder.
inline void useHomeBelow(const QString &root)
{
    qputenv("HOME", platform::bytesOfPath(root));
    qputenv("XDG_CONFIG_HOME", platform::bytesOfPath(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", platform::bytesOfPath(root + QStringLiteral("/data")));
}

// The number after `name` on the command line, else `fallback`.
inline int intArgument(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

// The stored entry of a new folder source, as the registry adds one: a
// bookmark, the default criteria, nothing excluded.
inline QVariantMap newSourceEntry(const QString &folder, bool observingHasStarted, bool observingIsOn)
{
    const QByteArray bookmark = QVFilesUtilities::sharedControl()->bookmarkWithURL(
        QUrl::fromLocalFile(folder), {QString::fromLatin1(platform::kBookmarkPathKey)});
    QVariantMap entry = QVSourcesCntrl::newSourceEntry(bookmark, QString());
    entry.insert(sourcekeys::kObservingHasStarted, observingHasStarted);
    entry.insert(sourcekeys::kObservingIsOn, observingIsOn);
    return entry;
}

// A deep tree of the shape of bench/make-tree --deep, smaller (2,000 files of
// a few bytes in 9,000 folders hung in chains of 5), at root.
inline QString makeDeepTree(const QString &root)
{
    std::mt19937 random(20240601);
    QDir().mkpath(root);
    QStringList folders{root};
    for (int k = 1; k < 9000; ++k) {
        const QString &parent = (k - 1) % 5 != 0 ? folders.back() : folders[int(random() % unsigned(k))];
        folders << parent + QStringLiteral("/dir%1").arg(k, 4, 10, QLatin1Char('0'));
        QDir().mkdir(folders.back());
    }
    for (int i = 0; i < 2000; ++i) {
        QFile file(folders[int(random() % unsigned(folders.size()))] + QStringLiteral("/file%1.dat").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(i));
    }
    return root;
}

// A new index database at the path with one row per (file identifier,
// partial path), each of size 1000 and one fixed hash, in one transaction.
inline void writeIndex(QVVelmoraSQLite *store, const QString &database,
                       const std::vector<std::pair<quint64, QString>> &files)
{
    store->createDatabaseWithFilePath(database);
    QVVelmoraSQLite::Handle handle = store->openHandleAtPath(database);
    store->createFileTableIntoDatabase(handle.get());
    store->createInfoTableToDatabase(handle.get());
    QVVelmoraSQLite::Transaction transaction(handle);
    for (const auto &[fileID, partial] : files) {
        QVVelmoraSQLite::FileRow row;
        row.fileID = fileID;
        row.partialPath = partial.toUtf8();
        row.size = 1000;
        row.hash = QStringLiteral("0123456789abcdef0123456789abcdef");
        store->addFileRow(row, handle.get());
    }
    transaction.commit();
}

// The main thread's heartbeat: a timer ticking every millisecond, and the
// longest gap between two ticks since arm(), the gap still open included (a
// stall need not end with a tick).
class Heartbeat
{
public:
    using Clock = std::chrono::steady_clock;

    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            if (m_armed)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            m_tick.store(now.time_since_epoch().count(), std::memory_order_relaxed);
        });
        m_timer.start();
        // BENCH_STALL_STACKS=ms: the GUI thread's stack, printed by gdb, for
        // every gap longer than ms (to find what it waits on).
        if (const int ms = qEnvironmentVariableIntValue("BENCH_STALL_STACKS"); ms > 0) {
            m_gui = ::pthread_self();
            m_watch = std::thread([this, ms] { watch(ms); });
        }
    }
    ~Heartbeat()
    {
        m_stop = true;
        if (m_watch.joinable())
            m_watch.join();
    }
    void arm()
    {
        m_last = Clock::now();
        m_longest = Clock::duration::zero();
        m_armed = true;
        // What runs before the first tick is watched too.
        m_tick.store(m_last.time_since_epoch().count(), std::memory_order_relaxed);
    }
    double longestMs()
    {
        m_armed = false;
        const Clock::duration longest = std::max(m_longest, Clock::now() - m_last);
        return std::chrono::duration<double, std::milli>(longest).count();
    }

private:
    // The GUI thread's own stack, taken in a signal handler at the moment of
    // the stall (gdb would attach too late to see it).
    static inline std::atomic<int> s_depth{0};
    static inline void *s_frames[64];
    static void takeStack(int) { s_depth.store(::backtrace(s_frames, 64), std::memory_order_release); }
    // Symbols are looked up once the watch ends: addr2line is too slow to
    // run while a stall lasts.
    static void printStack(void *const *frames, int depth)
    {
        for (int i = 2; i < depth; ++i) {
            Dl_info info{};
            if (!::dladdr(frames[i], &info) || !info.dli_fname)
                continue;
            const auto offset = reinterpret_cast<const char *>(frames[i]) - static_cast<char *>(info.dli_fbase) - 1;
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", long(offset));
            const std::string withHex = "addr2line -f -C -s -p -e '" + std::string(info.dli_fname) + "' " + hex
                                        + " | cut -c1-160 | sed 's|^|  |' >&2";
            if (std::system(withHex.c_str()) != 0)
                std::fprintf(stderr, "  %s+%s\n", info.dli_fname, hex);
        }
    }
    struct Sample
    {
        long long gapMs = 0;
        int depth = 0;
        void *frames[64];
    };
    void watch(int ms)
    {
        const pthread_t gui = m_gui;
        struct sigaction action = {};
        action.sa_handler = &Heartbeat::takeStack;
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGURG, &action, nullptr);
        // A stack as the stall passes ms, then one every 10 ms while it lasts.
        std::vector<Sample> samples;
        Clock::rep reported = 0;
        Clock::duration reportedGap{};
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const Clock::rep tick = m_tick.load(std::memory_order_relaxed);
            const auto gap = Clock::now().time_since_epoch() - Clock::duration(tick);
            if (tick == 0 || gap < std::chrono::milliseconds(ms))
                continue;
            if (tick == reported && gap - reportedGap < std::chrono::milliseconds(3))
                continue;
            reported = tick;
            reportedGap = gap;
            s_depth.store(0);
            ::pthread_kill(gui, SIGURG);
            for (int i = 0; i < 100 && s_depth.load(std::memory_order_acquire) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            Sample sample;
            sample.gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(gap).count();
            sample.depth = s_depth.load();
            std::copy(s_frames, s_frames + sample.depth, sample.frames);
            samples.push_back(sample);
        }
        for (const Sample &sample : samples) {
            std::fprintf(stderr, "=== GUI thread stalled %lld ms:\n", sample.gapMs);
            printStack(sample.frames, sample.depth);
        }
    }

    QTimer m_timer;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest{};
    bool m_armed = false;
    std::atomic<Clock::rep> m_tick{0};
    std::atomic<bool> m_stop{false};
    std::thread m_watch;
    pthread_t m_gui{};
};

// Serves the main thread until done answers YES.
inline void serveMainUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

} // namespace benchsupport
