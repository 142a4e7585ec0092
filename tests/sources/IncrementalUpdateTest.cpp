// The incremental jobs on a real tree and an index made by a full index:
// created, modified, removed and renamed items, their transactions, the
// summary, and when they start a search.
#include "IndexerTestSupport.h"

#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/threads/MainThread.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVApplicationState.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QDir>

#include <algorithm>
#include <stdexcept>

using namespace indexertest;

namespace {

// The nanoseconds stay zero, so a date set from this value is a whole number of seconds. Tests can
// then compare it with the date stored in the index through secondsSince2001 and expect equality.
struct timespec at(time_t seconds)
{
    struct timespec t = {};
    t.tv_sec = seconds;
    return t;
}

// Builds one item of the lists the four update calls take. A folder has to be marked by the
// caller: isDir defaults to false and is not looked up on disk here.
QVariantMap entry(const QString &path, bool isDir = false)
{
    return {{searchkeys::kPath, path}, {searchkeys::kIsDir, isDir}};
}

// The pointer goes into the caller's vector, so the vector must live as long as the pointer is
// used. Tests that keep the row hold the vector in a local. Those that pass fileRows() directly
// use the result within the same expression. The answer is nullptr when no row has that partial
// path.
const FileRow *rowOf(const std::vector<FileRow> &rows, const QString &partialPath)
{
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const FileRow &r) { return r.partialPath == partialPath; });
    return it == rows.end() ? nullptr : &*it;
}

// Keeps the order of the rows, which the test on repeated walks compares. Tests that care just for
// the set of paths sort the result first.
std::vector<QString> pathsOf(const std::vector<FileRow> &rows)
{
    std::vector<QString> paths;
    for (const FileRow &r : rows)
        paths.push_back(r.partialPath);
    return paths;
}

// Goes through the path's bytes, so a name that is not UTF-8 is renamed under its real bytes. The
// ASSERT leaves this helper alone: after a failure the calling test carries on, already marked as
// failed.
void renamePath(const QString &from, const QString &to)
{
    ASSERT_EQ(::rename(platform::bytesOfPath(from).constData(), platform::bytesOfPath(to).constData()), 0)
        << qPrintable(from);
}

// Each test starts from three indexed files with different sizes: a.txt 5 bytes, b.txt 6 and
// dir/c.txt 7, so 18 in all. Sums such as 6 + 7 in the tests are these sizes with one file left
// out. The jobs run away from the test's thread, so tests go through run() and look at the index
// once the jobs have ended.
class IncrementalUpdateTest : public IndexerFixture
{
protected:
    // The dates are set before the full index, so the rows hold 1600000000 and a test can tell a
    // changed date from an unchanged one. The search counter and the job count are taken last, so
    // that the full index's own activity does not enter into what a test measures.
    void SetUp() override
    {
        IndexerFixture::SetUp();
        createFile(QStringLiteral("a.txt"), "alpha");
        createFile(QStringLiteral("b.txt"), "bravo!");
        createFile(QStringLiteral("dir/c.txt"), "charlie");
        for (const char *name : {"a.txt", "b.txt", "dir/c.txt"})
            setModified(inSource(QString::fromLatin1(name)), at(1600000000));
        ASSERT_TRUE(runFullIndex());
        ASSERT_EQ(fileRows(databasePath()).size(), 3u);
        searches = 0;
        baseJobs = runningIndexJobsCount();
    }

    // The content hash hook is static and would otherwise stay in place for the next test,
    // possibly with references to locals of this one. The job count is compared after the base
    // class has torn down, when no job of the test may be left over.
    void TearDown() override
    {
        QVIndexerCntrl::setContentHashForTesting(nullptr);
        IndexerFixture::TearDown();
        EXPECT_EQ(runningIndexJobsCount(), baseJobs);
    }

    // Runs a job (and its follow-ups: jobs in all) to its last "wholeIndexDidStop".
    void run(const std::function<void()> &queue, int jobs = 1)
    {
        // Read before queueing, since a fast job can end before queue() returns and would then be
        // missing from the difference.
        const int before = jobsEnded;
        queue();
        // Waits for at least the expected number of ends, so a job that hangs shows up here as a
        // timeout. One job too many passes this wait and is found by the exact comparison below.
        ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded >= before + jobs; }, std::chrono::seconds(20)));
        ASSERT_TRUE(indexer()->waitUntilIdle(std::chrono::seconds(20)));
        ASSERT_TRUE(testenv::runQueuedMainCalls()); // the jobs' last main-thread blocks, their ends posted
        EXPECT_EQ(jobsEnded, before + jobs);
        // Once the last job has ended, the running count must be back at its starting value and
        // the record must show neither an update nor an index in progress. A job that left a flag
        // set on a failing path would be caught here, since the failure tests use run() too.
        EXPECT_EQ(runningIndexJobsCount(), baseJobs);
        EXPECT_FALSE(record->isUpadingIndex());
        EXPECT_FALSE(record->isIndexing());
    }

    // Pass 2 for jobs when an entry already has a row: the created job then hands it to a modified
    // job, whose end counts as well.
    void created(const QVariantList &entries, int jobs = 1)
    {
        run([&] { indexer()->updateCreated(entries, record); }, jobs);
    }
    void modified(const QVariantList &entries, bool needsNewSearch)
    {
        run([&] { indexer()->updateModified(entries, record, needsNewSearch); });
    }
    void deleted(const QVariantList &entries, bool needsNewSearch)
    {
        run([&] { indexer()->updateDeleted(entries, record, needsNewSearch); });
    }
    // The number of jobs has no default, because it depends on what the rename job hands on: 1
    // when it hands on nothing, 2 when there are just old names to remove, 3 when there are new
    // names to create as well.
    void renamed(const QVariantList &entries, int jobs)
    {
        run([&] { indexer()->updateRenamed(entries, record); }, jobs);
    }

    // Works on the index through a connection of its own, to prepare a state or break the schema
    // behind the indexer's back. Call it between jobs, when run() has left the indexer idle, so
    // that it does not compete with a job's transaction.
    void execOnIndex(const QString &sql)
    {
        storetest::RawDb db(databasePath());
        ASSERT_EQ(db.exec(sql), SQLITE_OK) << qPrintable(sql);
    }

    // Every block queued to the main thread before this call has run.
    static void drainMainThread()
    {
        bool ran = false;
        platform::runOnMain([&ran] { ran = true; });
        ASSERT_TRUE(testenv::waitFor([&] { return ran; }));
    }

    // Running jobs counted right after the full index of SetUp. run() and TearDown compare with
    // this value instead of zero.
    qint64 baseJobs = 0;
};

} // namespace

