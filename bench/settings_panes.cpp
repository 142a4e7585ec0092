// The settings panes under load, on the offscreen platform:
// - folder scan: a source with 10,000 immediate sub-folders and 1,000 stored
//   exclusions, from the Limitation pane coming into view to the listed table
//   (target under 1 s warm);
// - Info pane: a worker making 1,000,000 counter setter calls with the pane
//   installed, against the same worker without it (target within 5 %), and
//   the pane's refreshes per second (target at most 10);
// - many sources: making 200 accordions whose tab is not shown, against 200
//   shown at once (the panes are built only when a tab first shows).
#include "WidgetBenchMain.h"
#include "app/settings/QVInfoPaneCntrl.h"
#include "app/settings/QVLimitationPaneCntrl.h"
#include "app/settings/QVSettingsCntrl.h"
#include "app/settings/QVSettingsTableRowView.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/VariantPointer.h"
#include "sources/model/QVSourceItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

namespace {

// The BENCHMARK lines register during static initialisation, before main runs, so this is read
// only inside the benchmark bodies, where each one makes its folders below it.
QString g_root;

// sendEvent delivers synchronously: the handlers have run by the time this returns, which is why
// the event can live on the stack. No release follows the press.
void pressSpace(QWidget *widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(widget, &press);
}

// Keeps the event loop turning for at least the given time, so that timers and queued calls still
// fire; a plain sleep would hold them back.
void serveFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::shared_ptr<QVSourceItem> sourceFor(const QString &path, const QVariantList &excluded = {})
{
    const QVariantMap item{{sourcekeys::kUrl, QUrl::fromLocalFile(path)},
                           {sourcekeys::kObservingIsOn, false},
                           {sourcekeys::kObservingHasStarted, false},
                           {sourcekeys::kShowAcceptedDupes, false},
                           {sourcekeys::kExcludedByLocation, excluded},
                           {sourcekeys::kRawExcludedExtensions, QVariantList{QStringLiteral("")}},
                           {sourcekeys::kCriteria, QVCriteria::sharedControl()->defaultCriteria()},
                           {sourcekeys::kDatabasePath, QStringLiteral("")}};
    return QVSourceItem::initWithDictionary(item, nullptr);
}

// Move-only because of the unique_ptr. Members are destroyed in reverse order, so the reference to
// the settings goes before the widget they were given as a raw pointer; keep area declared first.
struct Accordion
{
    std::unique_ptr<QWidget> area;
    std::shared_ptr<QVSettingsCntrl> settings;
};

// The variant carries only a raw pointer to the area, which stays owned by the returned struct.
// The area is shown after the controller exists, so showing it is what brings the tab into view.
Accordion makeAccordion(const std::shared_ptr<QVSourceItem> &source, bool show)
{
    Accordion made;
    made.area = std::make_unique<QWidget>();
    made.area->resize(640, 900);
    made.settings = QVSettingsCntrl::initWithDictionary(
        {{QStringLiteral("sourceItem"), platform::variantFromPointer(source)},
         {QStringLiteral("tableView"), platform::variantFromPointer<QWidget>(made.area.get())}});
    if (show)
        made.area->show();
    return made;
}

void BM_FolderScanToListedTable(benchmark::State &state)
{
    const QString folder = g_root + QStringLiteral("/many");
    QVariantList excluded;
    for (int i = 0; i < 10000; ++i) {
        const QString path = folder + QStringLiteral("/folder %1").arg(i);
        QDir().mkpath(path);
        // Every tenth folder is excluded: 0, 10, up to 9990, which makes 1,000 of the 10,000.
        if (i % 10 == 0)
            excluded << path;
    }
    const auto source = sourceFor(folder, excluded);
    Accordion accordion = makeAccordion(source, true);
    QCoreApplication::processEvents();
    auto *limitation = dynamic_cast<QVLimitationPaneCntrl *>(accordion.settings->paneWithTag(3));
    QVSettingsTableRowView *row = accordion.settings->rowViewAtRow(2);
    double rows = 0;
    for (auto _ : state) {
        // Done before the timer starts. The wait below ends as soon as hasFolderContent() is true,
        // so content kept from the previous iteration would cut the measurement short.
        limitation->freeExcludedMemory();
        QElapsedTimer timer;
        timer.start();
        pressSpace(row); // the row opens: the pane comes into view
        while (!limitation->hasFolderContent())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents(); // the table lays out its rows
        // Manual time is given in seconds: 250,000,000 ns becomes 0.25.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        rows = limitation->folderModel()->rowCount();
        // The same key opens and closes the row, so each iteration has to leave it closed for the
        // next press to open it. This falls outside the reported time.
        pressSpace(row); // closed again
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FolderScanToListedTable)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Returns the seconds from just before the thread starts until it has been joined, with the main
// thread processing events meanwhile so that the pane's work competes with the setter calls.
double workerSeconds(const std::shared_ptr<QVSourceItem> &source)
{
    QElapsedTimer timer;
    timer.start();
    std::thread worker([&source] {
        for (quint64 i = 1; i <= 1000000; ++i)
            source->setItemsCount(i);
    });
    // The main thread keeps serving, as the program's would.
    while (timer.elapsed() < 100000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (source->itemsCount() == 1000000)
            break;
    }
    // The clock is read after the join, so the result covers all 1,000,000 calls however the loop
    // above ended, be it by the count or by the 100 s limit.
    worker.join();
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_InfoPaneUnderLoad(benchmark::State &state)
{
    const bool withPane = state.range(0) == 1;
    const auto source = sourceFor(g_root);
    Accordion accordion;
    if (withPane) {
        accordion = makeAccordion(source, true);
        QCoreApplication::processEvents();
    }
    // Null in the run without the pane; both counters below then report 0.
    auto *info = withPane ? dynamic_cast<QVInfoPaneCntrl *>(accordion.settings->paneWithTag(1)) : nullptr;
    quint64 refreshes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const quint64 before = info ? info->refreshCount() : 0;
        const double run = workerSeconds(source);
        // Served after the run's time was taken, so it does not lengthen the reported time, yet
        // gives the pane three refresh periods to catch up before its text is compared.
        serveFor(QVInfoPaneCntrl::kRefreshMilliseconds * 3); // the last values are shown
        state.SetIterationTime(run);
        seconds += run;
        refreshes += info ? info->refreshCount() - before : 0;
    }
    // Summed over the iterations: 12 refreshes in three runs of 0.5 s give 8 per second.
    state.counters["refreshes_per_s"] = seconds > 0 ? double(refreshes) / seconds : 0;
    state.counters["last_shown"] = info && info->itemsCountFld()->text() == source->itemsCountStr() ? 1 : 0;
}
// Argument 0 is the bare worker and 1 the worker with the pane; the two times are meant to be
// compared.
BENCHMARK(BM_InfoPaneUnderLoad)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ManySourcesAccordions(benchmark::State &state)
{
    const bool shown = state.range(0) == 1;
    std::vector<std::shared_ptr<QVSourceItem>> sources;
    // Folders and sources are made once, outside the loop, so only the accordions are timed.
    for (int i = 0; i < 200; ++i) {
        const QString path = g_root + QStringLiteral("/source %1").arg(i);
        QDir().mkpath(path);
        sources.push_back(sourceFor(path));
    }
    for (auto _ : state) {
        // Declared inside the loop but destroyed after the time is set: teardown is not counted,
        // and the next iteration starts without these accordions.
        std::vector<Accordion> made;
        QElapsedTimer timer;
        timer.start();
        for (const auto &source : sources)
            made.push_back(makeAccordion(source, shown));
        // Events already posted by making and showing the widgets are handled within the measured
        // time.
        QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["sources"] = double(sources.size());
}
BENCHMARK(BM_ManySourcesAccordions)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWidgetBenchmarks(argc, argv, g_root);
}
