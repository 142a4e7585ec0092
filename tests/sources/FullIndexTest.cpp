// The full index of a source: placement, rows, summary, hash reuse from the old
// copy, and what a stop, a missing folder or an unreadable folder leave behind.
#include "IndexerTestSupport.h"

#include "library/QVSearchCriteria.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/volumes/Volumes.h"
#include "sources/indexer/QVDirectoryWalker.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/store/QVDatabaseCopy.h"
#include "sources/store/QVLeftOutCounts.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QDir>
#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <mutex>

using namespace indexertest;

namespace {

// Has the form of a digest but is not that of the files' content. A row that still carries it
// after a reindex can only have taken it from the stored row, while a file that was hashed again
// shows its real digest.
const QString kFakeDigest = QStringLiteral("ffffffffffffffffffffffffffffffff");

// The same size and seed give the same bytes in every run, so expected hashes can be worked out
// from the content. Different seeds keep files of equal size from being copies of each other by
// accident.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(generator.bounded(256));
    return out;
}

// The second argument is the part below one second, so it must lie between 0 and 999999999.
struct timespec at(time_t seconds, long nanoseconds)
{
    struct timespec t = {};
    t.tv_sec = seconds;
    t.tv_nsec = nanoseconds;
    return t;
}

// The test's own file, as it stands.
QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened reads as empty, just like a file with no content, so callers
    // should compare against bytes they know are there.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether a descriptor of this process is open on the file.
bool isOpenInThisProcess(const QString &path)
{
    // The links under /proc/self/fd lead to resolved paths. A path that still holds a symbolic
    // link, for instance in the temporary folder, would match none of them.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // System adds the entries Qt does not count as plain files, such as pipes and links that lead
    // nowhere. Descriptors open on folders are not listed, which is enough here since only files
    // are asked about.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    }
    return false;
}

// Every row of both tables with its rowid, storage classes and values, in rowid order.
QString tablesOf(const QString &databasePath)
{
    const storetest::RawDb db(databasePath, SQLITE_OPEN_READONLY);
    QString out;
    for (const char *table : {"QVVfiles", "QVVinfo"}) {
        sqlite3_stmt *stmt = nullptr;
        // The star does not bring the rowid along, so it is named as well. Two tables with equal
        // rows under different rowids therefore give different strings.
        const QByteArray sql = QByteArray("SELECT rowid, * FROM ") + table + " ORDER BY rowid";
        // A missing table gives a text of its own, so it cannot be mistaken for a table without
        // rows, which adds nothing to the string.
        if (sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return QStringLiteral("no table ") + QLatin1String(table);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                // Seventeen significant digits are enough to tell any two different doubles apart,
                // so a date that is off by its last bit shows in the comparison.
                out += QString::number(sqlite3_column_type(stmt, i)) + QLatin1Char(':')
                       + (sqlite3_column_type(stmt, i) == SQLITE_FLOAT
                              ? QString::number(sqlite3_column_double(stmt, i), 'g', 17)
                              : QString::fromUtf8(text ? text : ""))
                       + QLatin1Char(' ');
            }
            out += QLatin1Char('\n');
        }
        sqlite3_finalize(stmt);
    }
    return out;
}

// The tests stage an index from both sides: dated() sets what the walk will find on disk, and
// editRows() changes what the last index stored. A typical test indexes, uses one or both, indexes
// again and compares the rows with what the rules for reuse allow.
class FullIndexTest : public IndexerFixture
{
protected:
    // Clears what would outlive a test: the process-wide Volumes object that one test replaces,
    // and a file whose name is not UTF-8, which is removed by its raw bytes. In tests that did not
    // create that file the unlink fails, and its result is not looked at.
    void TearDown() override
    {
        IndexerFixture::TearDown();
        platform::Volumes::setSharedForTesting(nullptr);
        ::unlink((platform::bytesOfPath(source) + "/bad\xff.txt").constData());
    }

    // Sets a file's date to a time with nanoseconds and answers the stored form.
    double dated(const QString &relative, time_t seconds, long nanoseconds)
    {
        // Call this after the last write to the file, since writing sets a new modification date.
        // The date on disk and the returned number come from the same seconds and nanoseconds, so
        // tests can compare rows with it for exact equality.
        setModified(inSource(relative), at(seconds, nanoseconds));
        return platform::secondsSince2001(at(seconds, nanoseconds));
    }

    // Writes over a connection of its own, so call it between runs and not during one. The text
    // may hold several statements separated by semicolons. A failed ASSERT leaves only this
    // helper: the test is marked as failed but goes on.
    void editRows(const QString &sql)
    {
        storetest::RawDb db(databasePath());
        ASSERT_EQ(db.exec(sql), SQLITE_OK) << qPrintable(sql);
    }
};

} // namespace

TEST_F(FullIndexTest, RowsInWalkOrderWithExactDatesAndHashesAndTheSummary)
{
    const QByteArray big = randomBytes(300000, 1);
    createFile(QStringLiteral("b.txt"), "bbb");
    createFile(QStringLiteral("a/one.bin"), big);
    createFile(QStringLiteral("a/two.txt"));
    createFile(QStringLiteral("c d/\u00e9t\u00e9's.txt"), "summer");
    // A name that is not UTF-8 is indexed under its own bytes.
    writeRaw(platform::bytesOfPath(source) + "/bad\xff.txt", "b");
    const QString badName = platform::pathFromBytes("/bad\xff.txt");
    // Left out: hidden, quoted, not regular, in a package, unreadable.
    createFile(QStringLiteral(".hidden"), "h");
    createFile(QStringLiteral(".git/config"), "h");
    createFile(QStringLiteral("say \"hi\".txt"), "q");
    // These entries would hang a careless walk. Opening the fifo for reading waits for a writer
    // that does not come, and following the link to /dev/zero gives a file without an end.
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(inSource(QStringLiteral("fifo"))).constData(), 0644), 0);
    makeLink(QStringLiteral("b.txt"), inSource(QStringLiteral("link")));
    makeLink(QStringLiteral("/dev/zero"), inSource(QStringLiteral("zero")));
    createFile(QStringLiteral("Tool.app/Contents/x"), "p");
    createFile(QStringLiteral("locked/secret.txt"), "s");
    // Near 6e8 seconds after 2001, neighbouring doubles lie about 0.12 microseconds apart, so
    // single nanoseconds are rounded away. The expected values go through the same conversion as
    // the stored ones, which is why an exact comparison is still right. The nanosecond parts cover
    // zero, tiny, ordinary and largest values.
    const double dateA1 = dated(QStringLiteral("a/one.bin"), 1600000000, 123456789);
    const double dateA2 = dated(QStringLiteral("a/two.txt"), 1600000001, 1);
    const double dateB = dated(QStringLiteral("b.txt"), 1500000000, 999999999);
    const double dateC = dated(QStringLiteral("c d/\u00e9t\u00e9's.txt"), 1400000000, 0);
    const double dateBad = dated(badName.mid(1), 1300000000, 5);

    // Answering false makes the open of that folder fail. This works for root too, whom a chmod
    // would not keep out, so the test gives the same result for each user.
    const FolderOpenHook unreadable([](const QByteArray &path) { return !path.endsWith("/locked"); });
    ASSERT_TRUE(runFullIndex());

    EXPECT_EQ(databasePath(), record->databaseFilePath());
    EXPECT_TRUE(QFileInfo(databasePath()).isFile());
    // IDs start at 2 and follow the walk, which takes the entries of a folder by name, files and
    // folders mixed: the content of "a" comes before b.txt, and "c d" comes last. Five files
    // therefore end at ID 6, and the sizes add up to 300000 + 0 + 3 + 1 + 6 = 300010.
    const std::vector<FileRow> expected = {
        {2, QStringLiteral("/a/one.bin"), 300000, dateA1, md5Of(big)},
        {3, QStringLiteral("/a/two.txt"), 0, dateA2, md5Of(QByteArray())},
        {4, QStringLiteral("/b.txt"), 3, dateB, md5Of("bbb")},
        {5, badName, 1, dateBad, md5Of("b")},
        {6, QStringLiteral("/c d/\u00e9t\u00e9's.txt"), 6, dateC, md5Of("summer")},
    };
    EXPECT_EQ(fileRows(databasePath()), expected);

    const Summary summary = summaryOf(databasePath());
    EXPECT_TRUE(summary.exists);
    EXPECT_EQ(summary.folderPath, record->absolutePath());
    EXPECT_EQ(summary.totSize, 300010);
    EXPECT_EQ(summary.itemsCount, 5);
    EXPECT_EQ(summary.lastFileID, 6);
    EXPECT_EQ(summary.indexStopped, 0) << "an unreadable folder is skipped, not a stop";

    EXPECT_EQ(record->size(), 300010u);
    EXPECT_EQ(record->itemsCount(), 5u);
    EXPECT_FALSE(record->indexWasStopped());
    EXPECT_FALSE(record->isIndexing());
    EXPECT_FALSE(record->isWholeIndexing());
    // A complete index leads to one search. The tests of stopped runs rely on this counter staying
    // where it was.
    EXPECT_EQ(searches, 1);
}

