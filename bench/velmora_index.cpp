// Indexes a folder and searches it for duplicates, headless, the way the
// application does for a source: the folder is stored as a source entry with a
// bookmark and the default criteria (size and content), the source registry
// loads it, the indexer makes its full index and the search that follows it
// groups the files.
//
//   bench_velmora_index --tree DIR --home HOMEDIR [--print-groups FILE]
//
// HOME and the XDG folders are set below HOMEDIR before anything reads a path,
// so the settings and the index databases live there. A second run with the
// same HOMEDIR finds the source and its index again: its full index reuses the
// stored hashes of unchanged files.
//
// --print-groups writes the groups found: the absolute path of each file of a
// group one per line, groups separated by one empty line. Timings go to
// stderr. Exit status 0 on success, 1 when the index or the search failed, 2
// for bad arguments.
#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/registry/QVCriteria.h"
#include "sources/registry/QVSourceItem.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

const QString kFoldersToObserve = QStringLiteral("folders_to_observe");

double cpuSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMB()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

bool makeFolder(const QString &path, mode_t mode = 0755)
{
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), mode);
    return true;
}

// HOME and the XDG folders below homeDir, before Qt reads any of them.
bool installHome(const QString &homeDir)
{
    const struct
    {
        const char *name;
        const char *below;
        mode_t mode;
    } folders[] = {
        {"HOME", "", 0755},
        {"XDG_CONFIG_HOME", "/.config", 0755},
        {"XDG_DATA_HOME", "/.local/share", 0755},
        {"XDG_CACHE_HOME", "/.cache", 0755},
        {"XDG_RUNTIME_DIR", "/.runtime", 0700},
    };
    for (const auto &folder : folders) {
        const QString path = homeDir + QString::fromLatin1(folder.below);
        if (!makeFolder(path, folder.mode))
            return false;
        qputenv(folder.name, QFile::encodeName(path));
    }
    return true;
}

// The stored entry of a new folder source, as the registry adds one: a
// bookmark, switched on, the default criteria, nothing excluded.
QVariantMap newEntry(const QString &folder)
{
    const QByteArray bookmark = QVFilesUtilities::sharedControl()->bookmarkWithURL(
        QUrl::fromLocalFile(folder), {QString::fromLatin1(platform::kBookmarkPathKey)});
    return {{QStringLiteral("bookmark"), bookmark},
            {QStringLiteral("volume_uuid"), QStringLiteral("")},
            {QStringLiteral("observing_has_started"), false},
            {QStringLiteral("observing_is_on"), true},
            {QStringLiteral("criteria"), QVCriteria::sharedControl()->defaultCriteria()},
            {QStringLiteral("excluded_by_location"), QVariantList()},
            {QStringLiteral("excluded_by_user"), QVariantList()},
            {QStringLiteral("database_path"), QStringLiteral("")},
            {QStringLiteral("show_accepted_dupes"), false},
            {QStringLiteral("raw_excluded_extensions"), QVariantList{QStringLiteral("")}}};
}

std::shared_ptr<QVSourceItem> listedSource(const QVSourcesCntrl &registry, const QString &folder)
{
    const std::optional<QVSourcesCntrl::SourceItems> items = registry.sourceItems();
    if (!items)
        return nullptr;
    for (const std::shared_ptr<QVSourceItem> &item : *items) {
        if (QDir::cleanPath(item->url().toLocalFile()) == folder)
            return item;
    }
    return nullptr;
}

