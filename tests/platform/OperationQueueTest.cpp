/*
 * Exercises OperationQueue through its public calls: job order, the concurrency limit, cancelling,
 * waiting, destruction and the life of its threads. A typical test holds jobs on a Latch, checks
 * the counts while they are held, then opens the latch and waits for the queue to empty.
 * ConcurrencyProbe measures how many jobs overlap. Where jobs refer to latches and counters
 * declared before the queue, reverse destruction order ends the queue first, while those still
 * exist. Waits limited to 20 seconds let a failing test end instead of hanging.
 */
#include "platform/threads/Latch.h"
#include "platform/threads/OperationQueue.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Latch;
using platform::OperationQueue;

namespace {

// Counts the jobs inside at once and keeps the highest count seen.
struct ConcurrencyProbe
{
    std::atomic<int> current{0};
    std::atomic<int> highWater{0};
    std::atomic<int> ran{0};

    void enter()
    {
        // The increment returns the new count in one atomic step, so two jobs entering together
        // get different numbers, such as 1 and 2.
        const int now = ++current;
        int seen = highWater.load();
        // A failed exchange reloads seen, so the mark is never lowered. With now 3 and seen 1, if
        // another job stores 4 first, seen becomes 4 and the loop ends without a write.
        while (now > seen && !highWater.compare_exchange_weak(seen, now)) {}
    }
    void leave()
    {
        // Lowered before ran is raised, so a job counted as run is no longer counted as inside.
        --current;
        ++ran;
    }
};

} // namespace