TEST_F(FullIndexTest, EmptySourceGivesAnEmptySummary)
{
    ASSERT_TRUE(runFullIndex());
    EXPECT_TRUE(fileRows(databasePath()).empty());
    const Summary summary = summaryOf(databasePath());
    EXPECT_EQ(summary.itemsCount, 0);
    EXPECT_EQ(summary.totSize, 0);
    // The first file would get ID 2, so with no files the last ID stays at 1, the number before
    // it.
    EXPECT_EQ(summary.lastFileID, 1);
    EXPECT_EQ(summary.indexStopped, 0);
    EXPECT_EQ(searches, 1);
}

TEST_F(FullIndexTest, DatabasePathIsStoredInTheSourcesEntryFoundByIdentity)
{
    // The source under test is the second entry on purpose. Code that wrote the path to the first
    // entry, or to all of them, would be caught by the check that entry 0 still has none.
    sourcetest::writeStoredSettings(
        {{sourcetest::kFoldersToObserve,
          QVariantList{sourcetest::newEntry(tree.path(QStringLiteral("other"))), sourcetest::newEntry(source)}}});
    tree.createDir(QStringLiteral("other"));
    ASSERT_TRUE(runFullIndex());
    const QVariantList entries = sourcetest::storedValue(sourcetest::kFoldersToObserve).toList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toMap().value(sourcekeys::kDatabasePath).toString(), QString());
    EXPECT_EQ(entries.at(1).toMap().value(sourcekeys::kDatabasePath).toString(), record->databaseFilePath());
}

// A database that cannot be made (its folder is a file, or a folder stands
// where the file belongs): the index ends as failed, the source shows it is
// not indexed and why, and the user is told once, with the file and the
// system's reason, however often the index is asked again; an index that
// succeeds afterwards clears it.
TEST_F(FullIndexTest, ADatabaseThatCannotBeMadeEndsTheIndexAndIsToldOnceWithTheReason)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &databaseFile)> block;
        std::function<void(const QString &databaseFile)> mend;
        // Left empty where the test does not pin down the wording. The record must then still give
        // some reason, but it is not compared with a fixed text.
        QString reason;
    };
    const QString folderIsAFile = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    const Case cases[] = {
        {"the data folder is a file",
         [](const QString &) {
             // Only the parent folder is made, which leaves the name of the databases folder free
             // for a plain file. Any path below that file then fails with ENOTDIR, the reason the
             // case expects.
             QDir().mkpath(QFileInfo(platform::databasesFolder()).path());
             writeRaw(platform::bytesOfPath(platform::databasesFolder()), "a file where the folder belongs");
         },
         [](const QString &) { QFile::remove(platform::databasesFolder()); }, folderIsAFile},
        {"a folder where the file belongs", [](const QString &file) { QDir().mkpath(file); },
         [](const QString &file) { QDir(file).removeRecursively(); }, QString()},
    };
    createFile(QStringLiteral("a.txt"), "a");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto alerts = std::make_shared<platform::RecordingAlertPresenter>();
        // The presenter belongs to the whole process. The previous one is kept and put back at the
        // end of the round, so that each case counts its alerts from zero.
        const auto previous = platform::setCurrentAlertPresenter(alerts);
        const QString file = record->databaseFilePath();
        c.block(file);
        int wholeIndexes = 0;
        // Counts only changes from false to true. A notice that repeats the same value, or the
        // change back at the end, adds nothing, so the two runs below must give exactly 2.
        record->addObserver(
            QStringLiteral("isWholeIndexing"),
            [&](const platform::KeyValueObserving::Change &change) {
                wholeIndexes += change.newValue.toBool() && !change.oldValue.toBool();
            },
            this);

        // The index is asked for twice while the obstacle stands. Both runs must start and end,
        // but the second may not raise another alert.
        for (int asked = 0; asked < 2; ++asked) {
            ASSERT_TRUE(runFullIndex()) << "the index ends";
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(wholeIndexes, 2);
        EXPECT_FALSE(record->isWholeIndexing());
        EXPECT_TRUE(record->indexWasStopped()) << "not taken for indexed";
        EXPECT_FALSE(record->indexFailure().isEmpty());
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(record->indexFailure(), c.reason);
        }
        ASSERT_EQ(alerts->requestCount(), 1) << "told once";
        const platform::AlertRequest told = alerts->requests().first();
        EXPECT_EQ(told.title, platform::fillPlaceholders(platform::localizedString(QStringLiteral("index_cannot_open"),
                                                                                   QStringLiteral("Errors")),
                                                         {record->name()}));
        EXPECT_TRUE(told.informativeText.contains(file)) << qPrintable(told.informativeText);
        EXPECT_TRUE(told.informativeText.contains(record->indexFailure())) << qPrintable(told.informativeText);

        // With the obstacle gone, the same record must recover by itself: the reason and the stop
        // mark are cleared, the one file is counted, and the number of alerts stays at 1.
        c.mend(file);
        ASSERT_TRUE(runFullIndex());
        QCoreApplication::processEvents();
        EXPECT_TRUE(record->indexFailure().isEmpty());
        EXPECT_FALSE(record->indexWasStopped());
        EXPECT_EQ(record->itemsCount(), 1u);
        EXPECT_EQ(alerts->requestCount(), 1);
        // The record lives on into the next case, while the observer refers to a counter that ends
        // with this round. It has to be removed before that counter goes out of scope.
        record->removeObserver(this);
        platform::setCurrentAlertPresenter(previous);
        // The good run left a database at this path. It must go, because the next case makes a
        // folder there, and mkpath cannot make one where a file stands.
        QFile::remove(file);
    }
}

TEST_F(FullIndexTest, ReindexReusesAHashOnlyWhenDateAndSizeAreUnchangedAndKeepsTheUsersFlags)
{
    createFile(QStringLiteral("same.txt"), "same");
    createFile(QStringLiteral("sizeChanged.txt"), "1234");
    createFile(QStringLiteral("dateChanged.txt"), "date");
    createFile(QStringLiteral("unreadLastTime.txt"), "unread");
    // All four files get the same date, so later differences come only from the changes made on
    // purpose. The odd 500 nanoseconds also pass through the stored form and back.
    for (const char *name : {"same.txt", "sizeChanged.txt", "dateChanged.txt", "unreadLastTime.txt"})
        dated(QString::fromLatin1(name), 1600000000, 500);
    ASSERT_TRUE(runFullIndex());

    // What the rows held before: a hash that is not the content's (so that a
    // reuse shows), the user's decisions, and one file that could not be read.
    editRows(QStringLiteral("UPDATE QVVfiles SET hash = '%1', duplicate_is_accepted = 1, "
                            "duplicate_accepted_date = 700000000.25, hidden_by_the_system = 1")
                 .arg(kFakeDigest));
    // An empty hash marks a file that could not be read. Its date and size will match on the next
    // run, so this row shows that a match alone is not enough for reuse: there must be a hash to
    // take over.
    editRows(QStringLiteral("UPDATE QVVfiles SET hash = '' WHERE partial_path = '/unreadLastTime.txt'"));

    // Same date, other size: rewritten and the date put back.
    createFile(QStringLiteral("sizeChanged.txt"), "123456");
    dated(QStringLiteral("sizeChanged.txt"), 1600000000, 500);
    const double newDate = dated(QStringLiteral("dateChanged.txt"), 1600000999, 0);
    createFile(QStringLiteral("new.txt"), "new");
    const double newFileDate = platform::secondsSince2001(modifiedOf(inSource(QStringLiteral("new.txt"))));
    const double oldDate = platform::secondsSince2001(at(1600000000, 500));

    ASSERT_TRUE(runFullIndex());
    // Only same.txt keeps the false digest. The other files are hashed again: one has a new date,
    // one a new size, one had no stored hash, and one is new. The flags follow the path, so they
    // survive even where the content changed, and new.txt starts with none. IDs are dealt out
    // again in walk order: new.txt takes 3, which moves same.txt from 3 to 4.
    const std::vector<FileRow> expected = {
        {2, QStringLiteral("/dateChanged.txt"), 4, newDate, md5Of("date"), 0, 1, 700000000.25, 1},
        {3, QStringLiteral("/new.txt"), 3, newFileDate, md5Of("new"), 0, 0, 0.0, 0},
        {4, QStringLiteral("/same.txt"), 4, oldDate, kFakeDigest, 0, 1, 700000000.25, 1},
        {5, QStringLiteral("/sizeChanged.txt"), 6, oldDate, md5Of("123456"), 0, 1, 700000000.25, 1},
        {6, QStringLiteral("/unreadLastTime.txt"), 6, oldDate, md5Of("unread"), 0, 1, 700000000.25, 1},
    };
    EXPECT_EQ(fileRows(databasePath()), expected);
    EXPECT_EQ(summaryOf(databasePath()).indexStopped, 0);

    // The rows lent from memory: no old copy was made, listed or left behind.
    EXPECT_TRUE(sourcetest::storedValue(sourcekeys::kDatabasePathToRemove).toList().isEmpty());
    // The folder may hold the database and nothing else, so a forgotten copy or a leftover journal
    // would both fail here.
    EXPECT_EQ(QDir(QFileInfo(databasePath()).path()).entryList(QDir::Files),
              QStringList{QFileInfo(databasePath()).fileName()});
    EXPECT_EQ(searches, 2);
}