bool writeGroups(const QString &path, const std::map<quint64, QStringList> &groups)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool first = true;
    for (const auto &[id, files] : groups) {
        if (!first)
            file.write("\n");
        first = false;
        for (const QString &member : files)
            file.write(QFile::encodeName(member) + '\n');
    }
    return file.commit();
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s --tree DIR --home HOMEDIR [--print-groups FILE]\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QString treeArg, homeArg, groupsPath;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--tree") == 0 && i + 1 < argc)
            treeArg = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--home") == 0 && i + 1 < argc)
            homeArg = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--print-groups") == 0 && i + 1 < argc)
            groupsPath = QString::fromLocal8Bit(argv[++i]);
        else
            return usage(argv[0]);
    }
    if (treeArg.isEmpty() || homeArg.isEmpty())
        return usage(argv[0]);
    const QString tree = QDir::cleanPath(QFileInfo(treeArg).absoluteFilePath());
    if (!QFileInfo(tree).isDir()) {
        std::fprintf(stderr, "%s is not a folder\n", qPrintable(tree));
        return 2;
    }
    if (!groupsPath.isEmpty())
        groupsPath = QFileInfo(groupsPath).absoluteFilePath();
    if (!installHome(QDir::cleanPath(QFileInfo(homeArg).absoluteFilePath()))) {
        std::fprintf(stderr, "cannot make the folders below %s\n", qPrintable(homeArg));
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QElapsedTimer wall;
    wall.start();
    const double cpuStart = cpuSeconds();

    // The source entry, stored once; a later run finds it with its index.
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    bool stored = false;
    defaults.updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        if (!entries.isEmpty())
            return;
        entries.append(newEntry(tree));
        stored = true;
    });
    defaults.synchronize();
    const std::shared_ptr<QVSourcesCntrl> registry = QVSourcesCntrl::initWithDictionary({});
    const std::shared_ptr<QVSourceItem> source = listedSource(*registry, tree);
    if (!source) {
        std::fprintf(stderr, "the source %s was not loaded from the settings in %s\n", qPrintable(tree),
                     qPrintable(homeArg));
        return 1;
    }
    const bool reindex = !stored && QFileInfo(source->databaseFilePath()).isFile();

    // The index, then the search it starts.
    QEventLoop loop;
    bool indexStopped = false;
    double indexSeconds = 0;
    std::map<quint64, QStringList> groups;
    bool searched = false;
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(QVIndexerCntrl::kWholeIndexDidStop, QVIndexerCntrl::wholeIndexDidStopObject(source->url()),
                       [&](const platform::Notification &) {
                           // The summary was applied on this thread before this post.
                           indexSeconds = double(wall.nsecsElapsed()) / 1e9;
                           if (source->indexWasStopped()) {
                               indexStopped = true;
                               loop.quit();
                           }
                       });
    center.addObserver(QString(searchkeys::kSearchDidComplete), source.get(), [&](const platform::Notification &n) {
        if (const auto list = platform::sharedFromVariant<FoundNodeList>(
                n.userInfo().value(QString(searchkeys::kResultFoundItems)))) {
            FoundNodeList taken = list->take();
            for (const FoundNodeCell *cell = taken.first(); cell; cell = cell->next)
                groups[cell->node->groupID] << cell->node->item.path();
        }
        searched = true;
        loop.quit();
    });
    center.addObserver(QString(searchkeys::kFreeDupesMemory), source.get(), [&](const platform::Notification &) {
        platform::runOnMain([&] {
            searched = true;
            loop.quit();
        });
    });

    source->indexer()->createDatabaseWithIndex(0, source);
    loop.exec();
    const double totalSeconds = double(wall.nsecsElapsed()) / 1e9;

    // The pass that handed the result on ends first: its figures are printed below.
    QVSearchCntrl *searcher = source->searcher();
    while (searcher->isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QVSearchCntrl::PassSummary pass = searcher->lastPassSummary();
    if (indexStopped || !searched) {
        std::fprintf(stderr, "velmora: the index of %s %s\n", qPrintable(tree),
                     indexStopped ? "was stopped" : "ended without a search");
        return 1; // the registry's destructor quiesces the sources
    }
    // Then every thread of the sources ends (watcher, further passes and
    // indexes, jobs) before main returns and the statics go.
    const bool quiet = registry->quiesceSources(std::chrono::seconds(30));
    defaults.synchronize();
    if (!quiet) {
        std::fprintf(stderr, "velmora: the sources did not come to rest at exit\n");
        std::fflush(stderr);
        std::_Exit(1); // returning would destroy the statics under the threads still running
    }
    if (!groupsPath.isEmpty() && !writeGroups(groupsPath, groups)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(groupsPath));
        return 1;
    }

    quint64 files = 0;
    for (const auto &[id, members] : groups)
        files += quint64(members.size());
    std::fprintf(stderr,
                 "velmora %s: %llu files indexed, %zu groups of %llu files | index %.3f s, search %.3f s "
                 "(read %.3f, reset %.3f, tests and grouping %.3f), total %.3f s, cpu %.3f s, peak RSS %.0f MB\n",
                 reindex ? "reindex" : "first index", static_cast<unsigned long long>(source->itemsCount()),
                 groups.size(), static_cast<unsigned long long>(files), indexSeconds, pass.totalSeconds,
                 pass.readSeconds, pass.resetSeconds, pass.prepareSeconds + pass.groupSeconds, totalSeconds,
                 cpuSeconds() - cpuStart, peakMB());
    return 0;
}
