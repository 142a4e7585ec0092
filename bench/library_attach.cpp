// The library step's attaching of library items: a Photos library source
// whose list holds N found items (pairs of copies, loaded from its index), and N photos of the library, one per file, posted as a reader
// posts them, on a worker thread. Reports the time from the post to its
// return (every item linked, the counters shown), and the peak memory.
//
//   ./build/bench_library_attach               (100,000 items)
//   ./build/bench_library_attach --items 20000
//
// The files need not exist: items are matched by their path key, with no
// file-system call per item. Goal: under 1 s for 100,000 items.
#include "BenchSupport.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "library/libraries/QVPhotosItem.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "results/QVResultCntrl.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "platform/threads/OperationQueue.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char **argv)
{
    const int itemCount = benchsupport::intArgument(argc, argv, "--items", 100000);

    QTemporaryDir home;
    benchsupport::useHomeBelow(home.path());
    QCoreApplication app(argc, argv);

    const QString folder = home.path() + "/Pictures/Trip.photoslibrary";
    QDir().mkpath(folder + "/Masters");
    const std::shared_ptr<QVSourceItem> source = QVSourceItem::initWithDictionary(
        {{sourcekeys::kUrl, QUrl::fromLocalFile(folder)}, {sourcekeys::kObservingIsOn, true}}, nullptr);

    // Pairs of copies, stored as a search numbered them; the stored load
    // lists only files that are there, so they are made (empty).
    struct File
    {
        quint64 fileID;
        QString partial;
    };
    std::vector<File> files;
    for (int i = 0; i < itemCount; ++i) {
        const QString partial = QStringLiteral("/Masters/%1/copy%2-of-%3.jpg").arg((i / 2) % 997).arg(i % 2).arg(i / 2);
        files.push_back({quint64(i + 2), partial});
        QDir().mkpath(folder + QStringLiteral("/Masters/%1").arg((i / 2) % 997));
        QFile(folder + partial).open(QIODevice::WriteOnly);
    }
    const QString database = home.path() + "/index.vdb";
    QVVelmoraSQLite *store = source->sqlLite();
    std::vector<std::pair<quint64, QString>> rows;
    rows.reserve(files.size());
    for (const File &file : files)
        rows.emplace_back(file.fileID, file.partial);
    benchsupport::writeIndex(store, database, rows);
    {
        // Pairs: file identifiers 2k and 2k + 1 form group k.
        QVVelmoraSQLite::Handle handle = store->openHandleAtPath(database);
        store->updateDb(handle.get(), QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = file_ID / 2"));
    }
    source->setDatabasePath(database);

    // The stored load and its own library step (no library database here).
    const std::shared_ptr<QVResultCntrl> cntrl =
        QVResultCntrl::initWithDictionary({{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(source)}});
    benchsupport::serveMainUntil(
        [&] { return source->savedDupesWereRead() && resultOperationQueue().operationCount() == 0; });

    QVariantList items;
    items.reserve(qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i)
        items.append(platform::variantFromPointer(QVPhotosItem::photosItemWithDictionary(
            {{QStringLiteral("url"), QUrl::fromLocalFile(folder + files[i].partial)},
             {QStringLiteral("uuid"), QStringLiteral("version-%1").arg(i)}})));

    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread reader([&] {
        const Clock::time_point start = Clock::now();
        platform::NotificationCenter::defaultCenter().post(
            kAppSupporItemsDidload, platform::NotificationObject(static_cast<const void *>(source.get())),
            {{kAppItems, items}});
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        done = true;
    });
    benchsupport::serveMainUntil([&] { return done.load(); });
    reader.join();

    size_t linked = 0;
    for (const QVFoundItemPtr &item : cntrl->allItems())
        linked += item->isAppSupportItem() ? 1 : 0;
    std::printf("items %zu: attached %zu of %zu found items in %.3f s, peak %.0f MB\n", files.size(), linked,
                cntrl->allItems().size(), seconds, benchsupport::peakMB());
    return 0;
}
