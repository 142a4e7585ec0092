// The Trash pass of the removal engine over marked copies of 1 MB, with the
// byte check against the kept copies (groups found by content) and without
// it (the same groups found by name and size), the cache warm. Each copy
// goes to the Trash with its information file and its restore record, as in
// the application; between runs the files are put back by rename, so the
// cache stays warm. The kinds take turns; the median of each is reported.
//
//   ./build/bench_trash_pass [--copies N] [--per-group G] [--rounds R] [--kb K]
//
//   --copies N     marked copies (default 10,000)
//   --per-group G  marked copies beside each kept copy (default 10)
//   --rounds R     runs of each kind (default 3)
//   --kb K         size of each file in KiB (default 1024)
//
// The tree (N + N/G files) is made below $TMPDIR. Goal: the pass with the
// check takes at most 1.5 times as long as without it; exit status 1 when not.
#include "BenchSupport.h"

#include "library/QVCriteriaKeys.h"
#include "library/apps/RecordingScriptBridge.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/settings/UserDefaults.h"
#include "removal/QVRemove.h"
#include "removal/QVRemoveDefaults.h"
#include "removal/QVRemoveSession.h"
#include "removal/restore/QVRestoreFile.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "results/QVFoundItem.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/QVSearchItem.h"
#include "platform/files/FileTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Tree
{
    QStringList kept;
    QStringList marked;
};

Tree makeTree(const QString &root, int copies, int perGroup, qint64 bytes)
{
    Tree tree;
    QByteArray data(bytes, '\0');
    for (qint64 i = 0; i < bytes; ++i)
        data[i] = char((i * 131) >> 3);
    const int groups = (copies + perGroup - 1) / perGroup;
    for (int group = 0; group < groups; ++group) {
        // Each group its own bytes, so that no two groups compare equal.
        std::memcpy(data.data(), &group, sizeof group);
        const QString folder = root + QStringLiteral("/g%1").arg(group, 5, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        auto write = [&](const QString &path) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                std::exit(2);
            }
        };
        tree.kept << folder + QStringLiteral("/kept.bin");
        write(tree.kept.back());
        for (int k = 0; k < perGroup && tree.marked.size() < copies; ++k) {
            tree.marked << folder + QStringLiteral("/copy%1.bin").arg(tree.marked.size(), 6, 10, QLatin1Char('0'));
            write(tree.marked.back());
        }
    }
    return tree;
}

