/*
 * Checks the timed waits on both sides of a deadline: a wait that nobody satisfies must last its
 * full time and answer false, and one that is satisfied must end long before its limit. Latch is
 * tested with real threads. The free functions waitFor and waitUntil run through one template,
 * once for each kind of mutex. Lower time bounds are exact and upper ones generous, so a slow
 * machine does not fail the tests while a lost wake-up still does.
 */
#include "platform/threads/Latch.h"
#include "platform/threads/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Clock;
using platform::Latch;

TEST(LatchTest, WaitTimesOutAndAnswersFalse)
{
    Latch latch(1);
    const auto start = Clock::now();
    EXPECT_FALSE(latch.waitFor(50ms));
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_FALSE(latch.waitUntil(Clock::now() - 1s)); // a past deadline answers at once
    EXPECT_EQ(latch.count(), 1);
}

TEST(LatchTest, ReachingZeroReleasesEveryWaiterPromptly)
{
    constexpr int kWaiters = 4;
    Latch latch(3);
    // Each thread counts this down just before it waits on the other latch. A thread may still be
    // short of its wait when the count reaches zero; it then finds the latch released and passes.
    Latch waiting(kWaiters);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    const auto start = Clock::now();
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            waiting.countDown();
            if (latch.waitFor(60s))
                ++released;
        });
    }
    ASSERT_TRUE(waiting.waitFor(20s));
    std::thread([&] {
        // The count goes from 3 to 1 and then to 0, so only the second call may release the
        // waiters. Had that wake-up been lost, they would sleep for 60 s and break the 30 s bound
        // below.
        latch.countDown(2);
        latch.countDown();
    }).join();
    for (std::thread &t : waiters)
        t.join();
    EXPECT_EQ(released.load(), kWaiters);
    EXPECT_LT(Clock::now() - start, 30s); // woken by the count, not by the deadline

    latch.countDown(5); // never below zero
    EXPECT_EQ(latch.count(), 0);
    EXPECT_TRUE(latch.isReleased());
    latch.wait();
    EXPECT_TRUE(latch.waitFor(0ms));
}

TEST(LatchTest, CountBelowOneStartsReleased)
{
    EXPECT_TRUE(Latch(0).isReleased());
    EXPECT_TRUE(Latch(-3).waitFor(0ms));
}

TEST(WaitsTest, DeadlineAfterSaturatesInsteadOfOverflowing)
{
    // Adding the largest millisecond count to the current time would overflow the clock's signed
    // counter, so the result is held at the latest deadline.
    EXPECT_EQ(platform::deadlineAfter(std::chrono::milliseconds::max()), platform::Deadline::max());
    const auto past = platform::deadlineAfter(-5ms);
    EXPECT_LE(past, Clock::now());
    const auto later = platform::deadlineAfter(1h);
    EXPECT_GT(later, Clock::now() + 59min);
}

namespace {

// One lock and condition pair: a plain mutex, or a recursive one as the
// system's own records use.
template<typename Mutex, typename Condition>
void checkWaitUntil()
{
    Mutex mutex;
    Condition condition;
    // Read and written only with the mutex held while the setter thread is alive.
    bool flag = false;

    {
        std::unique_lock lock(mutex);
        const auto start = Clock::now();
        EXPECT_FALSE(platform::waitFor(lock, condition, 50ms, [&] { return flag; }));
        EXPECT_GE(Clock::now() - start, 50ms);
        EXPECT_TRUE(lock.owns_lock());
    }

    // The order of the two threads does not matter. If the setter gets the lock first, the
    // predicate is already true when the wait begins; otherwise the wait gives up the lock and the
    // notification ends it.
    std::thread setter([&] {
        std::lock_guard lock(mutex);
        flag = true;
        condition.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        const auto start = Clock::now();
        // No usable deadline at all: only the signal can end this wait.
        EXPECT_TRUE(platform::waitUntil(lock, condition, platform::deadlineAfter(std::chrono::milliseconds::max()),
                                        [&] { return flag; }));
        EXPECT_LT(Clock::now() - start, 30s);
    }
    setter.join();

    std::unique_lock lock(mutex);
    // The deadline is already past but the flag is still true: the predicate decides the answer,
    // not the clock.
    EXPECT_TRUE(platform::waitUntil(lock, condition, Clock::now() - 1s, [&] { return flag; }));
}

} // namespace

TEST(WaitsTest, WaitUntilAnswersWhetherThePredicateCameTrue)
{
    {
        SCOPED_TRACE("std::mutex");
        checkWaitUntil<std::mutex, std::condition_variable>();
    }
    {
        SCOPED_TRACE("std::recursive_mutex");
        // std::condition_variable works only with a unique_lock on std::mutex, so the recursive
        // mutex needs the _any form.
        checkWaitUntil<std::recursive_mutex, std::condition_variable_any>();
    }
}
