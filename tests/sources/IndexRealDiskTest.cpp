// The index on trees that real Linux disks hold: a pseudo file system mounted
// inside a source, paths past PATH_MAX, a source folder whose own path is
// long, and a full disk under the index. The mounts are made here when the
// test runs as root (CI does); otherwise the cases that need one skip, or fail
// where VELMORA_REQUIRE_UNPRIVILEGED is set.
#include "IndexerTestSupport.h"

#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "sources/store/QVLeftOutCounts.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QDir>

#include <algorithm>
#include <climits>

#include <sys/mount.h>

using namespace indexertest;

namespace {

// A mount made for one test, taken away with it.
class TestMount
{
public:
    // Empty why: mounted.
    TestMount(const QString &point, const char *type, const char *options, QString *why) : m_point(point)
    {
        if (::geteuid() != 0) {
            *why = QStringLiteral("mounting %1 at %2 needs root").arg(QLatin1String(type), point);
            return;
        }
        if (::mount("velmora-test", platform::bytesOfPath(point).constData(), type, 0, options) != 0) {
            *why = QStringLiteral("cannot mount %1 at %2: %3")
                       .arg(QLatin1String(type), point, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~TestMount()
    {
        if (m_mounted && ::umount2(platform::bytesOfPath(m_point).constData(), 0) != 0)
            ::umount2(platform::bytesOfPath(m_point).constData(), MNT_DETACH);
    }
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;

private:
    QString m_point;
    bool m_mounted = false;
};

#define REQUIRE_MOUNT(mount, point, type, options)       \
    QString whyNoMount_;                                 \
    TestMount mount(point, type, options, &whyNoMount_); \
    if (!whyNoMount_.isEmpty())                          \
        TESTENV_SKIP_OR_FAIL(whyNoMount_);

// levels nested folders of 100-byte names below root, a file "f.txt" in each
// holding "content <level % 30>": the levels i and i + 30 are duplicates.
// Answers the path of each file.
std::vector<QByteArray> makeDeepTree(const QString &root, int levels)
{
    std::vector<QByteArray> files;
    const std::string name(100, 'd');
    int fd = ::open(platform::bytesOfPath(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QByteArray path = platform::bytesOfPath(root);
    for (int level = 0; level < levels && fd >= 0; ++level) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0)
            break;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += '/' + QByteArray::fromStdString(name);
        if (fd < 0 || !writeAt(fd, "f.txt", "content " + QByteArray::number(level % 30)))
            break;
        files.push_back(path + "/f.txt");
    }
    if (fd >= 0)
        ::close(fd);
    return files;
}

class IndexRealDiskTest : public IndexerFixture
{
protected:
    // A full index of a source other than the fixture's, to its end.
    static bool indexOtherSource(const std::shared_ptr<QVSourceItem> &other)
    {
        other->indexer()->setSearchRequest([](const std::shared_ptr<QVSourceItem> &) {});
        int ended = 0;
        const auto token = platform::NotificationCenter::defaultCenter().addObserver(
            indexerkeys::kWholeIndexDidStop, QVIndexerCntrl::wholeIndexDidStopObject(other->url()),
            [&](const platform::Notification &) { ++ended; });
        other->indexer()->createDatabaseWithIndex(0, other);
        const bool done = testenv::waitFor([&] { return ended > 0; }, std::chrono::seconds(20));
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        return done && other->indexer()->waitUntilIdle(std::chrono::seconds(10));
    }
};

// ---- Pseudo file systems ----------------------------------------------------------

TEST_F(IndexRealDiskTest, AMountedProcIsNotEnteredAndIsTold)
{
    createFile(QStringLiteral("a.txt"), "same");
    createFile(QStringLiteral("b.txt"), "same");
    const QString proc = tree.createDir(QStringLiteral("src/chroot/proc"));
    createFile(QStringLiteral("chroot/etc/c.txt"), "other");
    REQUIRE_MOUNT(mount, proc, "proc", nullptr);

    // Inline and with hashing threads (the walk ahead reads the folders).
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        indexer()->setHashingThreadCount(threads);
        ASSERT_TRUE(runFullIndex(std::chrono::seconds(20))) << "the index ends";
        QCoreApplication::processEvents();
        std::vector<QString> paths;
        for (const FileRow &row : fileRows(databasePath()))
            paths.push_back(row.partialPath);
        EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("/a.txt"), QStringLiteral("/b.txt"),
                                               QStringLiteral("/chroot/etc/c.txt")}));
        EXPECT_EQ(summaryOf(databasePath()).indexStopped, 0);
        EXPECT_EQ(record->leftOutPseudoCount(), 1u);
        EXPECT_EQ(record->leftOutFirstPseudoPath(), proc);
        EXPECT_EQ(record->leftOutCount(), 0u) << "nothing unreadable";

