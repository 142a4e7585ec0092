/*
 * Runs a real event stream over temporary folders and checks what it delivers: live changes,
 * replay against a saved snapshot, queue overflow, the watch limit, event ids and shutdown.
 * Deliveries come on the stream's thread into a mutex-guarded recorder, while the test thread
 * changes files and waits until the flags it expects have gathered there. That something is not
 * reported can be checked only after a later marker file has come through, since one queue is read
 * in order. Replay tests put a fake index in place before the start, and the stream compares the
 * disk with it before live watching goes on.
 */
#include "platform/events/FileSystemEventStream.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/threads/DedicatedThread.h"
#include "platform/threads/Latch.h"
#include "platform/threads/Waits.h"
#include "platform/volumes/Volumes.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include <errno.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::FileSystemEvent;
using platform::FileSystemEventStream;

namespace {

// Seconds over which changes are gathered into one delivery. Changes closer together than this may
// be merged, so the tests look at OR-ed flags more than at numbers of events.
constexpr double kLatency = 0.02;
// Waits return as soon as their condition holds, so this length costs time only when a test is
// about to fail.
constexpr auto kTimeout = 10s;

constexpr quint32 kCreated = platform::kFSEventStreamEventFlagItemCreated;
constexpr quint32 kRemoved = platform::kFSEventStreamEventFlagItemRemoved;
constexpr quint32 kRenamed = platform::kFSEventStreamEventFlagItemRenamed;
constexpr quint32 kModified = platform::kFSEventStreamEventFlagItemModified;
constexpr quint32 kIsDir = platform::kFSEventStreamEventFlagItemIsDir;
constexpr quint32 kIsFile = platform::kFSEventStreamEventFlagItemIsFile;
constexpr quint32 kMustScan = platform::kFSEventStreamEventFlagMustScanSubDirs;
constexpr quint32 kKernelDropped = platform::kFSEventStreamEventFlagKernelDropped;
constexpr quint32 kRootChanged = platform::kFSEventStreamEventFlagRootChanged;
constexpr quint32 kUnmount = platform::kFSEventStreamEventFlagUnmount;
constexpr quint32 kHistoryDone = platform::kFSEventStreamEventFlagHistoryDone;

// Collects deliveries from the stream's thread; tests wait on it with a deadline.
class Recorder
{
public:
    // Runs on the stream's thread. The batch and the new generation are written under one lock, so
    // a waiter that sees the number can also read the batch.
    void record(const std::vector<FileSystemEvent> &events)
    {
        std::lock_guard lock(m_mutex);
        m_batches.push_back(events);
        ++m_generation;
        m_changed.notify_all();
    }

    // Hands out a copy, so a test can walk through it without the lock while the stream's thread
    // adds more.
    std::vector<std::vector<FileSystemEvent>> batches() const
    {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

    std::vector<FileSystemEvent> events() const
    {
        std::vector<FileSystemEvent> all;
        // batches() takes the lock itself and the mutex is not recursive, so events() and whatever
        // builds on it must be called with the mutex free.
        for (const auto &batch : batches())
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }

    // The flags of every event of path, OR-ed.
    quint32 flagsOf(const QString &path) const
    {
        // A path without events gives 0, which is how tests show that nothing was reported for it.
        // Created in one batch and modified in a later one gives both bits.
        quint32 flags = 0;
        for (const FileSystemEvent &event : events()) {
            if (event.path == path)
                flags |= event.flags;
        }
        return flags;
    }

    bool hasPathContaining(const QString &part) const
    {
        // One copy serves both ends of the search; calling events() twice would pair iterators of
        // two different vectors.
        const auto all = events();
        return std::any_of(all.begin(), all.end(), [&](const FileSystemEvent &e) { return e.path.contains(part); });
    }

    // condition() reads the recorder itself, so it runs unlocked; a delivery
    // in between bumps the generation and is not missed.
    bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout = kTimeout)
    {
        // Fixed once before the loop, so a run of deliveries that do not matter cannot stretch the
        // wait past the timeout.
        const platform::Deadline deadline = platform::deadlineAfter(timeout);
        for (;;) {
            std::uint64_t generation = 0;
            {
                // The number has to be read before the condition is tested. Read afterwards, a
                // delivery in between would count as already seen and the wait could sleep on to
                // the deadline.
                std::lock_guard lock(m_mutex);
                generation = m_generation;
            }
            if (condition())
                return true;
            std::unique_lock lock(m_mutex);
            // False means that the deadline came with no delivery since the last test, so a
            // condition on the recorder has nothing new to look at.
            if (!platform::waitUntil(lock, m_changed, deadline, [&] { return m_generation != generation; }))
                return false;
        }
    }

    bool waitForFlags(const QString &path, quint32 flags)
    {
        // Every bit asked for must be there, though they may come in separate events. Bits from an
        // earlier phase count too, so waiting for the same flag a second time needs clear() or a
        // look at later batches only.
        return waitFor([&] { return (flagsOf(path) & flags) == flags; });
    }

    // Events still on their way are recorded after this, so callers first settle or destroy the
    // stream that could send them.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_batches.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<FileSystemEvent>> m_batches;
    // Counts deliveries and is left alone by clear(). The size of m_batches would not do: one
    // batch, a clear and another batch give size 1 twice, but generations 1 and 2.
    std::uint64_t m_generation = 0;
};

// What the index holds, as the watcher's creator would answer it.
class FakeHistory : public platform::FileSystemEventHistorySource
{
public:
    // An unset snapshot and an empty one mean different things. Unset says that the index cannot
    // answer, which the stream reports as a must-scan; empty says that it knows no files, so each
    // admitted file on disk is replayed as created.
    std::optional<platform::FileSystemSnapshot> snapshotOfRoot(const QString &root) override
    {
        std::lock_guard lock(mutex);
        askedRoots.append(root);
        return snapshot;
    }
    bool admitsFile(std::string_view relativePath) const override
    {
        // Depends on the name alone and touches no member, so it needs no lock.
        return relativePath.find("rejected") == std::string_view::npos;
    }

