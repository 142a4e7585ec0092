// The history replay of a start from a saved position over an unchanged
// source: the event stream walks the tree (watching every folder), compares
// every file with the index's answer and delivers only HistoryDone. The goal
// is well under 5 s for 200,000 files with a warm cache; nothing is hashed.
//
//   ./build/bench_event_replay                               (200,000 files)
//   VELMORA_REPLAY_BENCH_FILES=20000 ./build/bench_event_replay  (a quick run)
//
// The tree is written to a temporary folder ($TMPDIR): 100 files per folder,
// 20 folders per parent folder.
#include "platform/events/FileSystemEventStream.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/threads/Latch.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_root;
platform::FileSystemSnapshot g_snapshot;

class SnapshotHistory : public platform::FileSystemEventHistorySource
{
public:
    // A copy, as the index's answer is a fresh map each time.
    std::optional<platform::FileSystemSnapshot> snapshotOfRoot(const QString &) override { return g_snapshot; }
};

bool writeTree(const std::string &root, long files)
{
    constexpr long kFilesPerFolder = 100;
    constexpr long kFoldersPerParent = 20;
    std::string folder;
    for (long i = 0; i < files; ++i) {
        if (i % kFilesPerFolder == 0) {
            const long index = i / kFilesPerFolder;
            const std::string parent = root + "/p" + std::to_string(index / kFoldersPerParent);
            ::mkdir(parent.c_str(), 0755);
            folder = parent + "/f" + std::to_string(index % kFoldersPerParent);
            if (::mkdir(folder.c_str(), 0755) != 0)
                return false;
        }
        const std::string path = folder + "/file" + std::to_string(i) + ".jpg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const std::string data(std::size_t(i % 97), 'x');
        const bool written = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
        ::close(fd);
        if (!written)
            return false;
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        g_snapshot[path.substr(root.size())] = {quint64(st.st_size), platform::secondsSince2001(st.st_mtim)};
    }
    return true;
}

// Seconds from start() until HistoryDone was delivered; negative on a failure.
double replayOnce(std::size_t *eventsSeen)
{
    std::atomic<std::size_t> events{0};
    platform::Latch done;
    auto stream = platform::FileSystemEventStream::create(
        {g_root}, 1, 1.0,
        [&](const std::vector<platform::FileSystemEvent> &batch) {
            events += batch.size();
            for (const platform::FileSystemEvent &event : batch) {
                if (event.flags & platform::kFSEventStreamEventFlagHistoryDone)
                    done.countDown();
            }
        },
        std::make_shared<SnapshotHistory>());
    if (!stream)
        return -1;
    QElapsedTimer timer;
    timer.start();
    if (!stream->start() || !done.waitFor(std::chrono::minutes(10)))
        return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *eventsSeen = events.load();
    return seconds;
}

void BM_HistoryReplayUnchanged(benchmark::State &state)
{
    for (auto _ : state) {
        std::size_t events = 0;
        const double seconds = replayOnce(&events);
        if (seconds < 0) {
            state.SkipWithError("the replay did not end");
            break;
        }
        if (events != 1) {
            state.SkipWithError("an unchanged tree gave more than HistoryDone");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["files"] = double(g_snapshot.size());
}
BENCHMARK(BM_HistoryReplayUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    long files = 200000;
    if (const char *env = std::getenv("VELMORA_REPLAY_BENCH_FILES"); env && std::atol(env) > 0)
        files = std::atol(env);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    g_root = dir.path();
    std::printf("writing %ld files below %s\n", files, qPrintable(g_root));
    g_snapshot.reserve(std::size_t(files));
    if (!writeTree(platform::bytesOfPath(g_root).toStdString(), files)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }

    std::size_t events = 0;
    const double cold = replayOnce(&events); // also warms the cache
    std::printf("first replay (cache as left by writing): %.3f s, %zu event(s)\n", cold, events);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double seconds = replayOnce(&events);
        if (seconds >= 0 && seconds < best)
            best = seconds;
    }
    std::printf("history replay over %zu unchanged files (best of 3, warm): %.3f s\n", g_snapshot.size(), best);
    return 0;
}
