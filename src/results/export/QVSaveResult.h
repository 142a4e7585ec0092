#pragma once

#include "platform/files/Bookmark.h"
#include "platform/notifications/NoticeFields.h"
#include "results/QVFoundItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QVExportListSource;
class QVGenericProgressWindowCntrl;
class QVResultCntrl;
class QVSourceItem;

namespace platform {
class DisplayLink;
class OperationQueue;
} // namespace platform

// Hands a source's duplicate groups to the companion application: writes the
// list's items with a description of the source and its search into an XML
// property list ("<seconds since 1970>.vrs" in the export folder), opens it
// with the companion through its desktop entry's Exec (an argument vector,
// never a shell) and lists the file in "database_path_to_remove", so that the
// next launch deletes it. The file carries the user's paths: it is written
// atomically, readable by the user only.
//
// Threads: saveItemsWithDict() on the main thread; the work runs on the
// export queue and holds the object alive; the progress window, the alerts
// and "savingDidFinish" (exactly once per export) are handled on the main
// thread, the progress driven by a platform::DisplayLink.
class QVSaveResult : public QObject, public std::enable_shared_from_this<QVSaveResult>
{
    Q_OBJECT

    struct PrivateTag
    {
    };

public:
    static constexpr char kSavingDidFinish[] = "savingDidFinish";
    static constexpr char kDatabasePathToRemove[] = "database_path_to_remove";
    static constexpr char kExportExtension[] = "vrs";

    // The options of saveItemsWithDict(), filled by the content pane.
    struct Options
    {
        std::shared_ptr<QVSourceItem> sourceItem;
        std::shared_ptr<QVExportListSource> resultListCntrl;
        std::shared_ptr<QVResultCntrl> resultCntrl;
        quint64 foundItemsCount = 0;  // "QVResultFoundItemsCount"
        quint64 foundItemsSize = 0;   // "QVResultFoundItemsSize"
        QPointer<QWidget> window;     // the progress window becomes its sheet
        const void *sender = nullptr; // object of "savingDidFinish"
        QString brindlePath;          // the companion's desktop entry
    };

    explicit QVSaveResult(PrivateTag);
    ~QVSaveResult() override;
    static std::shared_ptr<QVSaveResult> create();

    // Main thread: keeps the options and starts the export.
    void saveItemsWithDict(const Options &options);

    // The app tag of the item's library item: 1 Photos, 4 iTunes, -1 none.
    static qint64 appIDWith(const QVFoundItem &item);

    // "<export folder>/<seconds since 1970, six decimals>.vrs", computed once.
    QUrl documentURL();

    bool isWorking() const { return m_isWorking.load(); }
    quint64 managedCount() const { return m_managedCount.load(); }
    quint64 totToManage() const { return m_totToManage.load(); }
    std::shared_ptr<QVGenericProgressWindowCntrl> progressCntrl() const { return m_progressCntrl; }

    // The export queue, made on first use.
    static platform::OperationQueue &exportQueue();

    // Tests: the clock (seconds since 1970), the delay before the progress
    // window shows, and the bookmark of a path (empty: none). Null restores.
    static void setClockForTesting(std::function<double()> clock);
    static void setShowDelayForTesting(double seconds);
    static void setBookmarkMakerForTesting(std::function<QByteArray(const QString &path)> maker);

private:
    void doSave();
    void work();
    void progress();
    void refreshTexts();
    void finish();
    QVariant itemDictionary(const QVFoundItem &item, const std::map<qint64, quint64> &groups) const;
    QVariant sourcesArray() const;
    QVariant searchStuff() const;
    QVariant genericInfo() const;
    bool writeFile(const QByteArray &data, QString *error);
    void openAndList(const QString &path);
    static double now();
    QByteArray bookmarkOf(const QString &path) const;

    Options m_options;
    std::shared_ptr<QVGenericProgressWindowCntrl> m_progressCntrl;
    QPointer<QWidget> m_parentWindow;
    QUrl m_documentURL;
    std::unique_ptr<platform::DisplayLink> m_displayLink;
    QList<platform::MountedFileSystem> m_mounts; // read by the export queue's task only
    std::atomic<bool> m_isWorking{false};
    std::atomic<quint64> m_managedCount{0};
    std::atomic<quint64> m_totToManage{0};
    std::atomic<double> m_startTime{0};
    std::atomic<double> m_updatedTime{0};
    bool m_alreadyCalled = false;
    bool m_finished = false;    // main thread: "savingDidFinish" went out
    bool m_linkRunning = false; // main thread
};

// Object: Options::sender.
struct SavingDidFinish : platform::NoPayload
{
    static constexpr QLatin1String kName = platform::noticeName(QVSaveResult::kSavingDidFinish);
};