TEST_F(FullIndexTest, OldCopyIsNamedWithMicrosecondsWhateverTheLocale)
{
    const QLocale previous;
    // German writes a comma as the decimal sign. A name formatted through the default locale would
    // get one, and the file names below would not match.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The 500999 nanoseconds are cut to 500 microseconds, not rounded to 501, and padded to six
    // digits: .000500. The padding matters, since ".500" would read as half a second.
    EXPECT_EQ(QVDatabaseCopy::oldCopyPath(QStringLiteral("/d/Photos-1a2b.vdb"), at(1718000000, 500999)),
              QStringLiteral("/d/Photos-1a2b1718000000.000500.vdb"));
    // The only dot in this path belongs to the folder. It must not be taken for the start of an
    // extension, so the time is added at the end of the name, followed by .vdb.
    EXPECT_EQ(QVDatabaseCopy::oldCopyPath(QStringLiteral("/d.x/name"), at(5, 0)),
              QStringLiteral("/d.x/name5.000000.vdb"));
    QLocale::setDefault(previous);
}

TEST_F(FullIndexTest, MissingSourceFolderLeavesTheIndexAloneAndMarksItStopped)
{
    createFile(QStringLiteral("a.txt"), "a");
    createFile(QStringLiteral("b.txt"), "b");
    ASSERT_TRUE(runFullIndex());
    const QString database = databasePath();
    const std::vector<FileRow> before = fileRows(database);
    ASSERT_EQ(before.size(), 2u);
    // The flag marks the rows after the first index. Had the second run emptied the table or
    // written default rows, the mark would be gone.
    editRows(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 1"));

    ASSERT_TRUE(QDir().rename(source, tree.path(QStringLiteral("moved"))));
    ASSERT_TRUE(runFullIndex());
    std::vector<FileRow> after = fileRows(database);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.front().accepted, 1) << "the user's flags are still there";
    // The run sets the stop marker but leaves the counts alone: two rows were kept, and both the
    // summary and the record still say two.
    const Summary summary = summaryOf(database);
    EXPECT_EQ(summary.indexStopped, 1);
    EXPECT_EQ(summary.itemsCount, 2);
    EXPECT_TRUE(record->indexWasStopped());
    EXPECT_EQ(record->itemsCount(), 2u);
    EXPECT_EQ(searches, 1) << "no search over an index left alone";
}

TEST_F(FullIndexTest, SourceOnAnotherVolumeThanItsEntrySaysIsLeftAlone)
{
    // The source's disk was unmounted: its folder path now lies on the disk below.
    const QString uuids = tree.createDir(QStringLiteral("by-uuid"));
    // In a by-uuid folder the name of a link is the volume's UUID and its target is the device.
    // This link gives /dev/sdz1 the UUID BBBB-2222.
    makeLink(QStringLiteral("/dev/sdz1"), uuids + QStringLiteral("/BBBB-2222"));
    platform::Volumes::Backend backend;
    // A mount table with one line puts everything below / on /dev/sdz1. The source therefore
    // resolves to BBBB-2222, while its entry asks for AAAA-1111, and the run must not index it.
    backend.readMountInfo = [] { return QByteArray("21 1 0:25 / / rw,relatime shared:1 - ext4 /dev/sdz1 rw\n"); };
    backend.byUuidFolder = uuids;
    platform::Volumes::setSharedForTesting(std::make_shared<const platform::Volumes>(backend));
    QVariantMap entry = sourcetest::newEntry(source);
    entry.insert(sourcekeys::kVolumeUUID, QStringLiteral("AAAA-1111"));
    sourcetest::writeStoredSettings({{sourcetest::kFoldersToObserve, QVariantList{entry}}});
    createFile(QStringLiteral("a.txt"), "a");

    ASSERT_TRUE(runFullIndex());
    EXPECT_TRUE(fileRows(databasePath()).empty());
    EXPECT_TRUE(record->indexWasStopped());
    EXPECT_EQ(searches, 0);

    // Back on its own disk.
    ASSERT_TRUE(QFile::remove(uuids + QStringLiteral("/BBBB-2222")));
    // The mount table stays the same, but its device now answers to the UUID the entry asks for.
    // The Volumes object is not replaced either, so the second run succeeds only if the UUID is
    // looked up again.
    makeLink(QStringLiteral("/dev/sdz1"), uuids + QStringLiteral("/AAAA-1111"));
    ASSERT_TRUE(runFullIndex());
    EXPECT_EQ(fileRows(databasePath()).size(), 1u);
    EXPECT_EQ(summaryOf(databasePath()).indexStopped, 0);
    EXPECT_FALSE(record->indexWasStopped());
    EXPECT_EQ(searches, 1);
}

TEST_F(FullIndexTest, StoppedWalkKeepsTheRowsSoFarAndTheStopMarker)
{
    for (int i = 0; i < 5; ++i) {
        createFile(QStringLiteral("a/%1.txt").arg(i), QByteArray::number(i));
        createFile(QStringLiteral("b/%1.txt").arg(i), QByteArray::number(i));
    }
    createFile(QStringLiteral("c.txt"), "c");
    ASSERT_TRUE(runFullIndex());
    ASSERT_EQ(searches, 1);

    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        indexer()->setHashingThreadCount(threads);
        // The run ends at the moment the walk reaches "b": what an interrupted
        // run (a crash, a kill, a quit) leaves on disk is what a reader saw then.
        std::atomic<bool> seen{false};
        Summary duringWalk;
        // A number that cannot be a real count, as there are only 11 files. If the hook did not
        // get as far as reading the rows, the comparison below fails instead of passing by chance.
        size_t committedRowsThen = 99;
        const QString database = databasePath();
        const size_t rowsBefore = fileRows(database).size();
        // The hook is called as the walk is about to open a folder, with "a" passed and "b" still
        // closed. The exchange on seen makes sure that the snapshot and the stop happen once per
        // round, even if the hook is asked about "b" again.
        const FolderOpenHook hook([&](const QByteArray &path) {
            if (path.endsWith("/b") && !seen.exchange(true)) {
                duringWalk = summaryOf(database);
                committedRowsThen = fileRows(database).size();
                indexer()->stopIndex();
            }
            return true;
        });
        const int searchesBefore = searches;
        ASSERT_TRUE(runFullIndex());
        ASSERT_TRUE(seen);
        EXPECT_TRUE(duringWalk.exists);
        EXPECT_EQ(duringWalk.indexStopped, 1) << "the summary says incomplete while the walk runs";
        // The rows are read by path, apart from the connection that is writing, so only committed
        // ones are visible. In the first round these are the 11 rows of the complete index; in the
        // second, those the first stop left behind, which are 5.
        EXPECT_EQ(committedRowsThen, rowsBefore) << "the rows the walk has not passed yet stay until it ends";

        const std::vector<FileRow> rows = fileRows(database);
        const Summary summary = summaryOf(database);
        EXPECT_EQ(summary.indexStopped, 1);
        EXPECT_EQ(summary.itemsCount, qint64(rows.size())) << "a stop commits what was written";
        // With one thread the files of "a" are finished before "b" is opened, so exactly five rows
        // exist. With four, some hashes may still be under way when the stop arrives, so any
        // number up to five is right, as long as the rows come from "a".
        if (threads == 1) {
            EXPECT_EQ(rows.size(), 5u) << "the files of a, none of b";
        }
        EXPECT_LE(rows.size(), 5u);
        for (const FileRow &row : rows)
            EXPECT_TRUE(row.partialPath.startsWith(QStringLiteral("/a/"))) << qPrintable(row.partialPath);
        EXPECT_TRUE(record->indexWasStopped());
        EXPECT_EQ(searches, searchesBefore) << "no search over a partial index";
    }

    // The next full index clears the stop and completes.
    indexer()->setHashingThreadCount(0);
    ASSERT_TRUE(runFullIndex());
    EXPECT_EQ(summaryOf(databasePath()).indexStopped, 0);
    // Five files in "a", five in "b" and c.txt: the rows that the stops dropped are all back.
    EXPECT_EQ(fileRows(databasePath()).size(), 11u);
    EXPECT_FALSE(record->indexWasStopped());
}

