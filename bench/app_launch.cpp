// A launch over a stored index, as a user meets it: the application's real
// parts start on the offscreen platform over a HOME whose one source was
// indexed by the headless driver, in a process of its own, and the time runs
// from that process's start until the Duplicates tab's list holds every
// listed row. Reported:
// launch to list shown, the GUI thread's longest stall meanwhile, resident
// memory once the list is shown, and the same after re-index cycles.
//
//   ./build/bench_app_launch [--groups N] [--copies K] [--unique N] [--cycles C]
//
//   --groups N   groups of copies (default 50,000: 100,000 listed rows)
//   --copies K   files in each group (default 2)
//   --unique N   files without a copy beside them (default 100,000)
//   --cycles C   re-indexes of the source after the launch (default 5)
//   --actions A  1 (default): after the cycles, what a user does next, each
//                timed to its end with the GUI thread's longest stall: a sort
//                by name and by size, Mark Older Copies, select all, a new
//                copy in the tree (the live change's merge), Accept Marked,
//                and Show Accepted on and off again (the time of "on", which
//                reads the accepted copies from the index anew, is reported
//                but not held to the actions' second)
//   --search-at-launch  no session before the launch: the index holds no
//                groups and the launch searches; reported as well is when
//                the source row and the list first show they are busy
//   --cold-marks with root rights, the kernel's dentry and inode caches are
//                dropped just before Mark Older Copies (its dates are read
//                from the disk: a user's first use after a login); it then
//                runs once more with the caches it filled
//
// With BENCH_STALL_STACKS=ms in the environment, the GUI thread's stack is
// printed for every stall longer than ms (addr2line is needed). With
// BENCH_LAUNCH_WAIT=s the measured launch waits s seconds after printing
// "launching, process N", time for a profiler to attach. With
// BENCH_SLOW_EVENTS=ms, the GUI thread's events that took longer are listed.
//
// The tree (small files in folders of 200) and the HOME are made below
// $TMPDIR; bench_velmora_index (beside this program) indexes them first.
// Goals: the list (with --search-at-launch: the row's and the list's busy
// state) within 1.5 s of the process start, no stall over 50 ms, at most
// 250 MB resident once the list is shown, and re-index cycles within 10 %
// of that figure; for a million rows, 6 s (its memory is reported). Exit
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
#include "platform/PathBytes.h"
#include "platform/statusitem/NoStatusItem.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVWorkingProgressView.h"
#include "sources/model/QVSourceItem.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/list/QVSourceRemoval.h"
#include "sources/list/QVSourceViewCntrl.h"
#include "sources/model/QVSourceKeys.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "results/QVFoundItem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <iterator>
#include <sstream>
#include <fstream>
#include <string>

namespace {

double statusMB(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

double residentMB()
{
    return statusMB("VmRSS:");
}

// Of the resident size, what the process's own allocations hold (the rest
// is mapped files: libraries, fonts, the index pages SQLite maps).
double anonymousMB()
{
    return statusMB("RssAnon:");
}

// The process's CPU time so far, in milliseconds.
double cpuMs()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stod(field);
        if (index == 15)
            break;
    }
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// Runs the event loop until the process has had nothing to do (under 2 % of
// one core) for a second and a half: it hands its free memory back a second
// after its last work, so what the work left behind is then what stays.
void waitUntilQuiet(double limitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer window;
    window.start();
    double windowCpu = cpuMs();
    while (clock.elapsed() < qint64(limitSeconds * 1000)) {
        // Sleeps while nothing is due, so the wait itself costs no CPU.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        if (window.elapsed() >= 1500) {
            const double used = cpuMs() - windowCpu;
            if (used < double(window.elapsed()) * 0.02)
                return;
            window.restart();
            windowCpu = cpuMs();
        }
    }
}

