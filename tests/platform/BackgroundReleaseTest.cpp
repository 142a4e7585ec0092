/*
 * Checks that values handed to releaseInBackground() are destroyed on another thread, one
 * hand-over after the other. Witness objects write their number and thread into a shared log as
 * they die, and the test waits on the log's condition variable.
 */
#include "platform/threads/BackgroundRelease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records the thread that destroys it, and in which order.
struct Witness
{
    struct Log
    {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::pair<int, std::thread::id>> freed;
    };
    Witness(int number, std::shared_ptr<Log> log) : number(number), log(std::move(log)) {}
    // Moving empties the source's log pointer, so each value is logged once, by the object that
    // held it last.
    Witness(Witness &&other) noexcept : number(other.number), log(std::move(other.log)) {}
    ~Witness()
    {
        if (!log)
            return; // moved from
        std::lock_guard lock(log->mutex);
        log->freed.emplace_back(number, std::this_thread::get_id());
        log->done.notify_all();
    }
    int number;
    std::shared_ptr<Log> log;
};

TEST(BackgroundReleaseTest, ValuesAreFreedOnAnotherThreadInTheOrderHandedOver)
{
    auto log = std::make_shared<Witness::Log>();
    for (int number = 1; number <= 3; ++number) {
        std::vector<Witness> rows;
        rows.emplace_back(number, log);
        platform::releaseInBackground(std::move(rows), Witness(number * 10, log));
        EXPECT_TRUE(rows.empty()) << "moved in, not copied";
    }
    std::unique_lock lock(log->mutex);
    ASSERT_TRUE(log->done.wait_for(lock, std::chrono::seconds(5), [&] { return log->freed.size() == 6; }));
    std::vector<int> handOvers; // the values of one call in any order among themselves
    for (const auto &[number, thread] : log->freed) {
        // Call 2 hands over the numbers 2 and 20, and both become 2 here. That checks the order of
        // the calls while leaving the order within one call open.
        handOvers.push_back(number >= 10 ? number / 10 : number);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    EXPECT_EQ(handOvers, (std::vector<int>{1, 1, 2, 2, 3, 3}));
}

} // namespace
