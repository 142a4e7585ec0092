// The content host and pane on the GUI thread, animations off:
// 1. switching between the panes of two sources of 100,000 groups (250,000
//    rows) each: the time from "showView" to the window painted;
// 2. 100,000 changes of "dupesCount" and "allItemsShownCount" from a worker
//    while the GUI thread serves its event loop: how often the presentation
//    rules ran and the GUI thread's CPU time over the whole run.
//
//   ./build/bench_content_panes                 (100,000 groups per source)
//   ./build/bench_content_panes --groups 20000 --switches 20
//
// Goals: a switch under 50 ms; the changes under 50 ms of GUI time in all,
// the rules running a handful of times.
#include "BenchSupport.h"

#include "app/content/QVContentViewCntrl.h"
#include "app/content/QVMainContentViewCntrl.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/threads/MainThread.h"
#include "results/QVFoundItem.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVListSorting.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVResultListModel.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

std::vector<QVFoundItemPtr> rowsOf(const QString &folder, int groups)
{
    std::vector<QVFoundItemPtr> items;
    quint64 id = 1;
    for (int g = 1; g <= groups; ++g) {
        const int copies = g % 2 ? 2 : 3;
        for (int c = 0; c < copies; ++c) {
            TreeToCheck node;
            node.item = QVSearchItem::itemWithDictionary(
                {{"file_ID", qint64(id++)}, {"tot_size", qint64(1000 + g)}, {"file_modified_date", 600000000.5}},
                folder + QStringLiteral("/f%1-%2.dat").arg(g).arg(c), false);
            node.groupID = g;
            node.isGrouped = 1;
            items.push_back(QVFoundItem::itemWithTreeNode(node));
        }
    }
    return QVListSorting::sortedGroupWithArray(items, QVListSorting::defaultSortDescriptors());
}

void post(const QString &name, const std::shared_ptr<QVSourceItem> &record)
{
    platform::NotificationCenter::defaultCenter().post(
        name, platform::NotificationObject(name), {{sourcekeys::kSourceItem, platform::variantFromPointer(record)}});
}

} // namespace

int main(int argc, char **argv)
{
    using namespace benchsupport;
    const int groups = intArgument(argc, argv, "--groups", 100000);
    const int switches = intArgument(argc, argv, "--switches", 20);
    QTemporaryDir home;
    useHomeBelow(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QVAnimationFactor::setFactor(0);
    QVResultListModel::setAnimationsEnabled(false);
    QVResultListCntrl::registerListFactory();

    QWidget window;
    window.resize(1000, 700);
    auto host = std::make_unique<QVMainContentViewCntrl>(&window);
    host->view()->resize(1000, 700);
    std::vector<std::shared_ptr<QVSourceItem>> records;
    for (const char *name : {"first", "second"}) {
        const QString folder = home.path() + QStringLiteral("/") + QLatin1String(name);
        QDir().mkpath(folder);
        auto record = QVSourceItem::initWithDictionary({{sourcekeys::kUrl, QUrl::fromLocalFile(folder)}}, nullptr);
        post(sourcekeys::kCreateView, record);
        auto pane = std::dynamic_pointer_cast<QVContentViewCntrl>(record->contentCntrl());
        auto list = std::dynamic_pointer_cast<QVResultListCntrl>(pane->resultCntrl()->listCntrl());
        const std::vector<QVFoundItemPtr> rows = rowsOf(folder, groups);
        list->model()->replaceRows(rows, {});
        record->setSwitchIsOn(true);
        record->setDupesCount(rows.size());
        record->setAllItemsShownCount(rows.size());
        pane->selectTabViewWithTag(QVContentViewCntrl::kDupesTabTag);
        pane->showViewWithSelectedTabTag(QVContentViewCntrl::kDupesTabTag, nullptr);
        records.push_back(record);
        std::printf("%s: %d rows in %d groups\n", name, list->model()->rowCount(), groups);
    }
    window.show();
    post(sourcekeys::kShowView, records[0]);
    app.processEvents();
    window.repaint();

    std::vector<double> times;
    for (int i = 0; i < switches; ++i) {
        const auto start = Clock::now();
        post(sourcekeys::kShowView, records[size_t((i + 1) % 2)]);
        window.repaint();
        times.push_back(msSince(start));
        app.processEvents();
    }
    std::sort(times.begin(), times.end());
    std::printf("switch, showView to painted: median %.2f ms, max %.2f ms (%d switches)\n", times[times.size() / 2],
                times.back(), switches);

    // Changes from a worker while the GUI thread serves its loop.
    const auto pane = std::dynamic_pointer_cast<QVContentViewCntrl>(records[1]->contentCntrl());
    const quint64 accessoryBefore = pane->accessoryRuns();
    const quint64 progressBefore = pane->progressRuns();
    QEventLoop loop;
    const double cpuStart = threadCpuMs();
    const auto wallStart = Clock::now();
    std::thread worker([&, record = records[1]] {
        for (quint64 i = 1; i <= 100000; ++i) {
            record->setDupesCount(i);
            record->setAllItemsShownCount(i);
        }
        // Queued after every call of the changes, so the loop ends when they have run.
        platform::runOnMain([&loop] { loop.quit(); });
    });
    loop.exec();
    worker.join();
    // The evaluation of the last burst runs a short while after it.
    while (pane->presentationIsPending())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    app.processEvents();
    std::printf("100,000 changes from a worker: the not-watching rule ran %llu times, the busy rule %llu times; "
                "GUI-thread CPU %.2f ms (wall %.1f ms)\n",
                static_cast<unsigned long long>(pane->accessoryRuns() - accessoryBefore),
                static_cast<unsigned long long>(pane->progressRuns() - progressBefore), threadCpuMs() - cpuStart,
                msSince(wallStart));
    host.reset();
    return 0;
}