// New ids follow the summary's last id in the order of the list, not by name or folder. With a
// last id of n, d.txt gets n + 1 and dir/e.txt n + 2.
TEST_F(IncrementalUpdateTest, CreatedFilesGetRowsNumberedAfterTheLastIdInTheOrderGiven)
{
    const Summary before = summaryOf(databasePath());
    const QString d = createFile(QStringLiteral("d.txt"), "delta");
    const QString e = createFile(QStringLiteral("dir/e.txt"), "echo!!");
    // The second entry for d.txt gives no second row. It does not go to a modified job either:
    // run() expects a single job end here, unlike for a file that had its row before the job.
    created({entry(d), entry(e), entry(d)});

    const std::vector<FileRow> rows = fileRows(databasePath());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].fileID, before.lastFileID + 1);
    EXPECT_EQ(rows[3].partialPath, QStringLiteral("/d.txt"));
    EXPECT_EQ(rows[3].hash, md5Of("delta"));
    EXPECT_EQ(rows[4].fileID, before.lastFileID + 2);
    EXPECT_EQ(rows[4].partialPath, QStringLiteral("/dir/e.txt"));
    EXPECT_EQ(rows[4].date, platform::secondsSince2001(modifiedOf(e)));

    const Summary after = summaryOf(databasePath());
    EXPECT_EQ(after.itemsCount, before.itemsCount + 2);
    // 5 bytes of "delta" and 6 of "echo!!"; the repeated entry is not added twice.
    EXPECT_EQ(after.totSize, before.totSize + 11);
    EXPECT_EQ(after.lastFileID, before.lastFileID + 2);
    EXPECT_EQ(after.indexStopped, 0);
    EXPECT_EQ(searches.load(), 1);
    // Polled instead of read once, since the record may get the new count later than the index
    // does.
    EXPECT_TRUE(
        testenv::waitFor([&] { return record->itemsCount() == quint64(after.itemsCount); }, std::chrono::seconds(5)));
}

namespace {

// Adds nothing to the fixture. It gives the test below a suite name of its own, so a test filter
// can select it apart from the others.
class IncrementalUpdateAsUserTest : public IncrementalUpdateTest
{
};

} // namespace

// As an ordinary user: a new file the user may not read, alone or in a new
// folder, gets its row (with no hash) but is not counted among the files
// indexed.
TEST_F(IncrementalUpdateAsUserTest, ACreatedFileThatCannotBeReadHasItsRowButIsNotCounted)
{
    // Root reads files whatever their permission bits say, so the chmod calls below would have no
    // effect there and the files would be hashed like others.
    TESTENV_REQUIRE_ORDINARY_USER();
    const Summary before = summaryOf(databasePath());
    const QString locked = createFile(QStringLiteral("locked-copy.txt"), "alpha");
    ASSERT_EQ(::chmod(platform::bytesOfPath(locked).constData(), 0), 0);
    created({entry(locked)});
    const QString folder = inSource(QStringLiteral("new"));
    createFile(QStringLiteral("new/read.txt"), "read");
    const QString inner = createFile(QStringLiteral("new/shut.txt"), "shut");
    ASSERT_EQ(::chmod(platform::bytesOfPath(inner).constData(), 0), 0);
    created({entry(folder, true)});

    const std::vector<FileRow> rows = fileRows(databasePath());
    // Three rows from the full index, one for the locked copy and two for the new folder.
    ASSERT_EQ(rows.size(), 6u);
    for (const QString &partial : {QStringLiteral("/locked-copy.txt"), QStringLiteral("/new/shut.txt")}) {
        const FileRow *row = rowOf(rows, partial);
        ASSERT_NE(row, nullptr) << qPrintable(partial);
        // The locked copy holds the same text as a.txt, so a hash here would make it a duplicate
        // of a file whose content was never compared with it.
        EXPECT_EQ(row->hash, QString());
    }
    const Summary after = summaryOf(databasePath());
    EXPECT_EQ(after.itemsCount, before.itemsCount + 1) << "only new/read.txt";
    EXPECT_EQ(after.totSize, before.totSize + 4);
    // Ids are given to rows, not to counted files: three new rows move the last id by 3, while the
    // count goes up by 1 and the size by the 4 bytes of "read".
    EXPECT_EQ(after.lastFileID, before.lastFileID + 3);
}

// Puts eleven entries in one job, each of which must be left out: a fifo, links, hidden names, a
// file with double quotes in its name, a path outside the source, one that does not exist and
// paths that go through a link. Opening a fifo for reading blocks until someone writes to it, so a
// job that tried would run into the timeout in run().
TEST_F(IncrementalUpdateTest, CreatedItemsTheWalkLeavesOutGetNoRowNorSearchAndNeverHang)
{
    const QByteArray fifo = platform::bytesOfPath(inSource(QStringLiteral("pipe")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    makeLink(inSource(QStringLiteral("a.txt")), inSource(QStringLiteral("link.txt")));
    makeLink(inSource(QStringLiteral("dir")), inSource(QStringLiteral("dirlink")));
    const QString hidden = createFile(QStringLiteral(".git/objects/x"), "x");
    const QString hiddenName = createFile(QStringLiteral(".hidden"), "x");
    const QString quoted = createFile(QStringLiteral("say \"hi\".txt"), "x");
    const QString cache = tree.createDir(QStringLiteral("src/.cache"));
    createFile(QStringLiteral(".cache/y.txt"), "y");
    // Lies beside the source folder in the test tree. An entry is not taken on trust: the job has
    // to check that it is below the source.
    const QString outside = tree.createFile(QStringLiteral("elsewhere/z.txt"), "z");
    const QString gone = inSource(QStringLiteral("gone.txt"));
    const QString sibling = tree.createFile(QStringLiteral("src2/s.txt"), "s"); // shares the source's path as prefix

    created({entry(QString::fromUtf8(fifo)), entry(inSource(QStringLiteral("link.txt"))), entry(hidden),
             entry(hiddenName), entry(quoted), entry(cache, true), entry(outside), entry(gone), entry(sibling),
             entry(inSource(QStringLiteral("dirlink")), true), entry(inSource(QStringLiteral("dirlink/c.txt")))});
    // The three rows are those of the full index. The links' targets are indexed under their own
    // paths and must not appear a second time through link.txt or dirlink.
    EXPECT_EQ(fileRows(databasePath()).size(), 3u);
    EXPECT_EQ(summaryOf(databasePath()).itemsCount, 3);
    EXPECT_EQ(searches.load(), 0);
}

TEST_F(IncrementalUpdateTest, CreatedItemsThatChangeNothingSearchOnlyForDuplicatesNeverShown)
{
    // As the modified and rename jobs: a job that changed nothing searches
    // only to show duplicates the source has and never showed.
    const QString hidden = createFile(QStringLiteral(".hidden"), "x");
    // Duplicates known and whether they were shown, with the searches expected. Having duplicates
    // is not enough, nor is the flag alone: 3 already shown gives no search, 0 not shown gives
    // none, 3 not shown gives one.
    struct Case
    {
        quint64 dupesCount;
        bool dupesShowed;
        int searches;
    };
    for (const Case &c : {Case{0, false, 0}, Case{3, true, 0}, Case{3, false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.dupesCount << " shown " << c.dupesShowed);
        // Both values are set anew for every case, and the counter is cleared, so no case depends
        // on what the job or search of the one before left in the record.
        record->setDupesCount(c.dupesCount);
        record->setDupesShowed(c.dupesShowed);
        searches = 0;
        created({entry(hidden), entry(inSource(QStringLiteral("gone.txt")))});
        EXPECT_EQ(searches.load(), c.searches);
        EXPECT_EQ(fileRows(databasePath()).size(), 3u);
    }
}

// A created entry can name a file the index already knows, for instance when it was written again.
// A second row would make the file a duplicate of itself, so the existing row is updated and keeps
// its id.
TEST_F(IncrementalUpdateTest, CreatedFileThatHasARowGoesToTheModifiedJob)
{
    const std::vector<FileRow> before = fileRows(databasePath());
    createFile(QStringLiteral("a.txt"), "alpha, rewritten");
    // Two ends are expected: the created job finds the row and hands the entry on, then the
    // modified job hashes the file.
    created({entry(inSource(QStringLiteral("a.txt")))}, 2);

    const std::vector<FileRow> rows = fileRows(databasePath());
    ASSERT_EQ(rows.size(), 3u);
    const FileRow *a = rowOf(rows, QStringLiteral("/a.txt"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fileID, rowOf(before, QStringLiteral("/a.txt"))->fileID);
    EXPECT_EQ(a->hash, md5Of("alpha, rewritten"));
    EXPECT_EQ(a->size, 16);
    EXPECT_EQ(summaryOf(databasePath()).itemsCount, 3);
    // The new size replaces the old one: a.txt counts 16 in place of 5, so the total goes from 18
    // to 29.
    EXPECT_EQ(summaryOf(databasePath()).totSize, 16 + 6 + 7);
    EXPECT_EQ(searches.load(), 1); // the modified job's, with needsNewSearch
}

// A folder entry stands for everything below it, subfolders included. The hidden file and the fifo
// inside are left out just as when they are reported by themselves.
TEST_F(IncrementalUpdateTest, CreatedFolderIsWalkedWholeInOrderAfterTheLastId)
{
    const Summary before = summaryOf(databasePath());
    createFile(QStringLiteral("new/z.txt"), "zz");
    createFile(QStringLiteral("new/a.txt"), "aaa");
    createFile(QStringLiteral("new/sub/m.txt"), "m");
    createFile(QStringLiteral("new/.hidden"), "h");
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(inSource(QStringLiteral("new/pipe"))).constData(), 0644), 0);
    // Reported twice (the folder and a file in it): still one row per file;
    // the file, found with its row, goes on to the modified job, which finds it unchanged.
    created({entry(inSource(QStringLiteral("new")), true), entry(inSource(QStringLiteral("new/a.txt"))),
             entry(inSource(QStringLiteral("new")), true)},
            2);

    std::vector<FileRow> rows = fileRows(databasePath());
    ASSERT_EQ(rows.size(), 6u);
    // The first three rows are those of the full index, so the new ones start at index 3.
    std::vector<FileRow> added(rows.begin() + 3, rows.end());
    std::vector<QString> paths = pathsOf(added);
    // Compared as a set: which file of the folder comes first is not fixed here, just that each
    // has one row.
    std::vector<QString> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<QString>{QStringLiteral("/new/a.txt"), QStringLiteral("/new/sub/m.txt"),
                                            QStringLiteral("/new/z.txt")}));
    for (const FileRow &r : added)
        EXPECT_GT(r.fileID, before.lastFileID);

    const Summary after = summaryOf(databasePath());
    EXPECT_EQ(after.itemsCount, before.itemsCount + 3);
    // 2 bytes of "zz", 3 of "aaa" and 1 of "m". The folder reported twice and the file reported on
    // its own add nothing more.
    EXPECT_EQ(after.totSize, before.totSize + 6);
    // The summary's last id must be the highest id in use. If it were lower, the next created job
    // would number its rows with ids already taken.
    EXPECT_EQ(after.lastFileID,
              std::max_element(rows.begin(), rows.end(), [](auto &l, auto &r) { return l.fileID < r.fileID; })->fileID);
    EXPECT_EQ(searches.load(), 1);
}