        // Kept beside the summary: the next start tells it again.
        storetest::RawDb db(databasePath(), SQLITE_OPEN_READONLY);
        const std::optional<QVLeftOutCounts> stored =
            QVLeftOutCounts::readFromDatabase(db.handle(), record->absolutePath());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->pseudoFileSystem, (QVLeftOutCounts::Kind{1, proc}));
        EXPECT_EQ(stored->shownCount(), 0);
    }
}

TEST_F(IndexRealDiskTest, ASourceThatIsAPseudoFileSystemIsNotWalked)
{
    // The walker itself, on /proc as a root: nothing reported, the root told.
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        int items = 0;
        QVDirectoryWalker walker;
        const auto visit = [&](const QVDirectoryWalker::Item &) {
            ++items;
            return QVDirectoryWalker::Action::Continue;
        };
        const QVDirectoryWalker::Result result = ahead ? walker.walkAhead(
                                                     "/proc", visit, [](QByteArrayView) { return true; }, 2)
                                                       : walker.walk("/proc", visit);
        EXPECT_TRUE(result.rootOpened);
        EXPECT_EQ(items, 0);
        EXPECT_EQ(result.pseudoFileSystem.count, 1);
        EXPECT_EQ(result.pseudoFileSystem.example, QByteArray("/proc"));
    }
}

// ---- A file written while it is hashed ---------------------------------------------

// The root's files are examined when the root is read and hashed when the walk
// reaches them, after "sub": a write when "sub" opens comes between the two.
TEST_F(IndexRealDiskTest, AFileWrittenWhileTheWalkHashesItKeepsNoHashUntilItsJob)
{
    createFile(QStringLiteral("sub/a.txt"), "a");
    const QString written = createFile(QStringLiteral("zzz.log"), "old");
    indexer()->setHashingThreadCount(1);
    {
        FolderOpenHook hook([&](const QByteArray &path) {
            if (path.endsWith("/sub")) {
                QFile file(written);
                if (file.open(QIODevice::Append))
                    file.write(" and more");
            }
            return true;
        });
        ASSERT_TRUE(runFullIndex());
    }
    QCoreApplication::processEvents();
    std::vector<FileRow> rows = fileRows(databasePath());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].partialPath, QStringLiteral("/zzz.log"));
    EXPECT_EQ(rows[1].hash, QString()) << "never the hash of bytes the row does not describe";
    EXPECT_EQ(rows[1].size, 3) << "the row is the file as examined";
    EXPECT_EQ(record->leftOutCount(), 0u) << "a file being written is not unreadable";
    EXPECT_EQ(summaryOf(databasePath()).indexStopped, 0);

    // The watcher's job for the write hashes it.
    const int before = jobsEnded;
    indexer()->updateModified(
        QVariantList{QVariantMap{{QStringLiteral("path"), written}, {QStringLiteral("isDir"), false}}}, record, true);
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded > before; }, std::chrono::seconds(10)));
    rows = fileRows(databasePath());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].hash, md5Of("old and more"));
    EXPECT_EQ(rows[1].size, 12);
}

// ---- Paths past PATH_MAX -----------------------------------------------------------

TEST_F(IndexRealDiskTest, FilesPastPathMaxStayInTheIndexThroughTheLiveJobs)
{
    const std::vector<QByteArray> files = makeDeepTree(source, 60);
    ASSERT_EQ(files.size(), 60u);
    ASSERT_GT(files.back().size(), PATH_MAX);
    ASSERT_TRUE(runFullIndex());
    ASSERT_EQ(fileRows(databasePath()).size(), 60u);

    // The watcher reports a deep file as changed (its date moved), and as
    // removed (a rename that came back): the jobs see it is there.
    const QString deepest = platform::pathFromBytes(files.back());
    QVariantList entries{QVariantMap{{QStringLiteral("path"), deepest}, {QStringLiteral("isDir"), false}}};
    const int before = jobsEnded;
    indexer()->updateDeleted(entries, record, true);
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded > before; }, std::chrono::seconds(10)));
    EXPECT_EQ(fileRows(databasePath()).size(), 60u) << "no row of a file that is there goes";

    const int fd = platform::openAnyLength(files.back().constData(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "changed", 7), 7);
    ::close(fd);
    const int beforeModified = jobsEnded;
    indexer()->updateModified(entries, record, true);
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded > beforeModified; }, std::chrono::seconds(10)));
    const std::vector<FileRow> rows = fileRows(databasePath());
    ASSERT_EQ(rows.size(), 60u);
    const auto deepRow = std::max_element(rows.begin(), rows.end(), [](const FileRow &a, const FileRow &b) {
        return a.partialPath.size() < b.partialPath.size();
    });
    EXPECT_EQ(deepRow->hash, md5Of("changed")) << "the deep file was hashed again";
    EXPECT_EQ(deepRow->size, 7);
    EXPECT_EQ(retryCount(), 0) << "no job failed";
    testenv::emptyFolder(source);
}

