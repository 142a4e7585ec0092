/*
 * Each source starts in makeSource(), which builds and closes its index file before the record
 * learns the path and gets the recorders. A test then adds files, rows or both, gets the search
 * object from driver(), and reads the outcome from the recorders or as groups of relative paths.
 * All sources of a test share one file ID counter and one pair of recorders. Teardown waits until
 * nothing but the fixture's list holds a record, so a test must not store further references that
 * outlive its body.
 */
#pragma once

// Fixtures of the search driver tests: a source folder below the test's HOME
// with its index file, files written to disk together with their rows, the
// recorded neighbours (gone-file receiver, badge), and the groups of a result.
#include "SourceTestSupport.h"
#include "StoreTestSupport.h"

#include "platform/notifications/VariantPointer.h"
#include "platform/threads/OperationQueue.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVBadgeImagePresenter.h"
#include "sources/search/QVGoneFilesReceiver.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <map>

namespace searchtest {

using Record = std::shared_ptr<QVSourceItem>;

// Gives 32 lowercase hex digits, the form addRow() stores as a row's hash.
inline QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

struct GoneCall
{
    QVariantList changes;
    // A plain pointer on purpose: a shared one would keep the use count above 1 and make
    // TearDown() wait in vain. Use it to tell sources apart, and follow it only while the record
    // lives.
    QVSourceItem *source = nullptr;
    bool needsNewSearch = true;
};

// The mutex allows a call to be recorded on one thread while the test reads on another. Readers
// get a copy of the list and can walk it without holding the lock.
class RecordingGoneFiles : public QVGoneFilesReceiver
{
public:
    void updateDeleted(const QVariantList &changes, const std::shared_ptr<QVSourceItem> &sourceItem,
                       bool needsNewSearch) override
    {
        QMutexLocker locker(&m_mutex);
        m_calls.push_back({changes, sourceItem.get(), needsNewSearch});
    }
    std::vector<GoneCall> calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    // The paths handed over, in order, over every call.
    QStringList paths() const
    {
        // Takes no lock here, since calls() does so and a QMutex locked twice by one thread
        // deadlocks. Repeated paths are kept, and an entry without a path adds an empty string.
        QStringList result;
        for (const GoneCall &call : calls())
            for (const QVariant &entry : call.changes)
                result << entry.toMap().value(searchkeys::kPath).toString();
        return result;
    }

private:
    mutable QMutex m_mutex;
    std::vector<GoneCall> m_calls;
};

class RecordingBadge : public QVBadgeImagePresenter
{
public:
    void showBadgeImage() override { ++count; }
    std::atomic<int> count{0};
};

// Groups of a found-node list by group number: the files' paths relative to
// folder, in list order.
inline std::map<quint64, QStringList> groupsOf(const FoundNodeList &list, const QString &folder)
{
    // The extra 1 removes the slash after the folder: with folder "/h/Pictures" (11 characters),
    // "/h/Pictures/a/b.txt" is cut at 12 and gives "a/b.txt". Each path must lie below folder, as
    // this is not checked. An empty list gives an empty map.
    std::map<quint64, QStringList> groups;
    for (const FoundNodeCell *cell = list.first(); cell; cell = cell->next)
        groups[cell->node->groupID] << cell->node->item.path().mid(folder.size() + 1);
    return groups;
}

// The same as sets: each group's files sorted, the groups sorted.
inline QList<QStringList> groupSets(const std::map<quint64, QStringList> &groups)
{
    // Drops the group numbers, so results can be compared when numbering and order may differ: {2:
    // [c], 5: [b, a]} becomes [[a, b], [c]]. A file listed twice stays listed twice.
    QList<QStringList> sets;
    for (const auto &[id, files] : groups) {
        QStringList sorted = files;
        sorted.sort();
        sets << sorted;
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

class SearchTest : public sourcetest::SourcesTest
{
protected:
    void SetUp() override
    {
        SourcesTest::SetUp();
        resetRunningCounts();
        folder = QDir(testenv::home()).filePath(QStringLiteral("Pictures"));
        QDir().mkpath(folder);
        source = makeSource(folder, QStringLiteral("Pictures.vdb"));
    }

    // The fixture's own reference goes first, because source is also in records and its count
    // could not fall to 1 otherwise. The queue is drained before the list is cleared, and the base
    // fixture comes down last.
    void TearDown() override
    {
        // Every pass and queued job has let the records go.
        source.reset();
        for (const Record &record : records) {
            EXPECT_TRUE(testenv::waitFor([&] { return record.use_count() == 1; })) << "a pass still runs";
        }
        searchOperationQueue().waitUntilAllOperationsAreFinished();
        records.clear();
        SourcesTest::TearDown();
    }

    // A switched-on source for the folder with an index file of its own.
    Record makeSource(const QString &sourceFolder, const QString &databaseName, const QVariantMap &overrides = {})
    {
        // Overrides are inserted after the default and replace it, so a test can make a source
        // that is switched off.
        QVariantMap values{{sourcekeys::kObservingIsOn, true}};
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            values.insert(it.key(), it.value());
        Record record = QVSourceItem::initWithDictionary(sourcetest::itemFor(sourceFolder, values), nullptr);
        const QString database = tree.path(QStringLiteral("Databases/") + databaseName);
        // SQLite creates a missing database file but not its folder.
        QDir().mkpath(QFileInfo(database).absolutePath());
        QVVelmoraSQLite *store = record->sqlLite();
        EXPECT_TRUE(store->createDatabaseWithFilePath(database));
        sqlite3 *db = store->openDatabaseAtPath(database);
        // The checks here are EXPECT_ because the ASSERT_ forms return without a value, which does
        // not compile in a function that returns a Record.
        EXPECT_NE(db, nullptr);
        EXPECT_EQ(store->createFileTableIntoDatabase(db), SQLITE_OK);
        EXPECT_EQ(store->createInfoTableToDatabase(db), SQLITE_OK);
        EXPECT_EQ(store->addInfoData(storetest::infoRow(record->absolutePath(), 0, 0, 0, false), db), SQLITE_OK);
        store->closeDatabase(db);
        // Set only once the tables and the info row are written and the connection is closed, so
        // the record never points to a half-made index.
        record->setDatabasePath(database);
        record->searcher()->setGoneFilesReceiver(gone);
        record->searcher()->setBadgeImagePresenter(badge);
        // Puts the record under the wait in TearDown(); one made elsewhere would not be waited
        // for.
        records.push_back(record);
        return record;
    }

    static QString folderOf(const Record &record) { return record->url().toLocalFile(); }

    // Writes a file below the folder of the source (the fixture's by default).
    QString createFile(const QString &relative, const QByteArray &data, const Record &record = nullptr)
    {
        const QString path = folderOf(record ? record : source) + QLatin1Char('/') + relative;
        // Lets relative name a file in subfolders that do not exist yet. The QFile closes when the
        // function returns, so the data is written out before the caller goes on.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        return path;
    }

    // A file on disk and its row, as an index made them.
    void addFile(const QString &relative, const QByteArray &data, const QVariantMap &rowValues = {},
                 const Record &record = nullptr)
    {
        // The two paths differ in form: "a/b.txt" is written below the folder, while its row holds
        // "/a/b.txt". Since rowValues reach only the row, they can make it disagree with the disk.
        createFile(relative, data, record);
        addRow(QLatin1Char('/') + relative, data, rowValues, record);
    }

    // A row alone: size and hash of data.
    void addRow(const QString &partialPath, const QByteArray &data, const QVariantMap &rowValues = {},
                const Record &record = nullptr)
    {
        // IDs start at 1 and go on across all sources, so two calls never produce the same one
        // unless rowValues replaces it. Called without createFile(), this leaves a row whose file
        // does not exist.
        QVariantMap row = storetest::fileRow(++lastFileID, partialPath, data.size(), 600000000.5, md5Of(data));
        for (auto it = rowValues.cbegin(); it != rowValues.cend(); ++it)
            row.insert(it.key(), it.value());
        const Record target = record ? record : source;
        QVVelmoraSQLite *store = target->sqlLite();
        sqlite3 *db = store->openDatabaseAtPath(target->databasePath());
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(store->addFileData(row, db), SQLITE_OK);
        store->closeDatabase(db);
    }

    // Many rows in one transaction.
    void addRows(const QVariantList &rows, const Record &record = nullptr)
    {
        // A single commit for all rows spares SQLite one per insert. The rows are stored as given
        // and do not advance lastFileID, so their IDs must not clash with those of addRow().
        const Record target = record ? record : source;
        QVVelmoraSQLite *store = target->sqlLite();
        sqlite3 *db = store->openDatabaseAtPath(target->databasePath());
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(store->beginTransaction(db), SQLITE_OK);
        for (const QVariant &row : rows)
            EXPECT_EQ(store->addFileData(row.toMap(), db), SQLITE_OK);
        EXPECT_EQ(store->commitTransaction(db), SQLITE_OK);
        store->closeDatabase(db);
    }

    void execute(const QString &sql, const Record &record = nullptr)
    {
        // Works through a connection of its own, past the store's methods, for states these would
        // not produce. A failed ASSERT_ leaves only this helper; the test itself goes on.
        storetest::RawDb raw((record ? record : source)->databasePath());
        ASSERT_EQ(raw.exec(sql), SQLITE_OK) << qPrintable(sql);
    }
    QVariant scalar(const QString &sql)
    {
        storetest::RawDb raw(source->databasePath());
        return raw.scalar(sql);
    }

    QVSearchCntrl *driver() { return source->searcher(); }

    // The groups handed on by the only "searchDidComplete" so far.
    std::map<quint64, QStringList> handedGroups(const sourcetest::NotificationRecorder &posts)
    {
        const std::vector<sourcetest::Posted> complete = posts.posts(QString(searchkeys::kSearchDidComplete));
        EXPECT_EQ(complete.size(), 1u);
        // The size check above does not end the function, and back() on an empty vector is
        // undefined. With several posts the check fails and the last one is used.
        if (complete.empty())
            return {};
        // The local shared pointer keeps the list alive while groupsOf() walks its cells; the
        // strings returned are independent of it. Paths are cut by the fixture's folder, so this
        // suits results of source only.
        const auto list = platform::sharedFromVariant<FoundNodeList>(
            complete.back().userInfo.value(QString(searchkeys::kResultFoundItems)));
        EXPECT_NE(list, nullptr);
        return list ? groupsOf(*list, folder) : std::map<quint64, QStringList>();
    }

    const QStringList kResultNames{QString(searchkeys::kSearchDidComplete), QString(searchkeys::kFreeDupesMemory),
                                   QString(searchkeys::kSearchDidEnd)};

    QString folder;
    Record source;
    std::vector<Record> records;
    qint64 lastFileID = 0;
    // Created with the fixture, which GoogleTest builds anew for each test, so no calls carry
    // over.
    std::shared_ptr<RecordingGoneFiles> gone = std::make_shared<RecordingGoneFiles>();
    std::shared_ptr<RecordingBadge> badge = std::make_shared<RecordingBadge>();
};

} // namespace searchtest