// Directory listings come in no guaranteed order, so a stable result means the walk has to order
// the names itself. The names are created out of alphabetical order and mix files with subfolders.
TEST_F(IncrementalUpdateTest, CreatedFolderRowsComeInTheSameOrderEveryTime)
{
    for (const char *name : {"q.txt", "b.txt", "k/x.txt", "a/y.txt", "m.txt"})
        createFile(QStringLiteral("new/") + QString::fromLatin1(name), name);
    created({entry(inSource(QStringLiteral("new")), true)});
    const std::vector<FileRow> first = fileRows(databasePath());
    // Takes the folder out of the index by hand while its files stay on disk. With their rows
    // still there, the second report would go to the modified job and no walk would number them
    // again.
    execOnIndex(QStringLiteral("DELETE FROM QVVfiles WHERE partial_path LIKE '/new/%'"));
    execOnIndex(QStringLiteral("UPDATE QVVinfo SET last_file_id = 4, items_count = 3"));
    created({entry(inSource(QStringLiteral("new")), true)});
    // Paths alone are compared, since the second walk may give other ids than the first.
    EXPECT_EQ(pathsOf(fileRows(databasePath())), pathsOf(first));
}

// A modified entry is just a hint. The job compares the file's date and size with the row and
// reads the content when one of them differs, or when the row has no hash.
TEST_F(IncrementalUpdateTest, ModifiedFileIsRehashedWhenItsDateOrItsSizeDiffers)
{
    struct Case
    {
        const char *name;
        QString storedHash;
        QByteArray content;
        time_t date;
        bool rehashed;
    };
    // A made-up hash. If it is still in the row afterwards, the file was not read; if the real
    // hash is there, it was.
    const QString old = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Every case starts from a row with size 5 and date 1600000000. "alpha and more" has 14 bytes,
    // so the size alone gives it away. "ALPHA" has 5, so the date has to, as with 1600000100. In
    // the last case both agree, and the empty hash is what makes the job read the file.
    const std::vector<Case> cases = {
        {"same date, other size", old, "alpha and more", 1600000000, true},
        {"other date, same size", old, "ALPHA", 1600000100, true},
        {"same date, same size", old, "ALPHA", 1600000000, false}, // the known weakness: content not read
        {"same date and size, unreadable last time", QString(), "ALPHA", 1600000000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The date is written with 17 significant digits, enough for a double to come back
        // exactly. With fewer, the stored date could differ from the file's by a rounding error,
        // and the cases with the same date would be hashed for the wrong reason.
        execOnIndex(QStringLiteral("UPDATE QVVfiles SET hash = '%2', file_modified_date = %1, tot_size = 5 "
                                   "WHERE partial_path = '/a.txt'")
                        .arg(platform::secondsSince2001(at(1600000000)), 0, 'g', 17)
                        .arg(c.storedHash));
        const QString a = createFile(QStringLiteral("a.txt"), c.content);
        // Must follow createFile, because writing the content sets the date to the present.
        setModified(a, at(c.date));
        modified({entry(a)}, false);
        const std::vector<FileRow> rows = fileRows(databasePath());
        const FileRow *row = rowOf(rows, QStringLiteral("/a.txt"));
        ASSERT_NE(row, nullptr);
        if (c.rehashed) {
            EXPECT_EQ(row->hash, md5Of(c.content));
            EXPECT_EQ(row->size, c.content.size());
            EXPECT_EQ(row->date, platform::secondsSince2001(at(c.date)));
        } else {
            EXPECT_EQ(row->hash, old);
        }
    }
    EXPECT_EQ(fileRows(databasePath()).size(), 3u);
}

TEST_F(IncrementalUpdateTest, ModifiedFileWhoseHashFailsGetsTheEmptyHashNeverTheOldOne)
{
    const QString a = createFile(QStringLiteral("a.txt"), "unreadable now");
    // Answers an empty hash, the sign of content that could not be read. Unlike a chmod, it works
    // whichever user runs the tests.
    QVIndexerCntrl::setContentHashForTesting([](const QString &) { return QString(); });
    modified({entry(a)}, false);
    const std::vector<FileRow> rows = fileRows(databasePath());
    const FileRow *row = rowOf(rows, QStringLiteral("/a.txt"));
    ASSERT_NE(row, nullptr);
    // With the old hash kept, the row would still match copies of the former content. The size is
    // brought up to date all the same: "unreadable now" has 14 bytes.
    EXPECT_EQ(row->hash, QString());
    EXPECT_EQ(row->size, 14);
    EXPECT_EQ(summaryOf(databasePath()).totSize, 6 + 7) << "no longer a file indexed";
}

// The summary counts the files indexed: a row without its file's hash stands
// for the searches by name and size, but is no file indexed, whichever job
// wrote it, and none is taken off twice.
TEST_F(IncrementalUpdateTest, AFileWhoseContentCannotBeReadKeepsItsRowButIsNotCountedAsIndexed)
{
    const QString a = createFile(QStringLiteral("a.txt"), "unreadable now");
    // An empty ContentHash puts the real reading back, so the middle step hashes the file's actual
    // bytes.
    const auto unreadable = [](bool on) {
        QVIndexerCntrl::setContentHashForTesting(on ? [](const QString &) { return QString(); }
                                                    : QVIndexerCntrl::ContentHash());
    };
    // a.txt leaves the count and comes back in turn. Without it there are 2 files with 13 bytes;
    // with its 14 new bytes, 3 files with 27.
    const struct
    {
        const char *name;
        bool readable;
        qint64 count, size;
    } steps[] = {
        {"cannot be read", false, 2, 6 + 7},
        {"read again", true, 3, 14 + 6 + 7},
        {"cannot be read again", false, 2, 6 + 7},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        unreadable(!step.readable);
        // The offsets go 20, 10, 20, so each step finds a date other than the stored one. The
        // third needs it: after the second the row has a hash and the right size, and an unchanged
        // date would leave the file unread.
        setModified(a, at(1600000000 + (step.readable ? 10 : 20)));
        modified({entry(a)}, false);
        ASSERT_EQ(fileRows(databasePath()).size(), 3u) << "the row stays";
        const Summary summary = summaryOf(databasePath());
        EXPECT_EQ(summary.itemsCount, step.count);
        EXPECT_EQ(summary.totSize, step.size);
        EXPECT_TRUE(
            testenv::waitFor([&] { return record->itemsCount() == quint64(step.count); }, std::chrono::seconds(5)));
    }
    // The removal runs with the normal hash again, from a row that was already taken out of the
    // count. Subtracting it a second time would leave 1 file, and 13 - 14 bytes.
    unreadable(false);
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/a.txt")));
    deleted({entry(a)}, true);
    EXPECT_EQ(fileRows(databasePath()).size(), 2u);
    const Summary summary = summaryOf(databasePath());
    EXPECT_EQ(summary.itemsCount, 2) << "it was not counted: it is not taken off";
    EXPECT_EQ(summary.totSize, 6 + 7);
}

// The path still exists, so the row stays, but there is no content behind it: empty hash, size 0,
// and the 6 bytes of b.txt leave the total. Reading the fifo would block for want of a writer and
// show as a timeout in run().
TEST_F(IncrementalUpdateTest, ModifiedFileReplacedByAFifoKeepsNoContentAndNeverHangs)
{
    const QString b = inSource(QStringLiteral("b.txt"));
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/b.txt")));
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(b).constData(), 0644), 0);
    modified({entry(b)}, false);
    const std::vector<FileRow> rows = fileRows(databasePath());
    const FileRow *row = rowOf(rows, QStringLiteral("/b.txt"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->hash, QString());
    EXPECT_EQ(row->size, 0);
    EXPECT_EQ(summaryOf(databasePath()).totSize, 5 + 7);
}

