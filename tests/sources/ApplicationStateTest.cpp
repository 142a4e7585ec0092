/*
 * Checks the process-wide counts of running searches and index jobs, which true raises and false
 * lowers: searches stop at 0, index jobs may go negative. Because the counts outlive a test, the
 * fixture resets them on both sides of each one. One test changes them from several threads at
 * once; the last covers the reset and the selected source's name.
 */
#include "sources/model/QVApplicationState.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

class ApplicationStateTest : public testing::Test
{
protected:
    void SetUp() override { resetRunningCounts(); }
    void TearDown() override { resetRunningCounts(); }
};

} // namespace

TEST_F(ApplicationStateTest, SearchCountNeverGoesBelowZeroIndexCountMay)
{
    SetIsSearching(true);
    SetIsSearching(false);
    SetIsSearching(false); // the end of a pass after the quit guard set it to 0
    EXPECT_EQ(runningSearchesCount(), 0);
    SetIsSearching(true);
    EXPECT_EQ(runningSearchesCount(), 1);

    SetIsIndexing(false);
    EXPECT_EQ(runningIndexJobsCount(), -1);
    // From -1 two raises give 1; a floor at 0 would have given 2.
    SetIsIndexing(true);
    SetIsIndexing(true);
    EXPECT_EQ(runningIndexJobsCount(), 1);
}

TEST_F(ApplicationStateTest, CountsHoldUnderManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // The threads hold `job` by reference, which is valid because all are joined before the call
    // returns.
    const auto onThreads = [](const std::function<void()> &job) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&job] {
                for (int i = 0; i < kRounds; ++i)
                    job();
            });
        for (auto &t : threads)
            t.join();
    };

    onThreads([] {
        SetIsIndexing(true);
        SetIsSearching(true);
    });
    // 8 threads times 20000 rounds is 160000; a single lost update would leave less.
    EXPECT_EQ(runningIndexJobsCount(), qint64(kThreads) * kRounds);
    EXPECT_EQ(runningSearchesCount(), qint64(kThreads) * kRounds);

    // Lowerings past 0 (after the quit guard's reset) must still end at exactly 0.
    onThreads([] {
        // Searches are lowered 320000 times from 160000, so half the calls meet the floor, where a
        // separate test and subtraction could slip below 0.
        SetIsIndexing(false);
        SetIsSearching(false);
        SetIsSearching(false);
    });
    EXPECT_EQ(runningIndexJobsCount(), 0);
    EXPECT_EQ(runningSearchesCount(), 0);
}

TEST_F(ApplicationStateTest, ResetAndSelectedName)
{
    SetIsIndexing(true);
    SetIsSearching(true);
    resetRunningCounts();
    EXPECT_EQ(runningIndexJobsCount(), 0);
    EXPECT_EQ(runningSearchesCount(), 0);

    setCurrentSelectedSourceName(QStringLiteral("Photos"));
    EXPECT_EQ(currentSelectedSourceName(), QStringLiteral("Photos"));
}
