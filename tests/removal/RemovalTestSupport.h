/*
 * Gives the removal tests a world of their own, with recorders in place of the alerts, the script
 * bridge, the undo records and the sheet. Files laid out by file(), itemAt() or photo() collect in
 * `all`; request() turns that list into a removal request, and run() carries it out on the calling
 * thread. What happened is then read from the engine, the sheet, the alerts and the disk. SetUp
 * swaps process-wide objects and TearDown undoes that, so a derived fixture that overrides either
 * one has to call the base version too.
 */
#pragma once

#include "platform/PathBytes.h"
#include "TestEnv.h"

#include "library/apps/RecordingScriptBridge.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/files/FileFlags.h"
#include "platform/files/FileTime.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/volumes/Volumes.h"
#include "removal/QVRecordingUndoRecords.h"
#include "removal/QVRemove.h"
#include "removal/QVRemoveDefaults.h"
#include "removal/QVRemoveKeys.h"
#include "removal/QVRemoveSession.h"
#include "results/QVFoundItem.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/QVSearchItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <sys/stat.h>

namespace removaltest {

// The volumes, as far as the removal can tell, hold the folder as a share
// mounted from a server (nfs4): its files have no Trash of their own.
inline void mountFromServer(const QString &folder)
{
    platform::Volumes::Backend backend = platform::Volumes::systemBackend();
    // Taken out before the member is replaced, so that the new function has the real reader to
    // call.
    const auto readReal = backend.readMountInfo;
    backend.readMountInfo = [readReal, folder] {
        // The line follows the layout of /proc/self/mountinfo: the mount point is the fifth field,
        // and the type and source come after the lone dash. The folder is written as it stands, so
        // its path must hold no space, tab, newline or backslash, which that layout escapes.
        return readReal() + "9999 1 0:999 / " + platform::bytesOfPath(folder) + " rw - nfs4 server:/export rw\n";
    };
    // This stays in force for the whole process. RemovalTest::TearDown does not reset it, so a
    // fixture that calls this has to pass nullptr to setSharedForTesting itself.
    platform::Volumes::setSharedForTesting(std::make_shared<platform::Volumes>(backend));
}

// A found item of a Photos library, with the media identifier the engine asks for.
class PhotosItem : public QVFoundItem
{
public:
    // Built directly through the base's tag, then initialised, because itemWithSearchItem() could
    // not yield this derived type.
    explicit PhotosItem(const QVSearchItem &item, QString identifier)
        : QVFoundItem(PrivateTag{}), m_identifier(std::move(identifier))
    {
        initWithSearchItem(item);
    }
    bool isPhotosItem() const override { return true; }
    QString identifier() const { return m_identifier; }

private:
    QString m_identifier;
};

// A sheet that records what the engine does to its controls.
class RecordingSheet : public QVRemoveSession
{
public:
    using QVRemoveSession::QVRemoveSession;

    // The overrides only record and do not pass the call on to the base. All three write to one
    // list, so a test can check their order, for example "stop:off" before "info:...".
    void setProgressIndeterminate(bool indeterminate, bool) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(indeterminate ? QStringLiteral("indeterminate") : QStringLiteral("determinate"));
    }
    void setProgressInfo(const QString &text) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(QStringLiteral("info:") + text);
    }
    void setStopButtonEnabled(bool enabled) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(enabled ? QStringLiteral("stop:on") : QStringLiteral("stop:off"));
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

private:
    // Guards m_calls in the setters and in calls(), which hands out a copy so that nobody reads
    // the list outside the lock. It is mutable because calls() is const.
    mutable QMutex m_mutex;
    QStringList m_calls;
};

class RemovalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are shared by the process, so they are reset first and the removal's defaults
        // are registered on the clean state.
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        registerRemovalDefaults();
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        bridge = std::make_shared<RecordingScriptBridge>();
        setCurrentScriptBridge(bridge);
        records = std::make_shared<QVRecordingUndoRecords>();
    }
    // A new world for the next row of a table: environment, defaults, alerts, records.
    void freshWorld()
    {
        // The tree, the source, the bridge and `sleeps` are carried over. Rows therefore need
        // their own file names or must expect the old files, and criteria set on the source last
        // until they are set again. Answers have to be queued after this call, as it replaces the
        // presenter.
        testenv::installFreshEnvironment();
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        registerRemovalDefaults();
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        // The presenter returned here is dropped on purpose: previousAlerts must keep the one from
        // before the test for TearDown.
        platform::setCurrentAlertPresenter(alerts);
        records = std::make_shared<QVRecordingUndoRecords>();
        all.clear();
    }
    void TearDown() override
    {
        platform::setCurrentAlertPresenter(previousAlerts);
        setCurrentScriptBridge(nullptr);
        platform::FileFlags::setReaderForTesting({});
    }

    static QVSearchItem searchItem(const QString &path)
    {
        QVSearchItem row;
        row.setPath(path);
        // The size and date the index would hold for the file as it is now,
        // read on the bytes (a name need not be UTF-8).
        struct stat st = {};
        // lstat describes a symbolic link itself, not its target. For a path that does not exist
        // the row keeps its initial size and date.
        if (::lstat(platform::bytesOfPath(path).constData(), &st) == 0) {
            row.setSize(quint64(st.st_size));
            row.setDateModified(platform::secondsSince2001(st.st_mtim));
        }
        return row;
    }

    // A file of the tree with its found item in group `group`.
    QVFoundItemPtr file(const QString &relative, const QByteArray &data, qint64 group, bool marked)
    {
        const QString path = tree.createFile(relative, data);
        return itemAt(path, group, marked);
    }
    QVFoundItemPtr itemAt(const QString &path, qint64 group, bool marked)
    {
        // Size and date are taken now, so a test that changes the file afterwards gets an item
        // that no longer matches the disk.
        QVFoundItemPtr item = QVFoundItem::itemWithSearchItem(searchItem(path));
        item->setGroupID(group);
        item->setIsMarked(marked);
        all.push_back(item);
        return item;
    }
    std::shared_ptr<PhotosItem> photo(const QString &relative, const QString &identifier, qint64 group)
    {
        // The identifier is part of the bytes, "photo-A1" for A1, so two photos of one group
        // differ in content unless their identifiers are equal.
        const QString path = tree.createFile(relative, "photo-" + identifier.toUtf8());
        auto item = std::make_shared<PhotosItem>(searchItem(path), identifier);
        item->setGroupID(group);
        item->setIsMarked(true);
        all.push_back(item);
        return item;
    }

    // The request the result controller would make of `all`: the marked
    // items, the group sizes, and the kept copy of each group of which exactly one stays.
    QVRemovalRequest request() const
    {
        QVRemovalRequest made;
        made.sourceItem = source;
        made.itemsInGroupCountDict = std::make_shared<std::map<qint64, quint64>>();
        std::map<qint64, std::vector<QVFoundItemPtr>> unmarked;
        for (const QVFoundItemPtr &item : all) {
            // Marked and kept items both count. One kept and two marked files of 3 bytes give a
            // count of 3, two items to remove, a size of 6 and one kept copy in mastersAlias.
            ++(*made.itemsInGroupCountDict)[item->groupID()];
            if (item->isMarked()) {
                made.itemsToRemove.push_back(item);
                made.size += item->size();
            } else {
                unmarked[item->groupID()].push_back(item);
            }
        }
        // A group with two kept copies adds nothing here, and a fully marked group has no entry in
        // the map at all. The order is by group number, not by creation.
        for (const auto &[group, items] : unmarked)
            if (items.size() == 1)
                made.mastersAlias.push_back(items.front());
        return made;
    }

    // Runs one session on this thread, the way the removal queue would.
    std::shared_ptr<QVRemove> run(const QVRemoveChoices &choices, const QVRemovalRequest &made)
    {
        sheet = std::make_shared<RecordingSheet>(made, choices);
        // Everything is handed to the engine before doMove(), which does the whole job before it
        // returns, so the caller can query the engine at once.
        std::shared_ptr<QVRemove> engine = QVRemove::initWithController(sheet);
        engine->setUndoRecords(undoRecordsInUse ? undoRecordsInUse : records);
        engine->setResultItemsForTesting(all);
        // Pauses are noted instead of waited for. The function holds a pointer to the fixture, so
        // the engine must not outlive the test.
        engine->setSleeper([this](std::chrono::milliseconds pause) { sleeps.push_back(pause); });
        engine->setPhotosIdentifier([](const QVFoundItem &item) {
            const auto *photos = dynamic_cast<const PhotosItem *>(&item);
            return photos ? photos->identifier() : QString();
        });
        engine->doMove();
        return engine;
    }
    // The request is built at this moment; items added to `all` later are not part of it.
    std::shared_ptr<QVRemove> run(const QVRemoveChoices &choices) { return run(choices, request()); }
    static QVRemoveChoices trash() { return QVRemoveChoices{}; }
    QVRemoveChoices moveTo(const QString &folder) const
    {
        QVRemoveChoices choices;
        choices.isMoveToTrash = false;
        choices.urlToMove = QUrl::fromLocalFile(folder);
        return choices;
    }

    // Read from the environment at each call, so the path follows whatever freshWorld() has
    // installed.
    static QString trashFiles() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"); }
    static QString trashInfo() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/info"); }
    static QStringList trashed()
    {
        // Hidden entries are included so that a leftover dot file shows up. A Trash folder that
        // does not exist also gives an empty list.
        return QDir(trashFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    static QString errorText(const char *key)
    {
        return platform::localizedString(QString::fromLatin1(key), QStringLiteral("Errors"));
    }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const platform::AlertRequest &request : alerts->requests())
            titles.append(request.title);
        return titles;
    }
    static ino_t inodeOf(const QString &path) { return testenv::statOf(path).st_ino; }

    testenv::TempTree tree;
    // Has to be declared after `tree`, whose root it reads: members are initialised in the order
    // of their declaration.
    std::shared_ptr<QVSourceItem> source =
        QVSourceItem::initWithDictionary({{QStringLiteral("url"), QUrl::fromLocalFile(tree.root())}}, nullptr);
    // Kept in order of creation, which is also the order in which request() queues the marked
    // items.
    std::vector<QVFoundItemPtr> all;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    std::shared_ptr<RecordingScriptBridge> bridge;
    std::shared_ptr<QVRecordingUndoRecords> records;
    // Set: the sessions hand their records to these instead (the real controller).
    std::shared_ptr<QVUndoRecords> undoRecordsInUse;
    std::shared_ptr<RecordingSheet> sheet;
    // Pauses add up over several runs in one test; neither run() nor freshWorld() clears them.
    std::vector<std::chrono::milliseconds> sleeps;
};

} // namespace removaltest
