// A launch over a stored index, as a user meets it: the application's real
// parts start on the offscreen platform over a HOME whose one source was
// indexed by the headless driver, and the time runs from the delegate's
// start until the Duplicates tab's list holds every listed row. Reported:
// launch to list shown, the GUI thread's longest stall meanwhile, resident
// memory once the list is shown, and the same after re-index cycles.
//
//   ./build/bench_app_launch [--groups N] [--unique N] [--cycles C]
//
//   --groups N   groups of two copies (default 50,000: 100,000 listed rows)
//   --unique N   files without a copy beside them (default 100,000)
//   --cycles C   re-indexes of the source after the launch (default 5)
//
// The tree (small files in folders of 200) and the HOME are made below
// $TMPDIR; bench_velmora_index (beside this program) indexes them first.
// Goals: the list within 1.5 s of the start, no stall over 50 ms, at most
// 250 MB resident, and re-index cycles within 10 % of that figure. Exit
// status 1 when one is missed.
#include "BenchSupport.h"

#include "app/content/QVContentViewCntrl.h"
#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/content/QVMainContentViewCntrl.h"
#include "app/interface/QVWindowCntrl.h"
#include "app/shell/QVApplicationParts.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/statusitem/NoStatusItem.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"
#include "sources/model/QVSourceItem.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <malloc.h>
#include <fstream>
#include <string>

namespace {

double residentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Groups of two equal files and unique files, a few bytes each.
void makeTree(const QString &root, int groups, int unique)
{
    int made = 0;
    auto write = [&](const QByteArray &bytes) {
        const QString folder = root + QStringLiteral("/d%1").arg(made / 200, 5, 10, QLatin1Char('0'));
        if (made % 200 == 0)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/f%1.dat").arg(made));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write the tree below %s\n", qPrintable(root));
            std::exit(2);
        }
        ++made;
    };
    for (int group = 0; group < groups; ++group) {
        const QByteArray bytes = "copy " + QByteArray::number(group);
        write(bytes);
        write(bytes);
    }
    for (int index = 0; index < unique; ++index)
        write("unique " + QByteArray::number(index));
}

std::shared_ptr<QVResultListCntrl> listOf(QVVelmoraDelegate &delegate)
{
    QVWindowCntrl *window = delegate.interfaceCntrl() ? delegate.interfaceCntrl()->windowController() : nullptr;
    QVMainContentViewCntrl *host = window ? window->contentCntrl() : nullptr;
    const auto pane = host ? std::dynamic_pointer_cast<QVContentViewCntrl>(host->currentViewCntrl()) : nullptr;
    if (!pane)
        return nullptr;
    if (!pane->isDupesTabSelected())
        pane->touchTabAction();
    const auto result = pane->resultCntrl();
    return result ? std::dynamic_pointer_cast<QVResultListCntrl>(result->listCntrl()) : nullptr;
}

// Runs the event loop until the list shows rows rows; the seconds it took, or -1.
double waitForRows(QVVelmoraDelegate &delegate, int rows, double limitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(limitSeconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto list = listOf(delegate);
        if (list && list->model()->rowCount() == rows)
            return double(clock.nsecsElapsed()) / 1e9;
    }
    const auto list = listOf(delegate);
    QVWindowCntrl *window = delegate.interfaceCntrl() ? delegate.interfaceCntrl()->windowController() : nullptr;
    const auto sources = delegate.interfaceCntrl() ? delegate.interfaceCntrl()->sourcesCntrl() : nullptr;
    const auto items = sources ? sources->sourceItems() : std::nullopt;
    std::fprintf(stderr, "no list of %d rows after %.0f s: %s; %d sources; window %s; content %s\n", rows, limitSeconds,
                 list ? qPrintable(QStringLiteral("%1 rows").arg(list->model()->rowCount())) : "no list shown",
                 items ? int(items->size()) : -1, window && window->window()->isVisible() ? "shown" : "hidden",
                 window && window->contentCntrl() && window->contentCntrl()->currentViewCntrl() ? "a pane" : "no pane");
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int groups = benchsupport::intArgument(argc, argv, "--groups", 50000);
    const int unique = benchsupport::intArgument(argc, argv, "--unique", 100000);
    const int cycles = benchsupport::intArgument(argc, argv, "--cycles", 5);
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    const QString tree = root.path() + QStringLiteral("/tree");
    QElapsedTimer prepared;
    prepared.start();
    makeTree(tree, groups, unique);
    const QString driver = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/bench_velmora_index");
    QProcess index;
    index.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    index.start(driver, {QStringLiteral("--tree"), tree, QStringLiteral("--home"), home});
    if (!index.waitForFinished(600000) || index.exitCode() != 0) {
        std::fprintf(stderr, "the index driver %s failed\n", qPrintable(driver));
        return 2;
    }
    std::printf("tree of %d files (%d listed) made and indexed in %.1f s\n", groups * 2 + unique, groups * 2,
                prepared.elapsed() / 1000.0);
    std::fflush(stdout);

    // The folders as the index driver laid them.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/.runtime")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QVAnimationFactor::setFactor(0);
    benchsupport::Heartbeat heartbeat;

    QElapsedTimer launched;
    launched.start();
    heartbeat.arm();
    QVApplicationParts::installProcessParts();
    QVVelmoraDelegate::Options options;
    options.showsWebInfo = false;
    options.makeStatusItem = [] { return std::make_shared<platform::NoStatusItem>(); };
    options.quit = [] {};
    auto delegate = std::make_unique<QVVelmoraDelegate>(options);
    auto parts = std::make_unique<QVApplicationParts>(*delegate);
    delegate->applicationDidFinishLaunching();
    const double shown = waitForRows(*delegate, groups * 2, 60);
    const double stall = heartbeat.longestMs();
    const double launchMB = residentMB();
    std::printf("launch to list: %.2f s (%d rows)  longest GUI stall: %.0f ms  resident: %.0f MB\n", shown,
                groups * 2, stall, launchMB);
    std::fflush(stdout);

    double cycledMB = launchMB;
    bool cyclesListed = true;
    for (int cycle = 1; cycle <= cycles && shown >= 0; ++cycle) {
        const auto sources = delegate->interfaceCntrl()->sourcesCntrl();
        const auto items = sources->sourceItems();
        if (!items || items->empty())
            break;
        QElapsedTimer clock;
        clock.start();
        heartbeat.arm();
        sources->reindexDatabaseSourceItem(items->front());
        // The re-index empties nothing the user sees; the list is whole again once its search merged.
        const auto settled = [&] {
            const auto shownList = listOf(*delegate);
            return shownList && shownList->model()->rowCount() == groups * 2 && !items->front()->isIndexing()
                   && !items->front()->isSearching() && clock.elapsed() > 200;
        };
        while (!settled() && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        cyclesListed = cyclesListed && settled();
        cycledMB = residentMB();
        const double stallMs = heartbeat.longestMs();
        ::malloc_trim(0);
        std::printf("re-index %d: %.2f s  longest GUI stall: %.0f ms  resident: %.0f MB (%.0f MB once the allocator gave back what it could)\n",
                    cycle, double(clock.nsecsElapsed()) / 1e9, stallMs, cycledMB, residentMB());
        std::fflush(stdout);
    }

    delegate->applicationWillTerminate();
    parts.reset();
    delegate.reset();
    const bool met = shown >= 0 && shown <= 1.5 && stall <= 50 && launchMB <= 250
                     && cyclesListed && cycledMB <= launchMB * 1.1;
    return met ? 0 : 1;
}