// Groups of equal files and unique files, a few bytes each.
void makeTree(const QString &root, int groups, int copies, int unique)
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
        for (int copy = 0; copy < copies; ++copy)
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
// each: called after every turn of the loop.
double waitForRows(QVVelmoraDelegate &delegate, int rows, double limitSeconds, const std::function<void()> &each = {})
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(limitSeconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (each)
            each();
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

// The folders as the index driver laid them.
void useHome(const QString &home)
{
    qputenv("HOME", platform::bytesOfPath(home));
    qputenv("XDG_CONFIG_HOME", platform::bytesOfPath(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", platform::bytesOfPath(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", platform::bytesOfPath(home + QStringLiteral("/.cache")));
    qputenv("XDG_RUNTIME_DIR", platform::bytesOfPath(home + QStringLiteral("/.runtime")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

const char *argumentAfter(int argc, char **argv, const char *name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return nullptr;
}

bool hasFlag(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// Each slow event with its type, receiver and monotonic time, to be found in
// a profile taken with perf -k CLOCK_MONOTONIC.
struct TimedApplication : QApplication
{
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_slowMs <= 0 || m_depth > 0)
            return QApplication::notify(receiver, event);
        const auto start = std::chrono::steady_clock::now();
        const int type = event->type();
        const char *receiverClass = receiver ? receiver->metaObject()->className() : "-";
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms > m_slowMs)
            std::fprintf(stderr, "slow event: %.1f ms, type %d, %s, at %.3f\n", ms, type, receiverClass,
                         std::chrono::duration<double>(start.time_since_epoch()).count());
        return handled;
    }

private:
    const int m_slowMs = qEnvironmentVariableIntValue("BENCH_SLOW_EVENTS");
    int m_depth = 0;
};

// The user's last session before the measured launch: the application over
// the freshly indexed HOME until its list is shown and written back, then
// the quit. The launch after it finds the groups stored, as a user's does.
// The application's parts started as the launch does, without a tray icon
// or the web information window.
struct Application
{
    Application()
    {
        QVApplicationParts::installProcessParts();
        QVVelmoraDelegate::Options options;
        options.showsWebInfo = false;
        options.makeStatusItem = [] { return std::make_shared<platform::NoStatusItem>(); };
        options.quit = [] {};
        delegate = std::make_unique<QVVelmoraDelegate>(options);
        parts = std::make_unique<QVApplicationParts>(*delegate);
        delegate->applicationDidFinishLaunching();
    }

    void quit()
    {
        delegate->applicationWillTerminate();
        parts.reset();
        delegate.reset();
    }

    std::unique_ptr<QVVelmoraDelegate> delegate;
    std::unique_ptr<QVApplicationParts> parts;
};

int previousSession(int argc, char **argv, const QString &home, int listed)
{
    useHome(home);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QVAnimationFactor::setFactor(0);
    Application running;
    QVVelmoraDelegate *delegate = running.delegate.get();
    const bool shown = waitForRows(*delegate, listed, 120) >= 0;
    waitUntilQuiet(60);
    running.quit();
    return shown ? 0 : 1;
}

// Seconds since this process started: its start time from /proc/self/stat
// (field 22, clock ticks after boot) against the boot clock. The loader's
// work before main, the libraries' constructors among it, is counted.
double secondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            timespec now{};
            ::clock_gettime(CLOCK_BOOTTIME, &now);
            const double started = std::stod(field) / double(::sysconf(_SC_CLK_TCK));
            return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
        }
    }
    return -1;
}

// Empties the kernel's dentry and inode caches (root only): what a user meets
// at the first use after a login. False when it cannot.
bool dropInodeCaches()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "2" << std::endl;
    return bool(drop);
}

int measuredLaunch(int argc, char **argv, const QString &rootPath);

} // namespace