    // The entry the index would hold for the file as it is now.
    void addAsOnDisk(const QString &root, const QString &relative)
    {
        // relative begins with a slash, so joining needs no separator. lstat describes a link
        // itself if the last part is one, while links earlier in the path are followed.
        struct stat st = {};
        // A failed ASSERT leaves only this helper. The test goes on, marked as failed and without
        // the entry.
        ASSERT_EQ(::lstat(platform::bytesOfPath(root + relative).constData(), &st), 0);
        std::lock_guard lock(mutex);
        if (!snapshot)
            snapshot = platform::FileSystemSnapshot();
        (*snapshot)[relative.toStdString()] = {quint64(st.st_size), platform::secondsSince2001(st.st_mtim)};
    }
    // For entries that have no file on disk, which a replay has to report as removed.
    void add(const QString &relative, quint64 size, double modified)
    {
        std::lock_guard lock(mutex);
        if (!snapshot)
            snapshot = platform::FileSystemSnapshot();
        (*snapshot)[relative.toStdString()] = {size, modified};
    }

    // Public, so that a test can change a single entry under the same lock the stream's questions
    // take.
    std::mutex mutex;
    std::optional<platform::FileSystemSnapshot> snapshot;
    QStringList askedRoots;
};

bool renamePath(const QString &from, const QString &to)
{
    // Calls rename directly because QFile::rename may fall back to copy and delete, which would
    // show up as created and removed instead of renamed. Across filesystems this simply fails.
    return ::rename(platform::bytesOfPath(from).constData(), platform::bytesOfPath(to).constData()) == 0;
}

void appendTo(const QString &path, const QByteArray &data)
{
    // The file is closed, and its buffer written out, when it goes out of scope, so the change is
    // on disk when this returns.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(data);
}

class FileSystemEventStreamTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The stream goes first, so it no longer runs when the volume table a test may have put in
        // place is taken away. Dropping the table keeps it from reaching the next test.
        stream.reset();
        platform::Volumes::setSharedForTesting(nullptr);
    }

    // A stream on root (the tree's root unless given), started and watching.
    void startStream(quint64 sinceWhen = platform::kFSEventStreamEventIdSinceNow,
                     std::shared_ptr<platform::FileSystemEventHistorySource> history = {}, QString root = QString(),
                     double latency = kLatency, const std::function<void(FileSystemEventStream &)> &beforeStart = {})
    {
        if (root.isEmpty())
            root = tree.root();
        // The callback holds a pointer to the fixture. An older stream would be destroyed only
        // after the new one has been created, so tests that call this in a loop reset the stream
        // themselves at the end of each round.
        stream = FileSystemEventStream::create(
            {root}, sinceWhen, latency, [this](const std::vector<FileSystemEvent> &events) { recorder.record(events); },
            std::move(history));
        ASSERT_TRUE(stream);
        // Handlers and replacements must be in place before the start, since the stream's thread
        // may use them from then on.
        if (beforeStart)
            beforeStart(*stream);
        ASSERT_TRUE(stream->start());
        // Without this wait a file made next could come before its folder's watch and be missed.
        // The replay tests also read the recorder right after it, so they rely on the history
        // having been delivered by then.
        ASSERT_TRUE(stream->waitUntilWatching(kTimeout));
    }

    // Creates a marker file in a watched folder and waits for it: everything
    // done before it has been handled by then (one queue, read in order).
    void settle(const QString &folder = QString())
    {
        // A fresh number each time, so the flags of an earlier marker cannot satisfy the wait. The
        // folder can be given for tests that do not watch the tree's root.
        const QString marker = (folder.isEmpty() ? tree.root() : folder) + QStringLiteral("/marker-%1").arg(++m_markers);
        QFile file(marker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(recorder.waitForFlags(marker, kCreated));
    }

    // Members are destroyed in reverse order, so the stream goes before the recorder it writes to
    // and the folders it watches. Keep it last of the three.
    testenv::TempTree tree;
    Recorder recorder;
    std::unique_ptr<FileSystemEventStream> stream;

private:
    int m_markers = 0;
};

} // namespace

// ---- Live events ------------------------------------------------------------

TEST_F(FileSystemEventStreamTest, ReportsCreatedModifiedAndRemovedFiles)
{
    // Made before the start, so the file's events come from a watch that already exists and not
    // from the scan of a new folder.
    tree.createDir(QStringLiteral("sub"));
    startStream();

    const QString file = tree.createFile(QStringLiteral("sub/a.txt"), "one");
    // Each step is awaited before the next one, so its event is handled while the file is still as
    // that step left it.
    EXPECT_TRUE(recorder.waitForFlags(file, kCreated | kIsFile));
    appendTo(file, "two");
    EXPECT_TRUE(recorder.waitForFlags(file, kModified | kIsFile));
    ASSERT_TRUE(tree.removeFile(QStringLiteral("sub/a.txt")));
    EXPECT_TRUE(recorder.waitForFlags(file, kRemoved | kIsFile));
    // The flags are OR-ed over the file's whole life, so this covers the removal as well, when the
    // type can no longer be read from disk.
    EXPECT_FALSE(recorder.flagsOf(file) & kIsDir);
}

TEST_F(FileSystemEventStreamTest, RenameInsideTheTreeReportsBothHalvesAndFollowsTheFolder)
{
    tree.createFile(QStringLiteral("old.txt"), "x");
    tree.createFile(QStringLiteral("dir/inner.txt"), "x");
    startStream();

    // inotify tells a rename as two events, one for the old name and one for the new. Both paths
    // must come out as renamed.
    ASSERT_TRUE(renamePath(tree.path(QStringLiteral("old.txt")), tree.path(QStringLiteral("new.txt"))));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("old.txt")), kRenamed | kIsFile));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("new.txt")), kRenamed | kIsFile));

    ASSERT_TRUE(renamePath(tree.path(QStringLiteral("dir")), tree.path(QStringLiteral("moved"))));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("dir")), kRenamed | kIsDir));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("moved")), kRenamed | kIsDir));
    // The folder's watch now reports under its new path.
    const QString later = tree.createFile(QStringLiteral("moved/later.txt"));
    EXPECT_TRUE(recorder.waitForFlags(later, kCreated));
    // An inotify watch stays with the folder itself and its events hold only the entry's name. If
    // the stored path were not changed with the rename, this file would be reported under dir.
    EXPECT_FALSE(recorder.hasPathContaining(QStringLiteral("/dir/later.txt")));
}