TEST_F(FullIndexTest, SourceThatGoesAwayDuringTheWalkIsRecordedAsStopped)
{
    createFile(QStringLiteral("a/1.txt"), "1");
    createFile(QStringLiteral("b/2.txt"), "2");
    const QString moved = tree.path(QStringLiteral("moved"));
    // The folder is moved away once the walk is under way (its open folders still read).
    const FolderOpenHook hook([&](const QByteArray &path) {
        // Moving a folder does not disturb descriptors that are open in it, so the walk may reach
        // its end without an error. The loss shows only when the source's own path is looked at
        // again, and the run must not count as complete because its walk ended normally.
        if (path.endsWith("/b"))
            QDir().rename(source, moved);
        return true;
    });
    const QString database = record->databaseFilePath();
    indexer()->createDatabaseWithIndex(0, record);
    // No other job ran in this test, so the count goes from 0 to 1.
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded == 1; }));
    EXPECT_EQ(summaryOf(database).indexStopped, 1) << "a walk of part of the source is no complete index";
    EXPECT_TRUE(record->indexWasStopped());
    EXPECT_EQ(searches, 0);
}

TEST_F(FullIndexTest, StopWhileALargeFileIsHashedEndsTheJobQuickly)
{
    // A sparse file whose hash takes far longer than the deadline below.
    const QString big = createFile(QStringLiteral("big.bin"));
    // Truncating upwards gives the file its length without writing data, so it takes almost no
    // disk space, yet a hash must still read all 32 GiB of zeros. The shift is done in 64 bits,
    // because the result does not fit in an int.
    if (::truncate(platform::bytesOfPath(big).constData(), qint64(32) << 30) != 0)
        GTEST_SKIP() << "no sparse files here";
    createFile(QStringLiteral("a.txt"), "a");
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        indexer()->setHashingThreadCount(threads);
        // The counter runs on across both rounds, so the end of this job is recognised by its
        // going past the value noted here.
        const int before = jobsEnded;
        indexer()->createDatabaseWithIndex(0, record);
        // The stop comes once the hash is reading the file.
        ASSERT_TRUE(testenv::waitFor([&] { return isOpenInThisProcess(big); }, std::chrono::seconds(20)));
        indexer()->stopIndex();
        // Far sooner than the hash of 32 GiB could end.
        ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded > before; }, std::chrono::seconds(15)));
        EXPECT_FALSE(isOpenInThisProcess(big));
        const std::vector<FileRow> rows = fileRows(databasePath());
        // Whether a.txt has its row depends on how far its hash and the write had come when the
        // stop arrived, so none and one are both right. There may be no row for big.bin, not even
        // one without a hash.
        ASSERT_LE(rows.size(), 1u);
        for (const FileRow &row : rows)
            EXPECT_EQ(row.partialPath, QStringLiteral("/a.txt")) << "a hash cut short is never written";
        EXPECT_EQ(summaryOf(databasePath()).indexStopped, 1);
        EXPECT_EQ(searches, 0);
    }
}

TEST_F(FullIndexTest, OneAndManyHashingThreadsWriteTheSameDatabase)
{
    // Sizes from empty to several hash chunks, copies, nested folders.
    QRandomGenerator generator(42);
    // The fixed seed makes the sizes, and with them the whole tree, the same in every run, so a
    // difference between thread counts is not a difference in the input.
    for (int i = 0; i < 400; ++i) {
        // About one file in four may reach nearly 400000 bytes, and the rest stay below 3000. The
        // mix lets small files overtake large ones that come earlier in the walk, which is what
        // could put rows in the wrong order with several threads.
        const int size = int(generator.bounded(4)) == 0 ? int(generator.bounded(400000)) : int(generator.bounded(3000));
        const QString folder = QStringLiteral("d%1/e%2").arg(i % 7).arg(i % 3);
        // The files are spread over 21 folders, seven times three. Every tenth file holds the same
        // four bytes, which gives 40 copies, so equal hashes occur as well.
        createFile(QStringLiteral("%1/f%2.bin").arg(folder).arg(i),
                   i % 10 == 0 ? QByteArray("copy") : randomBytes(size, quint32(i)));
    }
    QVVelmoraSQLite *store = record->sqlLite();
    const QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(record->criteria());
    std::vector<std::vector<FileRow>> results;
    std::vector<QVariantMap> infos;
    for (int threads : {1, 8}) {
        const QString path = tree.path(QStringLiteral("threads%1.vdb").arg(threads));
        ASSERT_TRUE(store->createDatabaseWithFilePath(path));
        sqlite3 *db = store->openDatabaseAtPath(path);
        ASSERT_NE(db, nullptr);
        indexer()->setHashingThreadCount(threads);
        QVariantMap info;
        // The 1 is the last ID in use, so the first row gets 2. The length of the source path is
        // what is cut from each file's path to leave the partial path in the row. The null means
        // that there is no old database to take hashes from, so every file is read.
        indexer()->indexDatabaseForDatabase(db, record->urlsToIndex(), &info, 1, record->path().size(), nullptr,
                                            criteria, store);
        store->closeDatabase(db);
        results.push_back(fileRows(path));
        infos.push_back(info);
    }
    // With the hashes of an old copy to reuse (no hashing holds the walk
    // back), the rows are still those of the walk on one thread.
    {
        const QString path = tree.path(QStringLiteral("reused.vdb"));
        ASSERT_TRUE(store->createDatabaseWithFilePath(path));
        sqlite3 *db = store->openDatabaseAtPath(path);
        ASSERT_NE(db, nullptr);
        // The database of the single-threaded run lends its hashes. Dates and sizes are unchanged,
        // so they can be reused, and the walk runs ahead without waiting. The order of rows must
        // hold here too, with the eight threads set in the last round.
        sqlite3 *old = store->openOldDatabaseAtPath(tree.path(QStringLiteral("threads1.vdb")));
        ASSERT_NE(old, nullptr);
        QVariantMap info;
        indexer()->indexDatabaseForDatabase(db, record->urlsToIndex(), &info, 1, record->path().size(), old, criteria,
                                            store);
        store->closeOldDatabase(old);
        store->closeDatabase(db);
        results.push_back(fileRows(path));
        infos.push_back(info);
    }
    ASSERT_EQ(results[0].size(), 400u);
    // Each run is compared with the single-threaded one, row by row, so a failure names the run
    // and the first row that differs. The sizes are checked first to keep the index within both
    // lists.
    for (size_t r = 1; r < results.size(); ++r) {
        ASSERT_EQ(results[0].size(), results[r].size()) << "run " << r;
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_EQ(results[0][i], results[r][i]) << "run " << r << " row " << i;
        EXPECT_EQ(infos[0], infos[r]) << "run " << r;
    }
    // Counting starts from 1, and 400 files were added.
    EXPECT_EQ(infos[0].value(qvvdb::kLastFileID).toULongLong(), 401u);
}

TEST_F(FullIndexTest, DatabaseThatCannotBeOpenedStillLeadsToASearch)
{
    createFile(QStringLiteral("a.txt"), "a");
    // A folder where the database file belongs.
    ASSERT_TRUE(QDir().mkpath(record->databaseFilePath()));
    ASSERT_TRUE(runFullIndex());
    EXPECT_TRUE(record->databasePath().isEmpty()) << "a path that holds no database is not saved";
    // This differs from a stopped walk, after which no search is started: when the database cannot
    // be opened, the search still runs.
    EXPECT_EQ(searches, 1);
}

TEST_F(FullIndexTest, OneFileRowForTheIncrementalJobs)
{
    const QString file = createFile(QStringLiteral("one.txt"), "one");
    const double date = dated(QStringLiteral("one.txt"), 1650000000, 42);
    QVVelmoraSQLite *store = record->sqlLite();
    const QString path = tree.path(QStringLiteral("single.vdb"));
    ASSERT_TRUE(store->createDatabaseWithFilePath(path));
    sqlite3 *db = store->openDatabaseAtPath(path);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(store->createFileTableIntoDatabase(db), SQLITE_OK);
    const qint64 length = record->path().size();
    // The caller chooses the ID, here 17, and the call answers with the file's size, 3 bytes. For
    // a path that does not exist the answer is 0 and no row is written, so ID 18 does not appear
    // in the table.
    EXPECT_EQ(indexer()->addItemURLToDatabase(db, QUrl::fromLocalFile(file), 17, length, nullptr, store), 3u);
    EXPECT_EQ(indexer()->addItemURLToDatabase(db, QUrl::fromLocalFile(inSource(QStringLiteral("gone"))), 18, length,
                                              nullptr, store),
              0u);
    store->closeDatabase(db);
    const std::vector<FileRow> expected = {{17, QStringLiteral("/one.txt"), 3, date, md5Of("one")}};
    EXPECT_EQ(fileRows(path), expected);

    EXPECT_EQ(QVIndexerCntrl::dateModified(QUrl::fromLocalFile(file)), date);
    // A missing file gives 0.0, which as a date would be the start of 2001. Callers have to treat
    // it as "no date".
    EXPECT_EQ(QVIndexerCntrl::dateModified(QUrl::fromLocalFile(inSource(QStringLiteral("gone")))), 0.0);
}

