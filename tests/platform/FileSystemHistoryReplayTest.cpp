#include "platform/events/FileSystemEvent.h"
#include "platform/events/FileSystemHistoryReplay.h"
#include "platform/files/FileTime.h"

#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A folder the walk leaves out (a second path to a folder watched already, as
// a bind mount of a folder of the same source gives) is not seen: what the
// snapshot holds below it is neither removed nor created.
TEST(FileSystemHistoryReplayTest, AFolderLeftOutIsNotReportedGone)
{
    testenv::TempTree tree;
    tree.createFile(QStringLiteral("real/b1.bin"), "bytes");
    tree.createFile(QStringLiteral("view/b1.bin"), "bytes");
    const std::string root = platform::bytesOfPath(tree.root()).toStdString();
    const auto entryOf = [&](const std::string &relative) {
        struct stat st = {};
        EXPECT_EQ(::stat((root + relative).c_str(), &st), 0);
        return platform::FileSystemSnapshotEntry{quint64(st.st_size), platform::secondsSince2001(st.st_mtim)};
    };
    struct stat st = {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);

    struct Row
    {
        const char *leftOut; // below the root; empty: every folder entered
        std::vector<std::pair<std::string, quint32>> events;
    };
    constexpr quint32 kRemovedFile =
        platform::kFSEventStreamEventFlagItemRemoved | platform::kFSEventStreamEventFlagItemIsFile;
    const Row rows[] = {
        {"", {{root + "/view/gone.bin", kRemovedFile}}},
        {"/view", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.leftOut);
        const platform::FileSystemSnapshot snapshot{{"/real/b1.bin", entryOf("/real/b1.bin")},
                                                    {"/view/b1.bin", entryOf("/view/b1.bin")},
                                                    {"/view/gone.bin", entryOf("/real/b1.bin")}};
        const std::string leftOut = root + row.leftOut;
        platform::FileSystemHistoryReplay replay(
            root, snapshot, nullptr, [&](const std::string &path) { return *row.leftOut == 0 || path != leftOut; },
            nullptr);
        ASSERT_TRUE(replay.run(st.st_dev));
        EXPECT_EQ(replay.takeEvents(), row.events);
    }
}

} // namespace