// The steps build on each other. The counter is not cleared between them, so the expected values
// are running totals: 0, 0, 1, 2.
TEST_F(IncrementalUpdateTest, ModifiedJobStartsASearchByTheRules)
{
    const QString a = inSource(QStringLiteral("a.txt"));
    // Nothing changed, no duplicates waiting: no search.
    modified({entry(a), entry(inSource(QStringLiteral("nope.txt")))}, true);
    EXPECT_EQ(searches.load(), 0);
    // Changed, needsNewSearch NO, the date criterion off: no search.
    setModified(a, at(1600000200));
    modified({entry(a)}, false);
    EXPECT_EQ(searches.load(), 0);
    // Changed with needsNewSearch.
    setModified(a, at(1600000300));
    modified({entry(a)}, true);
    EXPECT_EQ(searches.load(), 1);
    // Nothing changed, but duplicates never shown.
    record->setDupesCount(2);
    record->setDupesShowed(false);
    // The file still has the date stored by the step before and needsNewSearch is false, so the
    // waiting duplicates are the sole reason for this search.
    modified({entry(a)}, false);
    EXPECT_EQ(searches.load(), 2);
}

// A removed entry is checked against the disk: b.txt is reported but still exists, so its row
// stays. An entry with neither file nor row, never.txt, is passed over without failing the job.
TEST_F(IncrementalUpdateTest, RemovedFilesLoseTheirRowsAndTheSummaryDrops)
{
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/a.txt")));
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/dir/c.txt")));
    const QString b = inSource(QStringLiteral("b.txt")); // still there: kept
    deleted({entry(inSource(QStringLiteral("a.txt"))), entry(inSource(QStringLiteral("dir/c.txt"))), entry(b),
             entry(inSource(QStringLiteral("never.txt")))},
            true);
    EXPECT_EQ(pathsOf(fileRows(databasePath())), std::vector<QString>{QStringLiteral("/b.txt")});
    const Summary summary = summaryOf(databasePath());
    EXPECT_EQ(summary.itemsCount, 1);
    // 18 bytes less the 5 of a.txt and the 7 of dir/c.txt.
    EXPECT_EQ(summary.totSize, 6);
    EXPECT_EQ(searches.load(), 1);
    EXPECT_TRUE(testenv::waitFor([&] { return record->itemsCount() == 1; }, std::chrono::seconds(5)));

    // No row removed: no search, even with needsNewSearch.
    deleted({entry(b), entry(inSource(QStringLiteral("a.txt")))}, true);
    EXPECT_EQ(searches.load(), 1);
}

TEST_F(IncrementalUpdateTest, RemovedRowsNeverTakeTheSummaryBelowZero)
{
    // Makes the summary smaller than what the rows add up to. Taking off two files with 11 bytes
    // would give -1 and -8; both values must stop at 0, while the rows are still removed.
    execOnIndex(QStringLiteral("UPDATE QVVinfo SET tot_size = 3, items_count = 1"));
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/a.txt")));
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/b.txt")));
    deleted({entry(inSource(QStringLiteral("a.txt"))), entry(inSource(QStringLiteral("b.txt")))}, false);
    const Summary summary = summaryOf(databasePath());
    EXPECT_EQ(summary.itemsCount, 0);
    EXPECT_EQ(summary.totSize, 0);
    EXPECT_EQ(fileRows(databasePath()).size(), 1u);
    EXPECT_EQ(searches.load(), 0); // needsNewSearch NO
}

