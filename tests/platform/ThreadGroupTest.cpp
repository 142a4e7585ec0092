/*
 * Checks how a group of threads counts, waits for and outlives its jobs. Latches hold the jobs at
 * known points, so a short wait that must time out and a long wait that must succeed do not depend
 * on scheduling luck. The later tests destroy the group while a job of its own still runs, once
 * from inside that job.
 */
#include "platform/threads/Latch.h"
#include "platform/threads/ThreadGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;
using platform::Latch;
using platform::ThreadGroup;

namespace {

constexpr auto kTimeout = 10s;

TEST(ThreadGroupTest, WaitForAllEndsWhenEveryThreadHasEndedAndItsCapturesAreGone)
{
    ThreadGroup group;
    Latch release;
    Latch running(3);
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> weak = held;
    for (int i = 0; i < 3; ++i) {
        // `held` is captured by copy while the rest is by reference, so each job owns a share of
        // the int.
        ASSERT_TRUE(group.start([&, held] {
            running.countDown();
            release.wait();
        }));
    }
    // The test gives up its own share; otherwise `weak` could not expire when the jobs' copies go.
    held.reset();
    ASSERT_TRUE(running.waitFor(kTimeout));
    EXPECT_EQ(group.runningCount(), 3);
    EXPECT_FALSE(group.waitForAll(20ms)) << "the threads are held";
    release.countDown();
    EXPECT_TRUE(group.waitForAll(kTimeout));
    EXPECT_EQ(group.runningCount(), 0);
    EXPECT_TRUE(weak.expired()) << "the jobs' captures go before the wait ends";
    EXPECT_TRUE(group.waitForAll(0ms)) << "nothing runs";
}

TEST(ThreadGroupTest, AThreadStartedByAJobOfTheGroupIsWaitedForToo)
{
    ThreadGroup group;
    Latch release;
    std::atomic<bool> secondEnded{false};
    ASSERT_TRUE(group.start([&] {
        group.start([&] {
            release.wait();
            secondEnded = true;
        });
    }));
    // Whether the outer job has ended or not, the inner one waits on `release`, so this must time
    // out.
    EXPECT_FALSE(group.waitForAll(20ms));
    release.countDown();
    EXPECT_TRUE(group.waitForAll(kTimeout));
    EXPECT_TRUE(secondEnded.load());
}

TEST(ThreadGroupTest, AWaitFromOneOfItsOwnThreadsAnswersAtOnce)
{
    ThreadGroup group;
    std::atomic<int> answer{-1};
    // The job counts as running while it waits, so a real wait could not succeed. 0 records the
    // refusal, and -1 would mean that the job stored nothing.
    ASSERT_TRUE(group.start([&] { answer = group.waitForAll(kTimeout) ? 1 : 0; }));
    EXPECT_TRUE(group.waitForAll(kTimeout));
    EXPECT_EQ(answer.load(), 0);
}

// The owner of a group can be a capture of the group's own job (a search
// driver whose record the pass holds): its destruction there must not wait.
TEST(ThreadGroupTest, TheGroupMayGoWithTheLastCaptureOfItsOwnJob)
{
    struct Owner
    {
        ThreadGroup threads;
    };
    auto owner = std::make_shared<Owner>();
    const std::weak_ptr<Owner> weak = owner;
    Latch release;
    Latch ended;
    // Taken before the move, since `owner` is emptied into the job's capture.
    Owner *raw = owner.get();
    ASSERT_TRUE(raw->threads.start([owner = std::move(owner), &release, &ended]() mutable {
        release.wait();
        owner.reset(); // the group goes here, on its own thread
        ended.countDown();
    }));
    release.countDown();
    EXPECT_TRUE(ended.waitFor(kTimeout));
    EXPECT_TRUE(weak.expired());
}

TEST(ThreadGroupTest, AGroupDestroyedWhileItsThreadRunsLeavesItToEnd)
{
    Latch release;
    Latch ended;
    {
        // `release` is counted down after this block, so a destructor that waited for the thread
        // would hang here.
        ThreadGroup group;
        ASSERT_TRUE(group.start([&] {
            release.wait();
            ended.countDown();
        }));
    }
    release.countDown();
    EXPECT_TRUE(ended.waitFor(kTimeout));
}

} // namespace
