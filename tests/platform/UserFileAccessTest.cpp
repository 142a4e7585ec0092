// The questions about a user's file asked on its own bytes: a name that is
// not UTF-8 is never mistaken for its lossy twin (U+FFFD), which Qt's file
// classes would reach instead.
#include "platform/PathBytes.h"
#include "platform/files/UserFileAccess.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// The assertions are fatal, and a fatal assertion leaves only the function it stands in. A failed
// open or short write therefore ends this helper, and the calling test goes on to its next line.
void writeBytes(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

} // namespace

TEST(UserFileAccessTest, AnswersForTheNameItselfNeverItsLossyTwin)
{
    testenv::TempTree tree;
    const QByteArray root = bytesOfPath(tree.root());
    writeBytes(root + "/caf\xe9.bin", "latin-1");
    // This twin holds 22 bytes and the Latin-1 file holds 7, so a lookup that slipped to the twin
    // would show up as a wrong size below.
    writeBytes(root + "/caf\xef\xbf\xbd.bin", "the lossy twin, longer"); // "caf\uFFFD.bin"
    ASSERT_EQ(::mkdir((root + "/dir-\xe9").constData(), 0755), 0);
    ASSERT_EQ(::mkfifo((root + "/pipe-\xff").constData(), 0644), 0);
    ASSERT_EQ(::symlink("caf\xe9.bin", (root + "/link-\xfe").constData()), 0);
    ASSERT_EQ(::symlink("/nowhere/\xe9", (root + "/dangling").constData()), 0);

    struct Case
    {
        QByteArray name;
        bool isFile;
        bool isFolder;
        qint64 size;
        QByteArray linkTarget; // absolute; empty: no link
    };
    // A size of -1 is the answer for whatever is not a regular file: folder, FIFO, dangling link
    // or missing name.
    const Case cases[] = {
        {"caf\xe9.bin", true, false, 7, {}},
        {"dir-\xe9", false, true, -1, {}},
        {"pipe-\xff", false, false, -1, {}},
        {"link-\xfe", true, false, 7, root + "/caf\xe9.bin"}, // followed, as QFileInfo::isFile
        {"dangling", false, false, -1, "/nowhere/\xe9"},
        {"gone-\xe9", false, false, -1, {}},
    };
    for (const Case &c : cases) {
        // The names are traced in hex because their raw bytes are not valid UTF-8.
        SCOPED_TRACE(c.name.toHex().constData());
        const QString path = pathFromBytes(root + '/' + c.name);
        EXPECT_EQ(isRegularFileAtPath(path), c.isFile);
        EXPECT_EQ(isFolderAtPath(path), c.isFolder);
        EXPECT_EQ(regularFileSizeAtPath(path), c.size);
        EXPECT_EQ(bytesOfPath(symLinkTargetAtPath(path)), c.linkTarget);
    }

    const std::unique_ptr<QFile> opened = openedForReading(pathFromBytes(root + "/caf\xe9.bin"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->readAll(), QByteArray("latin-1"));
    EXPECT_EQ(openedForReading(pathFromBytes(root + "/gone-\xe9")), nullptr);
    // An ordinary blocking open for reading waits on a FIFO until a writer comes, so such an open
    // would hang the test here.
    EXPECT_NE(openedForReading(pathFromBytes(root + "/pipe-\xff")), nullptr) << "a FIFO opens without a writer";
    EXPECT_FALSE(isRegularFileAtPath(QString()));
    EXPECT_TRUE(symLinkTargetAtPath(QString()).isEmpty());
}

TEST(UserFileAccessTest, ARelativeLinkTargetIsTakenFromTheLinksFolder)
{
    testenv::TempTree tree;
    const QByteArray root = bytesOfPath(tree.root());
    ASSERT_EQ(::mkdir((root + "/a-\xe9").constData(), 0755), 0);
    // Seen from a-\xe9, the ".." leads back to the root and the "." drops out, which leaves
    // root/b/c-\xff. Neither b nor c-\xff is created, so the answer cannot depend on the target
    // existing.
    ASSERT_EQ(::symlink("../b/./c-\xff", (root + "/a-\xe9/link").constData()), 0);
    EXPECT_EQ(bytesOfPath(symLinkTargetAtPath(pathFromBytes(root + "/a-\xe9/link"))), root + "/b/c-\xff");
}
