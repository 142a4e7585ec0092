// The removal sheet's progress while a fake engine counts 100,000 items at
// full speed on its own thread (no file is touched): the sheet's display
// frames (a GUI-thread display link at the display rate; the sheet keeps to 0.1 s) run
// its refresh path, updateProgressStatus. Reported: how many refreshes, the
// most in any one second, the longest refresh on the GUI thread, and the
// engine's longest step (it writes the progress atomics and never waits for
// the interface).
//
//   ./build/bench_remove_progress [--items N] [--step-us U]
//
//   --step-us U   the fake engine's pause per item in microseconds (default
//                 20, so that the removal lasts a few seconds; 0: flat out)
//
// Goal: at most 10 refreshes a second, each under 1 ms. Exit status 1 when not.
#include "BenchSupport.h"

#include "platform/threads/DisplayLink.h"
#include "removal/sheet/QVRemoveCntrl.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    benchsupport::useHomeBelow(home.path());
    QApplication app(argc, argv);
    const quint64 items = quint64(benchsupport::intArgument(argc, argv, "--items", 100000));
    const int stepUs = benchsupport::intArgument(argc, argv, "--step-us", 20);

    QVRemovalRequest request;
    request.size = items * 4096;
    const std::shared_ptr<QVRemoveCntrl> sheet = QVRemoveCntrl::initWithDictionary(request);
    QVRemoveProgress &progress = sheet->progress();
    progress.totToManage = items;
    progress.isWorking = true;

    std::atomic<bool> counting{true};
    std::atomic<qint64> engineLongestNs{0};
    QElapsedTimer clock;
    clock.start();
    std::thread engine([&] {
        qint64 last = clock.nsecsElapsed();
        qint64 longest = 0;
        for (quint64 i = 1; i <= items; ++i) {
            if (stepUs > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(stepUs));
            progress.managedCount = i;
            progress.removedSize += 4096;
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        }
        engineLongestNs = longest;
        counting = false;
    });

    std::vector<double> refreshTimes; // the frames' output times, seconds
    qint64 longestFrameNs = 0;
    QEventLoop loop;
    platform::DisplayLink link([&](double outputTime, bool &shouldStop) {
        if (!counting) {
            shouldStop = true;
            loop.quit();
            return;
        }
        const int before = sheet->refreshCount();
        bool stop = false;
        QElapsedTimer frame;
        frame.start();
        sheet->updateProgressStatus(outputTime, stop);
        const qint64 took = frame.nsecsElapsed();
        if (sheet->refreshCount() != before) {
            longestFrameNs = std::max(longestFrameNs, took);
            refreshTimes.push_back(outputTime);
        }
    });
    // Frames at the display rate: the sheet itself keeps to its 0.1 s.
    link.setInterval(platform::DisplayLink::defaultInterval());
    link.start();
    loop.exec();
    engine.join();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    int mostInASecond = 0;
    for (size_t i = 0, j = 0; j < refreshTimes.size(); ++j) {
        while (refreshTimes[j] - refreshTimes[i] >= 1.0)
            ++i;
        mostInASecond = std::max(mostInASecond, int(j - i + 1));
    }
    std::printf("items=%llu step_us=%d seconds=%.2f refreshes=%zu most_refreshes_in_1s=%d longest_refresh_ms=%.3f "
                "engine_longest_step_ms=%.3f count_shown=\"%s\"\n",
                static_cast<unsigned long long>(items), stepUs, seconds, refreshTimes.size(), mostInASecond,
                double(longestFrameNs) / 1e6, double(engineLongestNs.load()) / 1e6, qPrintable(sheet->countText()));
    progress.isWorking = false;
    return mostInASecond <= 10 && longestFrameNs < 1'000'000 ? 0 : 1;
}