// ---- A source folder with a long path ------------------------------------------

TEST_F(IndexRealDiskTest, ASourceWithALongPathGetsAnIndexFileItCanOpen)
{
    // Whole folders up to 4,048 bytes of path.
    QString deep = source;
    while (deep.size() < 4048 - 101)
        deep += QLatin1Char('/') + QString(100, QLatin1Char('e'));
    deep += QLatin1Char('/') + QString(4048 - deep.size() - 1, QLatin1Char('f'));
    ASSERT_EQ(platform::bytesOfPath(deep).size(), 4048);
    ASSERT_TRUE(QDir().mkpath(deep));
    tree.createFile(deep.mid(tree.root().size() + 1) + QStringLiteral("/a.bin"), "x");
    tree.createFile(deep.mid(tree.root().size() + 1) + QStringLiteral("/b.bin"), "x");
    // A sibling of the same name below another long parent.
    const QString sibling =
        deep.left(deep.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("2/") + deep.section(QLatin1Char('/'), -1);

    const auto longRecord = QVSourceItem::initWithDictionary(sourcetest::itemFor(deep), nullptr);
    const auto siblingRecord = QVSourceItem::initWithDictionary(sourcetest::itemFor(sibling), nullptr);
    const QString file = longRecord->databaseFilePath();
    EXPECT_LE(platform::bytesOfPath(file).size(), 480) << qPrintable(file);
    EXPECT_TRUE(file.startsWith(platform::databasesFolder() + QLatin1Char('/')));
    EXPECT_TRUE(file.contains(QLatin1Char('/') + QString(100, QLatin1Char('e')) + QLatin1Char('/')))
        << "the first folders stay readable: " << qPrintable(file);
    EXPECT_TRUE(file.endsWith(QStringLiteral(".vdb")));
    EXPECT_NE(file, siblingRecord->databaseFilePath());
    EXPECT_EQ(file, longRecord->databaseFilePath()) << "the same every time";
    // A short source keeps the name it always had.
    EXPECT_EQ(record->databaseFilePath(),
              platform::databasesFolder() + record->pathForDatabase().left(record->pathForDatabase().lastIndexOf('/'))
                  + QLatin1Char('/') + record->databaseName() + QStringLiteral(".vdb"));

    ASSERT_TRUE(indexOtherSource(longRecord));
    EXPECT_TRUE(longRecord->indexFailure().isEmpty()) << qPrintable(longRecord->indexFailure());
    EXPECT_EQ(longRecord->databasePath(), file);
    EXPECT_EQ(fileRows(file).size(), 2u);
    EXPECT_EQ(summaryOf(file).indexStopped, 0);
}

// A path that SQLite could open (up to about 510 bytes) but that is now
// bounded: an index made under its old name stays the source's.
TEST_F(IndexRealDiskTest, AnIndexUnderTheNameOfBeforeTheBoundIsKept)
{
    const auto recordAt = [&](const QString &path) {
        return QVSourceItem::initWithDictionary(sourcetest::itemFor(path), nullptr);
    };
    const QString base = tree.createDir(QStringLiteral("src/s"));
    const qsizetype shortLength = platform::bytesOfPath(recordAt(base)->unboundedDatabaseFilePath()).size();
    ASSERT_GT(shortLength, 0);
    ASSERT_LT(shortLength, 490) << "the test's folders leave room";
    // Folders of at most 200 bytes that make up the missing length.
    QString folder = source;
    for (qsizetype missing = 495 - shortLength; missing > 0;) {
        const qsizetype name = qMax<qsizetype>(1, qMin<qsizetype>(200, missing - 1));
        folder += QLatin1Char('/') + QString(name, QLatin1Char('p'));
        missing -= name + 1;
    }
    folder += QStringLiteral("/s");
    ASSERT_TRUE(QDir().mkpath(folder));
    tree.createFile(folder.mid(tree.root().size() + 1) + QStringLiteral("/a.txt"), "a");
    const auto old = recordAt(folder);
    const QString oldName = old->unboundedDatabaseFilePath();
    ASSERT_EQ(platform::bytesOfPath(oldName).size(), 495) << qPrintable(oldName);
    ASSERT_NE(old->databaseFilePath(), oldName) << "bounded now";

    // The index as an earlier version made it, under the old name.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(oldName).path()));
    {
        QVVelmoraSQLite store;
        ASSERT_TRUE(store.createDatabaseWithFilePath(oldName));
    }
    old->setDatabasePath(oldName);
    ASSERT_TRUE(indexOtherSource(old));
    EXPECT_EQ(old->databasePath(), oldName);
    EXPECT_EQ(fileRows(oldName).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(old->databaseFilePath())) << "no second index file";
}

// ---- A full disk under the index --------------------------------------------------

TEST_F(IndexRealDiskTest, AFullDiskIsToldOnceTheSummaryAgreesAndSpaceBackIndexesAgain)
{
    const QString databases = platform::databasesFolder();
    ASSERT_TRUE(QDir().mkpath(databases));
    REQUIRE_MOUNT(mount, databases, "tmpfs", "size=16m,mode=0755");
    // Rows of long names, far more than the disk holds once it is filled.
    const QString name(180, QLatin1Char('n'));
    for (int i = 0; i < 6000; ++i)
        createFile(QStringLiteral("%1/%2-%3.txt").arg(i / 500).arg(name).arg(i), QByteArray::number(i % 100));
    auto alerts = std::make_shared<platform::RecordingAlertPresenter>();
    const auto previous = platform::setCurrentAlertPresenter(alerts);
    ASSERT_TRUE(runFullIndex(std::chrono::seconds(60)));
    const QString file = databasePath();
    ASSERT_EQ(fileRows(file).size(), 6000u);
    const QString filler = databases + QStringLiteral("/filler");
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'z');
        while (fill.write(block) == block.size()) {}
        // What is left of the disk holds a small transaction, not the rewrite of every row.
        fill.close();
        ASSERT_TRUE(QFile::resize(filler, qMax<qint64>(0, QFileInfo(filler).size() - 512 * 1024)));
    }
    // Every row changes (new content, new dates), so the re-index rewrites them all.
    for (int i = 0; i < 6000; i += 1)
        createFile(QStringLiteral("%1/%2-%3.txt").arg(i / 500).arg(name).arg(i), "changed " + QByteArray::number(i));
    createFile(QStringLiteral("z/new-%1.txt").arg(name), "new");

    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(runFullIndex(std::chrono::seconds(60)));
        QCoreApplication::processEvents();
        EXPECT_TRUE(record->indexWasStopped()) << "not taken for complete";
        const Summary summary = summaryOf(file);
        const std::vector<FileRow> rows = fileRows(file);
        EXPECT_EQ(summary.indexStopped, 1);
        EXPECT_EQ(summary.itemsCount, qint64(rows.size())) << "the summary counts the rows that stand";
        EXPECT_EQ(record->itemsCount(), rows.size());
        EXPECT_TRUE(indexer()->isWaitingForSpace());
    }
    ASSERT_EQ(alerts->requestCount(), 1) << "told once";
    const platform::AlertRequest told = alerts->requests().first();
    EXPECT_EQ(told.title, platform::fillPlaceholders(
                              platform::localizedString(QStringLiteral("index_disk_full"), QStringLiteral("Errors")),
                              {record->name()}));
    EXPECT_TRUE(told.informativeText.contains(QFileInfo(file).path())) << qPrintable(told.informativeText);

    // The look at the disk waits on the retry scheduler; while full, it looks again.
    std::vector<HeldRetry> looks = takeRetries();
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks.front().delay, QVIndexerCntrl::kSpaceLookInterval);
    looks.front().retry();
    ASSERT_TRUE(testenv::waitFor([&] { return retryCount() == 1; }, std::chrono::seconds(10)));

    std::atomic<int> asked{0};
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QString(indexerkeys::kNeedToBeReindexed), nullptr, [&](const platform::Notification &) { ++asked; });
    ASSERT_TRUE(QFile::remove(filler));
    takeRetries().front().retry();
    ASSERT_TRUE(testenv::waitFor([&] { return asked.load() == 1; }, std::chrono::seconds(10)))
        << "space back: the source is indexed again";
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_FALSE(indexer()->isWaitingForSpace());
    EXPECT_EQ(retryCount(), 0);

    ASSERT_TRUE(runFullIndex(std::chrono::seconds(60)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(record->indexWasStopped());
    EXPECT_EQ(fileRows(file).size(), 6001u);
    EXPECT_EQ(summaryOf(file).itemsCount, 6001);
    EXPECT_EQ(fileRows(file).back().hash, md5Of("new"));
    platform::setCurrentAlertPresenter(previous);
}

} // namespace