TEST_F(FullIndexTest, FullDiskEndsTheWalkAsIncompleteWithTheRowsSoFarCommitted)
{
    for (int i = 0; i < 300; ++i)
        createFile(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i));
    QVVelmoraSQLite *store = record->sqlLite();
    const QString path = tree.path(QStringLiteral("full.vdb"));
    ASSERT_TRUE(store->createDatabaseWithFilePath(path));
    sqlite3 *db = store->openDatabaseAtPath(path);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(store->createFileTableIntoDatabase(db), SQLITE_OK);
    // The size is read after the table was made, so the limit set below leaves room for growth and
    // not just for the empty schema.
    const qint64 pages = storetest::RawDb(path).scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
    // SQLite keeps this limit per connection, so it has to be set on the very handle that the
    // index writes through. Three more pages cannot hold 300 rows, so an insert fails with
    // "database full" partway, just as on a full disk.
    ASSERT_EQ(store->updateDb(db, QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 3)), SQLITE_OK);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        // Deleting the rows gives their pages back to the file for reuse. The second round
        // therefore starts with the same room as the first and runs into the same limit.
        ASSERT_EQ(store->updateDb(db, QStringLiteral("DELETE FROM QVVfiles")), SQLITE_OK);
        indexer()->setHashingThreadCount(threads);
        QVariantMap info;
        indexer()->indexDatabaseForDatabase(db, record->urlsToIndex(), &info, 1, record->path().size(), nullptr,
                                            QVSearchCriteria::initWithSearchDict({}), store);
        EXPECT_TRUE(info.value(qvvdb::kIndexStopped).toBool()) << "a full disk is no complete index";
        // The count comes from a second connection, which sees only committed rows. That it agrees
        // with the reported number of items shows that the rows before the failure were committed
        // and that the failed one was not counted.
        const qint64 rows = storetest::RawDb(path).count(qvvdb::kFilesTable);
        EXPECT_LT(rows, 300);
        EXPECT_EQ(info.value(qvvdb::kItemsCount).toLongLong(), rows);
        EXPECT_FALSE(store->isInTransaction(db));
    }
    store->closeDatabase(db);
}

TEST_F(FullIndexTest, GivenOldCopyLendsItsFlagsAndIsDeletedAfterUse)
{
    createFile(QStringLiteral("a.txt"), "a");
    ASSERT_TRUE(runFullIndex());
    editRows(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 1, hidden_by_the_system = 1"));
    const QString old = tree.path(QStringLiteral("old.vdb"));
    ASSERT_TRUE(QFile::copy(databasePath(), old));
    // The flags are now 1 in the copy and 0 in the current database. When the row ends with 1
    // again, the values can only have come from the copy that is handed to the job.
    editRows(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 0, hidden_by_the_system = 0"));

    const int before = jobsEnded;
    indexer()->indexDatabaseSourceItem(record, old);
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded > before; }));
    const std::vector<FileRow> rows = fileRows(databasePath());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().accepted, 1);
    EXPECT_EQ(rows.front().hidden, 1);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(searches, 2);
}

// The copy a job deleted leaves the removal list, and so do listed files that
// are gone; a listed file that exists stays for the next launch.
TEST_F(FullIndexTest, ADeletedOldCopyAndGoneFilesLeaveTheRemovalList)
{
    createFile(QStringLiteral("a.txt"), "a");
    ASSERT_TRUE(runFullIndex());
    const QString old = tree.path(QStringLiteral("old.vdb"));
    ASSERT_TRUE(QFile::copy(databasePath(), old));
    const QString kept = tree.createFile(QStringLiteral("kept.vdb"), "x");
    const QString gone = tree.path(QStringLiteral("gone-123.456.vdb"));
    // The list holds a file that is already gone, one that this job has nothing to do with, and
    // the copy it is given. The middle one contains no database, just an "x", so it stays listed
    // simply because it exists.
    platform::standardUserDefaults().updateArray(sourcekeys::kDatabasePathToRemove, [&](QVariantList &paths) {
        paths = {gone, kept, old};
    });

    const int before = jobsEnded;
    indexer()->indexDatabaseSourceItem(record, old);
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded > before; }));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(sourcetest::storedValue(sourcekeys::kDatabasePathToRemove).toList(), QVariantList{kept});
}

TEST_F(FullIndexTest, SourceFolderThatCannotBeReadIsNoEmptyFolder)
{
    createFile(QStringLiteral("a.txt"), "a");
    const QByteArray root = platform::bytesOfPath(source);
    // Only the source folder itself is refused. Compare the first test, where a locked subfolder
    // is skipped and the index still counts as complete: when the root cannot be opened nothing is
    // known of the source, and an empty result would be wrong.
    const FolderOpenHook hook([&](const QByteArray &path) { return path != root; });
    ASSERT_TRUE(runFullIndex());
    EXPECT_EQ(summaryOf(databasePath()).indexStopped, 1);
    EXPECT_TRUE(record->indexWasStopped());
    EXPECT_EQ(searches, 0);
}

// A rebuild leaves the stored rows it would write again unchanged where they
// are. Whatever the table and the folder held, the table ends exactly as the
// rebuild of the emptied table, lent the same rows by an old copy, leaves it:
// every rowid, storage class and value, and the summary.
TEST_F(FullIndexTest, KeptRowsLeaveTheTablesARebuildOfTheEmptiedTableLeaves)
{
    // The row goes out and comes back through a temporary table. The star leaves the rowid behind,
    // so SQLite gives the row a new one after the highest in use. The table then holds the right
    // rows in an order that no longer matches the walk.
    const QString movedToTheEnd =
        QStringLiteral("CREATE TEMP TABLE moved AS SELECT * FROM QVVfiles WHERE partial_path = '/a/1.txt'; "
                       "DELETE FROM QVVfiles WHERE partial_path = '/a/1.txt'; INSERT INTO QVVfiles SELECT * FROM moved");
    // A file that is not on disk, stored under a negative rowid and so ahead of all the others. A
    // rebuild that compares rows in rowid order meets it first and has to drop it without losing
    // its place.
    const QString vanishedBeforeAll = QStringLiteral(
        "INSERT INTO QVVfiles (rowid, file_ID, partial_path, tot_size, file_modified_date, hash, duplicate_group_id, "
        "duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system) "
        "VALUES (-5, 999, '/gone.txt', 1, 1.0, '', 0, 1, 2.0, 0)");
    // Each case changes either the folder or the stored table between two indexes. Some leave
    // every row usable, some shift the rows that follow, and some spoil a single value, so the
    // rebuild has to decide row by row what may stay.
    const struct
    {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        {"unchanged", [] {}},
        {"a file added before others", [&] { createFile(QStringLiteral("a/0 new.txt"), "new"); }},
        {"the last file gone", [&] { QFile::remove(inSource(QStringLiteral("z.txt"))); }},
        {"a file gone in the middle", [&] { QFile::remove(inSource(QStringLiteral("a/2.txt"))); }},
        {"a size changed", [&] { createFile(QStringLiteral("b/1.txt"), "longer than before"); }},
        {"the user's flags",
         [&] {
             editRows(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 1, duplicate_accepted_date = "
                                     "700000000.5, hidden_by_the_system = 1 WHERE partial_path = '/b/0.txt'"));
         }},
        {"a group left over",
         [&] { editRows(QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 7 WHERE partial_path = '/a/3.txt'")); }},
        {"a value of another class",
         [&] {
             // SQLite keeps this text as text even in a column meant for numbers. A comparison
             // that first turned the value into a number would read it as 0 and take the row for
             // unchanged.
             editRows(QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 'x' WHERE partial_path = '/a/0.txt'"));
         }},
        {"a hash that is no digest",
         [&] { editRows(QStringLiteral("UPDATE QVVfiles SET hash = 'abc' WHERE partial_path = '/z.txt'")); }},
        {"a row moved to the end", [&] { editRows(movedToTheEnd); }},
        {"a row below the first rowid", [&] { editRows(vanishedBeforeAll); }},
        {"an empty table", [&] { editRows(QStringLiteral("DELETE FROM QVVfiles")); }},
    };
    // Both files will be copies of the same changed table, but with different uses: the lender is
    // handed to the job, which deletes it afterwards, while the other puts the table back to where
    // it stood before the rebuild.
    const QString lender = tree.path(QStringLiteral("lender.vdb"));
    const QString before = tree.path(QStringLiteral("before.vdb"));
    for (int threads : {1, 4}) {
        indexer()->setHashingThreadCount(threads);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            // Every round starts from a new folder and, further down, without a database, so a
            // change made by one case cannot reach the next.
            ASSERT_TRUE(QDir(source).removeRecursively() && QDir().mkpath(source));
            for (const char *name : {"a/0.txt", "a/1.txt", "a/2.txt", "a/3.txt", "b/0.txt", "b/1.txt", "z.txt"})
                createFile(QString::fromLatin1(name), QByteArray(name) + " content");
            QFile::remove(record->databaseFilePath());
            ASSERT_TRUE(runFullIndex());
            const QString database = databasePath();
            c.change();
            // QFile::copy refuses to write over an existing file, so whatever an earlier round
            // left must go first.
            QFile::remove(lender);
            QFile::remove(before);
            ASSERT_TRUE(QFile::copy(database, lender));
            ASSERT_TRUE(QFile::copy(database, before));

            ASSERT_TRUE(runFullIndex());
            // The result is kept as text, because the database file itself is about to be replaced
            // for the second way of rebuilding.
            const QString kept = tablesOf(database);
            EXPECT_EQ(summaryOf(database).indexStopped, 0);

            // The same rebuild from the same table, emptied first.
            ASSERT_TRUE(QFile::remove(database) && QFile::copy(before, database));
            // The summary table is part of the dump, so the second job must have ended completely
            // before it is read, not just have written its rows.
            const int ended = jobsEnded;
            indexer()->indexDatabaseSourceItem(record, lender);
            ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded > ended; }));
            EXPECT_EQ(kept, tablesOf(database));
        }
    }
}

