#include "platform/files/FileOps.h"
#include "platform/files/PartCopies.h"

#include "FileOpsTestSupport.h"
#include "Gate.h"
#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::FileError;
using platform::FileOps;

using fileopstest::acrossDevices;
using fileopstest::anyCopyListed;
using fileopstest::CopySeams;
using testenv::contents;
using testenv::exists;
using testenv::namesIn;

namespace {

constexpr qint64 kChunk = 1024 * 1024;

// Runs copy in a child process that stops after writing its first chunk,
// and kills it there with SIGKILL, as a crash would.
testing::AssertionResult killDuringCopy(const std::function<void()> &copy)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return testing::AssertionFailure() << "no pipe: " << std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0)
        return testing::AssertionFailure() << "no fork: " << std::strerror(errno);
    if (child == 0) {
        ::close(ready[0]);
        const int signal = ready[1];
        FileOps::setCopyChunkHookForTesting([signal](qint64) {
            const char byte = 'c';
            if (::write(signal, &byte, 1) != 1)
                ::_exit(4);
            for (;;)
                ::pause();
        });
        copy();
        ::_exit(3); // ended without writing a chunk
    }
    ::close(ready[1]);
    struct pollfd waiting = {ready[0], POLLIN, 0};
    int polled;
    do
        polled = ::poll(&waiting, 1, 20000);
    while (polled < 0 && errno == EINTR);
    char byte = 0;
    const bool reached = polled == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!reached)
        return testing::AssertionFailure() << "the copy never wrote its first chunk (child status " << status << ")";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return testing::AssertionFailure() << "the child was not killed (status " << status << ")";
    return testing::AssertionSuccess();
}

QStringList hiddenCopies(const QString &folder)
{
    return namesIn(folder).filter(QRegularExpression(QStringLiteral("^\\.velmora-copy-")));
}

// As the list stores a path: percent-encoded, links of its folders resolved.
QByteArray listLine(const QString &path)
{
    const QFileInfo info(path);
    return platform::bytesOfPath(info.dir().canonicalPath() + QLatin1Char('/') + info.fileName()).toPercentEncoding("/");
}

void appendToList(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(platform::partcopies::file()).path());
    QFile list(platform::partcopies::file());
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write(text);
}

enum class Way { Copy, MoveAcrossDevices };

void copyOrMove(Way way, const QString &from, const QString &to)
{
    if (way == Way::Copy)
        FileOps().copyItem(from, to);
    else
        acrossDevices(from).moveItem(from, to);
}

// A second file system, where /dev/shm is one: its folder, or empty.
class OtherFileSystem
{
public:
    explicit OtherFileSystem(const QString &besides)
        : m_folder(QStringLiteral("/dev/shm/velmora-crash-%1").arg(QCoreApplication::applicationPid()))
    {
        if (!QDir().mkpath(m_folder) || testenv::statOf(m_folder).st_dev == testenv::statOf(besides).st_dev) {
            QDir(m_folder).removeRecursively();
            m_folder.clear();
        }
    }
    ~OtherFileSystem()
    {
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
    }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

} // namespace

// Killed half-way, a copy of a file leaves nothing at its destination, not
// even a hidden file, and the source as it was.
TEST(FileOpsCrashTest, AKilledCopyOfAFileLeavesNothing)
{
    for (const Way way : {Way::Copy, Way::MoveAcrossDevices}) {
        SCOPED_TRACE(way == Way::Copy ? "copy" : "move across devices");
        testenv::TempTree tree;
        const QByteArray data(5 * kChunk + 7, 'k');
        const QString from = tree.createFile(QStringLiteral("src/big.bin"), data);
        const QString folder = tree.createDir(QStringLiteral("dest"));
        if (!fileopstest::hasUnnamedFiles(folder))
            GTEST_SKIP() << "no O_TMPFILE on this file system; the temporary-name cases cover the copy here";

        ASSERT_TRUE(killDuringCopy([&] { copyOrMove(way, from, folder + QStringLiteral("/big.bin")); }));
        EXPECT_TRUE(namesIn(folder).isEmpty()) << namesIn(folder).join(u',').toStdString();
        EXPECT_EQ(contents(from), data);
        EXPECT_FALSE(anyCopyListed());
    }
}

// The same with a real move to another file system (a tmpfs).
TEST(FileOpsCrashTest, AKilledMoveToAnotherFileSystemLeavesNothing)
{
    testenv::TempTree tree;
    const OtherFileSystem other(tree.root());
    if (other.folder().isEmpty())
        GTEST_SKIP() << "no second file system at /dev/shm";
    const QByteArray data(5 * kChunk, 'v');
    const QString from = tree.createFile(QStringLiteral("big.bin"), data);

    ASSERT_TRUE(killDuringCopy([&] { FileOps().moveItem(from, other.folder() + QStringLiteral("/big.bin")); }));
    EXPECT_TRUE(namesIn(other.folder()).isEmpty()) << namesIn(other.folder()).join(u',').toStdString();
    EXPECT_EQ(contents(from), data);
    EXPECT_FALSE(anyCopyListed());
}

