/*
 * Tests the ways a call reaches the main thread: queued, queued behind work already due, or waited
 * for by the caller. Queued calls need the main thread to serve its events, so where a worker
 * waits for an answer the tests wait for its flag or counter first and join it afterwards; joining
 * at once would block the very thread the worker needs. Quitting the application would spoil the
 * other tests, so that case runs in a child process.
 */
#include "platform/threads/Latch.h"
#include "platform/threads/MainThread.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::isMainThread;
using platform::runOnMain;
using platform::runOnMainAndWait;

TEST(MainThreadTest, IsMainThreadOnlyOnTheApplicationThread)
{
    EXPECT_TRUE(isMainThread());
    // Starts as the wrong answer, so the check passes only if the worker really wrote false.
    bool onWorker = true;
    std::thread([&] { onWorker = isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(MainThreadTest, RunOnMainQueuesAndDeliversOnTheMainThreadInOrder)
{
    constexpr int kCallsPerWorker = 200;
    // Touched only on the main thread.
    std::vector<int> fromMain;
    // One list for each worker, since order is expected only among the calls of one thread; how
    // the two workers interleave is left open.
    std::vector<int> fromWorker[2];
    bool allOnMain = true;

    runOnMain([&] {
        fromMain.push_back(0);
        allOnMain = allOnMain && isMainThread();
    });
    runOnMain([&] {
        fromMain.push_back(1);
        allOnMain = allOnMain && isMainThread();
    });
    EXPECT_TRUE(fromMain.empty()); // queued, even when posted on the main thread

    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            // w and i are copied into the queued call, which may run after this loop has moved on
            // or ended.
            for (int i = 0; i < kCallsPerWorker; ++i)
                runOnMain([&, w, i] {
                    fromWorker[w].push_back(i);
                    allOnMain = allOnMain && isMainThread();
                });
        });
    }
    // These workers only post and do not wait for their calls to run, so joining them before any
    // event is served cannot deadlock.
    for (std::thread &t : workers)
        t.join();

    // Stops the test on a timeout, because the loop below indexes 200 entries in each list.
    ASSERT_TRUE(testenv::waitFor(
        [&] { return fromWorker[0].size() == kCallsPerWorker && fromWorker[1].size() == kCallsPerWorker; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(fromMain, (std::vector<int>{0, 1}));
    for (const std::vector<int> &calls : fromWorker) {
        for (int i = 0; i < kCallsPerWorker; ++i)
            ASSERT_EQ(calls[i], i);
    }
}

// Behind a timer already due, which a plain queued call may run before; in
// the order they were queued among themselves.
TEST(MainThreadTest, RunOnMainAfterPendingRunsAfterWhatIsDueAndInOrder)
{
    QStringList order;
    QTimer due;
    due.setSingleShot(true);
    due.setInterval(0);
    QObject::connect(&due, &QTimer::timeout, [&] { order.append(QStringLiteral("timer")); });
    due.start();
    // Lets the zero timer fall due before anything else is queued.
    std::this_thread::sleep_for(2ms);
    platform::runOnMainAfterPending([&] { order.append(QStringLiteral("later 1")); });
    runOnMain([&] { order.append(QStringLiteral("queued")); });
    platform::runOnMainAfterPending([&] { order.append(QStringLiteral("later 2")); });
    EXPECT_TRUE(order.isEmpty());

    ASSERT_TRUE(testenv::waitFor([&] { return order.size() == 4; }));
    const qsizetype timer = order.indexOf(QStringLiteral("timer"));
    // The timer and the plain queued call have no fixed order between them, so each is compared
    // only with the first deferred call.
    EXPECT_LT(timer, order.indexOf(QStringLiteral("later 1"))) << order.join(u", ").toStdString();
    EXPECT_LT(order.indexOf(QStringLiteral("queued")), order.indexOf(QStringLiteral("later 1")));
    EXPECT_LT(order.indexOf(QStringLiteral("later 1")), order.indexOf(QStringLiteral("later 2")));
}

TEST(MainThreadTest, RunOnMainAndWaitOnTheMainThreadRunsInlineAndNested)
{
    std::vector<QString> steps;
    // Waiting for a queued call here would block the thread that has to run it, so both the outer
    // and the inner call must run in place.
    const bool ran = runOnMainAndWait([&] {
        steps.push_back(QStringLiteral("outer"));
        EXPECT_TRUE(runOnMainAndWait([&] { steps.push_back(QStringLiteral("inner")); }));
        steps.push_back(QStringLiteral("after inner"));
    });
    steps.push_back(QStringLiteral("returned"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("outer"), QStringLiteral("inner"),
                                           QStringLiteral("after inner"), QStringLiteral("returned")}));

    // Also from inside a call the event loop delivers.
    bool innerRan = false;
    bool innerInline = false;
    runOnMain([&] {
        runOnMainAndWait([&] { innerRan = true; });
        // Copies the flag right after the inner call returns; it is true only if that call ran
        // before returning, not at some later turn of the loop.
        innerInline = innerRan;
    });
    ASSERT_TRUE(testenv::waitFor([&] { return innerRan; }));
    EXPECT_TRUE(innerInline);
}

TEST(MainThreadTest, RunOnMainAndWaitFromAWorkerBlocksUntilTheCallHasRun)
{
    std::atomic<bool> workerReturned{false};
    // Starts true, so the call itself must clear it by finding that the worker has not returned
    // yet.
    bool returnedBeforeRun = true;
    bool ranOnMain = false;
    int result = 0;
    bool answer = false;
    bool workerSawResult = false;

    std::thread worker([&] {
        answer = runOnMainAndWait([&] {
            ranOnMain = isMainThread();
            returnedBeforeRun = workerReturned.load();
            result = 42;
        });
        // result is a plain int written on the main thread; the worker may read it here because
        // the call has finished before the wait returns.
        workerSawResult = result == 42;
        workerReturned = true;
    });
    ASSERT_TRUE(testenv::waitFor([&] { return workerReturned.load(); }));
    worker.join();

    EXPECT_TRUE(answer);
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(returnedBeforeRun);
    EXPECT_TRUE(workerSawResult);
}

// The quit waits for workers on the main thread; a worker that needs the main
// thread meanwhile must get through, and the wait still has its deadline.
TEST(MainThreadTest, AWaitServingTheMainThreadLetsAWorkerThatNeedsItFinish)
{
    platform::Latch workerDone;
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        ranOnMain = runOnMainAndWait([] {}) && true;
        workerDone.countDown();
    });
    // Waiting on the latch alone would deadlock: the worker counts down only after the main thread
    // has run its empty call.
    const bool answered = platform::waitServingMainThread(
        [&](platform::Deadline deadline) { return workerDone.waitUntil(deadline); }, platform::deadlineAfter(20s));
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ranOnMain.load());

    // Nobody counts this latch down, so only the 30 ms deadline can end the wait, and the answer
    // is false.
    platform::Latch never;
    EXPECT_FALSE(platform::waitServingMainThread([&](platform::Deadline deadline) { return never.waitUntil(deadline); },
                                                 platform::deadlineAfter(30ms)));

    // Off the main thread the wait simply runs there.
    std::atomic<bool> offMain{false};
    std::thread([&] {
        offMain = platform::waitServingMainThread([](platform::Deadline) { return !isMainThread(); },
                                                  platform::deadlineAfter(1s));
    }).join();
    EXPECT_TRUE(offMain.load());
}