// ---- Depth, and what the walk leaves out ---------------------------------------

namespace {

// The warnings logged while it lives, from any thread.
class WarningCapture
{
public:
    // A Qt message handler is a plain function and cannot carry an object with it, so the lines
    // and their lock are static. Only one capture may therefore live at a time. The old lines are
    // cleared before the handler is installed, so each capture starts from nothing.
    WarningCapture()
    {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
        // Messages arrive on whichever thread logs them, which is why the list is locked. While
        // the capture lives, nothing is passed on to the previous handler: warnings are only
        // stored and other messages are dropped.
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtWarningMsg)
                return;
            std::lock_guard lock(s_mutex);
            s_lines << message;
        });
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    // Counts lines, not occurrences: a warning that contains the text twice still counts once.
    qsizetype count(const QString &text) const
    {
        std::lock_guard lock(s_mutex);
        return std::count_if(s_lines.cbegin(), s_lines.cend(), [&](const QString &l) { return l.contains(text); });
    }
    QString all() const
    {
        std::lock_guard lock(s_mutex);
        return s_lines.join(QLatin1Char('\n'));
    }

private:
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Whether this process can read a file whatever its permissions (root).
bool readsAnyFile(const QString &path)
{
    // The answer is only about the file given. It tells something about the user when that file's
    // permissions refuse everybody, so callers take them away first.
    const int fd = ::open(platform::bytesOfPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

} // namespace

// The walk reaches files far deeper than PATH_MAX, and their hashes are those
// of their content (opened by path, they got no hash and were never grouped):
// one thread and many alike.
TEST_F(FullIndexTest, FilesDeeperThanPathMaxAreHashedLikeAnyOther)
{
    const QByteArray content = randomBytes(70000, 7);
    createFile(QStringLiteral("top.bin"), content);
    const QString deepRoot = tree.createDir(QStringLiteral("src/deep"));
    const std::string longName(60, 'x');
    {
        // The chain is built from an open folder, one level at a time, because a full path to its
        // end would be longer than the system accepts in a call.
        const int top = ::open(platform::bytesOfPath(deepRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(top, 0);
        // Each level adds a slash and 60 letters, so 90 levels give 90 * 61 = 5490 bytes, well
        // past the 4096 of PATH_MAX on Linux.
        const int bottom = makeChain(top, longName.c_str(), 90); // 5,490 bytes of folders
        ::close(top);
        ASSERT_GE(bottom, 0);
        // These checks do not end the test, so the descriptor is closed even when a write fails.
        EXPECT_TRUE(writeAt(bottom, "bottom.bin", content));
        EXPECT_TRUE(writeAt(bottom, "other.bin", "other"));
        ::close(bottom);
    }
    QVVelmoraSQLite *store = record->sqlLite();
    const QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(record->criteria());
    std::vector<std::vector<FileRow>> results;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        const QString path = tree.path(QStringLiteral("deep%1.vdb").arg(threads));
        ASSERT_TRUE(store->createDatabaseWithFilePath(path));
        sqlite3 *db = store->openDatabaseAtPath(path);
        ASSERT_NE(db, nullptr);
        indexer()->setHashingThreadCount(threads);
        QVariantMap info;
        indexer()->indexDatabaseForDatabase(db, record->urlsToIndex(), &info, 1, record->path().size(), nullptr,
                                            criteria, store);
        store->closeDatabase(db);
        EXPECT_EQ(QVLeftOutCounts::fromInfo(info), QVLeftOutCounts()) << "nothing was left out";
        const std::vector<FileRow> rows = fileRows(path);
        ASSERT_EQ(rows.size(), 3u);
        // The expected path is put together as text only and is not handed to the system. With
        // "/deep" in front it has 5 + 5490 = 5495 characters.
        QString deepPrefix = QStringLiteral("/deep");
        for (int i = 0; i < 90; ++i)
            deepPrefix += QLatin1Char('/') + QString::fromStdString(longName);
        EXPECT_GT(deepPrefix.size(), PATH_MAX);
        EXPECT_EQ(rows[0].partialPath, deepPrefix + QStringLiteral("/bottom.bin"));
        EXPECT_EQ(rows[0].hash, md5Of(content));
        EXPECT_EQ(rows[1].partialPath, deepPrefix + QStringLiteral("/other.bin"));
        EXPECT_EQ(rows[1].hash, md5Of("other"));
        // top.bin has the same 70000 bytes as bottom.bin, so both rows must carry the same hash,
        // or a content search would miss the pair.
        EXPECT_EQ(rows[2].partialPath, QStringLiteral("/top.bin"));
        EXPECT_EQ(rows[2].hash, md5Of(content));
        results.push_back(rows);
    }
    EXPECT_EQ(results[0], results[1]);
    emptyFolder(deepRoot);
}

// Each kind of item the walk leaves out is counted, said once with the first
// one met, and kept beside the summary; a file below the depth bound but past
// PATH_MAX is indexed. Before, these went without a word (an unreadable folder
// was logged item by item, names that do not decode not at all).
TEST_F(FullIndexTest, WhatTheWalkLeavesOutIsCountedByKindSaidOnceAndKeptBesideTheSummary)
{
    createFile(QStringLiteral("a.txt"), "a");
    writeRaw(platform::bytesOfPath(source) + "/bad\xff.txt", "b");
    // The string is split after the escape because a hex escape takes every hex digit that
    // follows. Written in one piece, the "d" of "dir" would become part of the number. In
    // "\xff.txt" the dot ends it, so no split is needed.
    ASSERT_EQ(::mkdir((platform::bytesOfPath(source)
                       + "/bad\xfe"
                         "dir")
                          .constData(),
                      0755),
              0);
    writeRaw(platform::bytesOfPath(source)
                 + "/bad\xfe"
                   "dir/inner.txt",
             "c"); // names that are not UTF-8: indexed, not left out
    createFile(QStringLiteral("locked/secret.txt"), "s");
    createFile(QStringLiteral("locked2/secret.txt"), "s");
    // Read by the walk, then gone when its turn comes: v/a is entered before v/b.txt.
    createFile(QStringLiteral("v/a/x.txt"), "x");
    createFile(QStringLiteral("v/b.txt"), "gone");
    const QString gonePath = inSource(QStringLiteral("v/b.txt"));
    // kMaxDepth folders: the last is not entered; one level up, past PATH_MAX, is.
    const QString chainRoot = tree.createDir(QStringLiteral("src/chain"));
    {
        const int top = ::open(platform::bytesOfPath(chainRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(top, 0);
        // With "chain" as level 1, the new folders bring the depth to kMaxDepth - 1, which the
        // walk still enters. So reached.txt must get a row.
        const int almost = makeChain(top, "d", QVDirectoryWalker::kMaxDepth - 2); // chain is one level itself
        ::close(top);
        ASSERT_GE(almost, 0);
        EXPECT_TRUE(writeAt(almost, "reached.txt", "reached"));
        // One more folder reaches kMaxDepth exactly. The walk counts it as too deep without
        // opening it, so beyond.txt is neither indexed nor counted by itself.
        const int last = makeChain(almost, "d", 1);
        ::close(almost);
        ASSERT_GE(last, 0);
        EXPECT_TRUE(writeAt(last, "beyond.txt", "beyond"));
        ::close(last);
    }
    // Unreadable for anybody but root.
    const QString closed = createFile(QStringLiteral("closed.txt"), "closed");
    ASSERT_EQ(::chmod(platform::bytesOfPath(closed).constData(), 0), 0);
    // Root can read the file in spite of its permissions. The expectations below then have one
    // kind less, instead of the test being skipped.
    const bool privileged = readsAnyFile(closed);

    // The file is deleted at the moment v/a is opened. By then the listing of "v" has been read
    // and names b.txt, so the walk comes to a name that no longer leads to a file. The two locked
    // folders are refused in the same place.
    const FolderOpenHook hook([gonePath](const QByteArray &path) {
        if (path.endsWith("/v/a"))
            ::unlink(platform::bytesOfPath(gonePath).constData());
        return !path.endsWith("/locked") && !path.endsWith("/locked2");
    });
    QVLeftOutCounts expected;
    // Two folders are counted, but only the first in walk order is kept as the example: "locked"
    // comes before "locked2".
    expected.unreadableFolders = {2, inSource(QStringLiteral("locked"))};
    if (!privileged)
        expected.unreadableFiles = {1, closed};
    // The path is left out here, since it is a very long chain of "d". Further down its ending is
    // checked and it is cleared before the counts are compared as a whole.
    expected.tooDeep.count = 1;
    expected.vanished = 1;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        indexer()->setHashingThreadCount(threads);
        // The previous round deleted this file from within the hook, so it is written again for
        // the walk to lose it once more.
        writeRaw(platform::bytesOfPath(gonePath), "gone");
        ::unlink(platform::bytesOfPath(databasePath()).constData());
        // Lives for one round only, so the counts of warnings below belong to a single index. The
        // earlier messages are dropped when it is made.
        const WarningCapture warnings;
        ASSERT_TRUE(runFullIndex());

        QStringList paths;
        for (const FileRow &row : fileRows(databasePath()))
            paths << row.partialPath;
        EXPECT_TRUE(paths.contains(QStringLiteral("/a.txt")));
        EXPECT_TRUE(paths.contains(platform::pathFromBytes("/bad\xff.txt")));
        EXPECT_TRUE(paths.contains(platform::pathFromBytes("/bad\xfe"
                                                           "dir/inner.txt")));
        EXPECT_TRUE(std::any_of(paths.cbegin(), paths.cend(),
                                [](const QString &p) { return p.endsWith(QStringLiteral("/d/reached.txt")); }));
        EXPECT_FALSE(std::any_of(paths.cbegin(), paths.cend(),
                                 [](const QString &p) { return p.endsWith(QStringLiteral("beyond.txt")); }));
        EXPECT_FALSE(paths.contains(QStringLiteral("/v/b.txt"))) << "no row for a file that is gone";
        EXPECT_EQ(paths.contains(QStringLiteral("/closed.txt")), true)
            << "an unreadable file keeps its row, without a hash";
        EXPECT_EQ(summaryOf(databasePath()).indexStopped, 0);

        {
            const storetest::RawDb db(databasePath(), SQLITE_OPEN_READONLY);
            const std::optional<QVLeftOutCounts> stored =
                QVLeftOutCounts::readFromDatabase(db.handle(), record->absolutePath());
            ASSERT_TRUE(stored.has_value());
            QVLeftOutCounts counted = *stored;
            EXPECT_TRUE(counted.tooDeep.firstPath.endsWith(QStringLiteral("/d/d")))
                << qPrintable(counted.tooDeep.firstPath);
            counted.tooDeep.firstPath.clear();
            EXPECT_EQ(counted, expected);
            QCoreApplication::processEvents();
            QVLeftOutCounts shown = record->leftOut();
            // The count of vanished files is taken over before comparing, so the check says
            // nothing about it. Every other count and path in the record must equal what was
            // stored.
            shown.vanished = stored->vanished;
            EXPECT_EQ(shown, *stored) << "kept for the next start";
        }
        // Once per kind, each with an example.
        EXPECT_EQ(warnings.count(QStringLiteral("left out")), privileged ? 3 : 4) << qPrintable(warnings.all());
        // Two folders were refused, yet there is one line for the kind.
        EXPECT_EQ(warnings.count(QStringLiteral("folders that could not be read")), 1) << qPrintable(warnings.all());
        EXPECT_EQ(warnings.count(QStringLiteral("files that could not be read")), privileged ? 0 : 1);
        EXPECT_EQ(warnings.count(QStringLiteral("/locked2")), 0) << "not one line per folder";
        EXPECT_EQ(warnings.count(QStringLiteral("not valid UTF-8")), 0);
        EXPECT_EQ(warnings.count(QStringLiteral("too deep")), 1);
        EXPECT_EQ(warnings.count(QStringLiteral("vanished")), 1);
        EXPECT_EQ(warnings.count(QStringLiteral("/v/b.txt")), 1);
        // And with the source, for the window: what the user can mend, the
        // first of it by path.
        QCoreApplication::processEvents();
        // Two folders and one that is too deep make 3, and the unreadable file makes 4 for an
        // ordinary user. The vanished file is not among them.
        EXPECT_EQ(record->leftOutCount(), quint64(expected.shownCount()));
        EXPECT_EQ(record->leftOutFirstPath(), privileged ? expected.unreadableFolders.firstPath : closed);
        EXPECT_NE(record->leftOutFirstPath(), gonePath);
        // The file that could not be read keeps its row, but is not one of the files indexed.
        const quint64 rows = fileRows(databasePath()).size();
        // Six files have rows here: a.txt, the two with names that are not UTF-8, reached.txt,
        // closed.txt and v/a/x.txt. For an ordinary user the number of items is 5, because
        // closed.txt could not be read; for root it is 6.
        EXPECT_EQ(summaryOf(databasePath()).itemsCount, qint64(rows) - expected.unreadableFiles.count);
        EXPECT_EQ(record->itemsCount(), rows - quint64(expected.unreadableFiles.count));
    }
    ::unlink((platform::bytesOfPath(source)
              + "/bad\xfe"
                "dir/inner.txt")
                 .constData());
    ::rmdir((platform::bytesOfPath(source)
             + "/bad\xfe"
               "dir")
                .constData());
    // The chain is taken down here, as its lower end lies too deep for a full path.
    emptyFolder(chainRoot);
}

namespace {

// Adds nothing to its base but a suite name of its own, under which the test is listed and can be
// selected.
class FullIndexAsUserTest : public FullIndexTest
{
};

} // namespace

// As an ordinary user, with nothing faked: a file and a folder the user may
// not read are told apart, each with its first item, and the file is not
// counted among the files indexed, though its row stays (with no hash, which
// no content search groups) for the searches by name and size.
TEST_F(FullIndexAsUserTest, AnUnreadableFileAndFolderAreLeftOutByKindAndTheFileIsNotCountedAsIndexed)
{
    // Permissions do not hold root back, so none of the refusals below would happen for it.
    TESTENV_REQUIRE_ORDINARY_USER();
    createFile(QStringLiteral("a.txt"), "same");
    createFile(QStringLiteral("copy.txt"), "same");
    const QString locked = createFile(QStringLiteral("locked-copy.txt"), "same");
    createFile(QStringLiteral("closed/inner.txt"), "inner");
    createFile(QStringLiteral("closed2/inner.txt"), "inner");
    // Listed but not searchable: its files are named, never examined.
    createFile(QStringLiteral("zz-listed/x.txt"), "x");
    const QByteArray listedBytes = platform::bytesOfPath(inSource(QStringLiteral("zz-listed")));
    const QString closed = inSource(QStringLiteral("closed"));
    const QByteArray closedBytes = platform::bytesOfPath(closed);
    const QByteArray closed2Bytes = platform::bytesOfPath(inSource(QStringLiteral("closed2")));
    ASSERT_EQ(::chmod(platform::bytesOfPath(locked).constData(), 0), 0);
    ASSERT_EQ(::chmod(closedBytes.constData(), 0), 0);
    ASSERT_EQ(::chmod(closed2Bytes.constData(), 0), 0);
    // Read permission without search permission: the names in the folder can be listed, but its
    // files can be neither examined nor opened. The walk thus learns that x.txt exists and nothing
    // more.
    ASSERT_EQ(::chmod(listedBytes.constData(), 0444), 0);
    // Runs on every way out of the test, a failed ASSERT included, and before the fixture's
    // TearDown, so the folders can be entered again when the tree is removed. The locked file
    // needs no such step: deleting it depends on the permissions of its folder.
    const auto reopen = qScopeGuard([&] {
        for (const QByteArray &folder : {closedBytes, closed2Bytes, listedBytes})
            ::chmod(folder.constData(), 0755);
    });
    ASSERT_FALSE(readsAnyFile(locked));

    QVLeftOutCounts expected;
    expected.unreadableFiles = {2, locked}; // and zz-listed/x.txt
    expected.unreadableFolders = {2, closed};
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        indexer()->setHashingThreadCount(threads);
        ::unlink(platform::bytesOfPath(databasePath()).constData());
        ASSERT_TRUE(runFullIndex());
        QCoreApplication::processEvents();

        const std::vector<FileRow> rows = fileRows(databasePath());
        // Only a.txt, copy.txt and locked-copy.txt have rows. For x.txt in the listed folder
        // neither size nor date is known, so it is counted as unreadable but gets no row.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2].partialPath, QStringLiteral("/locked-copy.txt"));
        EXPECT_EQ(rows[2].hash, QString()) << "its row says nothing of its content";
        const Summary summary = summaryOf(databasePath());
        EXPECT_EQ(summary.itemsCount, 2) << "Files: the two that were read";
        // Two files of 4 bytes each. The locked file also has 4, but its size is left out along
        // with the file.
        EXPECT_EQ(summary.totSize, 8);
        EXPECT_EQ(record->itemsCount(), 2u);
        EXPECT_EQ(record->size(), 8u);

        EXPECT_EQ(record->leftOut(), expected);
        const storetest::RawDb db(databasePath(), SQLITE_OPEN_READONLY);
        EXPECT_EQ(QVLeftOutCounts::readFromDatabase(db.handle(), record->absolutePath()), expected);
    }
}

// A database written before the counts were kept reads as nothing left out;
// the counts of a source replace its earlier ones, kind by kind, paths with
// their bytes.
TEST(LeftOutCountsTest, AnOldDatabaseReadsAsNothingLeftOutAndARowIsReplaced)
{
    testenv::TempTree tree;
    const storetest::RawDb db(tree.path(QStringLiteral("old.vdb")), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(db.exec("CREATE TABLE QVVinfo (folder_path TEXT)"), SQLITE_OK);
    // The table with the counts does not exist here. The read answers with counts of zero and not
    // with an empty optional, so a missing table is not treated as a failed read.
    EXPECT_EQ(QVLeftOutCounts::readFromDatabase(db.handle(), QStringLiteral("/a")), QVLeftOutCounts());

    QVLeftOutCounts counts;
    counts.unreadableFiles = {3, QStringLiteral("/a/locked-copy.txt")};
    counts.invalidName = {1, platform::pathFromBytes("/a/caf\xe9-latin1.bin")};
    ASSERT_EQ(counts.writeToDatabase(db.handle(), QStringLiteral("/a")), SQLITE_OK);
    counts.unreadableFolders = {2, platform::pathFromBytes("/a/dir-\xe9")};
    counts.tooDeep = {1, QStringLiteral("/a/d/d")};
    counts.pseudoFileSystem = {1, QStringLiteral("/a/proc")};
    counts.vanished = 2;
    // Written for the same folder as before, so there must be one row afterwards and not two, with
    // the newer numbers in it.
    ASSERT_EQ(counts.writeToDatabase(db.handle(), QStringLiteral("/a")), SQLITE_OK);
    EXPECT_EQ(QVLeftOutCounts::readFromDatabase(db.handle(), QStringLiteral("/a")), counts);
    EXPECT_EQ(QVLeftOutCounts::readFromDatabase(db.handle(), QStringLiteral("/b")), QVLeftOutCounts());
    EXPECT_EQ(QVLeftOutCounts::fromInfo(counts.toInfo()), counts);
    // 3 files, 1 name, 2 folders, 1 too deep, 1 pseudo file system and 2 vanished.
    EXPECT_EQ(counts.total(), 10);
    // Without the 2 vanished and the 1 pseudo file system, 10 becomes 7.
    EXPECT_EQ(counts.shownCount(), 7) << "the vanished ones and the folders not entered are not among them";
    // The path of the unreadable file is given although "/a/d/d" would sort before it, so the
    // choice is not made by path alone across all kinds.
    EXPECT_EQ(counts.firstPath(), QStringLiteral("/a/locked-copy.txt"));

    // The columns of the first form keep their meaning for a reader that knows only them.
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "SELECT unreadable, first_path, first_unreadable_folder FROM QVVleft_out",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // 3 files and 2 folders. A reader that knows only this column still gets the full number of
    // unreadable items.
    EXPECT_EQ(sqlite3_column_int64(stmt, 0), 5) << "files and folders together";
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))), "/a/locked-copy.txt");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2))), "/a/dir-\xe9")
        << "the name's own bytes";
    sqlite3_finalize(stmt);
}

