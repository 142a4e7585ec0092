// The source list's passes that run on the GUI thread: one pass of the
// nested-source rule over 500 sources must stay under 20 ms; the drag-enter
// decision for 10,000 plain files with one folder last under 100 ms; the
// listing of 500 sources, cells made afresh, under 300 ms; the row refreshes of
// 10,000 "updateProgress" posts over 50 sources under 200 ms in all; 200
// folders dropped onto a list of 200 stored sources: the last row listed
// under 2 s, the GUI thread never held over 50 ms at a time.
#include "WidgetBenchMain.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "sources/list/QVDragAndDrop.h"
#include "sources/list/QVNestedSourceRule.h"
#include "sources/list/QVSourceTableModel.h"
#include "sources/list/QVSourceViewCntrl.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/OperationQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QMimeData>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

QString g_root;

// 50 outer folders with 9 inner ones each; every other outer one is on.
QVNestedSourceRule::SourceItems makeSources()
{
    QVNestedSourceRule::SourceItems items;
    for (int outer = 0; outer < 50; ++outer) {
        const QString outerPath = g_root + QStringLiteral("/outer%1").arg(outer);
        for (int inner = -1; inner < 9; ++inner) {
            const QString path = inner < 0 ? outerPath : outerPath + QStringLiteral("/inner%1/deeper").arg(inner);
            QDir().mkpath(path);
            const QVariantMap item{{sourcekeys::kUrl, QUrl::fromLocalFile(path)},
                                   {sourcekeys::kObservingIsOn, inner < 0 ? outer % 2 == 0 : true},
                                   {sourcekeys::kObservingHasStarted, true},
                                   {sourcekeys::kShowAcceptedDupes, false},
                                   {sourcekeys::kExcludedByLocation, QVariantList()},
                                   {sourcekeys::kRawExcludedExtensions, QVariantList{QStringLiteral("")}},
                                   {sourcekeys::kCriteria, QVCriteria::sharedControl()->defaultCriteria()},
                                   {sourcekeys::kDatabasePath, QStringLiteral("")}};
            items << QVSourceItem::initWithDictionary(item, nullptr);
        }
    }
    return items;
}

void BM_NestedRulePass500(benchmark::State &state)
{
    const QVNestedSourceRule::SourceItems items = makeSources();
    const QVNestedSourceRule rule;
    for (auto _ : state)
        rule.pauseRelativeFolders(items);
    state.counters["sources"] = double(items.size());
}
BENCHMARK(BM_NestedRulePass500)->Unit(benchmark::kMillisecond);

// 10,000 plain files, then one folder: the decision stops at the folder.
void BM_DragEnter10000Files(benchmark::State &state)
{
    const QString folder = g_root + QStringLiteral("/dragged");
    QDir().mkpath(folder + QStringLiteral("/folder"));
    QList<QUrl> urls;
    for (int i = 0; i < 10000; ++i) {
        const QString path = folder + QStringLiteral("/file%1.jpg").arg(i);
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("x");
        urls.append(QUrl::fromLocalFile(path));
    }
    urls.append(QUrl::fromLocalFile(folder + QStringLiteral("/folder")));
    QMimeData data;
    data.setUrls(urls);
    for (auto _ : state) {
        QVDragAndDrop drop;
        benchmark::DoNotOptimize(drop.performDraggingEntered(&data));
    }
}
BENCHMARK(BM_DragEnter10000Files)->Unit(benchmark::kMillisecond);

// The window's list of 500 sources shown: one "showItems", every cell made.
void BM_Listing500Sources(benchmark::State &state)
{
    const QVNestedSourceRule::SourceItems items = makeSources();
    for (auto _ : state) {
        QVSourceTableModel model;
        QVSourceViewCntrl list(QVSourceViewCntrl::Kind::Window, std::shared_ptr<QVSourcesCntrl>(), nullptr, &model);
        list.resize(400, 600);
        QVariantList listed;
        for (const auto &record : items)
            listed.append(platform::variantFromPointer(record));
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("showItems"), QStringLiteral("windowTableView"),
            {{QStringLiteral("sourceItems"), listed}, {QStringLiteral("selectRow"), -1}});
        benchmark::DoNotOptimize(list.sourceCellAt(499));
    }
    state.counters["sources"] = double(items.size());
}
BENCHMARK(BM_Listing500Sources)->Unit(benchmark::kMillisecond);

