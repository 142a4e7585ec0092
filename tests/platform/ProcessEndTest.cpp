// The end of the process while work still arrives: each case runs in a child
// of this binary (EndCases.h), starts work that outlives it, and the child
// ends by the test main's road. A job that ran after main() had returned, a
// crash, or an end that hangs fails the case.
#include "platform/events/FileSystemEventStream.h"
#include "platform/quicklook/PreviewRenderer.h"
#include "platform/quicklook/PreviewView.h"
#include "platform/threads/BackgroundRelease.h"
#include "platform/threads/Latch.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/ParallelChunks.h"
#include "platform/threads/ThreadGroup.h"
#include "platform/threads/ThreadOwner.h"

#include "EndCases.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

void say(const char *marker)
{
    std::fprintf(stderr, "%s\n", marker);
    std::fflush(stderr);
}

// The case returns once its jobs run: a job not yet started when the end
// begins is dropped, not run.
struct Started
{
    explicit Started(int count) : latch(std::make_shared<platform::Latch>(count)) {}
    void countDown() const { latch->countDown(); }
    void wait() const { latch->waitFor(std::chrono::seconds(10)); }
    std::shared_ptr<platform::Latch> latch;
};

platform::OperationQueue &caseQueue()
{
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("end case"));
    return queue;
}

platform::OperationQueue &otherQueue()
{
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("end other"));
    return queue;
}

// A job running when the end begins posts more work: to another queue, to a
// thread group, to the main thread. None of it may run after the statics.
const bool kQueueCase = testenv::registerEndCase("queue", [] {
    static platform::ThreadGroup &group = *new platform::ThreadGroup;
    const Started started(1);
    caseQueue().addOperation([started] {
        started.countDown();
        testenv::lateWorkPause();
        testenv::failIfStaticsAreGoing("a queue job");
        const bool queued = otherQueue().addOperation([] { testenv::failIfStaticsAreGoing("a job added at the end"); });
        const bool threadStarted = group.start([] { testenv::failIfStaticsAreGoing("a thread started at the end"); });
        platform::runOnMain([] { testenv::failIfStaticsAreGoing("a main-thread call made at the end"); });
        say(queued || threadStarted ? "late work was accepted" : "late work was refused");
    });
    started.wait();
});

// A thread of a group, and a thread the group's last owner dropped from
// inside it, both still running at the end.
const bool kThreadCase = testenv::registerEndCase("threads", [] {
    auto *group = new platform::ThreadGroup;
    group->start([group] {
        delete group; // the last owner goes from its own thread
        testenv::lateWorkPause();
        testenv::failIfStaticsAreGoing("a thread of a dropped group");
        say("the dropped group's thread ended");
    });
});

// A preview render reads the MIME database and the image readers.
const bool kPreviewCase = testenv::registerEndCase("preview", [] {
    const QString file = testenv::root() + QStringLiteral("/note.txt");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write("a text to preview\n") < 0)
        return;
    out.close();
    const Started started(2); // the queue's two at a time
    for (int i = 0; i < 2; ++i) {
        platform::PreviewView::previewQueue().addOperation([file, started] {
            started.countDown();
            testenv::lateWorkPause();
            testenv::failIfStaticsAreGoing("a preview render");
            platform::PreviewRenderer::renderFile(file, QSize(256, 256));
            (void)QMimeDatabase().mimeTypeForFile(file);
            say("a render ended");
        });
    }
    started.wait();
});

// A watched folder with changes still arriving; nobody stops the stream.
const bool kWatcherCase = testenv::registerEndCase("watcher", [] {
    const QString folder = testenv::root() + QStringLiteral("/watched");
    QDir().mkpath(folder);
    std::unique_ptr<platform::FileSystemEventStream> stream = platform::FileSystemEventStream::create(
        {folder}, platform::kFSEventStreamEventIdSinceNow, 0.01, [](const std::vector<platform::FileSystemEvent> &) {
            testenv::failIfStaticsAreGoing("a watcher's callback");
            (void)QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain"));
        });
    if (!stream || !stream->start() || !stream->waitUntilWatching(std::chrono::seconds(10)))
        return;
    // Never stopped by its owner: the end stops it.
    static platform::FileSystemEventStream *const leftRunning = stream.release();
    (void)leftRunning;
    static platform::ThreadGroup &writers = *new platform::ThreadGroup;
    writers.start([folder] {
        // Writes until the end has begun, and a while after.
        for (int i = 0; i < 100000; ++i) {
            QFile file(folder + QStringLiteral("/f%1").arg(i % 50));
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
            if (platform::processWorkIsEnding() && i % 50 == 49)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        testenv::failIfStaticsAreGoing("the writer");
        say("the writer ended");
    });
    testenv::lateWorkPause(); // events are flowing
});

// The chunk helpers and the release thread, used by a job at the end.
const bool kServicesCase = testenv::registerEndCase("services", [] {
    const Started started(1);
    caseQueue().addOperation([started] {
        started.countDown();
        testenv::lateWorkPause();
        std::vector<int> counts(100000, 0);
        platform::forEachChunk(counts.size(), 1000, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                ++counts[i];
        });
        auto big = std::make_shared<std::vector<int>>(1 << 20, 1);
        platform::runReleaseJob([big]() mutable {
            testenv::failIfStaticsAreGoing("a release job");
            big.reset();
        });
        testenv::failIfStaticsAreGoing("the chunk helpers");
        say(std::count(counts.begin(), counts.end(), 1) == int(counts.size()) ? "every chunk ran once"
                                                                              : "a chunk went wrong");
    });
    started.wait();
});

struct EndRow
{
    const char *name;
    std::vector<const char *> said; // lines the child must have written
};

void PrintTo(const EndRow &row, std::ostream *out)
{
    *out << row.name;
}

class ProcessEndTest : public ::testing::TestWithParam<EndRow>
{
};

TEST_P(ProcessEndTest, EndsCleanlyWhileWorkArrives)
{
    testenv::expectEndCaseEndsCleanly(QString::fromLatin1(GetParam().name), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessEndTest,
                         ::testing::Values(EndRow{"queue", {"late work was refused", "the process is ending"}},
                                           EndRow{"threads", {"the dropped group's thread ended"}},
                                           EndRow{"preview", {"a render ended"}}, EndRow{"watcher", {"the writer ended"}},
                                           EndRow{"services", {"every chunk ran once"}}),
                         [](const ::testing::TestParamInfo<EndRow> &info) { return std::string(info.param.name); });

} // namespace