// The first path, the folders not entered, then the kinds told apart came
// later: a table of an earlier form reads without them (its unreadable items
// as one count, with the one first path it kept), is not written by a read,
// and the next write adds the columns.
TEST(LeftOutCountsTest, ATableOfAnEarlierFormReadsWithoutTheNewColumnsAndGetsThemAtTheNextWrite)
{
    // Each form has the columns of the one before it plus the newer ones at the end. The inserts
    // name no columns, so their values must stand in the order of the CREATE statement.
    const struct
    {
        const char *name;
        const char *create;
        const char *insert;
        QString firstPath; // as the old row reads
        QString firstPseudo;
    } forms[] = {
        {"before the first path",
         "CREATE TABLE 'QVVleft_out' ('folder_path' TEXT PRIMARY KEY, 'unreadable' INTEGER, "
         "'invalid_name' INTEGER, 'too_deep' INTEGER, 'vanished' INTEGER)",
         "INSERT INTO QVVleft_out VALUES ('/a', 2, 0, 1, 0)", QString(), QString()},
        {"before the folders not entered",
         "CREATE TABLE 'QVVleft_out' ('folder_path' TEXT PRIMARY KEY, 'unreadable' INTEGER, "
         "'invalid_name' INTEGER, 'too_deep' INTEGER, 'vanished' INTEGER, 'first_path' TEXT)",
         "INSERT INTO QVVleft_out VALUES ('/a', 2, 0, 1, 0, '/a/x')", QStringLiteral("/a/x"), QString()},
        {"before the kinds were told apart",
         "CREATE TABLE 'QVVleft_out' ('folder_path' TEXT PRIMARY KEY, 'unreadable' INTEGER, "
         "'invalid_name' INTEGER, 'too_deep' INTEGER, 'vanished' INTEGER, 'first_path' TEXT, "
         "'pseudo_file_system' INTEGER, 'first_pseudo_path' TEXT)",
         "INSERT INTO QVVleft_out VALUES ('/a', 2, 0, 1, 0, '/a/x', 1, '/a/proc')", QStringLiteral("/a/x"),
         QStringLiteral("/a/proc")},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        testenv::TempTree tree;
        const QString path = tree.path(QStringLiteral("old.vdb"));
        {
            const storetest::RawDb db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            ASSERT_EQ(db.exec(form.create), SQLITE_OK);
            ASSERT_EQ(db.exec(form.insert), SQLITE_OK);
        }
        // Taken after the first connection is closed, so the file is complete, and before the
        // second one reads. Comparing whole files also catches a change to the schema, which a
        // look at the rows would miss.
        const QByteArray before = fileBytes(path);
        const storetest::RawDb db(path, SQLITE_OPEN_READWRITE);
        QVLeftOutCounts old;
        // An old row cannot say which of its items were files and which were folders. This flag
        // marks such counts: their sum sits with the files, and the one path they have is held
        // apart from the kinds, in firstOfAll.
        old.kindsApart = false;
        old.unreadableFiles.count = 2; // files and folders: not told apart then
        old.tooDeep.count = 1;
        old.firstOfAll = form.firstPath;
        old.pseudoFileSystem = {form.firstPseudo.isEmpty() ? 0 : 1, form.firstPseudo};
        EXPECT_EQ(QVLeftOutCounts::readFromDatabase(db.handle(), QStringLiteral("/a")), old);
        // 2 unreadable and 1 too deep. The pseudo file system of the third form does not change
        // the number, so all three forms give 3.
        EXPECT_EQ(old.shownCount(), 3);
        EXPECT_EQ(old.firstPath(), form.firstPath);
        EXPECT_EQ(QVLeftOutCounts::fromInfo(old.toInfo()), old);
        EXPECT_EQ(fileBytes(path), before) << "a read writes nothing";

        QVLeftOutCounts counts;
        counts.unreadableFolders = {1, QStringLiteral("/a/closed été")};
        counts.pseudoFileSystem = {2, QStringLiteral("/a/chroot/proc")};
        // This write meets a table without the newer columns and must add them before it can store
        // its values. The read after it returns each kind by itself again, with nothing left of
        // the old row.
        ASSERT_EQ(counts.writeToDatabase(db.handle(), QStringLiteral("/a")), SQLITE_OK);
        EXPECT_EQ(QVLeftOutCounts::readFromDatabase(db.handle(), QStringLiteral("/a")), counts);
        EXPECT_EQ(QVLeftOutCounts::fromInfo(counts.toInfo()), counts);
        EXPECT_EQ(counts.shownCount(), 1) << "the folders not entered are told apart";
    }
}
