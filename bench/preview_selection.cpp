// The preview column's hand-over on the GUI thread: a selection change among
// 1,000 selected rows (one row added), and a select-all of 250,000 rows. The
// cards stay at their cap (100); rows beyond it get no card and no look at
// the disk. The files do not exist, so no preview decodes.
//
//   ./build/bench_preview_selection             (250,000 rows)
//   ./build/bench_preview_selection --rows 50000
//
// Goal: the change under 50 ms, the select-all under 200 ms.
#include "BenchSupport.h"

#include "platform/workspace/RecordingWorkspace.h"
#include "results/QVFoundItem.h"
#include "results/preview/QVFoundItemPreviewCntrl.h"
#include "sources/search/QVSearchItem.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Hands the rows over and lets the queued card update run.
double handOver(QVFoundItemPreviewCntrl &preview, const std::vector<std::pair<QVFoundItemPtr, int>> &rows)
{
    const auto start = Clock::now();
    preview.showPreviewWithArray(rows);
    QCoreApplication::processEvents();
    return msSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    const int rowCount = benchsupport::intArgument(argc, argv, "--rows", 250000);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setSharedWorkspace(std::make_shared<platform::RecordingWorkspace>());
    std::vector<QVFoundItemPtr> items;
    items.reserve(size_t(rowCount));
    for (int i = 0; i < rowCount; ++i) {
        QVSearchItem row;
        row.setPath(QStringLiteral("/nowhere/folder%1/file%2.txt").arg(i / 100).arg(i));
        row.setSize(1000);
        items.push_back(QVFoundItem::itemWithSearchItem(row));
    }
    QScrollArea scroll;
    QLabel empty;
    scroll.resize(560, 800);
    QVFoundItemPreviewCntrl preview(&scroll, &empty, {});

    std::vector<std::pair<QVFoundItemPtr, int>> thousand;
    for (int i = 0; i < 2000 && i < rowCount; i += 2)
        thousand.emplace_back(items[size_t(i)], i);
    std::printf("first 1,000 rows: %.1f ms\n", handOver(preview, thousand));
    auto changed = thousand;
    changed.insert(changed.begin() + 10, {items[21], 21});
    std::printf("change among 1,000 rows (one added): %.1f ms\n", handOver(preview, changed));

    std::vector<std::pair<QVFoundItemPtr, int>> all;
    all.reserve(items.size());
    for (int i = 0; i < rowCount; ++i)
        all.emplace_back(items[size_t(i)], i);
    std::printf("select all %d rows: %.1f ms (%zu cards)\n", rowCount, handOver(preview, all), preview.cards().size());
    std::printf("peak memory: %.0f MB\n", benchsupport::peakMB());
    return 0;
}