// The index has rows for files, none for the folder itself, so the rows to drop are found by the
// folder's path as a prefix.
TEST_F(IncrementalUpdateTest, RemovedFolderTakesTheRowsBelowIt)
{
    ASSERT_TRUE(QDir(inSource(QStringLiteral("dir"))).removeRecursively());
    deleted({entry(inSource(QStringLiteral("dir")), true)}, true);
    EXPECT_EQ(pathsOf(fileRows(databasePath())),
              (std::vector<QString>{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}));
    EXPECT_EQ(summaryOf(databasePath()).itemsCount, 2);
    EXPECT_EQ(searches.load(), 1);
}

// A rename is reported as old and new names in one list, without saying which belongs to which.
// The job hands on the names that are gone as removals and those that exist as creations, so the
// files under their new names get new rows.
TEST_F(IncrementalUpdateTest, RenamedFileAndFolderMoveTheirRows)
{
    renamePath(inSource(QStringLiteral("a.txt")), inSource(QStringLiteral("z.txt")));
    renamePath(inSource(QStringLiteral("dir")), inSource(QStringLiteral("moved")));
    // rename (1), then created (1) and removed (1)
    renamed({entry(inSource(QStringLiteral("a.txt"))), entry(inSource(QStringLiteral("z.txt"))),
             entry(inSource(QStringLiteral("dir")), true), entry(inSource(QStringLiteral("moved")), true)},
            3);
    std::vector<QString> paths = pathsOf(fileRows(databasePath()));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<QString>{QStringLiteral("/b.txt"), QStringLiteral("/moved/c.txt"), QStringLiteral("/z.txt")}));
    const Summary summary = summaryOf(databasePath());
    // The removed and created jobs cancel out: 3 files and 18 bytes, as before the rename. A
    // follow-up that ran without the other would show in these sums.
    EXPECT_EQ(summary.itemsCount, 3);
    EXPECT_EQ(summary.totSize, 5 + 6 + 7);
    // A lower bound, since both follow-up jobs changed the index and can each start a search.
    EXPECT_GE(searches.load(), 1);
}

// Folder rows are found with LIKE, so characters of the name that mean something in a pattern have
// to be escaped.
TEST_F(IncrementalUpdateTest, PrefixLookupMatchesAFolderNameLiterally)
{
    // An unescaped pattern of the first name would also match the others.
    const QString special = QStringLiteral("it's 5%_a:b");
    // In the first name, XY is what the wildcards % and _ would accept. In the second, the colon
    // is missing: as the escape character, an unescaped ":b" reads as a plain b. The third has the
    // doubled colon that stands for one colon in a pattern.
    const QStringList others = {QStringLiteral("it's 5XYa:b"), QStringLiteral("it's 5%_ab"),
                                QStringLiteral("it's 5%_a::b")};
    createFile(special + QStringLiteral("/one.txt"), "1");
    createFile(special + QStringLiteral("/deep/two.txt"), "22");
    for (const QString &other : others)
        createFile(other + QStringLiteral("/three.txt"), "333");
    ASSERT_TRUE(runFullIndex());
    ASSERT_EQ(fileRows(databasePath()).size(), 3u + 2u + 3u);

    // All four move away; only the first is reported.
    const QString away = tree.createDir(QStringLiteral("away"));
    // The other folders have to be gone as well. If they were still on disk, rows matched by
    // mistake could be kept because their files exist, and the test would pass without proving
    // anything about the pattern.
    renamePath(inSource(special), away + QStringLiteral("/s"));
    for (int i = 0; i < others.size(); ++i)
        renamePath(inSource(others[i]), away + QStringLiteral("/o") + QString::number(i));

    sqlite3 *db = record->sqlLite()->openDatabaseAtPath(databasePath());
    ASSERT_NE(db, nullptr);
    // Calls the lookup directly, on a connection of the test's own, to see which rows it picks
    // before any job acts on them. An optional without a value means the lookup failed; an empty
    // list would mean it found nothing.
    const std::optional<QVariantList> rows = indexer()->checkForPathsToRemove(
        inSource(special), QVIndexerCntrl::subDirPath(inSource(special), source), db, true, record);
    record->sqlLite()->closeDatabase(db);
    ASSERT_TRUE(rows.has_value());
    QStringList found;
    for (const QVariant &row : *rows)
        found << row.toMap().value(searchkeys::kPath).toString();
    // The order of the rows is not part of what is tested.
    found.sort();
    EXPECT_EQ(found, (QStringList{inSource(special + QStringLiteral("/deep/two.txt")),
                                  inSource(special + QStringLiteral("/one.txt"))}));

    // The second full index ran after SetUp cleared the counter, so it is cleared again here.
    searches = 0;
    // Just the old name is reported, so there is nothing to create: the rename job and one removed
    // job.
    renamed({entry(inSource(special), true)}, 2);
    std::vector<QString> paths = pathsOf(fileRows(databasePath()));
    // The three files of SetUp and the three.txt of each other folder. Those files are gone too,
    // but nobody reported them, so their rows stay.
    EXPECT_EQ(paths.size(), 3u + 3u);
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [&](const QString &p) { return p.startsWith(QLatin1Char('/') + special); }),
              0);
    EXPECT_EQ(searches.load(), 1);
}

// Names that are not UTF-8 (a Latin-1 byte, a lone \xff, a UTF-8 name beside
// its Latin-1 twin, a folder whose name is not UTF-8) go through the created,
// modified, renamed and removed jobs under their own bytes.
TEST_F(IncrementalUpdateTest, NamesThatAreNotUtf8GoThroughEveryJobUnderTheirOwnBytes)
{
    const QByteArray root = platform::bytesOfPath(source);
    // Builds paths from bytes, as the index does. Decoding these names as UTF-8 would replace the
    // bad bytes, and the path would no longer lead to the file.
    const auto pathOf = [&](const QByteArray &partial) { return platform::pathFromBytes(root + partial); };
    // The last two names look the same but differ in bytes: the first é is two bytes of UTF-8, the
    // second one Latin-1 byte. When changing these names, keep a character that is no hex digit
    // after each \x escape, since the escape takes in every hex digit that follows.
    const QList<QByteArray> files = {"/caf\xe9-latin1.bin", "/bad-\xff\xfe-name.bin", "/caf\xc3\xa9.bin", "/caf\xe9.bin"};
    const QList<QByteArray> inFolder = {"/dir-\xe9/inner-\xe9.txt", "/dir-\xe9/plain.txt"};
    QVariantList entries;
    for (const QByteArray &file : files) {
        writeRaw(root + file, "same");
        entries << entry(pathOf(file));
    }
    ASSERT_EQ(::mkdir((root + "/dir-\xe9").constData(), 0755), 0);
    for (const QByteArray &file : inFolder)
        writeRaw(root + file, "inner");
    entries << entry(pathOf("/dir-\xe9"), true);
    created(entries);

    QList<QByteArray> expected = {"/a.txt", "/b.txt", "/dir/c.txt"};
    expected << files << inFolder;
    // Sorted by bytes, the order in which the stored paths are compared with the list throughout
    // the test.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedPathBytes(databasePath()), expected);
    EXPECT_EQ(summaryOf(databasePath()).itemsCount, 3 + 4 + 2);

    // Modified: the Latin-1 twin alone is read again.
    writeRaw(root + "/caf\xe9.bin", "changed!");
    setModified(pathOf("/caf\xe9.bin"), at(1700000000));
    modified({entry(pathOf("/caf\xe9.bin"))}, false);
    std::vector<FileRow> rows = fileRows(databasePath());
    // Cutting off the source leaves the partial path, the form in which rows hold their names.
    ASSERT_NE(rowOf(rows, pathOf("/caf\xe9.bin").mid(source.size())), nullptr);
    EXPECT_EQ(rowOf(rows, pathOf("/caf\xe9.bin").mid(source.size()))->hash, md5Of("changed!"));
    // The twin must still have the hash of its own content. If both names were turned into one
    // text on the way, the change would have landed in this row or in both.
    EXPECT_EQ(rowOf(rows, QStringLiteral("/caf\u00e9.bin"))->hash, md5Of("same"));

    // Renamed: from one name that is not UTF-8 to another.
    renamePath(pathOf("/caf\xe9-latin1.bin"), pathOf("/caf\xe8-moved.bin"));
    // Three jobs, as for any rename with both names reported: the rename, the removal of the old
    // name and the creation of the new one.
    renamed({entry(pathOf("/caf\xe9-latin1.bin")), entry(pathOf("/caf\xe8-moved.bin"))}, 3);
    expected.removeOne("/caf\xe9-latin1.bin");
    expected << "/caf\xe8-moved.bin";
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedPathBytes(databasePath()), expected);

    // Removed: the folder and its files, nothing else.
    for (const QByteArray &file : inFolder)
        ASSERT_EQ(::unlink((root + file).constData()), 0);
    ASSERT_EQ(::rmdir((root + "/dir-\xe9").constData()), 0);
    deleted({entry(pathOf("/dir-\xe9"), true)}, true);
    for (const QByteArray &file : inFolder)
        expected.removeOne(file);
    EXPECT_EQ(storedPathBytes(databasePath()), expected);
    // The rename kept the number of files, so the 9 from before lose just the folder's 2.
    EXPECT_EQ(summaryOf(databasePath()).itemsCount, 3 + 4);
}

