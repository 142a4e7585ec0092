#include "platform/threads/DisplayLink.h"
#include "platform/threads/MainThread.h"
#include "TestEnv.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::DisplayLink;

namespace {

// Records the frames of a link: their output times and whether each ran on
// the GUI thread.
struct Frames
{
    std::vector<double> times;
    bool allOnMain = true;
    DisplayLink::Callback callback()
    {
        return [this](double time, bool &) {
            times.push_back(time);
            allOnMain = allOnMain && platform::isMainThread();
        };
    }
    size_t count() const { return times.size(); }
};

// Runs the event loop for a few more intervals than a frame needs; answers
// whether cond held by then (for "nothing more happens" checks).
bool staysTrueFor(const std::function<bool()> &cond, std::chrono::milliseconds span)
{
    return !testenv::waitFor([&] { return !cond(); }, span);
}

} // namespace

TEST(DisplayLinkTest, RunsOnTheGuiThreadFromStartUntilStop)
{
    Frames frames;
    DisplayLink link(frames.callback());
    EXPECT_GT(link.interval(), 0);
    link.setInterval(1);
    EXPECT_FALSE(link.isRunning());
    EXPECT_TRUE(staysTrueFor([&] { return frames.count() == 0; }, 30ms)); // not started: no frame

    ASSERT_TRUE(link.start());
    EXPECT_TRUE(link.isRunning());
    EXPECT_TRUE(link.start()); // already running: stays as it is
    ASSERT_TRUE(testenv::waitFor([&] { return frames.count() >= 5; }));
    EXPECT_TRUE(frames.allOnMain);
    for (size_t i = 1; i < frames.count(); ++i)
        EXPECT_GT(frames.times[i], frames.times[i - 1]); // a monotonic clock

    link.stop();
    EXPECT_FALSE(link.isRunning());
    const size_t atStop = frames.count();
    EXPECT_TRUE(staysTrueFor([&] { return frames.count() == atStop; }, 50ms));

    // Started again, it goes on with the same clock.
    const double lastTime = frames.times.back();
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(testenv::waitFor([&] { return frames.count() > atStop; }));
    EXPECT_GT(frames.times[atStop], lastTime);
    EXPECT_LE(frames.times.back(), link.currentTime());
}

TEST(DisplayLinkTest, FramesAreNeverCloserThanTheInterval)
{
    Frames frames;
    DisplayLink link(frames.callback());
    link.setInterval(0);
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(testenv::waitFor([&] { return frames.count() >= 20; })); // 0: as often as the loop turns

    // Changed while running: applies at once.
    const size_t before = frames.count();
    link.setInterval(30);
    EXPECT_TRUE(link.isRunning());
    ASSERT_TRUE(testenv::waitFor([&] { return frames.count() >= before + 4; }));
    EXPECT_EQ(link.interval(), 30);
    for (size_t i = before + 1; i < frames.count(); ++i)
        EXPECT_GE(frames.times[i] - frames.times[i - 1], 0.029) << "frame " << i;

    link.setInterval(-5);
    EXPECT_EQ(link.interval(), 0);
}

TEST(DisplayLinkTest, TheCallbackStopsTheLinkThroughItsFlag)
{
    int calls = 0;
    DisplayLink link([&](double, bool &shouldStop) { shouldStop = ++calls == 3; });
    link.setInterval(1);
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(testenv::waitFor([&] { return !link.isRunning(); }));
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(staysTrueFor([&] { return calls == 3; }, 50ms));
}

TEST(DisplayLinkTest, InsideItsCallbackTheLinkMayBeStoppedRestartedOrDestroyed)
{
    // Stop and start again from the callback: it keeps running.
    int calls = 0;
    DisplayLink *self = nullptr;
    DisplayLink restarting([&](double, bool &) {
        ++calls;
        self->stop();
        EXPECT_TRUE(self->start());
    });
    self = &restarting;
    restarting.setInterval(1);
    ASSERT_TRUE(restarting.start());
    ASSERT_TRUE(testenv::waitFor([&] { return calls >= 3; }));
    EXPECT_TRUE(restarting.isRunning());
    restarting.stop();

    // Destroyed by its own callback (its owner went away).
    auto owned = std::make_unique<DisplayLink>(DisplayLink::Callback());
    int destroyedCalls = 0;
    auto *doomed = new DisplayLink([&](double, bool &shouldStop) {
        ++destroyedCalls;
        shouldStop = true; // not read any more: the link is gone
        owned.reset();
    });
    doomed->setInterval(1);
    DisplayLink *raw = doomed;
    owned.reset(raw);
    ASSERT_TRUE(raw->start());
    ASSERT_TRUE(testenv::waitFor([&] { return !owned; }));
    EXPECT_EQ(destroyedCalls, 1);
}

TEST(DisplayLinkTest, AFrameNeverStartsWhileTheCallbackRuns)
{
    // A callback that opens a nested event loop (an alert does): the link's
    // timer keeps firing in there, but no second callback starts.
    int depth = 0;
    int maxDepth = 0;
    int calls = 0;
    int otherTicks = 0;
    QTimer other;
    other.setInterval(1);
    QObject::connect(&other, &QTimer::timeout, [&] { ++otherTicks; });
    DisplayLink link([&](double, bool &) {
        ++calls;
        maxDepth = std::max(maxDepth, ++depth);
        if (calls == 1) {
            other.start();
            testenv::waitFor([&] { return otherTicks >= 10; });
            other.stop();
        }
        --depth;
    });
    link.setInterval(1);
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(testenv::waitFor([&] { return calls >= 3; }));
    EXPECT_GE(otherTicks, 10);
    EXPECT_EQ(maxDepth, 1);
}

TEST(DisplayLinkTest, StartIsRefusedOffTheGuiThread)
{
    Frames frames;
    DisplayLink link(frames.callback());
    bool started = true;
    std::thread([&] { started = link.start(); }).join();
    EXPECT_FALSE(started);
    EXPECT_FALSE(link.isRunning());
}