int main(int argc, char **argv)
{
    const int groups = benchsupport::intArgument(argc, argv, "--groups", 50000);
    const int copies = std::max(2, benchsupport::intArgument(argc, argv, "--copies", 2));
    const int unique = benchsupport::intArgument(argc, argv, "--unique", 100000);
    const int listed = groups * copies;
    if (const char *home = argumentAfter(argc, argv, "--previous-session"))
        return previousSession(argc, argv, QString::fromLocal8Bit(home), listed);
    if (const char *root = argumentAfter(argc, argv, "--launch"))
        return measuredLaunch(argc, argv, QString::fromLocal8Bit(root));
    const bool searchAtLaunch = hasFlag(argc, argv, "--search-at-launch");
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    const QString tree = root.path() + QStringLiteral("/tree");
    QElapsedTimer prepared;
    prepared.start();
    makeTree(tree, groups, copies, unique);
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    const QString driver = QFileInfo(self).absolutePath() + QStringLiteral("/bench_velmora_index");
    QProcess index;
    index.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    index.start(driver, {QStringLiteral("--tree"), tree, QStringLiteral("--home"), home});
    if (!index.waitForFinished(600000) || index.exitCode() != 0) {
        std::fprintf(stderr, "the index driver %s failed\n", qPrintable(driver));
        return 2;
    }
    if (!searchAtLaunch) {
        QProcess session;
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(self, {QStringLiteral("--previous-session"), home, QStringLiteral("--groups"),
                             QString::number(groups), QStringLiteral("--copies"), QString::number(copies)});
        if (!session.waitForFinished(600000) || session.exitCode() != 0) {
            std::fprintf(stderr, "the session before the launch did not show its list\n");
            return 2;
        }
    }
    std::printf("tree of %d files (%d listed) made, indexed%s in %.1f s\n", listed + unique, listed,
                searchAtLaunch ? " (no groups stored: the launch searches)" : " and shown once",
                prepared.elapsed() / 1000.0);
    std::fflush(stdout);

    // The launch in a process of its own, timed from that process's start.
    QStringList arguments{QStringLiteral("--launch"), root.path()};
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess launch;
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(self, arguments);
    if (!launch.waitForFinished(-1) || launch.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "the measured launch did not end normally\n");
        return 2;
    }
    return launch.exitCode();
}

namespace {

int measuredLaunch(int argc, char **argv, const QString &rootPath)
{
    const double loaded = secondsSinceProcessStart();
    const int groups = benchsupport::intArgument(argc, argv, "--groups", 50000);
    const int copies = std::max(2, benchsupport::intArgument(argc, argv, "--copies", 2));
    const int listed = groups * copies;
    const int cycles = benchsupport::intArgument(argc, argv, "--cycles", 5);
    const bool searchAtLaunch = hasFlag(argc, argv, "--search-at-launch");
    const QString home = rootPath + QStringLiteral("/home");
    const QString tree = rootPath + QStringLiteral("/tree");
    double waited = 0;
    if (const int wait = qEnvironmentVariableIntValue("BENCH_LAUNCH_WAIT"); wait > 0) {
        std::printf("launching, process %lld\n", (long long)::getpid());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(wait));
        waited = wait;
    }
    useHome(home);
    TimedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QVAnimationFactor::setFactor(0);
    benchsupport::Heartbeat heartbeat;