// SQLite's LIKE reads every byte that is not UTF-8 as U+FFFD: a pattern of
// one such folder matches the rows of another. The rows of a vanished folder
// are its own, by their bytes.
TEST_F(IncrementalUpdateTest, TheRowsOfAFolderWhoseNameIsNotUtf8AreItsOwnByTheirBytes)
{
    const QByteArray root = platform::bytesOfPath(source);
    const auto pathOf = [&](const QByteArray &partial) { return platform::pathFromBytes(root + partial); };
    // To LIKE, \xe9 and \xff are the same replacement character, and by default it ignores the
    // case of ASCII letters, so a pattern for the first folder also matches the second and the
    // last. The third is a valid UTF-8 name and must stay apart as well. Each file holds its
    // folder's name, so all contents differ.
    for (const QByteArray &folder :
         {QByteArray("/dir-\xe9"), QByteArray("/dir-\xff"), QByteArray("/dir-\xc3\xa9"), QByteArray("/DIR-\xe9")}) {
        ASSERT_EQ(::mkdir((root + folder).constData(), 0755), 0);
        writeRaw(root + folder + "/x.txt", folder);
    }
    ASSERT_TRUE(runFullIndex());
    ASSERT_EQ(fileRows(databasePath()).size(), 3u + 4u);

    const QString away = tree.createDir(QStringLiteral("away"));
    ASSERT_EQ(::rename((root + "/dir-\xe9").constData(), platform::bytesOfPath(away + QStringLiteral("/e")).constData()),
              0);
    sqlite3 *db = record->sqlLite()->openDatabaseAtPath(databasePath());
    ASSERT_NE(db, nullptr);
    const std::optional<QVariantList> rows = indexer()->checkForPathsToRemove(
        pathOf("/dir-\xe9"), QVIndexerCntrl::subDirPath(pathOf("/dir-\xe9"), source), db, true, record);
    record->sqlLite()->closeDatabase(db);
    ASSERT_TRUE(rows.has_value());
    // One row, although the pattern fits three folders: the matches have to be compared by their
    // bytes afterwards.
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(platform::bytesOfPath(rows->first().toMap().value(searchkeys::kPath).toString()), root + "/dir-\xe9/x.txt");

    // The same through the jobs: just the moved folder's row goes. The expected list is in byte
    // order, with the upper-case name first and \xc3 before \xff.
    renamed({entry(pathOf("/dir-\xe9"), true)}, 2);
    EXPECT_EQ(storedPathBytes(databasePath()),
              (QList<QByteArray>{"/DIR-\xe9/x.txt", "/a.txt", "/b.txt", "/dir-\xc3\xa9/x.txt", "/dir-\xff/x.txt",
                                 "/dir/c.txt"}));
}

// Each job writes its file rows and the summary in one transaction, so when the last step fails
// the rows written before it are rolled back.
TEST_F(IncrementalUpdateTest, AFailedJobLeavesTheIndexAsItWasAndKeepsItsChangesForALaterTry)
{
    // Starts listening before the first failure, so that a request posted at any point of the test
    // is counted.
    sourcetest::NotificationRecorder posts({QString(indexerkeys::kNeedToBeReindexed)});
    const std::vector<FileRow> before = fileRows(databasePath());
    const Summary summaryBefore = summaryOf(databasePath());
    // The summary cannot be written: the job's file rows must not stay either.
    execOnIndex(QStringLiteral("CREATE TRIGGER no_summary BEFORE INSERT ON QVVinfo BEGIN SELECT RAISE(ABORT, 'no'); END"));

    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/a.txt")));
    // The three jobs fail one after the other, each at the summary. The rows they removed, added
    // or changed must all be back as they were, including b.txt's old hash.
    deleted({entry(inSource(QStringLiteral("a.txt")))}, true);
    const QString d = createFile(QStringLiteral("d.txt"), "delta");
    createFile(QStringLiteral("new/e.txt"), "echo");
    created({entry(d), entry(inSource(QStringLiteral("new")), true)});
    createFile(QStringLiteral("b.txt"), "bravo, longer");
    modified({entry(inSource(QStringLiteral("b.txt")))}, true);

    EXPECT_EQ(fileRows(databasePath()), before);
    const Summary summaryAfter = summaryOf(databasePath());
    EXPECT_EQ(summaryAfter.itemsCount, summaryBefore.itemsCount);
    EXPECT_EQ(summaryAfter.totSize, summaryBefore.totSize);
    EXPECT_EQ(summaryAfter.lastFileID, summaryBefore.lastFileID);
    EXPECT_EQ(searches.load(), 0);
    // Not done: each job keeps its list for a later try.
    std::vector<HeldRetry> retries = takeRetries();
    // One held retry for each job. The test's scheduler keeps them instead of running them, so
    // nothing happens until the test calls retry().
    ASSERT_EQ(retries.size(), 3u);
    for (const HeldRetry &r : retries)
        EXPECT_EQ(r.delay, QVIndexerCntrl::kFirstRetryDelay);

    // The cause is gone by the next try: every change lands.
    execOnIndex(QStringLiteral("DROP TRIGGER no_summary"));
    run(
        [&] {
            for (const HeldRetry &r : retries)
                r.retry();
        },
        3);
    const std::vector<FileRow> rows = fileRows(databasePath());
    EXPECT_EQ(rowOf(rows, QStringLiteral("/a.txt")), nullptr);
    ASSERT_NE(rowOf(rows, QStringLiteral("/d.txt")), nullptr);
    ASSERT_NE(rowOf(rows, QStringLiteral("/new/e.txt")), nullptr);
    ASSERT_NE(rowOf(rows, QStringLiteral("/b.txt")), nullptr);
    EXPECT_EQ(rowOf(rows, QStringLiteral("/b.txt"))->hash, md5Of("bravo, longer"));
    // a.txt is gone, d.txt and new/e.txt are new, and b.txt changes its content without changing
    // the count: 3 - 1 + 2.
    EXPECT_EQ(summaryOf(databasePath()).itemsCount, summaryBefore.itemsCount - 1 + 2);
    EXPECT_EQ(searches.load(), 3);
    EXPECT_EQ(retryCount(), 0);
    // A request for a full index would be posted through the main thread. Once everything queued
    // there has run, a count of zero is final and not just early.
    drainMainThread();
    EXPECT_EQ(posts.count(QString(indexerkeys::kNeedToBeReindexed)), 0);
}

