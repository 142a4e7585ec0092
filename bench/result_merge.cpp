// The merge of a search result into a held result of the same size: 100,000
// groups of 250,000 files (half the groups of two copies, half of three),
// merged first into an empty list and then again, with the group numbers
// dealt anew, into the list the first merge left. Reports the time of each
// merge (arrival to "itemsDidList", the write-back to the index included) and
// the process's peak memory. As after a real search, the index's numbers are
// reset (not timed) before the second result arrives.
//
//   ./build/bench_result_merge               (100,000 groups)
//   ./build/bench_result_merge --groups 20000
//
// The files need not exist: a merge matches files by their indexed path and
// reads nothing per file. Goal: the second merge under 2 s, peak under 500 MB.
#include "BenchSupport.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "results/QVResultCntrl.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/search/TreeToCheck.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct File
{
    quint64 fileID;
    QString partial;
};

std::shared_ptr<FoundNodeList> foundList(const std::vector<std::vector<quint32>> &groups, const std::vector<File> &files,
                                         const QString &folder, const std::vector<quint64> &numberOf)
{
    FoundNodeCell *first = nullptr;
    FoundNodeCell **tail = &first;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const quint32 index : groups[g]) {
            auto *node = new TreeToCheck;
            const QVariantMap row{{"file_ID", qint64(files[index].fileID)},
                                  {"tot_size", qint64(1000 + index)},
                                  {"file_modified_date", 600000000.5}};
            node->item = QVSearchItem::itemWithDictionary(row, folder + files[index].partial, false);
            node->groupID = numberOf[g];
            node->isGrouped = 1;
            *tail = new FoundNodeCell{node, nullptr};
            tail = &(*tail)->next;
        }
    }
    return std::make_shared<FoundNodeList>(first);
}

double deliver(const std::shared_ptr<QVResultCntrl> &cntrl, const std::shared_ptr<QVSourceItem> &source,
               const std::shared_ptr<FoundNodeList> &list)
{
    const quint64 before = cntrl->mergesFinished();
    const QVariantMap payload{{QString(searchkeys::kResultFoundItems), platform::variantFromPointer(list)},
                              {QString(searchkeys::kResultSearchWasStoppedByUser), false},
                              {QString(searchkeys::kItemsFoundCount), list->count()}};
    const Clock::time_point start = Clock::now();
    platform::NotificationCenter::defaultCenter().post(
        searchkeys::kSearchDidComplete, platform::NotificationObject(static_cast<const void *>(source.get())), payload);
    benchsupport::serveMainUntil([&] { return cntrl->mergesFinished() > before; });
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int groupCount = benchsupport::intArgument(argc, argv, "--groups", 100000);

    QTemporaryDir home;
    benchsupport::useHomeBelow(home.path());
    QCoreApplication app(argc, argv);

    const QString folder = home.path() + "/Pictures";
    QDir().mkpath(folder);
    const std::shared_ptr<QVSourceItem> source = QVSourceItem::initWithDictionary(
        {{sourcekeys::kUrl, QUrl::fromLocalFile(folder)}, {sourcekeys::kObservingIsOn, true}}, nullptr);

    // The index: one row per file.
    std::vector<File> files;
    std::vector<std::vector<quint32>> groups;
    groups.resize(size_t(groupCount));
    for (int g = 0; g < groupCount; ++g) {
        const int copies = g % 2 == 0 ? 2 : 3;
        for (int c = 0; c < copies; ++c) {
            groups[size_t(g)].push_back(quint32(files.size()));
            files.push_back(
                {quint64(files.size() + 2), QStringLiteral("/dir%1/copy%2-of-%3.jpg").arg(g % 997).arg(c).arg(g)});
        }
    }
    const QString database = home.path() + "/index.vdb";
    QVVelmoraSQLite *store = source->sqlLite();
    std::vector<std::pair<quint64, QString>> rows;
    rows.reserve(files.size());
    for (const File &file : files)
        rows.emplace_back(file.fileID, file.partial);
    benchsupport::writeIndex(store, database, rows);
    source->setDatabasePath(database);

    const std::shared_ptr<QVResultCntrl> cntrl =
        QVResultCntrl::initWithDictionary({{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(source)}});

    std::vector<quint64> numbers(groups.size());
    std::iota(numbers.begin(), numbers.end(), 1);
    const auto first = foundList(groups, files, folder, numbers);
    const double intoEmpty = deliver(cntrl, source, first);
    // The next search resets the stored numbers before it hands its result on.
    {
        QVVelmoraSQLite::Handle handle = store->openHandleAtPath(database);
        store->updateDb(handle.get(), QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 0"));
    }
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    const auto second = foundList(groups, files, folder, numbers);
    const double intoHeld = deliver(cntrl, source, second);

    std::printf("groups %d, files %zu: merge into an empty list %.3f s, into the held list %.3f s, "
                "held %zu items, peak %.0f MB\n",
                groupCount, files.size(), intoEmpty, intoHeld, cntrl->allItems().size(), benchsupport::peakMB());
    return 0;
}
