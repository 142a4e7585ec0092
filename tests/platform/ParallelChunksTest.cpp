#include "platform/threads/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// How often each slot was visited, and by how many threads.
struct Visits
{
    explicit Visits(std::size_t count) : slots(count) {}
    std::vector<std::atomic<int>> slots;
    std::mutex mutex;
    std::set<std::thread::id> threads;

    void visit(std::size_t begin, std::size_t end)
    {
        for (std::size_t i = begin; i < end; ++i)
            slots[i].fetch_add(1);
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    bool eachOnce() const
    {
        for (const std::atomic<int> &slot : slots)
            if (slot.load() != 1)
                return false;
        return true;
    }
};

} // namespace

TEST(ParallelChunksTest, EverySlotIsVisitedOnceWhateverTheSizes)
{
    struct Case
    {
        std::size_t count;
        std::size_t chunk;
    };
    const Case cases[] = {{0, 10}, {1, 10}, {39, 10}, {40, 10}, {1001, 7}, {100000, 1000}, {5, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in chunks of " << c.chunk);
        Visits visits(c.count);
        platform::forEachChunk(c.count, c.chunk, [&](std::size_t b, std::size_t e) { visits.visit(b, e); });
        EXPECT_TRUE(visits.eachOnce());
    }
}

TEST(ParallelChunksTest, AFewChunksRunOnTheCallingThreadAndManyAreShared)
{
    Visits few(30);
    platform::forEachChunk(30, 10, [&](std::size_t b, std::size_t e) { few.visit(b, e); });
    EXPECT_EQ(few.threads, std::set<std::thread::id>{std::this_thread::get_id()});

    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor";
    // The first chunk waits (a while) for a second one to start: only
    // another thread can start it meanwhile.
    std::atomic<int> started{0};
    Visits many(64);
    platform::forEachChunk(64, 1, [&](std::size_t b, std::size_t e) {
        if (started.fetch_add(1) == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (started.load() < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        many.visit(b, e);
    });
    EXPECT_TRUE(many.eachOnce());
    EXPECT_GE(many.threads.size(), 2u);
}

TEST(ParallelChunksTest, CallsFromManyThreadsAndFromInsideAChunkAllEnd)
{
    // Several callers at once, each chunk of which runs a call of its own:
    // the helpers are shared, and no caller waits for one that is busy.
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    std::vector<int> outcomes(kCallers, 0);
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&outcomes, c] {
            Visits outer(400);
            std::atomic<bool> innerOk{true};
            platform::forEachChunk(400, 10, [&](std::size_t b, std::size_t e) {
                Visits inner(200);
                platform::forEachChunk(200, 10, [&](std::size_t ib, std::size_t ie) { inner.visit(ib, ie); });
                if (!inner.eachOnce())
                    innerOk = false;
                outer.visit(b, e);
            });
            outcomes[size_t(c)] = outer.eachOnce() && innerOk ? 1 : -1;
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(outcomes, std::vector<int>(kCallers, 1));
}

TEST(ParallelChunksTest, FlagsHoldTheTestOfEachSlotInOrder)
{
    for (const std::size_t count : {std::size_t(0), std::size_t(7), std::size_t(100003)}) {
        SCOPED_TRACE(count);
        const std::vector<char> flags = platform::flagsOf(count, 1000, [](std::size_t i) { return i % 3 == 1; });
        ASSERT_EQ(flags.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(flags[i], i % 3 == 1 ? 1 : 0) << i;
    }
}

// Work that waits for the disk has more reads in flight than the eight
// threads of work that computes: a dozen chunks, each waiting until a dozen
// have begun, all begin, on one processor as well.
TEST(ParallelChunksTest, WorkReadingFilesRunsOnMoreThreadsThanWorkThatComputes)
{
    constexpr int kAtOnce = 12;
    std::atomic<int> begun{0};
    Visits visits(kAtOnce * 64);
    std::atomic<bool> allMet{true};
    platform::forEachChunkReadingFiles(visits.slots.size(), 64, [&](std::size_t b, std::size_t e) {
        ++begun;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (begun.load() < kAtOnce && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (begun.load() < kAtOnce)
            allMet = false;
        visits.visit(b, e);
    });
    EXPECT_TRUE(visits.eachOnce());
    EXPECT_TRUE(allMet.load()) << "only " << begun.load() << " chunks in flight at once";
    EXPECT_GE(visits.threads.size(), std::size_t(kAtOnce));
}