TEST_F(FileSystemEventStreamTest, MovesOutOfAndIntoTheTree)
{
    // rename() cannot cross filesystems, so both trees have to be on the same one.
    testenv::TempTree outside;
    tree.createFile(QStringLiteral("leaving/a.txt"));
    outside.createFile(QStringLiteral("arriving/deep/b.txt"));
    startStream();

    // A move across the tree's edge gives only one half: the old name when leaving, the new name
    // when arriving. Neither may wait for a partner for ever.
    ASSERT_TRUE(renamePath(tree.path(QStringLiteral("leaving")), outside.path(QStringLiteral("leaving"))));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("leaving")), kRenamed | kIsDir));
    ASSERT_TRUE(renamePath(outside.path(QStringLiteral("arriving")), tree.path(QStringLiteral("arriving"))));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("arriving")), kRenamed | kIsDir));

    // Settle past the pairing window, then change both folders.
    settle();
    // The folder keeps its watch when it moves, so unless the stream removes it this file would be
    // reported as leaving/after.txt inside the tree.
    outside.createFile(QStringLiteral("leaving/after.txt"));
    // The arrival gives one event, for the top folder. This file is seen only if the folders below
    // it were found and watched too.
    const QString arrived = tree.createFile(QStringLiteral("arriving/deep/after.txt"));
    EXPECT_TRUE(recorder.waitForFlags(arrived, kCreated | kIsFile));
    settle();
    EXPECT_EQ(recorder.flagsOf(tree.path(QStringLiteral("leaving/after.txt"))), 0u);
    EXPECT_FALSE(recorder.hasPathContaining(outside.root()));
}

TEST_F(FileSystemEventStreamTest, FilesMadeRightAfterTheirFolderAreAllReported)
{
    startStream();
    QStringList files;
    // Makes 5 folders of 20 files, 100 in all, without a pause. Many files exist before their
    // folder can be watched, so the stream must also list what a new folder already holds.
    for (int i = 0; i < 5; ++i) {
        const QString folder = QStringLiteral("new/l1/l2/f%1").arg(i);
        for (int j = 0; j < 20; ++j)
            files << tree.createFile(folder + QStringLiteral("/file%1").arg(j), "data");
    }
    EXPECT_TRUE(recorder.waitFor([&] {
        return std::all_of(files.begin(), files.end(), [&](const QString &f) { return recorder.flagsOf(f) & kCreated; });
    }));
    EXPECT_TRUE(recorder.flagsOf(tree.path(QStringLiteral("new"))) & kIsDir);
}

// The handler runs once the folders are watched: a file made from it in a
// folder that existed before the start is reported.
TEST_F(FileSystemEventStreamTest, TheWatchingHandlerRunsOnceEveryFolderIsWatched)
{
    tree.createFile(QStringLiteral("a/b/c/old.txt"), "old");
    const QString made = tree.path(QStringLiteral("a/b/c/made-when-watching.txt"));
    std::atomic<int> calls{0};
    startStream(platform::kFSEventStreamEventIdSinceNow, {}, QString(), kLatency, [&](FileSystemEventStream &s) {
        // Set before the start through startStream's hook, so the moment when the folders are
        // watched cannot pass before the handler is there.
        s.setWatchingHandler([&] {
            ++calls;
            QFile file(made);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        });
    });
    EXPECT_TRUE(recorder.waitForFlags(made, kCreated));
    settle();
    // The marker has come through by now, so a second call caused by the new file would have been
    // counted.
    EXPECT_EQ(calls.load(), 1);
    // Files that were there before the start are no events, although their folders are walked to
    // place the watches.
    EXPECT_FALSE(recorder.hasPathContaining(QStringLiteral("old.txt")));
}

TEST_F(FileSystemEventStreamTest, DeletingAFolderReportsEachFileInIt)
{
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << tree.createFile(QStringLiteral("doomed/sub/f%1").arg(i));
    startStream();

    // Removes the contents before the folders that hold them. The files are told by the watch on
    // sub and the top folder by the watch on the root, so watches of dying folders must be read to
    // their end.
    ASSERT_TRUE(QDir(tree.path(QStringLiteral("doomed"))).removeRecursively());
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("doomed")), kRemoved | kIsDir));
    for (const QString &file : files)
        EXPECT_TRUE(recorder.waitForFlags(file, kRemoved | kIsFile)) << qPrintable(file);
}

TEST_F(FileSystemEventStreamTest, HiddenFoldersAreNotWatched)
{
    // This hidden folder exists before the start and .cache comes after it, so both the first walk
    // and the handling of new folders are tested.
    tree.createDir(QStringLiteral(".git/objects"));
    startStream();
    tree.createFile(QStringLiteral(".git/objects/pack"));
    tree.createFile(QStringLiteral(".cache/new/x"));
    settle();
    // With a slash on both sides the text matches only what lies inside the folder; an event for
    // the hidden folder itself is allowed.
    EXPECT_FALSE(recorder.hasPathContaining(QStringLiteral("/.git/")));
    EXPECT_FALSE(recorder.hasPathContaining(QStringLiteral("/.cache/")));
}

TEST_F(FileSystemEventStreamTest, RenamingToOrFromAHiddenNameEndsOrStartsWatching)
{
    tree.createFile(QStringLiteral("photos/a"));
    tree.createFile(QStringLiteral(".stash/deep/b"));
    startStream();

    // To the stream these are a departure and an arrival, though both names stay in the same
    // parent. The first must lose the watches below it and the second must gain them.
    ASSERT_TRUE(renamePath(tree.path(QStringLiteral("photos")), tree.path(QStringLiteral(".photos"))));
    ASSERT_TRUE(renamePath(tree.path(QStringLiteral(".stash")), tree.path(QStringLiteral("stash"))));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("photos")), kRenamed | kIsDir));
    EXPECT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("stash")), kRenamed | kIsDir));
    // The watch would move along with the folder, so a watch left behind would report this file.
    tree.createFile(QStringLiteral(".photos/hidden-now"));
    const QString visible = tree.createFile(QStringLiteral("stash/deep/visible-now"));
    EXPECT_TRUE(recorder.waitForFlags(visible, kCreated));
    settle();
    EXPECT_FALSE(recorder.hasPathContaining(QStringLiteral("hidden-now")));
}