TEST_F(IncrementalUpdateTest, WithoutTheTestsSchedulerTheNextTryComesFromTheMainThreadsTimer)
{
    // Without a scheduler set by the test, the indexer uses its own timer. The test cannot start
    // the retry itself then and has to wait for the result.
    indexer()->setRetrySchedulerForTesting(nullptr);
    execOnIndex(QStringLiteral("CREATE TRIGGER no_summary BEFORE INSERT ON QVVinfo BEGIN SELECT RAISE(ABORT, 'no'); END"));
    const QString d = createFile(QStringLiteral("d.txt"), "delta");
    created({entry(d)});
    EXPECT_EQ(rowOf(fileRows(databasePath()), QStringLiteral("/d.txt")), nullptr);
    execOnIndex(QStringLiteral("DROP TRIGGER no_summary"));
    // A try that still met the trigger is followed by another one.
    ASSERT_TRUE(testenv::waitFor([&] { return rowOf(fileRows(databasePath()), QStringLiteral("/d.txt")) != nullptr; },
                                 std::chrono::seconds(20)));
    // Waited for separately: the row can be seen once the transaction is committed, which can be
    // before the search has been started.
    ASSERT_TRUE(testenv::waitFor([&] { return searches.load() == 1; }));
}

// "No row" and "could not look" must stay apart. Taken for "no row", a failed lookup would let the
// removed, modified and renamed jobs end as if there were nothing to do, and the change would be
// lost.
TEST_F(IncrementalUpdateTest, ALookupThatFailsFailsTheJobInsteadOfDroppingTheEntry)
{
    const std::vector<FileRow> before = fileRows(databasePath());
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/a.txt")));
    const QString d = createFile(QStringLiteral("d.txt"), "delta");
    createFile(QStringLiteral("b.txt"), "bravo, longer");
    // No files table to look rows up in: every lookup fails.
    execOnIndex(QStringLiteral("ALTER TABLE QVVfiles RENAME TO QVVfiles_away"));
    deleted({entry(inSource(QStringLiteral("a.txt")))}, true);
    created({entry(d)});
    modified({entry(inSource(QStringLiteral("b.txt")))}, true);
    // One job here, although a.txt has a row and is gone: with its lookup failed, the rename job
    // has nothing it could hand on.
    renamed({entry(inSource(QStringLiteral("a.txt")))}, 1);
    std::vector<HeldRetry> retries = takeRetries();
    EXPECT_EQ(retries.size(), 4u) << "no job took a failed lookup for \"no row\"";
    EXPECT_EQ(searches.load(), 0);

    execOnIndex(QStringLiteral("ALTER TABLE QVVfiles_away RENAME TO QVVfiles"));
    EXPECT_EQ(fileRows(databasePath()), before);
    // The removed job's try takes a.txt's row, so the rename's finds none to hand on.
    run(
        [&] {
            for (const HeldRetry &r : retries)
                r.retry();
        },
        4);
    const std::vector<FileRow> rows = fileRows(databasePath());
    EXPECT_EQ(rowOf(rows, QStringLiteral("/a.txt")), nullptr);
    ASSERT_NE(rowOf(rows, QStringLiteral("/d.txt")), nullptr);
    EXPECT_EQ(rowOf(rows, QStringLiteral("/b.txt"))->hash, md5Of("bravo, longer"));
}

