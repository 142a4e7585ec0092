// The export of a result to the companion application: 100,000 groups of
// 250,000 files (half the groups of two copies, half of three), one file in
// ten linked to a library item, over files made for the run. Reports the time
// to prepare the items (one bookmark, one stat, per item), the time to write
// the file, and the process's peak memory. Nothing is started: the companion
// goes through a recording workspace.
//
//   ./build/bench_export_result               (100,000 groups)
//   ./build/bench_export_result --groups 20000
//
// Goal: prepare and write under 10 s in all.
#include "BenchSupport.h"
#include "library/interface/QVGenericProgressWindowCntrl.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "results/QVFoundItem.h"
#include "results/QVResultCntrl.h"
#include "results/export/QVExportListSource.h"
#include "results/export/QVSaveResult.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

class List : public QVExportListSource
{
public:
    std::vector<QVFoundItemPtr> foundItems() const override { return items; }
    QVariant appItemIDWith(const QVFoundItem &item) const override
    {
        // Both kinds of identifier get exported: an even group gives a string, an odd one an
        // unsigned number with the top bit set. Group 2 gives PHOTO-UUID-2, group 1 gives
        // 9223372036854775809, which is too large for a signed 64-bit integer.
        return item.groupID() % 2 == 0 ? QVariant(QStringLiteral("PHOTO-UUID-%1").arg(item.groupID()))
                                       : QVariant::fromValue(quint64(0x8000000000000000ull) + quint64(item.groupID()));
    }
    std::vector<QVFoundItemPtr> items;
};

} // namespace

int main(int argc, char **argv)
{
    const int groupCount = benchsupport::intArgument(argc, argv, "--groups", 100000);

    // Declared before the application object, so it is destroyed after it, and the folder with all
    // made files goes last.
    QTemporaryDir home;
    benchsupport::useHomeBelow(home.path());
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. A value from the caller's environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setSharedWorkspace(std::make_shared<platform::RecordingWorkspace>());

    const QString entry = home.path() + "/brindle.desktop";
    QFile desktop(entry);
    desktop.open(QIODevice::WriteOnly);
    desktop.write("[Desktop Entry]\nType=Application\nName=Brindle\nX-AppVersion=5.2\nExec=brindle %f\n");
    desktop.close();

    const QString folder = home.path() + "/Pictures";
    // Group g goes to folder g % 997, so group 1000 lands in dir3 and all copies of a group share
    // one folder. With the default count, that is about 250 files a folder.
    for (int d = 0; d < 997; ++d)
        QDir().mkpath(folder + QStringLiteral("/dir%1").arg(d));
    const std::shared_ptr<QVSourceItem> source =
        QVSourceItem::initWithDictionary({{sourcekeys::kUrl, QUrl::fromLocalFile(folder)}}, nullptr);

    const auto madeStart = Clock::now();
    auto list = std::make_shared<List>();
    for (int g = 0; g < groupCount; ++g) {
        const int copies = g % 2 == 0 ? 2 : 3;
        for (int c = 0; c < copies; ++c) {
            const QString path = folder + QStringLiteral("/dir%1/copy%2-of-%3.jpg").arg(g % 997).arg(c).arg(g);
            // The files stay empty: the size of 1000 below comes from the dictionary, not from the
            // disk.
            const int fd = ::open(platform::bytesOfPath(path).constData(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0)
                ::close(fd);
            TreeToCheck node;
            // The list's length before the append serves as a running number, so the file
            // identifiers are 2, 3, 4 and so on.
            node.item = QVSearchItem::itemWithDictionary(
                {{"file_ID", qint64(list->items.size() + 2)}, {"tot_size", 1000}}, path, false);
            node.groupID = quint64(g + 1);
            QVFoundItemPtr item = QVFoundItem::itemWithTreeNode(node);
            // This too needs the length before the append: items 0, 10, 20 and so on are marked.
            item->setIsAppSupportItem(list->items.size() % 10 == 0);
            list->items.push_back(std::move(item));
        }
    }
    auto result = QVResultCntrl::initWithDictionary({});
    result->setItemsByGroup(QVResultCntrl::groupsArrayWithArray(list->items));
    const double made = std::chrono::duration<double>(Clock::now() - madeStart).count();

    bool finished = false;
    // Registered before the save starts, so that an early notification is not missed. The object
    // must be the same as options.sender. The handler only sets a flag, because a quit() before
    // exec() would have no effect.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QLatin1String(QVSaveResult::kSavingDidFinish), platform::NotificationObject(&app),
        [&finished](const platform::Notification &) { finished = true; });
    auto save = QVSaveResult::create();
    QVSaveResult::Options options;
    options.sourceItem = source;
    options.resultListCntrl = list;
    options.resultCntrl = result;
    options.foundItemsCount = list->items.size();
    options.sender = &app;
    options.brindlePath = entry;

    // The step text turns to "writing_file" when the preparation has ended.
    const QString writing = platform::localizedString(QStringLiteral("writing_file"));
    // The default value, the clock's epoch, means "not seen yet", so only the first sighting of
    // the text is kept.
    Clock::time_point prepared;
    // The timer polls from the event loop, so both measured ends can be late by a tick of about 1
    // ms or by however long the main thread is busy.
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (prepared == Clock::time_point() && save->progressCntrl()
            && save->progressCntrl()->infoFld()->text() == writing)
            prepared = Clock::now();
        if (finished)
            app.quit();
    });
    const auto start = Clock::now();
    save->saveItemsWithDict(options);
    probe.start();
    app.exec();
    const auto end = Clock::now();
    // The handler holds a reference to a local variable, so it is removed before main returns.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // The two spans meet at the same instant: with the text seen at 6.0 s and the end at 8.5 s,
    // prepare is 6.0, write 2.5 and their sum the whole run.
    const double prepare = std::chrono::duration<double>(prepared - start).count();
    const double write = std::chrono::duration<double>(end - prepared).count();
    const QString file = save->documentURL().toLocalFile();
    std::printf("export of %zu items in %d groups (files made in %.1f s)\n", list->items.size(), groupCount, made);
    std::printf("  prepare %.2f s, write %.2f s, total %.2f s\n", prepare, write, prepare + write);
    std::printf("  file %.1f MB, peak memory %.0f MB\n", double(QFileInfo(file).size()) / 1e6, benchsupport::peakMB());
    // The exit status tells only whether the exported file exists; a run slower than the goal
    // still succeeds.
    return QFileInfo::exists(file) ? EXIT_SUCCESS : EXIT_FAILURE;
}
