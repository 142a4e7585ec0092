/*
 * Checks FileMD5HashCreateWithPath against known digests and against hashes of the same bytes held
 * in memory. The tests put files, links and special files into a temporary tree, call the function
 * by URL, by path or by folder descriptor, and compare the returned text. An empty string is the
 * expected answer when there is no digest to give, and where an error pointer is passed, its value
 * tells success from a changed file. Cases that could block run on a worker thread with a time
 * limit, and bounded hashes take their limits from a stat made before the call.
 */
#include "library/FileMD5HashCreateWithPath.h"
#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Hashes the bytes in a single call, with no chunks involved, and returns lower-case hex, so the
// text can be compared directly with the function's answer.
QString referenceHash(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The same size and seed give the same bytes on each run, so a failing digest can be reproduced.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The array starts with undefined content, so the loop has to write each position.
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(generator.bounded(256));
    return out;
}

// Runs the hash on a worker and waits at most `timeout` for it. When it hangs,
// `unblock` is called to free it (for a FIFO: a writer opens and closes it) and
// the test fails instead of hanging.
std::optional<QString> hashWithin(const QString &path, std::chrono::milliseconds timeout,
                                  const std::function<void()> &unblock = {})
{
    struct State
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<QString> result;
    };
    // Shared ownership, because the worker may be detached below: it holds its own reference to
    // the mutex and result, which locals captured by reference could not offer once this function
    // has returned.
    auto state = std::make_shared<State>();
    std::thread worker([state, path] {
        // Hashed before the mutex is taken. A waiter needs the mutex back even to report a
        // timeout, so holding it here would turn the time limit into an endless wait.
        QString hash = FileMD5HashCreateWithPath(QUrl::fromLocalFile(path), 4096);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->result = hash;
        state->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate covers a worker that finished before the wait began, whose notification would
    // otherwise be missed, and wakeups without a result.
    if (state->done.wait_for(lock, timeout, [&] { return state->result.has_value(); })) {
        lock.unlock();
        // After the join no other thread touches the state, so the result is read without the
        // mutex.
        worker.join();
        return state->result;
    }
    lock.unlock();
    if (unblock)
        unblock();
    lock.lock();
    if (state->done.wait_for(lock, std::chrono::seconds(2), [&] { return state->result.has_value(); })) {
        lock.unlock();
        worker.join();
    } else {
        lock.unlock();
        worker.detach(); // stuck for good (reading a device); the state outlives it
    }
    // A result that came only after unblocking is dropped too: nullopt means "too late", while an
    // optional holding an empty string is an answer given in time.
    return std::nullopt;
}

// An MD5 digest is 16 bytes, so its hex text has 32 characters. Upper-case digits are refused:
// "d41d..." may pass, "D41D..." does not.
bool isHashText(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

class FileMD5HashTest : public testing::Test
{
protected:
    testenv::TempTree tree;
};

// Cases that mean something only for an ordinary user (root reads anything).
class FileMD5HashAsUserTest : public FileMD5HashTest
{
};

} // namespace

TEST_F(FileMD5HashTest, Rfc1321TestSuite)
{
    struct Vector
    {
        const char *message;
        const char *digest;
    };
    // The first entry matters beyond its digest: an empty file has a 32-character hash, which
    // keeps it apart from the empty string returned on failure.
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    int i = 0;
    for (const Vector &v : vectors) {
        const QString file = tree.createFile(QStringLiteral("v%1").arg(i++), QByteArray(v.message));
        // The chunk size must not influence the digest. For "abc", chunk 1 splits the message into
        // three pieces, 3 matches its length exactly and 4096 exceeds it; 0 has to give the same
        // digest as well.
        for (quint32 chunk : {0u, 1u, 3u, 4096u}) {
            const QString hash = FileMD5HashCreateWithPath(QUrl::fromLocalFile(file), chunk);
            EXPECT_EQ(hash, QString::fromLatin1(v.digest)) << '"' << v.message << "\" chunk " << chunk;
            EXPECT_TRUE(isHashText(hash));
        }
    }
}

TEST_F(FileMD5HashTest, ChunkBoundariesGiveTheDigestOfTheWholeContent)
{
    // Exact multiples of the chunk end with a read of 0 bytes; one more byte
    // ends with a short read. A file far larger than the chunk is checked
    // against the digest of the same bytes held in memory.
    const qsizetype sizes[] = {4096, 4096 * 3, 4096 * 3 + 1, 4095, 16, 17, 3 * 1024 * 1024 + 123};
    for (qsizetype size : sizes) {
        const QByteArray bytes = randomBytes(size, quint32(size));
        const QString file = tree.createFile(QStringLiteral("f%1").arg(size), bytes);
        // Chunk 15 divides 4095 exactly (273 pieces) but leaves 1 byte of 16 and 2 of 17. The
        // large file is 3 pieces of 1 << 20 plus 123 bytes.
        for (quint32 chunk : {0u, 4096u, 15u, 65536u, 1u << 20}) {
            if (size > 100000 && chunk < 4096)
                continue; // byte-sized reads of megabytes prove nothing more
            EXPECT_EQ(FileMD5HashCreateWithPath(QUrl::fromLocalFile(file), chunk), referenceHash(bytes))
                << size << " bytes, chunk " << chunk;
        }
        EXPECT_EQ(FileMD5HashCreateWithPath(file, 4096), referenceHash(bytes)) << "path form, " << size;
    }
}

TEST_F(FileMD5HashTest, NonRegularFilesAnswerNothingAtOnce)
{
    const QString fifo = tree.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(fifo).constData(), 0600), 0);
    const QString folder = tree.createDir(QStringLiteral("folder"));
    const QString zeroLink = tree.path(QStringLiteral("zero"));
    // Reading this target never reaches an end, so the answer has to come from the kind of file
    // behind the link, not from its content.
    ASSERT_EQ(::symlink("/dev/zero", platform::bytesOfPath(zeroLink).constData()), 0);
    const QString fifoLink = tree.path(QStringLiteral("pipe link"));
    ASSERT_EQ(::symlink(platform::bytesOfPath(fifo).constData(), platform::bytesOfPath(fifoLink).constData()), 0);

    // Nobody ever writes to the FIFO; should the hash block in open, a writer
    // that opens and closes it lets it go so the test can fail instead of hang.
    auto releaseFifo = [&] {
        // O_NONBLOCK keeps this helper from blocking itself: with no reader on the FIFO, open
        // fails at once and there is nothing to close. With a reader waiting in open, it succeeds,
        // and the close then gives that reader an end of file.
        const int fd = ::open(platform::bytesOfPath(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    };
    struct Case
    {
        const char *what;
        QString path;
    };
    const Case cases[] = {
        {"FIFO without a writer", fifo},
        {"link to a FIFO", fifoLink},
        {"device", QStringLiteral("/dev/null")},
        {"link to an endless device", zeroLink},
        {"folder", folder},
        {"missing file", tree.path(QStringLiteral("missing"))},
        {"dangling link",
         [&] {
             // Runs while the array is being built, so the link exists before the loop starts.
             // EXPECT is used because ASSERT returns without a value, which a lambda returning a
             // QString cannot do.
             const QString p = tree.path(QStringLiteral("dangling"));
             EXPECT_EQ(::symlink("no-such-target", platform::bytesOfPath(p).constData()), 0);
             return p;
         }()},
    };
    for (const Case &c : cases) {
        const auto hash = hashWithin(c.path, std::chrono::seconds(5), releaseFifo);
        ASSERT_TRUE(hash.has_value()) << c.what << ": did not answer at once";
        EXPECT_TRUE(hash->isEmpty()) << c.what << " gave " << hash->toStdString();
    }
    // A null URL, a URL that is not a local file and a null path name no file that could block, so
    // they are called directly without a worker.
    EXPECT_TRUE(FileMD5HashCreateWithPath(QUrl(), 4096).isEmpty());
    EXPECT_TRUE(FileMD5HashCreateWithPath(QUrl(QStringLiteral("https://example.org/a")), 4096).isEmpty());
    EXPECT_TRUE(FileMD5HashCreateWithPath(QString(), 4096).isEmpty());
}

// The counterpart to the links above: a link as such is no reason for an empty answer, the target
// decides. The expected digest is that of "abc".
TEST_F(FileMD5HashTest, LinkToARegularFileHashesTheTarget)
{
    const QString target = tree.createFile(QStringLiteral("data/target.bin"), "abc");
    const QString link = tree.path(QStringLiteral("link"));
    ASSERT_EQ(::symlink("data/target.bin", platform::bytesOfPath(link).constData()), 0); // relative to the link's folder
    EXPECT_EQ(FileMD5HashCreateWithPath(QUrl::fromLocalFile(link), 4096),
              QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(FileMD5HashAsUserTest, UnreadableFileAnswersNothing)
{
    TESTENV_REQUIRE_ORDINARY_USER();
    const QString file = tree.createFile(QStringLiteral("secret"), "abc");
    ASSERT_EQ(::chmod(platform::bytesOfPath(file).constData(), 0), 0);
    // Confirms that the mode change really took away read access; otherwise the empty answer
    // expected below would have no ground.
    ASSERT_NE(::access(platform::bytesOfPath(file).constData(), R_OK), 0);
    EXPECT_TRUE(FileMD5HashCreateWithPath(QUrl::fromLocalFile(file), 4096).isEmpty());
}

TEST_F(FileMD5HashTest, ReadErrorAnswersNothing)
{
    // A regular file whose first read fails (EIO: address 0 is not mapped), for
    // root as for anybody.
    const QString mem = QStringLiteral("/proc/self/mem");
    struct stat st = {};
    // The file must pass as a regular one, or an empty answer could come from the check of its
    // kind and the failing read would never be reached.
    if (::stat(platform::bytesOfPath(mem).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        GTEST_SKIP() << "no /proc/self/mem";
    EXPECT_TRUE(FileMD5HashCreateWithPath(QUrl::fromLocalFile(mem), 4096).isEmpty());
}

TEST_F(FileMD5HashTest, ThreadsHashAtOnceWithoutSharingState)
{
    QList<QByteArray> contents;
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        // Sizes run from 200000 to 228672 bytes and each file has its own seed, so state mixed up
        // between two calls would show as a wrong digest.
        contents.append(randomBytes(200000 + i * 4096, quint32(i + 100)));
        files.append(tree.createFile(QStringLiteral("t%1").arg(i), contents.last()));
    }
    // Sized before the threads start: each one assigns only its own element, and nothing is
    // appended or moved while they run.
    QStringList results(files.size());
    std::vector<std::thread> threads;
    for (int i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] { results[i] = FileMD5HashCreateWithPath(QUrl::fromLocalFile(files[i]), 4096); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(results[i], referenceHash(contents[i])) << i;
}

TEST_F(FileMD5HashTest, StopFlagEndsTheReadAndAnswersNothing)
{
    const QByteArray bytes = randomBytes(300000, 7);
    const QString file = tree.createFile(QStringLiteral("large"), bytes);
    std::atomic<bool> stop{false};
    EXPECT_EQ(FileMD5HashCreateWithPath(file, 4096, &stop), referenceHash(bytes)) << "a clear flag changes nothing";
    // Set before the calls, so the outcome does not depend on timing. The flag must still be set
    // after the first call, since the second relies on it.
    stop = true;
    EXPECT_TRUE(FileMD5HashCreateWithPath(file, 4096, &stop).isEmpty());
    EXPECT_TRUE(FileMD5HashCreateWithPath(QUrl::fromLocalFile(file), 4096, &stop).isEmpty());
}

// ---- Bounded to the file as examined ------------------------------------------------

namespace {

// Uses lstat, so a link would be described itself and not its target. If the call fails, the test
// is marked as failed but goes on with a bound of zero size and date.
ContentHashBound boundOf(const QString &path)
{
    struct stat st = {};
    EXPECT_EQ(::lstat(platform::bytesOfPath(path).constData(), &st), 0);
    return ContentHashBound{quint64(st.st_size), st.st_mtim};
}

} // namespace

TEST_F(FileMD5HashTest, ABoundedHashOfTheFileAsExaminedIsItsDigest)
{
    const QByteArray bytes = randomBytes(200000, 11);
    const QString file = tree.createFile(QStringLiteral("a/file"), bytes);
    const int folder = ::open(platform::bytesOfPath(tree.root()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // Starts at a value other than 0, so that the 0 expected afterwards proves the call wrote it;
    // it is reset for the second form for the same reason.
    int error = -1;
    // The name is relative to the open folder, here the root of the tree, while the call further
    // down takes the full path.
    EXPECT_EQ(FileMD5HashCreateWithPath(folder, "a/file", 4096, nullptr, &error, boundOf(file)), referenceHash(bytes));
    EXPECT_EQ(error, 0);
    error = -1;
    EXPECT_EQ(FileMD5HashCreateWithPath(file, 4096, nullptr, &error, boundOf(file)), referenceHash(bytes));
    EXPECT_EQ(error, 0);
    ::close(folder);
}

TEST_F(FileMD5HashTest, AFileNoLongerAsExaminedAnswersChanged)
{
    const QByteArray bytes = randomBytes(100000, 12);
    const QString file = tree.createFile(QStringLiteral("file"), bytes);
    const ContentHashBound examined = boundOf(file);
    struct Case
    {
        const char *name;
        ContentHashBound bound;
    };
    // The file itself stays untouched and the bound is altered instead: 100000 bytes become 100001
    // or 99900, which looks to the function like a change since the examination.
    ContentHashBound longer = examined, shorter = examined, otherDate = examined;
    longer.size += 1;    // shrank since: fewer bytes than examined
    shorter.size -= 100; // grew since: the bound would hash a part of it
    // The modulo keeps the nanoseconds in range, 999999999 becoming 0, and the value always
    // differs from the original. With the size equal, only the date can give this case away.
    otherDate.modified.tv_nsec = (otherDate.modified.tv_nsec + 1) % 1000000000;
    for (const Case &c : {Case{"shrank", longer}, Case{"grew", shorter}, Case{"rewritten", otherDate}}) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_TRUE(FileMD5HashCreateWithPath(file, 4096, nullptr, &error, c.bound).isEmpty())
            << "never the hash of other bytes";
        EXPECT_EQ(error, kContentHashFileChanged);
    }
}

TEST_F(FileMD5HashTest, AFileGrowingWhileHashedEndsTheHashSoon)
{
    // Sparse, so that it grows at no cost; it never stops growing until the
    // hash returns, so a hash read to the end of the file would never end.
    const QString file = tree.createFile(QStringLiteral("growing.img"));
    const QByteArray path = platform::bytesOfPath(file);
    ASSERT_EQ(::truncate(path.constData(), off_t(512) << 20), 0);
    // Taken before the writer starts, so the bound is 512 MiB whatever the file grows to.
    const ContentHashBound examined = boundOf(file);
    std::atomic<bool> hashed{false};
    std::thread writer([&] {
        // Each turn adds 64 MiB, the first one giving 576 MiB. The loop ends when the hash has
        // returned or the file cannot be extended further.
        for (off_t size = off_t(512) << 20; !hashed.load(); size += off_t(64) << 20) {
            if (::truncate(path.constData(), size + (off_t(64) << 20)) != 0)
                break;
            std::this_thread::yield();
        }
    });
    int error = 0;
    const QString hash = FileMD5HashCreateWithPath(file, kFileMD5HashChunkSize, nullptr, &error, examined);
    // Must come before the join, because the writer watches this flag to stop.
    hashed = true;
    writer.join();
    EXPECT_TRUE(hash.isEmpty());
    EXPECT_EQ(error, kContentHashFileChanged);
}
