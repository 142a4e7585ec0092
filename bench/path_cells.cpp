// The path cell of the duplicates list is laid out and painted for each row
// on screen at every scroll step, from the stored path's text alone: its
// cost is per row shown, never per row listed, so a million-row list
// scrolls as a short one does. Deep paths that must be folded to fit are
// included.
//
// Goal: a screen of 30 path cells under 2.5 ms at any width; the hit test
// of a click under 20 us.
//
//   ./build/bench_path_cells
#include "WidgetBenchMain.h"
#include "results/list/QVPathControlCellView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

QString g_root;

QStringList paths()
{
    QStringList list;
    for (int i = 0; i < 30; ++i)
        list << QStringLiteral("/home/ann/Pictures/Holidays %1/the long way round to the sea/day %2/IMG_%3.jpg")
                    .arg(2000 + i)
                    .arg(i % 7)
                    .arg(1000 + i);
    return list;
}

// Argument: the cell's width.
void BM_PaintAScreenOfPathCells(benchmark::State &state)
{
    const QStringList rows = paths();
    const int width = int(state.range(0));
    QImage target(width, 40 * rows.size(), QImage::Format_ARGB32_Premultiplied);
    const QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    const QFont font = QApplication::font();
    for (auto _ : state) {
        QPainter painter(&target);
        for (qsizetype row = 0; row < rows.size(); ++row)
            QVPathControlCellView::paint(&painter, rows[row], QRect(0, int(row) * 40, width, 40), font, Qt::black, icon);
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_PaintAScreenOfPathCells)->Arg(1200)->Arg(300)->Arg(90)->Unit(benchmark::kMicrosecond);

void BM_HitTestAClick(benchmark::State &state)
{
    const QString path = paths().first();
    const QFont font = QApplication::font();
    for (auto _ : state)
        benchmark::DoNotOptimize(QVPathControlCellView::pathItemAt(path, QRect(0, 0, 300, 40), font, QPoint(120, 20)));
}
BENCHMARK(BM_HitTestAClick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWidgetBenchmarks(argc, argv, g_root);
}