// Where the copy needs a temporary name (a folder, or a file system without
// O_TMPFILE), the killed copy leaves it, listed; the start-up clean-up
// removes it and nothing else, even beside a damaged list.
TEST(FileOpsCrashTest, AKilledCopyUnderATemporaryNameIsRemovedAtStartUp)
{
    for (const bool folderCopy : {false, true}) {
        SCOPED_TRACE(folderCopy ? "a folder" : "a file without O_TMPFILE");
        testenv::installFreshEnvironment();
        testenv::TempTree tree;
        const CopySeams seams(false);
        const QByteArray data(4 * kChunk + 1, 't');
        const QString big = tree.createFile(QStringLiteral("src/Album/big.bin"), data);
        tree.createFile(QStringLiteral("src/Album/small.txt"), "small");
        const QString from = folderCopy ? tree.path(QStringLiteral("src/Album")) : big;
        const QString folder = tree.createDir(QStringLiteral("dest"));
        tree.createFile(QStringLiteral("dest/keep.txt"), "keep");
        // A line naming a file of the user, and a last line cut short.
        const QString precious = tree.createFile(QStringLiteral("dest/precious.txt"), "precious");
        appendToList(listLine(precious) + "\n/garbage without an end");

        ASSERT_TRUE(killDuringCopy([&] { FileOps().copyItem(from, folder + QStringLiteral("/copy")); }));
        const QStringList left = hiddenCopies(folder);
        ASSERT_EQ(left.size(), 1) << namesIn(folder).join(u',').toStdString();
        EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + left.first()).isDir(), folderCopy);
        EXPECT_TRUE(contents(platform::partcopies::file()).contains(listLine(folder + QLatin1Char('/') + left.first())));

        FileOps::removeRecordedPartCopies();
        EXPECT_EQ(namesIn(folder), (QStringList{"keep.txt", "precious.txt"}));
        EXPECT_EQ(contents(precious), QByteArray("precious"));
        EXPECT_EQ(contents(big), data);
        EXPECT_FALSE(anyCopyListed()) << contents(platform::partcopies::file()).toStdString();
    }
}

// The next copy or move into a folder first removes what a killed copy left
// there; what is listed for another folder waits for its own.
TEST(FileOpsCrashTest, ACopyIntoAFolderFirstRemovesTheLeftoversListedThere)
{
    testenv::TempTree tree;
    const QByteArray data(3 * kChunk, 'l');
    const QString from = tree.createFile(QStringLiteral("src/big.bin"), data);
    const QString here = tree.createDir(QStringLiteral("here"));
    const QString there = tree.createDir(QStringLiteral("there"));
    {
        const CopySeams seams(false);
        ASSERT_TRUE(killDuringCopy([&] { FileOps().copyItem(from, here + QStringLiteral("/big.bin")); }));
    }
    ASSERT_EQ(hiddenCopies(here).size(), 1);
    // A folder left in the other one, with a read-only folder inside.
    const QString otherLeftover = tree.createFile(QStringLiteral("there/.velmora-copy-feed/locked/a"), "a");
    ::chmod(platform::bytesOfPath(tree.path(QStringLiteral("there/.velmora-copy-feed/locked"))).constData(), 0500);
    appendToList(listLine(tree.path(QStringLiteral("there/.velmora-copy-feed"))) + '\n');

    const QString small = tree.createFile(QStringLiteral("src/small.txt"), "small");
    FileError error;
    ASSERT_TRUE(FileOps().copyItem(small, here + QStringLiteral("/small.txt"), &error)) << error.text.toStdString();
    EXPECT_EQ(namesIn(here), QStringList{"small.txt"});
    EXPECT_TRUE(exists(otherLeftover));

    ASSERT_TRUE(acrossDevices(small).moveItem(small, there + QStringLiteral("/small.txt"), &error))
        << error.text.toStdString();
    EXPECT_EQ(namesIn(there), QStringList{"small.txt"});
    EXPECT_EQ(contents(from), data);
    EXPECT_FALSE(anyCopyListed());
}