// 10,000 "updateProgress" posts over 50 listed sources, then the loop turns:
// each row is redrawn once.
void BM_ProgressPosts10000Over50(benchmark::State &state)
{
    const QVNestedSourceRule::SourceItems all = makeSources();
    const QVNestedSourceRule::SourceItems items = all.mid(0, 50);
    QVSourceTableModel model;
    QVSourceViewCntrl list(QVSourceViewCntrl::Kind::Window, std::shared_ptr<QVSourcesCntrl>(), nullptr, &model);
    QVSourceViewCntrl popover(QVSourceViewCntrl::Kind::Popover, std::shared_ptr<QVSourcesCntrl>(), nullptr, &model);
    model.setItems(items);
    for (auto _ : state) {
        for (int post = 0; post < 10000; ++post)
            platform::NotificationCenter::defaultCenter().post(
                QStringLiteral("updateProgress"), QStringLiteral("updateProgress"),
                {{QStringLiteral("sourceItem"), platform::variantFromPointer(items.at(post % 50))}});
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ProgressPosts10000Over50)->Unit(benchmark::kMillisecond);

// The registry launched with 200 stored sources (off, so nothing indexes),
// both lists on it; 200 new folders dropped ("addFoldersAction"): the time
// until the window's list holds the last one, and the longest gap between
// the ticks of a 1 ms timer on the GUI thread from the drop on.
void BM_Drop200FoldersOnto200Sources(benchmark::State &state)
{
    constexpr int kCount = 200;
    QVariantList stored;
    QVariantList dropped;
    for (int i = 0; i < kCount; ++i) {
        const QString kept = g_root + QStringLiteral("/stored/source%1").arg(i);
        const QString added = g_root + QStringLiteral("/dropped/folder%1").arg(i);
        QDir().mkpath(kept);
        QDir().mkpath(added);
        stored.append(benchsupport::newSourceEntry(kept, false, false));
        dropped.append(QUrl::fromLocalFile(added));
    }
    const auto alerts = std::make_shared<platform::RecordingAlertPresenter>();
    const std::shared_ptr<platform::AlertPresenter> previousAlerts = platform::setCurrentAlertPresenter(alerts);
    double longestGapMs = 0;
    for (auto _ : state) {
        platform::standardUserDefaults().setArray(stored, sourcekeys::kFoldersToObserve);
        platform::standardUserDefaults().synchronize();
        std::shared_ptr<QVSourcesCntrl> registry = QVSourcesCntrl::initWithDictionary({});
        // A model of this run's own: the shared one still holds the last run's rows.
        auto model = std::make_unique<QVSourceTableModel>();
        auto window =
            std::make_unique<QVSourceViewCntrl>(QVSourceViewCntrl::Kind::Window, registry, nullptr, model.get());
        auto popover =
            std::make_unique<QVSourceViewCntrl>(QVSourceViewCntrl::Kind::Popover, registry, nullptr, model.get());
        window->resize(400, 600);
        // Bounded: a fault shows as a short "listed" count, not a hang.
        QElapsedTimer clock;
        clock.start();
        // The launch lists the records; the interface then asks for them to be shown.
        benchsupport::serveMainUntil([&] {
            return registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()).size() >= kCount
                   || clock.elapsed() > 30000;
        });
        registry->showItemsForTableView(sourcekeys::kBothTablesTag);
        benchsupport::serveMainUntil([&] { return window->model()->rowCount() >= kCount || clock.elapsed() > 30000; });
        const int listedAtLaunch = window->model()->rowCount();

        // The post itself counts as GUI-thread time too.
        benchsupport::Heartbeat heartbeat;
        clock.restart();
        heartbeat.arm();
        platform::NotificationCenter::defaultCenter().post(
            sourcekeys::kAddFoldersAction, QString(sourcekeys::kAddFoldersAction), {{sourcekeys::kItems, dropped}});
        benchsupport::serveMainUntil([&] { return window->model()->rowCount() >= 2 * kCount || clock.elapsed() > 30000; });
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (listedAtLaunch != kCount)
            state.SkipWithError("the stored sources were not listed at launch");
        state.SetIterationTime(seconds);
        longestGapMs = std::max(longestGapMs, heartbeat.longestMs());
        state.counters["listed"] = window->model()->rowCount();

        state.PauseTiming();
        popover.reset();
        window.reset();
        model.reset();
        registry->applicationWillTerminate();
        // A job of the sources' queue may still hold the registry: the next
        // run starts once it is gone, or two registries would take the drop.
        const std::weak_ptr<QVSourcesCntrl> gone = registry;
        registry.reset();
        clock.restart();
        benchsupport::serveMainUntil([&] { return gone.expired() || clock.elapsed() > 30000; });
        sourcesOperationQueue().waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_gui_gap_ms"] = longestGapMs;
    state.counters["alerts"] = double(alerts->requestCount());
    platform::setCurrentAlertPresenter(previousAlerts);
}
BENCHMARK(BM_Drop200FoldersOnto200Sources)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWidgetBenchmarks(argc, argv, g_root);
}
