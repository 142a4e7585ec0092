// List cells format a date and a size for every visible row, from the main
// thread and from workers: each should cost a few microseconds, not a formatter.
#include "library/QVDateUtilities.h"
#include "library/QVNumberUtilities.h"

#include <benchmark/benchmark.h>

static void BM_StringWithSeconds(benchmark::State &state)
{
    QVDateUtilities *dates = QVDateUtilities::sharedControl();
    double seconds = 300875400.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dates->stringWithSeconds(seconds, 3, true, true));
        seconds += 61.0;
    }
}
BENCHMARK(BM_StringWithSeconds)->ThreadRange(1, 4);

static void BM_SizeToFormatString(benchmark::State &state)
{
    QVNumberUtilities *numbers = QVNumberUtilities::sharedControl();
    quint64 size = 999950;
    for (auto _ : state) {
        benchmark::DoNotOptimize(numbers->sizeToFormatString(size, 4, true));
        size = size * 7 % 100000000000ULL + 1000;
    }
}
BENCHMARK(BM_SizeToFormatString)->ThreadRange(1, 4);

static void BM_DateWithString(benchmark::State &state)
{
    QVDateUtilities *dates = QVDateUtilities::sharedControl();
    const QString text = QStringLiteral("2010/07/15 08:30:00");
    for (auto _ : state)
        benchmark::DoNotOptimize(dates->dateWithString(text));
}
BENCHMARK(BM_DateWithString);

BENCHMARK_MAIN();