TEST(OperationQueueTest, SerialQueueRunsJobsInOrderOneAtATime)
{
    constexpr int kJobs = 300;
    ConcurrencyProbe probe;
    std::mutex orderMutex;
    std::vector<int> order;
    OperationQueue queue(QStringLiteral("serial"), 1); // declared after what its jobs use, so it goes first
    for (int i = 0; i < kJobs; ++i) {
        queue.addOperation([&, i] {
            probe.enter();
            {
                // A serial queue would not need the lock. It keeps the vector sound if jobs do
                // overlap, so that the checks below report the error.
                std::lock_guard lock(orderMutex);
                order.push_back(i);
            }
            // Gives other threads a chance to run between enter and leave, where an overlap would
            // raise the high-water mark.
            std::this_thread::yield();
            probe.leave();
        });
    }
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_EQ(probe.highWater.load(), 1);
    EXPECT_EQ(queue.operationCount(), 0);
    // At most one rather than exactly one, since idle threads end.
    EXPECT_LE(queue.threadCount(), 1);
    // Checked first, and fatally, because the loop below indexes all 300 elements.
    ASSERT_EQ(order.size(), size_t(kJobs));
    for (int i = 0; i < kJobs; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(OperationQueueTest, BoundedQueueNeverExceedsItsMaximumAndRunsEveryJob)
{
    for (const int requested : {2, 3, OperationQueue::kDefaultMaxConcurrentOperationCount}) {
        SCOPED_TRACE(requested);
        ConcurrencyProbe probe;
        Latch gate;
        OperationQueue queue(QStringLiteral("bounded"), requested);
        // Read back because the default constant stands for the number of cores and is not itself
        // the limit.
        const int limit = queue.maxConcurrentOperationCount();
        // More jobs than slots, whatever the limit: 2 gives 11 jobs, 3 gives 15.
        const int jobs = limit * 4 + 3;
        for (int i = 0; i < jobs; ++i) {
            queue.addOperation([&] {
                probe.enter();
                gate.waitFor(20s);
                probe.leave();
            });
        }
        // While the gate is shut the first `limit` jobs hold every slot.
        ASSERT_TRUE(testenv::waitFor([&] { return probe.current.load() == limit; }));
        // The count covers running and waiting jobs alike: with a limit of 2, two inside and nine
        // queued make 11.
        EXPECT_EQ(queue.operationCount(), jobs);
        EXPECT_EQ(queue.threadCount(), limit);

        // A single count opens the latch for every job, including those that start later and pass
        // straight through.
        gate.countDown();
        queue.waitUntilAllOperationsAreFinished();
        // Equality checks both sides: the limit was reached, and it was not exceeded when the
        // remaining jobs followed.
        EXPECT_EQ(probe.highWater.load(), limit);
        EXPECT_EQ(probe.ran.load(), jobs);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST(OperationQueueTest, DefaultConcurrencyIsTheNumberOfCores)
{
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    OperationQueue queue;
    EXPECT_EQ(queue.maxConcurrentOperationCount(), cores);
    queue.setMaxConcurrentOperationCount(1);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
    // Zero brings back the default limit; it does not pause the queue.
    queue.setMaxConcurrentOperationCount(0);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), cores);
}

TEST(OperationQueueTest, RaisingTheMaximumStartsWaitingJobs)
{
    ConcurrencyProbe probe;
    Latch gate;
    OperationQueue queue(QStringLiteral("raised"), 1);
    for (int i = 0; i < 6; ++i) {
        queue.addOperation([&] {
            probe.enter();
            gate.waitFor(20s);
            probe.leave();
        });
    }
    ASSERT_TRUE(testenv::waitFor([&] { return probe.current.load() == 1; }));
    // One job holds the only slot. Three more must start because of this call alone, as no job
    // ends and none is added.
    queue.setMaxConcurrentOperationCount(4);
    ASSERT_TRUE(testenv::waitFor([&] { return probe.current.load() == 4; }));
    gate.countDown();
    queue.waitUntilAllOperationsAreFinished();
    // Four and not six: the last two jobs still had to wait for a slot.
    EXPECT_EQ(probe.highWater.load(), 4);
    EXPECT_EQ(probe.ran.load(), 6);
}

TEST(OperationQueueTest, CancelDropsOnlyJobsNotYetStarted)
{
    Latch started;
    Latch gate;
    std::atomic<bool> runningFinished{false};
    std::atomic<int> droppedRan{0};
    // Its use count tells whether job closures still exist: each of the ten queued jobs holds a
    // copy, and the count is back at 1 only once all are destroyed.
    auto capture = std::make_shared<int>(0);
    OperationQueue queue(QStringLiteral("cancel"), 1);

    queue.addOperation([&] {
        started.countDown();
        gate.waitFor(20s);
        runningFinished = true;
    });
    for (int i = 0; i < 10; ++i)
        queue.addOperation([&droppedRan, capture] { ++droppedRan; });
    // The first job must be running before the cancel, or it could be dropped along with the
    // others.
    ASSERT_TRUE(started.waitFor(20s));
    EXPECT_EQ(queue.operationCount(), 11);

    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1); // the running job is left alone
    EXPECT_EQ(capture.use_count(), 1);    // the dropped jobs are gone, captures and all

    gate.countDown();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(runningFinished.load());
    EXPECT_EQ(droppedRan.load(), 0);

    Latch later;
    queue.addOperation([&] { later.countDown(); });
    EXPECT_TRUE(later.waitFor(20s)); // the queue goes on taking jobs
}

TEST(OperationQueueTest, WaitCoversJobsAddedByRunningJobs)
{
    std::atomic<int> ran{0};
    OperationQueue queue(QStringLiteral("chain"));
    queue.addOperation([&] {
        queue.addOperation([&] {
            queue.addOperation([&] { ++ran; });
            ++ran;
        });
        ++ran;
    });
    // Each job adds the next before it ends, so the queue is not empty at any point in the chain.
    // The jobs may overlap, but the total is 3 in whatever order they count.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 3);
}

TEST(OperationQueueTest, ABoundedWaitAnswersWhetherTheQueueEmptied)
{
    Latch release;
    OperationQueue queue(QStringLiteral("bounded"), 1);
    // This wait has no time limit, so the countDown below must be reached. The check in between is
    // therefore an EXPECT, which goes on after a failure.
    queue.addOperation([&] { release.wait(); });
    queue.addOperation([] {});
    EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(20ms)) << "a job is held, one waits";
    release.countDown();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(20s));
    EXPECT_EQ(queue.operationCount(), 0);

    // The value -1 means that the job has not answered, distinct from 0 for false and 1 for true.
    std::atomic<int> fromOwnJob{-1};
    queue.addOperation([&] { fromOwnJob = queue.waitUntilAllOperationsAreFinished(20s) ? 1 : 0; });
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(20s));
    EXPECT_EQ(fromOwnJob.load(), 0) << "a job never waits for its own queue";
}