    const auto sinceStart = [waited] { return secondsSinceProcessStart() - waited; };
    const double appMade = sinceStart();
    heartbeat.arm();
    Application running;
    QVVelmoraDelegate *delegate = running.delegate.get();
    // When the launch shows that the list is being prepared: the source row
    // busy (its spinner and status), the list's busy overlay up.
    double rowBusyAt = -1, listBusyAt = -1;
    const auto watchBusy = [&] {
        const auto sources = delegate->interfaceCntrl() ? delegate->interfaceCntrl()->sourcesCntrl() : nullptr;
        const auto items = sources ? sources->sourceItems() : std::nullopt;
        const std::shared_ptr<QVSourceItem> record = items && !items->empty() ? items->front() : nullptr;
        if (rowBusyAt < 0 && record
            && (record->isSearching() || record->isAwaitingSearch() || record->isIndexing() || record->isUpdating()
                || record->isUpadingIndex()))
            rowBusyAt = sinceStart();
        QVWindowCntrl *window = delegate->interfaceCntrl() ? delegate->interfaceCntrl()->windowController() : nullptr;
        QVMainContentViewCntrl *host = window ? window->contentCntrl() : nullptr;
        const auto pane = host ? std::dynamic_pointer_cast<QVContentViewCntrl>(host->currentViewCntrl()) : nullptr;
        if (listBusyAt < 0 && pane && pane->workingProgressView() && pane->workingProgressView()->isVisible())
            listBusyAt = sinceStart();
    };
    const double listedAfter = waitForRows(*delegate, listed, searchAtLaunch ? 300 : 60, watchBusy);
    const double shown = listedAfter >= 0 ? sinceStart() : -1;
    const double stall = heartbeat.longestMs();
    const double launchMB = residentMB();
    std::printf("launch to list: %.2f s from the process start (%.2f s of it before the application's parts) (%d "
                "rows)  longest GUI stall: %.0f ms  resident: %.0f MB\n",
                shown, appMade, listed, stall, launchMB);
    if (searchAtLaunch)
        std::printf("  busy shown from the process start: source row %.2f s, list %.2f s (-1: never)\n", rowBusyAt,
                    listBusyAt);
    std::printf("  (the process was %.2f s old when main began)\n", loaded);
    std::fflush(stdout);
    // The watcher's catch-up search follows the stored load; the figure
    // once it is done and the process is quiet is the one cycles return to.
    double catchUpStall = 0;
    double settledMB = 0;
    {
        const auto sources = delegate->interfaceCntrl()->sourcesCntrl();
        const auto items = sources->sourceItems();
        QElapsedTimer clock;
        clock.start();
        heartbeat.arm();
        while (items && !items->empty()
               && (items->front()->isIndexing() || items->front()->isSearching() || clock.elapsed() < 1000)
               && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        waitUntilQuiet(30);
        catchUpStall = heartbeat.longestMs();
        settledMB = residentMB();
        const struct mallinfo2 heap = ::mallinfo2();
        std::printf(
            "catch-up done, quiet at %.2f s: resident %.0f MB (%.0f MB own), heap in use %.0f MB  longest GUI stall: %.0f ms\n",
            shown + clock.elapsed() / 1000.0, settledMB, anonymousMB(), double(heap.uordblks + heap.hblkhd) / 1048576.0,
            catchUpStall);
        std::fflush(stdout);
    }

    // Each cycle ends once the result merged the new search, the list has
    // had no work left for 200 ms and the process is quiet; the figure is
    // read before any trim.
    double cycledMB = 0;
    double cycleStall = 0;
    bool cyclesListed = true;
    const auto mergesMade = [&] {
        QVWindowCntrl *window = delegate->interfaceCntrl()->windowController();
        QVMainContentViewCntrl *host = window ? window->contentCntrl() : nullptr;
        const auto pane = host ? std::dynamic_pointer_cast<QVContentViewCntrl>(host->currentViewCntrl()) : nullptr;
        return pane && pane->resultCntrl() ? pane->resultCntrl()->mergesFinished() : 0;
    };
    const auto runCycle = [&](const QString &label, const std::function<void()> &action) {
        QElapsedTimer clock;
        clock.start();
        heartbeat.arm();
        const quint64 before = mergesMade();
        action();
        QElapsedTimer quiet;
        const auto settled = [&] {
            const auto items = delegate->interfaceCntrl()->sourcesCntrl()->sourceItems();
            const auto shownList = listOf(*delegate);
            const bool done = items && items->size() == 1 && shownList && shownList->model()->rowCount() == listed
                              && shownList->pendingWork() == 0 && mergesMade() != before
                              && !items->front()->isIndexing() && !items->front()->isSearching();
            if (!done)
                quiet.invalidate();
            else if (!quiet.isValid())
                quiet.start();
            return done && quiet.elapsed() >= 200;
        };
        while (!settled() && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const bool listed = settled();
        cyclesListed = cyclesListed && listed;
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        waitUntilQuiet(30);
        if (!listed) {
            const auto items = delegate->interfaceCntrl()->sourcesCntrl()->sourceItems();
            const auto shownList = listOf(*delegate);
            std::fprintf(stderr, "not settled: %d sources, %d rows, %d pending, %llu merges (%llu before)%s%s\n",
                         items ? int(items->size()) : -1, shownList ? shownList->model()->rowCount() : -1,
                         shownList ? shownList->pendingWork() : -1, (unsigned long long)mergesMade(),
                         (unsigned long long)before,
                         items && !items->empty() && items->front()->isIndexing() ? ", indexing" : "",
                         items && !items->empty() && items->front()->isSearching() ? ", searching" : "");
        }
        const double mb = residentMB();
        cycledMB = std::max(cycledMB, mb);
        const double stalled = heartbeat.longestMs();
        cycleStall = std::max(cycleStall, stalled);
        const struct mallinfo2 heap = ::mallinfo2();
        std::printf("%s: %.2f s  longest GUI stall: %.0f ms  resident: %.0f MB (%.0f MB own), heap in use %.0f MB, "
                    "free %.0f MB%s\n",
                    qPrintable(label), seconds, stalled, mb, anonymousMB(),
                    double(heap.uordblks + heap.hblkhd) / 1048576.0, double(heap.fordblks) / 1048576.0,
                    listed ? "" : "  (did not settle)");
        std::fflush(stdout);
    };
    const auto sources = delegate->interfaceCntrl()->sourcesCntrl();
    for (int cycle = 1; cycle <= cycles && shown >= 0; ++cycle)
        runCycle(QStringLiteral("re-index %1").arg(cycle), [&] {
            const auto items = sources->sourceItems();
            if (items && !items->empty())
                sources->reindexDatabaseSourceItem(items->front());
        });
    if (cycles > 0 && shown >= 0) {
        QWidget *window = delegate->interfaceCntrl()->windowController()->window();
        QVSourceViewCntrl *sourceView = window ? window->findChild<QVSourceViewCntrl *>() : nullptr;
        if (!sourceView || !sourceView->removal()) {
            std::fprintf(stderr, "no source list in the window\n");
            return 2;
        }
        runCycle(QStringLiteral("source removed and added again"), [&] {
            sourceView->removal()->removeSource({0});
            QElapsedTimer gone;
            gone.start();
            while (sources->sourceItems() && !sources->sourceItems()->empty() && gone.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            platform::NotificationCenter::defaultCenter().post(
                sourcekeys::kAddFoldersAction, QString(sourcekeys::kAddFoldersAction),
                {{sourcekeys::kItems, QVariantList{QUrl::fromLocalFile(tree)}}});
            // Added as the user adds a folder: listed, switched off; the switch starts its index.
            while ((!sources->sourceItems() || sources->sourceItems()->empty()) && gone.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (sources->sourceItems() && !sources->sourceItems()->empty())
                sources->reindexDatabaseSourceItem(sources->sourceItems()->front());
        });
    }

    // What the user does next, each until the list shows its end.
    double actionStall = 0;
    double actionSeconds = 0;
    bool actionsDone = true;
    // allowance: seconds of the action that are by design (the event stream's
    // latency), not counted against its goal.
    // shown: when the list shows the action's outcome, where that comes
    // before done (the index written after the list changed).
    // timed: whether its time counts against the 1 s of the actions; its
    // stall counts whatever it is.
    const auto runAction = [&](const char *label, const std::function<void()> &action, const std::function<bool()> &done,
                               double allowance = 0, const std::function<bool()> &shown = {}, bool timed = true) {
        QElapsedTimer clock;
        clock.start();
        heartbeat.arm();
        // BENCH_MARKS=1: each action's span on the monotonic clock, to cut a
        // profile taken with `perf record -k CLOCK_MONOTONIC` by action.
        const auto monotonic = [] {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        };
        const double began = monotonic();
        action();
        double shownAt = -1;
        while (!done() && clock.elapsed() < benchsupport::intArgument(argc, argv, "--action-limit", 120) * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (shown && shownAt < 0 && shown())
                shownAt = double(clock.nsecsElapsed()) / 1e9;
        }
        const bool ended = done();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (shown && shownAt < 0)
            shownAt = seconds;
        const double stalled = heartbeat.longestMs();
        actionsDone = actionsDone && ended;
        actionStall = std::max(actionStall, stalled);
        if (timed)
            actionSeconds = std::max(actionSeconds, (shown ? shownAt : seconds) - allowance);
        if (shown)
            std::printf("%s: shown in %.2f s, written in %.2f s  longest GUI stall: %.0f ms%s\n", label, shownAt,
                        seconds, stalled, ended ? "" : "  (did not end)");
        else
            std::printf("%s: %.2f s%s  longest GUI stall: %.0f ms%s\n", label, seconds, timed ? "" : " (untimed)",
                        stalled, ended ? "" : "  (did not end)");
        if (qEnvironmentVariableIntValue("BENCH_MARKS") > 0)
            std::printf("  span %.6f,%.6f\n", began, monotonic());
        std::fflush(stdout);
        waitUntilQuiet(30);
    };
    const bool actions = benchsupport::intArgument(argc, argv, "--actions", 1) != 0;
    const auto list = shown >= 0 && actions ? listOf(*delegate) : nullptr;
    if (list) {
        QVWindowCntrl *window = delegate->interfaceCntrl()->windowController();
        const auto pane = std::dynamic_pointer_cast<QVContentViewCntrl>(window->contentCntrl()->currentViewCntrl());
        const auto result = pane->resultCntrl();
        QVResultListModel *model = list->model();
        const auto sortDone = [&] { return list->pendingWork() == 0; };
        runAction(
            "sort by name",
            [&] {
                list->sortDescriptorsDidChange(QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol),
                                               Qt::AscendingOrder);
            },
            sortDone);
        runAction(
            "sort by size",
            [&] {
                list->sortDescriptorsDidChange(QVResultListModel::columnWithIdentifier(QVFoundItem::kSizeCol),
                                               Qt::DescendingOrder);
            },
            sortDone);
        // Ends when the marks are drawn: the check column's cells change.
        bool marksDrawn = false;
        const QMetaObject::Connection drawn = QObject::connect(
            model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
                const int check = QVResultListModel::columnWithIdentifier(QVFoundItem::kCheckCol);
                marksDrawn = marksDrawn || (from.column() <= check && to.column() >= check);
            });
        // --cold-marks (root): the dentry and inode caches emptied first.
        if (hasFlag(argc, argv, "--cold-marks")) {
            if (::geteuid() != 0 || !dropInodeCaches())
                std::fprintf(stderr, "--cold-marks: the caches could not be dropped (root only)\n");
            else
                std::printf("  dentry and inode caches dropped\n");
        }
        runAction(
            "Mark Older Copies", [&] { result->markAction(2); }, [&] { return marksDrawn; });
        if (hasFlag(argc, argv, "--cold-marks")) {
            // The same with the caches the first use filled: the later uses.
            marksDrawn = false;
            runAction(
                "Mark Older Copies again (warm caches)", [&] { result->markAction(2); }, [&] { return marksDrawn; });
        }
        QObject::disconnect(drawn);
        runAction(
            "select all", [&] { list->tableView()->selectAll(); },
            [&] { return list->tableView()->selectedRowCount() == model->rowCount() && list->pendingWork() == 0; });
        const int before = model->rowCount();
        // The watcher hands on the changes of a second at once, a second late.
        constexpr double kStreamLatency = 1.0;
        runAction(
            "a new copy in the tree, merged (1 s of it the event stream's latency)",
            [&] {
                QFile copy(tree + QStringLiteral("/d00000/new copy.dat"));
                if (!copy.open(QIODevice::WriteOnly) || copy.write("copy 0") != 6)
                    std::fprintf(stderr, "cannot write the new copy\n");
            },
            [&] { return model->rowCount() == before + 1 && list->pendingWork() == 0; }, kStreamLatency);
        const quint64 marked = result->markedCount();
        QPushButton *accept = nullptr;
        QPushButton *showAccepted = nullptr;
        for (QPushButton *button : window->window()->findChildren<QPushButton *>()) {
            if (button->text() == platform::localizedString(QStringLiteral("toggle_visibility_marked")))
                accept = button;
            if (button->text() == platform::localizedString(QStringLiteral("show_hidden_dupes_toggle")))
                showAccepted = button;
        }
        if (accept && marked > 0) {
            const std::shared_ptr<QVSourceItem> listed = result->sourceItem();
            // The rows gone, and the counts the Info pane and the badge show with them.
            const auto acceptedLeft = [&] {
                return quint64(model->rowCount()) + marked == quint64(before + 1) && listed
                       && listed->allItemsShownCount() == quint64(model->rowCount())
                       && listed->hiddenDupesCount() >= marked;
            };
            runAction(
                "Accept Marked (the accepted copies leave the list)", [&] { accept->click(); },
                [&] { return acceptedLeft() && list->pendingWork() == 0; }, 0, acceptedLeft);
            if (showAccepted) {
                const bool wasShown = showAccepted->isChecked();
                // Shown again: every row of the merge's list; hidden: the
                // accepted copies and the copies the system hid leave.
                // Bringing them back reads them from the index anew; its
                // time is reported, not held to the actions' second.
                runAction(
                    "Show Accepted on (the accepted copies come back)", [&] { showAccepted->click(); },
                    [&] {
                        return showAccepted->isChecked() != wasShown && !pane->isLoadingHiddenItems()
                               && model->rowCount() == before + 1 && list->pendingWork() == 0;
                    },
                    0, {}, false);
                runAction(
                    "Show Accepted off (the accepted copies are hidden)", [&] { showAccepted->click(); },
                    [&] {
                        return showAccepted->isChecked() == wasShown && !pane->isLoadingHiddenItems()
                               && quint64(model->rowCount()) + marked < quint64(before + 1) && list->pendingWork() == 0;
                    });
                std::printf("  rows: %d (before the merge %d, marked %llu)\n", model->rowCount(), before,
                            (unsigned long long)marked);
            } else {
                std::fprintf(stderr, "no Show Accepted button\n");
                actionsDone = false;
            }
        } else {
            std::fprintf(stderr, "no Accept Marked button, or nothing marked (%llu)\n", (unsigned long long)marked);
            actionsDone = false;
        }
    }

    running.quit();
    // 100,000 rows: 1.5 s and 250 MB; a million: 6 s, its memory is reported.
    const bool large = listed > 150000;
    const double listGoal = large ? 6.0 : 1.5;
    const bool memoryMet = large || (launchMB <= 250 && settledMB <= 250 && cycledMB <= launchMB * 1.1);
    const bool actionsMet = !actions || (actionsDone && actionSeconds <= 1.0 && actionStall <= 50);
    // A launch that searches shows its list once the search ends; what it
    // must show within the list's goal is that the list is being prepared.
    const bool launchMet = searchAtLaunch ? shown >= 0 && rowBusyAt >= 0 && rowBusyAt <= listGoal && listBusyAt >= 0
                                                && listBusyAt <= listGoal
                                          : shown >= 0 && shown <= listGoal;
    const bool met =
        launchMet && stall <= 50 && catchUpStall <= 50 && cycleStall <= 50 && cyclesListed && memoryMet && actionsMet;
    if (large)
        std::printf("goals %s: %s within %.1f s of the process start, stalls within 50 ms, each action within 1 s\n",
                    met ? "met" : "missed", searchAtLaunch ? "busy shown" : "list", listGoal);
    else
        std::printf("goals %s: %s within %.1f s of the process start, stalls within 50 ms, at most 250 MB, cycles "
                    "within 10 %% of the launch (%.0f of %.0f MB), each action within 1 s\n",
                    met ? "met" : "missed", searchAtLaunch ? "busy shown" : "list", listGoal, cycledMB, launchMB);
    return met ? 0 : 1;
}

} // namespace