// Only a clean absolute path whose last name begins with the prefix is ever
// acted on; each damaged line names something that must stay.
TEST(FileOpsCrashTest, DamagedLinesOfTheListRemoveNothing)
{
    testenv::TempTree tree;
    const QString root = QDir(tree.root()).canonicalPath();
    struct Row
    {
        const char *why;
        QString item;    // made, and must stay
        QByteArray line; // the damaged line
    };
    const QString relative = root + QStringLiteral("/.velmora-copy-relative");
    const std::vector<Row> rows = {
        {"no prefix", root + QStringLiteral("/precious.txt"),
         platform::bytesOfPath(root + QStringLiteral("/precious.txt"))},
        {"prefix on a folder above", root + QStringLiteral("/.velmora-copy-folder/inner.txt"),
         platform::bytesOfPath(root + QStringLiteral("/.velmora-copy-folder/inner.txt"))},
        {"a step up", root + QStringLiteral("/.velmora-copy-up"),
         platform::bytesOfPath(root + QStringLiteral("/sub/../.velmora-copy-up"))},
        {"relative (the clean-up runs in /)", relative, platform::bytesOfPath(relative.mid(1))},
    };
    tree.createDir(QStringLiteral("sub"));
    QByteArray list;
    for (const Row &row : rows) {
        QDir().mkpath(QFileInfo(row.item).path());
        QFile made(row.item);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << row.why;
        list += row.line + '\n';
    }
    // Bytes that are no path, and one entry in order, to show that the clean-up ran.
    const QString leftover = tree.createFile(QStringLiteral(".velmora-copy-0123abcd"), "part");
    list += QByteArray("\x01\xff\xfe%%zz\n") + listLine(leftover) + '\n';
    appendToList(list);

    const QString before = QDir::currentPath();
    QDir::setCurrent(QStringLiteral("/"));
    FileOps::removeRecordedPartCopies();
    QDir::setCurrent(before);

    for (const Row &row : rows)
        EXPECT_TRUE(exists(row.item)) << row.why;
    EXPECT_FALSE(exists(leftover));
    EXPECT_FALSE(anyCopyListed()) << "the damaged lines are not kept either";
}

// A copy that runs in this process keeps its temporary, whatever another
// copy into the same folder or the start-up clean-up does meanwhile.
TEST(FileOpsCrashTest, ACopyRunningNowKeepsItsTemporary)
{
    testenv::TempTree tree;
    const CopySeams seams(false);
    const QByteArray data(3 * kChunk, 'r');
    const QString from = tree.createFile(QStringLiteral("src/big.bin"), data);
    const QString folder = tree.createDir(QStringLiteral("dest"));

    // The copy pauses at its first chunk.
    testenv::Gate resume(std::chrono::seconds(20));
    std::atomic<std::thread::id> held{};
    FileOps::setCopyChunkHookForTesting([&](qint64) {
        if (std::this_thread::get_id() != held.load())
            return;
        resume.pass();
        held = std::thread::id();
    });
    bool copied = false;
    std::thread copying([&] {
        held = std::this_thread::get_id();
        copied = FileOps().copyItem(from, folder + QStringLiteral("/big.bin"));
    });
    EXPECT_TRUE(resume.waitUntilReached(std::chrono::seconds(20)));
    EXPECT_EQ(hiddenCopies(folder).size(), 1);

    const QString small = tree.createFile(QStringLiteral("src/small.txt"), "small");
    EXPECT_TRUE(FileOps().copyItem(small, folder + QStringLiteral("/small.txt")));
    FileOps::removeRecordedPartCopies();
    EXPECT_EQ(hiddenCopies(folder).size(), 1) << "the running copy's temporary stays";
    resume.open();
    copying.join();

    EXPECT_TRUE(copied);
    EXPECT_EQ(contents(folder + QStringLiteral("/big.bin")), data);
    EXPECT_EQ(namesIn(folder), (QStringList{"big.bin", "small.txt"}));
    EXPECT_FALSE(anyCopyListed());
}

// Copies from several threads at once under temporary names: each one's
// entry comes and goes, none is lost or left behind in the list.
TEST(FileOpsCrashTest, CopiesFromSeveralThreadsKeepTheListWhole)
{
    testenv::TempTree tree;
    const CopySeams seams(false);
    const QString folder = tree.createDir(QStringLiteral("dest"));
    constexpr int kThreads = 4, kCopies = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    QStringList expected;
    for (int t = 0; t < kThreads; ++t) {
        const QString from = tree.createFile(QStringLiteral("src/%1/f").arg(t), QByteArray(100 + t, 'x'));
        for (int i = 0; i < kCopies; ++i)
            expected << QStringLiteral("%1-%2").arg(t).arg(i, 2, 10, QLatin1Char('0'));
        threads.emplace_back([=, &failures] {
            for (int i = 0; i < kCopies; ++i) {
                const QString to = folder + QStringLiteral("/%1-%2").arg(t).arg(i, 2, 10, QLatin1Char('0'));
                if (!FileOps().copyItem(from, to))
                    ++failures;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    expected.sort();
    EXPECT_EQ(namesIn(folder), expected);
    EXPECT_FALSE(anyCopyListed()) << contents(platform::partcopies::file()).toStdString();
}