TEST_F(FileSystemEventStreamTest, ARootGivenThroughALinkIsTheFolderItLeadsTo)
{
    tree.createFile(QStringLiteral("target/kept"), "k");
    const QString link = tree.path(QStringLiteral("link"));
    // The target is relative to the folder that holds the link, so it leads to the target folder
    // beside it.
    ASSERT_EQ(::symlink("target", platform::bytesOfPath(link).constData()), 0);
    auto history = std::make_shared<FakeHistory>();
    history->addAsOnDisk(link, QStringLiteral("/kept"));
    history->add(QStringLiteral("/gone"), 1, 1.0);

    // Any position other than since-now asks for a replay. The number itself does not matter here.
    startStream(12345, history, link);
    const auto replayed = recorder.events();
    // kept matches its entry and gives nothing, so only the removal of gone and the closing mark
    // remain.
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[0].path, link + QStringLiteral("/gone"));
    EXPECT_EQ(replayed[0].flags, kRemoved | kIsFile);
    EXPECT_EQ(replayed[1].flags, kHistoryDone);
    // Made through the real folder but expected under the link, because reported paths begin with
    // the root as it was given.
    tree.createFile(QStringLiteral("target/sub/new"));
    EXPECT_TRUE(recorder.waitForFlags(link + QStringLiteral("/sub/new"), kCreated));
}

TEST_F(FileSystemEventStreamTest, MovedOrDeletedRootReportsRootChangedAndComesBack)
{
    enum class Action { Rename, Delete, RenameAncestor };
    for (const Action action : {Action::Rename, Action::Delete, Action::RenameAncestor}) {
        SCOPED_TRACE(int(action));
        // The rounds use the same root path, so a root-changed flag left from the round before
        // would satisfy the first wait at once.
        recorder.clear();
        const QString root = tree.createDir(QStringLiteral("up/root"));
        tree.createFile(QStringLiteral("up/root/a/file"));
        startStream(platform::kFSEventStreamEventIdSinceNow, {}, root);

        // Away, with a change in the moved folder that is no longer ours.
        QString away;
        switch (action) {
        case Action::Rename:
            ASSERT_TRUE(renamePath(root, tree.path(QStringLiteral("up/elsewhere"))));
            away = tree.path(QStringLiteral("up/elsewhere/a/stale"));
            break;
        case Action::Delete:
            // away stays empty here, as no moved folder is left to write into.
            ASSERT_TRUE(QDir(root).removeRecursively());
            break;
        case Action::RenameAncestor:
            // Neither the root nor its entry in up changes; the path breaks one level higher. The
            // stream can notice this only by watching above the root's parent as well.
            ASSERT_TRUE(renamePath(tree.path(QStringLiteral("up")), tree.path(QStringLiteral("up2"))));
            away = tree.path(QStringLiteral("up2/root/a/stale"));
            break;
        }
        ASSERT_TRUE(recorder.waitForFlags(root, kRootChanged));
        EXPECT_FALSE(recorder.flagsOf(root) & kUnmount);
        if (!away.isEmpty())
            QFile(away).open(QIODevice::WriteOnly);
        // The first root-changed event is still recorded and would satisfy waitForFlags at once.
        // With 3 batches so far, the search below begins at index 3 and sees only what comes
        // later.
        const std::size_t before = recorder.batches().size();

        // Back at its place: reported again, and watched again.
        switch (action) {
        case Action::Rename:
            ASSERT_TRUE(renamePath(tree.path(QStringLiteral("up/elsewhere")), root));
            break;
        case Action::Delete:
            tree.createDir(QStringLiteral("up/root"));
            break;
        case Action::RenameAncestor:
            ASSERT_TRUE(renamePath(tree.path(QStringLiteral("up2")), tree.path(QStringLiteral("up"))));
            break;
        }
        ASSERT_TRUE(recorder.waitFor([&] {
            const auto batches = recorder.batches();
            for (std::size_t i = before; i < batches.size(); ++i) {
                for (const FileSystemEvent &event : batches[i]) {
                    if (event.path == root && (event.flags & kRootChanged))
                        return true;
                }
            }
            return false;
        }));
        const QString again = tree.createFile(QStringLiteral("up/root/again"));
        EXPECT_TRUE(recorder.waitForFlags(again, kCreated));
        // In both rename rounds the stale file comes back inside the root, yet gets no event of
        // its own: the root-changed event stands for whatever happened in between.
        EXPECT_FALSE(recorder.hasPathContaining(QStringLiteral("stale")));

        // The stream ends before the folders are removed, so the clean-up is not recorded and the
        // next round starts from an empty place.
        stream.reset();
        ASSERT_TRUE(QDir(tree.path(QStringLiteral("up"))).removeRecursively());
    }
}

TEST_F(FileSystemEventStreamTest, ARootWhoseMountWentAwayIsReportedAsUnmountNeverAsRootChanged)
{
    // The table the stream reads says the tree is a mount of its own; it is
    // gone from the table by the time the folder disappears.
    const QString root = tree.createDir(QStringLiteral("volume"));
    // The mount table names real paths, so links in the temporary folder's path have to be
    // resolved or the row would not match the root.
    const QByteArray canonical = platform::bytesOfPath(QFileInfo(root).canonicalFilePath());
    // Atomic because the stream's thread may read the table while the test changes it, and shared
    // because the backend stays in use after the test body, until TearDown.
    const auto mounted = std::make_shared<std::atomic<bool>>(true);
    platform::Volumes::Backend backend;
    backend.readMountInfo = [canonical, mounted] {
        // Rows in the form of /proc/self/mountinfo. The second names the first as its parent and
        // the watched folder as its mount point, and it vanishes once the flag is off.
        QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (*mounted)
            table += "2 1 8:17 / " + canonical + " rw - ext4 /dev/sdb1 rw\n";
        return table;
    };
    platform::Volumes::setSharedForTesting(std::make_shared<const platform::Volumes>(backend));
    // A second root on the same queue tells when the first one's events are handled.
    const QString clock = tree.createDir(QStringLiteral("clock"));
    stream =
        FileSystemEventStream::create({root, clock}, platform::kFSEventStreamEventIdSinceNow, kLatency,
                                      [this](const std::vector<FileSystemEvent> &events) { recorder.record(events); });
    ASSERT_TRUE(stream && stream->start() && stream->waitUntilWatching(kTimeout));

    *mounted = false;
    // The row is gone from the table before the folder moves. The other way round, the stream
    // could still find the mount there and report a root change.
    ASSERT_TRUE(renamePath(root, tree.path(QStringLiteral("gone"))));
    ASSERT_TRUE(recorder.waitForFlags(root, kUnmount));
    EXPECT_FALSE(recorder.flagsOf(root) & kRootChanged);
    // The folder under a mount point is not the root: nothing more is watched.
    tree.createDir(QStringLiteral("volume"));
    settle(clock);
    EXPECT_FALSE(recorder.flagsOf(root) & kRootChanged);
}

