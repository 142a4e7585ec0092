// A file rewritten with its date put back, before a launch or while its
// folder is watched: the index keeps its old hash and the list its old pair;
// the removal leaves it in place and the index learns its new content.
#include "../results/ResultLiveIndexSupport.h"
#include "RemovalTestSupport.h"
#include "platform/PathBytes.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace resulttest;

namespace {

class ChangedCopyLiveTest : public LiveIndexTest
{
protected:
    // Rewrites the file in place, same size, and puts its dates back.
    void changeKeepingTheDate(const QString &relative)
    {
        const QString path = folder + QLatin1Char('/') + relative;
        const struct stat before = testenv::statOf(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("Z");
        file.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, platform::bytesOfPath(path).constData(), times, 0), 0);
    }
    qint64 rowsNamed(const QString &name) const
    {
        storetest::RawDb raw(record->databasePath());
        return raw
            .scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE partial_path LIKE '%") + name
                    + QStringLiteral("'"))
            .toLongLong();
    }
};

TEST_F(ChangedCopyLiveTest, AFileChangedWithItsDateKeptStaysAndTheIndexLearnsItsContent)
{
    struct Case
    {
        bool beforeLaunch; // else while the folder is watched
        bool changeKept;   // else the marked copy
    };
    const QByteArray bytes(200000, 'q');
    int number = 0;
    for (const Case row : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "before launch " << row.beforeLaunch << " kept " << row.changeKept);
        folder = tree.createDir(QStringLiteral("Source%1").arg(++number));
        write("keep.bin", bytes);
        write("old/keep.bin", bytes);
        write("alone.txt", "alone");
        startRegistry();
        const QList<QStringList> pair{{"keep.bin", "old/keep.bin"}};
        ASSERT_TRUE(waitForGroups(pair));

        const QString changed = row.changeKept ? QStringLiteral("keep.bin") : QStringLiteral("old/keep.bin");
        if (row.beforeLaunch) {
            stopRegistry();
            changeKeepingTheDate(changed);
            relaunch();
        } else {
            changeKeepingTheDate(changed);
            // The watcher's job for the change has run once a later file is in the index.
            write("later.txt", "later");
            ASSERT_TRUE(testenv::waitFor([&] { return rowsNamed(QStringLiteral("later.txt")) == 1; }, kTimeout));
        }
        ASSERT_TRUE(waitForGroups(pair)) << "size and date alone cannot tell";

        const QString markedPath = folder + QStringLiteral("/old/keep.bin");
        const QByteArray markedBytes = testenv::contents(markedPath);
        const QVFoundItemPtr marked = heldItem("old/keep.bin");
        ASSERT_TRUE(marked);
        marked->setIsMarked(true);
        const auto sheet = std::make_shared<removaltest::RecordingSheet>(
            offMain([&] { return cntrl->removalRequestWithItems({marked}, marked->size()); }), QVRemoveChoices{});
        const std::shared_ptr<QVRemove> engine = QVRemove::initWithController(sheet);
        engine->setUndoRecords(std::make_shared<QVRecordingUndoRecords>());
        offMain([&] {
            engine->doMove();
            return true;
        });

        EXPECT_EQ(testenv::contents(markedPath), markedBytes);
        EXPECT_EQ(engine->changedSinceSearchCount(), 1u);
        EXPECT_TRUE(engine->removedArray().empty());
        EXPECT_TRUE(QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"))
                        .entryList(QDir::Files | QDir::NoDotAndDotDot)
                        .isEmpty());
        // The index hashes the changed file again, and the pair leaves the list.
        EXPECT_TRUE(waitForGroups({}));
        stopRegistry();
    }
}

} // namespace
