#pragma once

#include "BenchSupport.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/threads/ProcessLifetime.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace benchsupport {

// The main of the widget benchmarks: a throw-away home in a temporary folder
// (its path in root), the offscreen platform, animations off.
inline int runWidgetBenchmarks(int argc, char **argv, QString &root)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    root = dir.path();
    useHomeBelow(root);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::ProcessLifetime lifetime; // ended before the application goes
    QVAnimationFactor::setFactor(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return lifetime.end(0);
}

} // namespace benchsupport