TEST_F(FileSystemEventStreamTest, EventsOfOneWindowAreOneDeliveryMergedPerPath)
{
    // A whole second lets the 50 creations and 10 appends fall into one window; with the usual
    // short latency they could spread over several deliveries.
    startStream(platform::kFSEventStreamEventIdSinceNow, {}, QString(), 1.0);
    QStringList files;
    for (int i = 0; i < 50; ++i)
        files << tree.createFile(QStringLiteral("f%1").arg(i), "a");
    for (int i = 0; i < 10; ++i)
        appendTo(files.front(), "more");
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.batches().empty(); }));
    const auto batches = recorder.batches();
    ASSERT_EQ(batches.size(), 1u);
    std::vector<QString> paths;
    for (const FileSystemEvent &event : batches.front())
        paths.push_back(event.path);
    EXPECT_EQ(paths.size(), 50u) << "one event per path";
    EXPECT_EQ(paths.front(), files.front()) << "first-seen order";
    // The first file was created and then appended to, and its single event carries both flags.
    // The later appends do not move it from its place at the front.
    EXPECT_EQ(batches.front().front().flags & (kCreated | kModified), kCreated | kModified);
}

// Each overflow is awaited before the next: two given back to back may be
// handled apart (each a new queue, each a must-scan), and a file made
// between them would be lost with the second queue, as the second
// must-scan says.
TEST_F(FileSystemEventStreamTest, QueueOverflowGivesOneMustScanEventAndWatchingGoesOn)
{
    tree.createFile(QStringLiteral("sub/x"));
    startStream();
    // Counts events, because OR-ed flags cannot tell one must-scan from two.
    const auto mustScans = [&] {
        int count = 0;
        for (const FileSystemEvent &event : recorder.events())
            count += (event.flags & kMustScan) ? 1 : 0;
        return count;
    };
    // The second round shows that the queue set up after an overflow can itself overflow and be
    // replaced.
    for (int overflow = 1; overflow <= 2; ++overflow) {
        stream->injectQueueOverflowForTesting();
        ASSERT_TRUE(recorder.waitFor([&] { return mustScans() == overflow; })) << overflow;
        EXPECT_TRUE(recorder.flagsOf(tree.root()) & kKernelDropped);
        // Gives a further must-scan, one for sub for instance, the time to show before the count
        // is checked again.
        settle();
        EXPECT_EQ(mustScans(), overflow) << "one for the root, none for its folders";
        const QString later = tree.createFile(QStringLiteral("sub/later%1").arg(overflow));
        EXPECT_TRUE(recorder.waitForFlags(later, kCreated)) << "watching goes on";
    }
}

TEST_F(FileSystemEventStreamTest, AfterAnOverflowFoldersMissedMeanwhileAreWatched)
{
    // A folder whose watch failed stands for one made while events were lost.
    std::atomic<bool> failLate{true};
    startStream(platform::kFSEventStreamEventIdSinceNow, {}, QString(), kLatency, [&](FileSystemEventStream &s) {
        // Stands in for the system call and keeps its manner of failing: -1 with errno set. Other
        // paths go to the real one.
        s.setWatchAdderForTesting([&](int fd, const char *path, std::uint32_t mask) {
            if (failLate && std::string_view(path).find("/late") != std::string_view::npos) {
                // An error that concerns this folder alone, unlike ENOSPC, which stands for the
                // watch limit.
                errno = EACCES;
                return -1;
            }
            return ::inotify_add_watch(fd, path, mask);
        });
    });
    const QString late = tree.createDir(QStringLiteral("late"));
    // The creation comes from the root's watch, so it is reported although the folder's own watch
    // failed. Letting watches succeed before this wait could give the folder its watch at once and
    // leave nothing to repair.
    ASSERT_TRUE(recorder.waitForFlags(late, kCreated | kIsDir));
    failLate = false;
    stream->injectQueueOverflowForTesting();
    ASSERT_TRUE(recorder.waitForFlags(tree.root(), kMustScan | kKernelDropped));
    // Seen only if the walk after the overflow gave the folder the watch it lacked.
    const QString inside = tree.createFile(QStringLiteral("late/inside"));
    EXPECT_TRUE(recorder.waitForFlags(inside, kCreated));
}

TEST_F(FileSystemEventStreamTest, TheWatchLimitIsReportedOnce)
{
    tree.createFile(QStringLiteral("deep1/a"));
    tree.createFile(QStringLiteral("deep2/b"));
    std::mutex mutex;
    std::vector<platform::FileSystemEventStreamError> errors;
    startStream(platform::kFSEventStreamEventIdSinceNow, {}, QString(), kLatency, [&](FileSystemEventStream &s) {
        s.setErrorHandler([&](const platform::FileSystemEventStreamError &error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        });
        s.setWatchAdderForTesting([](int fd, const char *path, std::uint32_t mask) {
            if (std::string_view(path).find("/deep") != std::string_view::npos) {
                // This is what inotify_add_watch sets when the user's number of watches is used
                // up.
                errno = ENOSPC;
                return -1;
            }
            return ::inotify_add_watch(fd, path, mask);
        });
    });
    // The root must be scanned because some folders below it send no events. Both deep folders
    // fail, yet one error is expected for the two.
    ASSERT_TRUE(recorder.waitForFlags(tree.root(), kMustScan));
    EXPECT_TRUE(stream->watchLimitReached());
    // Another folder over the limit is not told again.
    const QString another = tree.createDir(QStringLiteral("deep3"));
    // The root's own watch is still in place, so folders directly in it are reported even past the
    // limit.
    EXPECT_TRUE(recorder.waitForFlags(another, kCreated | kIsDir));
    settle();
    // Taken only after settling; held earlier, it would block the error handler that might still
    // add to the list.
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().kind, platform::FileSystemEventStreamErrorKind::WatchLimitReached);
    // Which deep folder is tried first is not fixed, so the check accepts either.
    EXPECT_TRUE(errors.front().path.startsWith(tree.path(QStringLiteral("deep"))));
}

// ---- History ---------------------------------------------------------------------