TEST(OperationQueueTest, WaitFromItsOwnJobReturnsInsteadOfDeadlocking)
{
    Latch returned;
    OperationQueue queue(QStringLiteral("self"), 1);
    queue.addOperation([&] {
        // The calling job is itself unfinished, so waiting for an empty queue here could not
        // succeed. The call has to return with the job still running.
        queue.waitUntilAllOperationsAreFinished();
        returned.countDown();
    });
    EXPECT_TRUE(returned.waitFor(20s));
    queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueueTest, DestructorWaitsForTheRunningJobAndDropsQueuedOnes)
{
    Latch started;
    Latch gate;
    std::atomic<bool> runningFinished{false};
    std::atomic<int> queuedRan{0};
    auto capture = std::make_shared<int>(0);
    // Held by pointer so that the test chooses the moment of destruction.
    auto queue = std::make_unique<OperationQueue>(QStringLiteral("closing"), 1);

    queue->addOperation([&] {
        started.countDown();
        gate.waitFor(20s);
        runningFinished = true;
    });
    for (int i = 0; i < 5; ++i)
        queue->addOperation([&queuedRan, capture] { ++queuedRan; });
    ASSERT_TRUE(started.waitFor(20s));

    Latch destroyed;
    // Destruction blocks until the gate opens, and this thread opens it, so the reset needs a
    // thread of its own.
    std::thread closer([&] {
        queue.reset();
        destroyed.countDown();
    });
    // The destructor drops the queued jobs first, then waits for the running one.
    ASSERT_TRUE(testenv::waitFor([&] { return capture.use_count() == 1; }));
    // The gate is still shut, so the queued jobs are gone but the destructor must not have
    // returned.
    EXPECT_FALSE(destroyed.isReleased());

    gate.countDown();
    EXPECT_TRUE(destroyed.waitFor(20s));
    // A std::thread destroyed while still joinable terminates the program.
    closer.join();
    EXPECT_TRUE(runningFinished.load());
    EXPECT_EQ(queuedRan.load(), 0);
}

TEST(OperationQueueTest, ThreadsAreMadeOnDemandAndEndWhenIdle)
{
    Latch done;
    Latch again;
    std::atomic<qint64> threadsWhileRunning{-1};
    OperationQueue queue(QStringLiteral("idle"), 4);
    // Shortened so that the thread's end can be observed within the test.
    queue.setIdleThreadExpiryForTesting(20ms);
    EXPECT_EQ(queue.threadCount(), 0);

    queue.addOperation([&] {
        // Read from inside the job, when its thread surely exists. Four threads are allowed, but
        // one job should cause only one.
        threadsWhileRunning = queue.threadCount();
        done.countDown();
    });
    ASSERT_TRUE(done.waitFor(20s));
    EXPECT_EQ(threadsWhileRunning.load(), 1); // one job, one thread

    ASSERT_TRUE(testenv::waitFor([&] { return queue.threadCount() == 0; }));
    // No thread is left at this point, so adding a job has to make a new one.
    queue.addOperation([&] { again.countDown(); });
    EXPECT_TRUE(again.waitFor(20s));
}

TEST(OperationQueueTest, AJobThatThrowsDoesNotStopTheQueue)
{
    Latch next;
    OperationQueue queue(QStringLiteral("throws"), 1);
    // An exception leaving a thread's function would terminate the program, so the queue has to
    // contain it. With one slot, the next job also shows that the slot was freed.
    queue.addOperation([] { throw std::runtime_error("job failed"); });
    queue.addOperation([&] { next.countDown(); });
    EXPECT_TRUE(next.waitFor(20s));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
}

namespace {

std::atomic<int> g_exampleQueuesMade{0};

OperationQueue makeExampleQueue()
{
    ++g_exampleQueuesMade;
    // Returned as a temporary, so the static below is constructed in place without a move or copy.
    return OperationQueue(QStringLiteral("example"));
}

// The shape every component uses for its queue.
OperationQueue &exampleQueue()
{
    // Initialisation of a local static runs once, and other threads arriving meanwhile wait for
    // it. The queue then lives until the program ends.
    static OperationQueue queue = makeExampleQueue();
    return queue;
}

} // namespace

TEST(OperationQueueTest, ProcessWideQueueIsMadeOnceOnFirstUse)
{
    constexpr int kThreads = 8;
    Latch go;
    Latch ran(kThreads);
    // Sized in advance, with one element per thread, so the threads write without a lock.
    std::vector<OperationQueue *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            go.waitFor(20s); // all reach the first call together
            seen[i] = &exampleQueue();
            exampleQueue().addOperation([&] { ran.countDown(); });
        });
    }
    go.countDown();
    for (std::thread &t : threads)
        t.join();

    // The queue outlives this test while its jobs refer to the local latch, so all eight must have
    // counted down before the function returns.
    EXPECT_TRUE(ran.waitFor(20s));
    EXPECT_EQ(g_exampleQueuesMade.load(), 1);
    for (OperationQueue *queue : seen)
        EXPECT_EQ(queue, &exampleQueue());
}