// An exception in the middle of a job counts as a failure like an error from the database: the
// rows stay as they were and the list is kept for another try.
TEST_F(IncrementalUpdateTest, AJobThatThrowsIsTriedAgainWithItsChanges)
{
    createFile(QStringLiteral("b.txt"), "bravo, longer");
    // Atomic because the hook is called from the job's thread while the variable belongs to the
    // test. It is captured by reference, so the hook must be gone before another test runs;
    // TearDown takes care of that.
    std::atomic<int> calls{0};
    QVIndexerCntrl::setContentHashForTesting([&](const QString &path) -> QString {
        // Throws on the first call and hashes normally from the second on, so the first try fails
        // and the retry succeeds.
        if (++calls == 1)
            throw std::runtime_error("hash failed");
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? md5Of(file.readAll()) : QString();
    });
    const std::vector<FileRow> before = fileRows(databasePath());
    modified({entry(inSource(QStringLiteral("b.txt")))}, true);
    EXPECT_EQ(fileRows(databasePath()), before);
    EXPECT_EQ(searches.load(), 0);
    std::vector<HeldRetry> retries = takeRetries();
    ASSERT_EQ(retries.size(), 1u) << "a job that threw is not taken for done";

    run([&] { retries.front().retry(); });
    const std::vector<FileRow> rows = fileRows(databasePath());
    const FileRow *b = rowOf(rows, QStringLiteral("/b.txt"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->hash, md5Of("bravo, longer"));
    EXPECT_EQ(b->size, 13);
    EXPECT_EQ(searches.load(), 1);
}

// Follows one source through a whole cycle: tries used up, one request and one alert, silence
// while it keeps failing, a job that succeeds, and then a new request and alert for the next
// failure.
TEST_F(IncrementalUpdateTest, AJobThatKeepsFailingAsksForAFullIndexAndTellsTheUserOnce)
{
    auto alerts = std::make_shared<platform::RecordingAlertPresenter>();
    // The presenter is shared by the whole process, so the previous one is kept and put back at
    // the end.
    const auto previous = platform::setCurrentAlertPresenter(alerts);
    sourcetest::NotificationRecorder posts({QString(indexerkeys::kNeedToBeReindexed)});
    const std::vector<FileRow> before = fileRows(databasePath());
    execOnIndex(QStringLiteral("CREATE TRIGGER no_summary BEFORE INSERT ON QVVinfo BEGIN SELECT RAISE(ABORT, 'no'); END"));
    ASSERT_TRUE(tree.removeFile(QStringLiteral("src/a.txt")));

    // Runs the job and every later try of it; answers the delays asked for.
    const auto failThroughout = [&](const std::function<void()> &queue) {
        std::vector<std::chrono::milliseconds> delays;
        run(queue);
        // Every failed try leaves at most one new retry, and the loop goes on until none is left,
        // which means the job was given up. The lambda refers to held, which stays unchanged until
        // run() has returned.
        for (std::vector<HeldRetry> held = takeRetries(); !held.empty(); held = takeRetries()) {
            EXPECT_EQ(held.size(), 1u);
            delays.push_back(held.front().delay);
            run([&] { held.front().retry(); });
        }
        return delays;
    };
    const std::vector<std::chrono::milliseconds> delays =
        failThroughout([&] { indexer()->updateDeleted({entry(inSource(QStringLiteral("a.txt")))}, record, true); });
    // The first run is not a retry, so there is one delay fewer than tries. Two delays are
    // expected, the second four times the first, which makes three tries in all.
    EXPECT_EQ(qsizetype(delays.size()), QVIndexerCntrl::kUpdateTries - 1);
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{QVIndexerCntrl::kFirstRetryDelay,
                                                              4 * QVIndexerCntrl::kFirstRetryDelay}));
    EXPECT_EQ(fileRows(databasePath()), before);
    EXPECT_EQ(searches.load(), 0);

    // The source is given up to a full index, and the user is told.
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(QString(indexerkeys::kNeedToBeReindexed)) == 1; }));
    const std::vector<sourcetest::Posted> asked = posts.posts(QString(indexerkeys::kNeedToBeReindexed));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().userInfo.value(searchkeys::kPath).toString(), source);
    // The request is posted with its own name as the object, and the source to index travels in
    // the user info.
    EXPECT_EQ(asked.front().object, platform::NotificationObject(QString(indexerkeys::kNeedToBeReindexed)));
    ASSERT_TRUE(testenv::waitFor([&] { return alerts->requestCount() == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(alerts->requests().front().title.contains(source));
    EXPECT_FALSE(alerts->requests().front().informativeText.isEmpty());
    EXPECT_TRUE(alerts->allOnMainThread());

    // Another change that cannot be written neither asks nor alerts again...
    createFile(QStringLiteral("b.txt"), "bravo, longer");
    // A different job and a different file, but the same source: the request already made covers
    // this change too.
    failThroughout([&] { indexer()->updateModified({entry(inSource(QStringLiteral("b.txt")))}, record, true); });
    drainMainThread(); // where a second request and alert would start from
    EXPECT_EQ(alerts->requestCount(), 1);
    EXPECT_EQ(posts.count(QString(indexerkeys::kNeedToBeReindexed)), 1);

    // ...until a job of the source has done its work again.
    execOnIndex(QStringLiteral("DROP TRIGGER no_summary"));
    // b.txt's change was never written, so this job has real work to do and succeeds. That success
    // is what allows the source to ask and alert again.
    modified({entry(inSource(QStringLiteral("b.txt")))}, true);
    EXPECT_EQ(rowOf(fileRows(databasePath()), QStringLiteral("/b.txt"))->hash, md5Of("bravo, longer"));
    execOnIndex(QStringLiteral("CREATE TRIGGER no_summary BEFORE INSERT ON QVVinfo BEGIN SELECT RAISE(ABORT, 'no'); END"));
    // a.txt's row is still in the index, since each earlier removal was rolled back, so the same
    // job can fail a second time. The counts below are totals for the whole test.
    failThroughout([&] { indexer()->updateDeleted({entry(inSource(QStringLiteral("a.txt")))}, record, true); });
    EXPECT_TRUE(testenv::waitFor([&] { return posts.count(QString(indexerkeys::kNeedToBeReindexed)) == 2; }));
    EXPECT_TRUE(testenv::waitFor([&] { return alerts->requestCount() == 2; }));
    platform::setCurrentAlertPresenter(previous);
}

TEST_F(IncrementalUpdateTest, JobsOnAMissingDatabaseAreTriedAgainThenTheSourceIsIndexedAgain)
{
    sourcetest::NotificationRecorder posts({QString(indexerkeys::kNeedToBeReindexed)});
    // Without the database file no job can open the index. Each must count as failed, not as a job
    // with nothing to change.
    ASSERT_EQ(::unlink(platform::bytesOfPath(databasePath()).constData()), 0);
    const QString d = createFile(QStringLiteral("d.txt"), "delta");
    created({entry(d)});
    modified({entry(d)}, true);
    deleted({entry(inSource(QStringLiteral("gone")))}, true);
    // One job: with no index to look in, the rename has no follow-ups.
    renamed({entry(d)}, 1);
    // Starts at 4 for the first run of each job above. Every round of the loop then adds the
    // retries it starts, until all four jobs are given up.
    int tries = 4;
    for (std::vector<HeldRetry> held = takeRetries(); !held.empty(); held = takeRetries()) {
        tries += int(held.size());
        run(
            [&] {
                for (const HeldRetry &r : held)
                    r.retry();
            },
            int(held.size()));
    }
    EXPECT_EQ(tries, 4 * QVIndexerCntrl::kUpdateTries) << "each job tried again with its own list";
    // SQLite creates a missing file when it is opened without further flags. An empty index made
    // that way would look valid while it lacked every file of the source.
    EXPECT_FALSE(QFileInfo::exists(databasePath())) << "an incremental job makes no database";
    EXPECT_EQ(searches.load(), 0);
    // The wait accepts more than one request, so the main thread is drained before the exact count
    // is checked. Four jobs were given up, and a single request is expected.
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(QString(indexerkeys::kNeedToBeReindexed)) >= 1; }));
    drainMainThread();
    const std::vector<sourcetest::Posted> asked = posts.posts(QString(indexerkeys::kNeedToBeReindexed));
    ASSERT_EQ(asked.size(), 1u) << "one full index covers every job given up";
    EXPECT_EQ(asked.front().userInfo.value(searchkeys::kPath).toString(), source);

    // What the registry does with the request: the full index has the new file.
    ASSERT_TRUE(runFullIndex());
    EXPECT_NE(rowOf(fileRows(databasePath()), QStringLiteral("/d.txt")), nullptr);
}

// Checks the static helpers without an index. The relative path keeps its leading slash. A
// folder's ends with a slash too, so the prefix "/a/" does not also match "/ab/x.txt".
TEST(IndexerPathsTest, RelativePathsAndLookupStatements)
{
    EXPECT_EQ(QVIndexerCntrl::subFilePath(QStringLiteral("/s/a/b.txt"), QStringLiteral("/s")),
              QStringLiteral("/a/b.txt"));
    EXPECT_EQ(QVIndexerCntrl::subDirPath(QStringLiteral("/s/a"), QStringLiteral("/s")), QStringLiteral("/a/"));
    // A path that is not below the source has nothing to cut off: the source itself comes back
    // whole instead of as an empty string, which as a prefix would match every row.
    EXPECT_EQ(QVIndexerCntrl::subFilePath(QStringLiteral("/s"), QStringLiteral("/s")), QStringLiteral("/s"));
    EXPECT_EQ(QVIndexerCntrl::subDirPath(QStringLiteral("/"), QStringLiteral("/s")), QStringLiteral("/s"));
    // The path is bound to the placeholder, so quotes in names need no treatment. The folder form
    // uses LIKE with a colon as escape character, so the value bound there must have its %, _ and
    // colons escaped.
    EXPECT_EQ(QVIndexerCntrl::searchWithFormula(qvvdb::kPartialPath, QStringLiteral("file_ID, partial_path"), false),
              QStringLiteral("SELECT file_ID, partial_path FROM QVVfiles WHERE partial_path = ?"));
    EXPECT_EQ(QVIndexerCntrl::searchWithFormula(qvvdb::kPartialPath, QStringLiteral("file_ID, partial_path"), true),
              QStringLiteral("SELECT file_ID, partial_path FROM QVVfiles WHERE partial_path LIKE ? ESCAPE ':'"));
}