void readAll(const QStringList &paths)
{
    std::vector<char> buffer(1 << 20);
    for (const QString &path : paths) {
        const int fd = ::open(platform::bytesOfPath(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {}
        ::close(fd);
    }
}

QVFoundItemPtr itemAt(const QString &path, qint64 group, bool marked)
{
    QVSearchItem row;
    row.setPath(path);
    struct stat st = {};
    ::lstat(platform::bytesOfPath(path).constData(), &st);
    row.setSize(quint64(st.st_size));
    row.setDateModified(platform::secondsSince2001(st.st_mtim));
    QVFoundItemPtr item = QVFoundItem::itemWithSearchItem(row);
    item->setGroupID(group);
    item->setIsMarked(marked);
    return item;
}

struct Outcome
{
    double seconds = 0;
    quint64 trashed = 0;
};

Outcome trashPass(const std::shared_ptr<QVSourceItem> &source, const Tree &tree, int perGroup)
{
    std::vector<QVFoundItemPtr> all;
    QVRemovalRequest request;
    request.sourceItem = source;
    request.itemsInGroupCountDict = std::make_shared<std::map<qint64, quint64>>();
    for (int group = 0; group < tree.kept.size(); ++group) {
        QVFoundItemPtr kept = itemAt(tree.kept.at(group), group, false);
        all.push_back(kept);
        request.mastersAlias.push_back(kept);
        ++(*request.itemsInGroupCountDict)[group];
    }
    for (int index = 0; index < tree.marked.size(); ++index) {
        const qint64 group = index / perGroup;
        QVFoundItemPtr item = itemAt(tree.marked.at(index), group, true);
        all.push_back(item);
        request.itemsToRemove.push_back(item);
        request.size += item->size();
        ++(*request.itemsInGroupCountDict)[group];
    }
    const auto sheet = std::make_shared<QVRemoveSession>(request, QVRemoveChoices{});
    const std::shared_ptr<QVRemove> engine = QVRemove::initWithController(sheet);
    engine->setUndoRecords(QVRestoreRemovedFiles::sharedControl());
    engine->setResultItemsForTesting(all);
    QElapsedTimer clock;
    clock.start();
    engine->doMove();
    return {double(clock.nsecsElapsed()) / 1e9, quint64(engine->removedArray().size())};
}

// Puts the trashed copies back under their names, and empties the Trash of
// its information and restore files.
void putBack(const QString &trash, const Tree &tree)
{
    for (const QString &path : tree.marked) {
        const QString name = QFileInfo(path).fileName();
        ::rename(platform::bytesOfPath(trash + QStringLiteral("/files/") + name).constData(),
                 platform::bytesOfPath(path).constData());
    }
    QDir(trash + QStringLiteral("/info")).removeRecursively();
    for (const QString &name : QDir(trash + QStringLiteral("/files")).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(trash + QStringLiteral("/files/") + name);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    benchsupport::useHomeBelow(home.path());
    QCoreApplication app(argc, argv);
    const int copies = benchsupport::intArgument(argc, argv, "--copies", 10000);
    const int perGroup = std::max(1, benchsupport::intArgument(argc, argv, "--per-group", 10));
    const int rounds = std::max(1, benchsupport::intArgument(argc, argv, "--rounds", 3));
    const qint64 bytes = qint64(benchsupport::intArgument(argc, argv, "--kb", 1024)) * 1024;

    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    registerRemovalDefaults();
    platform::setCurrentAlertPresenter(std::make_shared<platform::RecordingAlertPresenter>());
    setCurrentScriptBridge(std::make_shared<RecordingScriptBridge>());
    QVRestoreRemovedFiles::install();

    const QString root = home.path() + QStringLiteral("/tree");
    QElapsedTimer made;
    made.start();
    const Tree tree = makeTree(root, copies, perGroup, bytes);
    std::printf("tree: %d copies of %lld KiB in %lld groups, made in %.1f s\n", int(tree.marked.size()),
                static_cast<long long>(bytes / 1024), static_cast<long long>(tree.kept.size()),
                double(made.elapsed()) / 1000);
    const std::shared_ptr<QVSourceItem> source =
        QVSourceItem::initWithDictionary({{QStringLiteral("url"), QUrl::fromLocalFile(root)}}, nullptr);
    const QVariantMap byContent{{criteriakeys::kIsContent, true},
                                {criteriakeys::kContentStruct, QVariantMap{{criteriakeys::kIsCompareContent, true}}}};
    const QVariantMap byNameAndSize{{criteriakeys::kIsContent, false}};
    const QString trash = home.path() + QStringLiteral("/data/Trash");

    std::vector<double> with, without;
    bool allTrashed = true;
    for (int round = 0; round < rounds * 2; ++round) {
        const bool check = round % 2 == 1;
        source->setCriteria(check ? byContent : byNameAndSize);
        readAll(tree.kept);
        readAll(tree.marked);
        const Outcome outcome = trashPass(source, tree, perGroup);
        allTrashed = allTrashed && outcome.trashed == quint64(tree.marked.size());
        (check ? with : without).push_back(outcome.seconds);
        std::printf("run %d %-13s %.2f s  %llu trashed\n", round + 1, check ? "with check" : "without check",
                    outcome.seconds, static_cast<unsigned long long>(outcome.trashed));
        std::fflush(stdout);
        putBack(trash, tree);
    }
    const double ratio = median(with) / median(without);
    std::printf("copies=%d kb=%lld without_s=%.2f with_s=%.2f ratio=%.2f goal<=1.50 peak_mb=%.0f\n",
                int(tree.marked.size()), static_cast<long long>(bytes / 1024), median(without), median(with), ratio,
                benchsupport::peakMB());
    return allTrashed && ratio <= 1.5 ? 0 : 1;
}