TEST_F(FileSystemEventStreamTest, ReplayOfAnUnchangedTreeIsOnlyHistoryDone)
{
    auto history = std::make_shared<FakeHistory>();
    for (const QString &relative : {QStringLiteral("/a"), QStringLiteral("/sub/b"), QStringLiteral("/sub/deeper/c")}) {
        // Snapshot keys begin with a slash and the tree's paths do not, so "/sub/b" becomes
        // "sub/b" here.
        tree.createFile(relative.mid(1), "content");
        history->addAsOnDisk(tree.root(), relative);
    }
    tree.createFile(QStringLiteral(".hidden/x")); // never in an index
    // Not in the snapshot, yet no created event may come: folders with this ending are left out
    // just as hidden ones are.
    tree.createFile(QStringLiteral("Photos.photoslibrary/y"));
    tree.createFile(QStringLiteral("rejected.txt")); // the owner's admission test
    // The link and the pipe below are not regular files. A replay that followed the link or took
    // the pipe for a file would report them as created.
    ASSERT_EQ(::symlink("a", platform::bytesOfPath(tree.path(QStringLiteral("link"))).constData()), 0);
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(tree.path(QStringLiteral("fifo"))).constData(), 0600), 0);

    startStream(12345, history);
    const auto batches = recorder.batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches.front().size(), 1u);
    EXPECT_EQ(batches.front().front().flags, kHistoryDone);
    // The source is asked once for the root, and the path has no slash at its end.
    EXPECT_EQ(history->askedRoots, QStringList{tree.root()});
}

TEST_F(FileSystemEventStreamTest, ReplayDeliversExactlyTheChangesThenHistoryDone)
{
    auto history = std::make_shared<FakeHistory>();
    tree.createFile(QStringLiteral("same"), "1");
    history->addAsOnDisk(tree.root(), QStringLiteral("/same"));
    tree.createFile(QStringLiteral("grown"), "12");
    history->addAsOnDisk(tree.root(), QStringLiteral("/grown"));
    // The entry was taken at 2 bytes and the file now has 3, so the replay has to call it
    // modified.
    appendTo(tree.path(QStringLiteral("grown")), "3");
    // Same size, another date: the date written a little differently counts.
    tree.createFile(QStringLiteral("dir/touched"), "1");
    history->addAsOnDisk(tree.root(), QStringLiteral("/dir/touched"));
    {
        // The size stays equal, so only the date can tell. For dates between 2^29 and 2^30 seconds
        // a double moves in steps of about 1.2e-7, so a microsecond is not lost in the sum.
        std::lock_guard lock(history->mutex);
        (*history->snapshot)["/dir/touched"].modified += 1e-6;
    }
    history->add(QStringLiteral("/dir/gone"), 5, 100.0);
    tree.createFile(QStringLiteral("dir/new"), "n");

    startStream(12345, history);
    const std::vector<FileSystemEvent> events = recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().flags, kHistoryDone);
    std::map<QString, quint32> changes;
    // Leaves out the last event, the closing mark. Written as i + 1 because size() - 1 would wrap
    // round on an empty list.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        changes[events[i].path] |= events[i].flags;
    const std::map<QString, quint32> expected = {
        {tree.path(QStringLiteral("grown")), kModified | kIsFile},
        {tree.path(QStringLiteral("dir/touched")), kModified | kIsFile},
        {tree.path(QStringLiteral("dir/gone")), kRemoved | kIsFile},
        {tree.path(QStringLiteral("dir/new")), kCreated | kIsFile},
    };
    EXPECT_EQ(changes, expected);
    // The map merges events of one path, so the number is checked too: 4 changes and the closing
    // mark make 5, with no path told twice.
    EXPECT_EQ(events.size(), expected.size() + 1);

    // Live watching follows the replay.
    const QString later = tree.createFile(QStringLiteral("dir/later"));
    EXPECT_TRUE(recorder.waitForFlags(later, kCreated));
}

TEST_F(FileSystemEventStreamTest, ReplayComesInBatchesOfAtMostTenThousand)
{
    auto history = std::make_shared<FakeHistory>();
    // Set but empty: the index answers and knows nothing, so every file made below is a creation.
    // Left unset, the replay would be a single must-scan.
    history->snapshot = platform::FileSystemSnapshot();
    const int count = int(FileSystemEventStream::kReplayBatchSize) + 50;
    // Spread over 16 folders, so a batch has to fill across folders and is not cut at the end of
    // each.
    for (int i = 0; i < count; ++i)
        tree.createFile(QStringLiteral("d%1/f%2").arg(i % 16).arg(i));
    startStream(12345, history);
    const auto batches = recorder.batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), FileSystemEventStream::kReplayBatchSize);
    // The 50 files beyond the first full batch, and the closing mark that shares their batch.
    EXPECT_EQ(batches[1].size(), 51u);
    EXPECT_EQ(batches[1].back().flags, kHistoryDone);
}

TEST_F(FileSystemEventStreamTest, WithoutHistoryTheLossIsReported)
{
    enum class Case { NoSource, SourceCannotAnswer };
    for (const Case c : {Case::NoSource, Case::SourceCannotAnswer}) {
        SCOPED_TRACE(int(c));
        recorder.clear();
        tree.createFile(QStringLiteral("a"));
        // A fresh source has no snapshot set, so it is there but cannot answer. The stream must
        // treat it like no source at all.
        std::shared_ptr<FakeHistory> history = c == Case::NoSource ? nullptr : std::make_shared<FakeHistory>();
        startStream(12345, history);
        const auto events = recorder.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].path, tree.root());
        EXPECT_EQ(events[0].flags, kMustScan);
        EXPECT_EQ(events[1].flags, kHistoryDone);
        const QString later = tree.createFile(QStringLiteral("later%1").arg(int(c)));
        EXPECT_TRUE(recorder.waitForFlags(later, kCreated)) << "still watched";
        // Ends this round's stream before the next round clears the recorder and writes files, so
        // nothing of it can slip into the next count.
        stream.reset();
    }
}