TEST(MainThreadTest, ManyWaitingWorkersEachGetTheirOwnAnswer)
{
    constexpr int kWorkers = 8;
    constexpr int kCalls = 25;
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    int callsOnMain = 0; // main thread only

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kCalls; ++i) {
                // -1 matches no expected answer. Each call expects its own number, for example
                // 3007 for worker 3 and call 7, so an answer delivered to the wrong caller shows
                // up.
                int answer = -1;
                const bool ran = runOnMainAndWait([&] {
                    ++callsOnMain;
                    answer = w * 1000 + i;
                });
                if (!ran || answer != w * 1000 + i)
                    ++wrong;
            }
            ++finished;
        });
    }
    ASSERT_TRUE(testenv::waitFor([&] { return finished.load() == kWorkers; }, 20s));
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // 8 workers with 25 calls each make 200. The counter is a plain int, which holds only because
    // the increments all happen on the main thread.
    EXPECT_EQ(callsOnMain, kWorkers * kCalls);
}

namespace {

// Runs in a child process: quits the application and checks that queued and
// later calls are dropped and that no caller is left waiting.
[[noreturn]] void quitAndCheckCallsAreDropped()
{
    bool failed = false;
    // Records a failure and carries on, so one run can report several broken expectations.
    auto check = [&](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            failed = true;
        }
    };

    bool queuedRan = false;
    std::atomic<bool> waitingRan{false};
    std::atomic<int> waitingAnswer{-1};
    platform::Latch workerDone;
    std::thread worker;
    // Posted as a timer so that it runs inside exec: a quit before the loop has started would have
    // no effect.
    QTimer::singleShot(0, [&] {
        // Both land behind the quit: the loop ends before it gets to them.
        runOnMain([&] { queuedRan = true; });
        worker = std::thread([&] {
            waitingAnswer = runOnMainAndWait([&] { waitingRan = true; }) ? 1 : 0;
            workerDone.countDown();
        });
        QCoreApplication::quit();
    });
    QCoreApplication::exec();

    // The loop has ended and this wait serves no events, so the worker can get free only by having
    // its call dropped.
    check(workerDone.waitFor(10s), "a worker waiting at quit time is let go");
    check(waitingAnswer.load() == 0 && !waitingRan, "its call is dropped and it is told so");

    platform::Latch lateDone;
    std::atomic<int> lateAnswer{-1};
    std::thread late([&] {
        lateAnswer = runOnMainAndWait([] {}) ? 1 : 0;
        lateDone.countDown();
    });
    check(lateDone.waitFor(10s) && lateAnswer.load() == 0, "a call after quitting returns false at once");

    // Gives a leftover call the chance to run; without this the flag would stay false merely
    // because nobody served the queue.
    QCoreApplication::processEvents();
    check(!queuedRan, "a call queued before quitting never runs");

    bool inlineRan = false;
    check(runOnMainAndWait([&] { inlineRan = true; }) && inlineRan, "the main thread still runs its own calls inline");

    // _Exit may leave buffered output unwritten, so the messages are flushed first.
    std::fflush(stderr);
    std::_Exit(failed ? EXIT_FAILURE : EXIT_SUCCESS); // the threads may still be joinable
}

} // namespace

TEST(MainThreadDeathTest, CallsAreDroppedOnceTheApplicationQuits)
{
    // This style starts the test program afresh for the child instead of carrying on from a fork
    // of a process that may have threads; the exit code carries the result back.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitAndCheckCallsAreDropped(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}
