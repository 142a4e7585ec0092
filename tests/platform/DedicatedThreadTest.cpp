/*
 * Starts jobs on a DedicatedThread and checks the stack they get, the name the system shows, and
 * what start, waitFor, wait and isRunning answer around them. The jobs write their findings into
 * locals of the test through references, so the plain variables are read only after a wait has
 * succeeded. A Latch holds a job unfinished where a test has to look at a busy thread, and its
 * time limit lets the job end even if the gate is never opened.
 */
#include "platform/threads/DedicatedThread.h"
#include "platform/threads/Latch.h"
#include "platform/threads/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include <pthread.h>

using namespace std::chrono_literals;
using platform::DedicatedThread;
using platform::Latch;

namespace {

constexpr std::size_t kFrameBytes = 64 * 1024;

// Recurses with a 64 KiB frame, every page written, and answers the lowest
// frame address reached.
__attribute__((noinline)) std::uintptr_t descend(int depth)
{
    char frame[kFrameBytes];
    std::memset(frame, depth & 0xff, sizeof frame);
    // The empty asm claims to read the frame, so the compiler can't drop the memset as a dead
    // store and leave the pages untouched.
    asm volatile("" : : "r"(frame) : "memory");
    if (depth == 0)
        return reinterpret_cast<std::uintptr_t>(frame);
    const std::uintptr_t deepest = descend(depth - 1);
    asm volatile("" : : "r"(frame) : "memory"); // keeps the frame live across the call
    return deepest;
}

std::size_t currentStackSize()
{
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, not of the request. On failure the answer is
    // 0, which fails the caller's comparison with the requested size.
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void *base = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    return size;
}

} // namespace

TEST(DedicatedThreadTest, GetsAtLeastTheRequestedStackAndItsName)
{
    // The last size, 307201 bytes, is no whole number of pages, so a start that rounded down or
    // passed it on unrounded would show here.
    const std::size_t sizes[] = {DedicatedThread::kDeepStackSize, 1024 * 1024, 300 * 1024 + 1};
    for (const std::size_t requested : sizes) {
        SCOPED_TRACE(requested);
        std::size_t stack = 0;
        bool onMain = true;
        char name[16] = {};
        DedicatedThread thread;
        ASSERT_TRUE(thread.start(
            [&] {
                stack = currentStackSize();
                onMain = platform::isMainThread();
                pthread_getname_np(pthread_self(), name, sizeof name);
            },
            requested, QStringLiteral("velmora-search-thread")));
        ASSERT_TRUE(thread.waitFor(20s));
        EXPECT_GE(stack, requested);
        EXPECT_FALSE(onMain);
        EXPECT_STREQ(name, "velmora-search-"); // the system keeps 15 bytes
    }
}

TEST(DedicatedThreadTest, DeepStackTakesDeepRecursion)
{
    // 30 MiB of frames: far beyond the 8 MiB a thread gets by default.
    constexpr int kDepth = 480;
    std::uintptr_t top = 0;
    std::uintptr_t deepest = 0;
    DedicatedThread thread;
    ASSERT_TRUE(thread.start(
        [&] {
            char marker = 0;
            asm volatile("" : : "r"(&marker) : "memory");
            // The stack grows downwards, so the marker in the job's own frame lies above each
            // frame of descend. With depth 480 the lowest one is at least 480 * 65536 = 31457280
            // bytes further down.
            top = reinterpret_cast<std::uintptr_t>(&marker);
            deepest = descend(kDepth);
        },
        DedicatedThread::kDeepStackSize, QStringLiteral("deep")));
    ASSERT_TRUE(thread.waitFor(60s));
    EXPECT_GE(top - deepest, std::uintptr_t(kDepth) * kFrameBytes);
}

TEST(DedicatedThreadTest, WaitForAnswersWhetherTheJobHasReturned)
{
    Latch gate;
    std::atomic<bool> finished{false};
    DedicatedThread thread;
    EXPECT_FALSE(thread.waitFor(0ms)); // nothing started
    ASSERT_TRUE(thread.start([&] {
        gate.waitFor(20s);
        finished = true;
    }));
    EXPECT_FALSE(thread.waitFor(50ms));
    EXPECT_TRUE(thread.isRunning());

    gate.countDown();
    EXPECT_TRUE(thread.waitFor(20s));
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.wait()); // already waited for
}

TEST(DedicatedThreadTest, StartIsRefusedWhileAJobIsUnfinished)
{
    Latch gate;
    std::atomic<int> second{0};
    DedicatedThread thread;
    ASSERT_TRUE(thread.start([&] { gate.waitFor(20s); }));
    // A refused job is dropped, not queued: second is still 0 after the first job has ended.
    EXPECT_FALSE(thread.start([&] { ++second; }));
    gate.countDown();
    EXPECT_TRUE(thread.wait());
    EXPECT_EQ(second.load(), 0);

    ASSERT_TRUE(thread.start([&] { ++second; }));
    EXPECT_TRUE(thread.wait());
    EXPECT_EQ(second.load(), 1);
}

TEST(DedicatedThreadTest, StartFailsCleanlyWhenTheStackCannotBeMade)
{
    // 2^50 bytes is 1 PiB, more than can be mapped for a stack, and SIZE_MAX would wrap round to a
    // small number if rounded up to pages unchecked.
    for (const std::size_t size : {std::size_t(1) << 50, SIZE_MAX}) {
        SCOPED_TRACE(size);
        std::atomic<bool> ran{false};
        DedicatedThread thread;
        EXPECT_FALSE(thread.start([&] { ran = true; }, size));
        EXPECT_FALSE(thread.isRunning());
        EXPECT_FALSE(thread.wait());
        EXPECT_FALSE(ran.load());
    }
}