TEST_F(FileSystemEventStreamTest, ARootGoneSinceTheSavedPositionIsNoMassRemoval)
{
    auto history = std::make_shared<FakeHistory>();
    // The index still holds two files. Comparing them with a missing folder would give two
    // removals, and the owner would drop its entries because a root is away for a while.
    history->add(QStringLiteral("/a"), 1, 1.0);
    history->add(QStringLiteral("/b/c"), 1, 1.0);
    const QString root = tree.path(QStringLiteral("missing"));
    // A missing root does not keep the stream from starting; it is reported and waited for.
    startStream(12345, history, root);
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].path, root);
    EXPECT_EQ(events[0].flags, kRootChanged);
    EXPECT_EQ(events[1].flags, kHistoryDone);
    // It is watched for: made now, it is reported.
    tree.createDir(QStringLiteral("missing"));
    // Events are counted, since the flag alone was already there from the replay: one from then
    // and one for the folder made now.
    EXPECT_TRUE(recorder.waitFor([&] {
        int rootChanges = 0;
        for (const FileSystemEvent &event : recorder.events())
            rootChanges += (event.path == root && (event.flags & kRootChanged)) ? 1 : 0;
        return rootChanges == 2;
    }));
}

TEST_F(FileSystemEventStreamTest, ReconcileDeliversTheDifferencesWithoutHistoryDone)
{
    // A source is given although the start is from now. It is not used for a replay, only later by
    // reconcile().
    auto history = std::make_shared<FakeHistory>();
    history->snapshot = platform::FileSystemSnapshot();
    startStream(platform::kFSEventStreamEventIdSinceNow, history);
    EXPECT_TRUE(recorder.batches().empty()) << "since now: no replay";
    tree.createFile(QStringLiteral("unseen"));
    // Lets the live event of unseen arrive before the recorder is cleared; coming later, it would
    // look like a difference found by reconcile().
    settle();
    recorder.clear();
    history->addAsOnDisk(tree.root(), QStringLiteral("/unseen"));
    history->add(QStringLiteral("/vanished"), 1, 1.0);
    // The comparison is done by the stream and its result comes as a normal delivery, so the test
    // waits for it.
    stream->reconcile();
    ASSERT_TRUE(recorder.waitForFlags(tree.path(QStringLiteral("vanished")), kRemoved));
    // Markers made by settle() are on disk but not in the snapshot: created.
    for (const FileSystemEvent &event : recorder.events()) {
        EXPECT_FALSE(event.flags & kHistoryDone);
        EXPECT_NE(event.path, tree.path(QStringLiteral("unseen")));
    }
}

// ---- Identifiers and life cycle ------------------------------------------------

TEST_F(FileSystemEventStreamTest, EventIdsIncreaseAndTheLatestIsAPosition)
{
    // The saved position lies ahead of the current id. Ids taken from the clock alone would start
    // below it, and the new events would look older than what was already handled.
    const quint64 saved = FileSystemEventStream::currentEventId() + 1000000000ull; // a clock that was ahead
    auto history = std::make_shared<FakeHistory>();
    history->snapshot = platform::FileSystemSnapshot();
    startStream(saved, history);
    EXPECT_NE(stream->latestEventId(), platform::kFSEventStreamEventIdSinceNow);
    for (int i = 0; i < 3; ++i) {
        const QString file = tree.createFile(QStringLiteral("f%1").arg(i));
        ASSERT_TRUE(recorder.waitForFlags(file, kCreated));
    }
    const auto events = recorder.events();
    // The closing mark of the replay and at least one event for each of the 3 files.
    ASSERT_GE(events.size(), 4u);
    // Starts at the saved position, so the first event must lie beyond it as well.
    quint64 previous = saved;
    for (const FileSystemEvent &event : events) {
        EXPECT_GT(event.eventId, previous);
        // Below 2^63 an id also fits a signed 64-bit integer without turning negative.
        EXPECT_LT(event.eventId, quint64(1) << 63);
        previous = event.eventId;
    }
    // Stored once the callback has returned, which the recorder cannot see.
    EXPECT_TRUE(testenv::waitFor([&] { return stream->latestEventId() == events.back().eventId; }, kTimeout))
        << stream->latestEventId() << " " << events.back().eventId;
    // Ids are counted on for the whole process: the current id has moved past those handed out,
    // even though the stream began ahead of the clock.
    EXPECT_GE(FileSystemEventStream::currentEventId(), events.back().eventId);

    // A stream that saw nothing still answers a real position.
    auto quiet = FileSystemEventStream::create({tree.root()}, platform::kFSEventStreamEventIdSinceNow, 1.0,
                                               [](const std::vector<FileSystemEvent> &) {});
    ASSERT_TRUE(quiet);
    // This stream was never started, yet its position lies after the last event of the other one.
    // The since-now value would be no place to resume from.
    EXPECT_GT(quiet->latestEventId(), previous);
    EXPECT_NE(quiet->latestEventId(), platform::kFSEventStreamEventIdSinceNow);
}

TEST_F(FileSystemEventStreamTest, ABatchWhoseCallbackThrewIsNeverBehindThePosition)
{
    // The second delivery throws; the first and the third return.
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::vector<quint64> lastIds; // of each delivery
    platform::Latch third;
    stream = FileSystemEventStream::create({tree.root()}, platform::kFSEventStreamEventIdSinceNow, kLatency,
                                           [&](const std::vector<FileSystemEvent> &events) {
                                               {
                                                   std::lock_guard lock(mutex);
                                                   lastIds.push_back(events.back().eventId);
                                               }
                                               // Raised after the id has been stored, so a test
                                               // that sees the new count finds that delivery's id
                                               // at the back of the list.
                                               const int call = ++calls;
                                               if (call == 2)
                                                   throw std::runtime_error("not taken");
                                               if (call == 3)
                                                   third.countDown();
                                           });
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(stream->waitUntilWatching(kTimeout));
    const quint64 initial = stream->latestEventId();

    // One file per delivery: each waits for the one before to be delivered.
    for (int i = 0; i < 3; ++i) {
        // Read before the file is made; read after it, the delivery could already be counted and
        // the wait would never end well.
        const int before = calls.load();
        tree.createFile(QStringLiteral("f%1").arg(i));
        ASSERT_TRUE(testenv::waitFor([&] { return calls.load() > before; }, kTimeout));
        // Only the first delivery moves the position. The second throws and the third must not
        // pass over it, so there is nothing to wait for in those rounds.
        if (i == 0) {
            quint64 first = 0;
            {
                std::lock_guard lock(mutex);
                first = lastIds.back();
            }
            // Once the callback has returned.
            EXPECT_TRUE(testenv::waitFor([&] { return stream->latestEventId() == first; }, kTimeout))
                << "a batch taken moves the position";
        }
    }
    ASSERT_TRUE(third.waitFor(kTimeout));
    // Reading the position only after the loop has ended makes the checks below final, as no
    // callback can still be about to return.
    stream->stop();
    ASSERT_TRUE(stream->waitUntilStopped(kTimeout));
    std::lock_guard lock(mutex);
    ASSERT_EQ(lastIds.size(), 3u);
    EXPECT_GT(lastIds[0], initial);
    // Neither the batch that threw nor any after it is covered by the position.
    EXPECT_EQ(stream->latestEventId(), lastIds[0]);
    // With last ids of 10, 20 and 30, the position stays at 10. A later start from there covers
    // 20, which was not taken, and 30 again; moving on to 30 would lose 20 for good.
    EXPECT_LT(stream->latestEventId(), lastIds[1]);
}

TEST_F(FileSystemEventStreamTest, StopOrDestroyFromTheCallbackDoesNotDeadlock)
{
    enum class Action { Stop, Destroy };
    for (const Action action : {Action::Stop, Action::Destroy}) {
        SCOPED_TRACE(int(action));
        std::atomic<int> calls{0};
        platform::Latch called;
        std::unique_ptr<FileSystemEventStream> own;
        own = FileSystemEventStream::create({tree.root()}, platform::kFSEventStreamEventIdSinceNow, kLatency,
                                            [&](const std::vector<FileSystemEvent> &) {
                                                ++calls;
                                                // Both actions run on the stream's own thread.
                                                // Waiting there for the loop to end, or joining the
                                                // thread, would never finish.
                                                if (action == Action::Stop)
                                                    own->stop();
                                                else
                                                    own.reset();
                                                // Comes after the action, so the test looks at own
                                                // only when the callback is done with it. In the
                                                // destroy case the captures are used after the
                                                // reset, so the callable must outlive the stream
                                                // until it returns.
                                                called.countDown();
                                            });
        ASSERT_TRUE(own);
        // Good only until the trigger file is made; from then on the callback may have destroyed
        // the stream.
        FileSystemEventStream *raw = own.get();
        ASSERT_TRUE(own->start());
        ASSERT_TRUE(raw->waitUntilWatching(kTimeout));
        tree.createFile(QStringLiteral("trigger%1").arg(int(action)));
        ASSERT_TRUE(called.waitFor(kTimeout));
        if (action == Action::Stop) {
            EXPECT_TRUE(own->waitUntilStopped(kTimeout));
            tree.createFile(QStringLiteral("after%1").arg(int(action)));
            own.reset(); // joins a finished loop
        } else {
            EXPECT_FALSE(own);
        }
        // In the stop case another file was made after the loop had ended, and it must not lead to
        // a second call.
        EXPECT_EQ(calls.load(), 1);
    }
}

TEST_F(FileSystemEventStreamTest, StopBeforeStartAndRunOnTheCallersThread)
{
    auto stopped = FileSystemEventStream::create({tree.root()}, platform::kFSEventStreamEventIdSinceNow, kLatency,
                                                 [](const std::vector<FileSystemEvent> &) {});
    ASSERT_TRUE(stopped);
    // Stopping is final even before a start, and doing it twice does no harm. Waiting then
    // succeeds although no loop ever ran, and neither start() nor run() begins one.
    stopped->stop();
    stopped->stop();
    EXPECT_TRUE(stopped->waitUntilStopped(1s));
    EXPECT_FALSE(stopped->start());
    EXPECT_FALSE(stopped->run());

    // run() blocks its thread until stop() from another.
    auto running = FileSystemEventStream::create({tree.root()}, platform::kFSEventStreamEventIdSinceNow, kLatency,
                                                 [this](const std::vector<FileSystemEvent> &e) { recorder.record(e); });
    ASSERT_TRUE(running);
    platform::DedicatedThread thread;
    std::atomic<bool> ran{false};
    // run() returns only after stop(), so it needs a thread of its own here. Its result is kept to
    // show that it did run.
    ASSERT_TRUE(thread.start([&] { ran = running->run(); }));
    ASSERT_TRUE(running->waitUntilWatching(kTimeout));
    EXPECT_FALSE(running->start()) << "already running";
    const QString file = tree.createFile(QStringLiteral("seen"));
    EXPECT_TRUE(recorder.waitForFlags(file, kCreated));
    running->stop();
    // The thread is waited for before ran is read, since run() stores its result there only on
    // returning.
    ASSERT_TRUE(thread.waitFor(kTimeout));
    EXPECT_TRUE(ran.load());
    // A zero timeout is enough: once run() has returned, the stream already counts as stopped.
    EXPECT_TRUE(running->waitUntilStopped(0ms));
}

TEST(FileSystemEventStreamCreateTest, RefusesRootsItCannotWatch)
{
    testenv::TempTree tree;
    const auto ignore = [](const std::vector<FileSystemEvent> &) {};
    // Refused in turn: no roots, a relative path, the filesystem's root, a root inside another
    // one, and a missing callback. With nested roots one change would belong to both.
    EXPECT_FALSE(FileSystemEventStream::create({}, 0, 1.0, ignore));
    EXPECT_FALSE(FileSystemEventStream::create({QStringLiteral("relative/path")}, 0, 1.0, ignore));
    EXPECT_FALSE(FileSystemEventStream::create({QStringLiteral("/")}, 0, 1.0, ignore));
    EXPECT_FALSE(FileSystemEventStream::create({tree.root(), tree.path(QStringLiteral("inner"))}, 0, 1.0, ignore));
    EXPECT_FALSE(FileSystemEventStream::create({tree.root()}, 0, 1.0, {}));

    // The second root shares the first one's text but is no folder inside it, so nesting must be
    // judged at a slash. Slashes at the end are dropped, a latency of -3 becomes 0, and a root
    // need not exist yet.
    auto stream =
        FileSystemEventStream::create({tree.root() + QStringLiteral("//"), tree.root() + QStringLiteral("-sibling")},
                                      platform::kFSEventStreamEventIdSinceNow, -3, ignore);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->roots(), (QStringList{tree.root(), tree.root() + QStringLiteral("-sibling")}));
    EXPECT_EQ(stream->latency(), 0.0);
    stream->setLatency(0.25);
    EXPECT_EQ(stream->latency(), 0.25);
    EXPECT_EQ(stream->sinceWhen(), platform::kFSEventStreamEventIdSinceNow);
}
