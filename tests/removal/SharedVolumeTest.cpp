// Files on a network volume: trashed where the volume takes a Trash, deleted
// for good only where it has none and the user said so.
#include "RemovalTestSupport.h"

#include "platform/files/Trash.h"
#include "platform/volumes/Volumes.h"

#include <QFile>

#include <unistd.h>

using namespace removaltest;

namespace {

// Removes files from a folder that the volume table presents as a network mount, once with a
// usable Trash on it and once without. With one, the file goes there and no question is asked;
// without one, a queued answer decides whether the files are deleted. SetUp announces the mount
// after creating its folder, and withoutTrash() then blocks the Trash for the tests that need it.
// The table is shared by the process, so TearDown resets it.
class SharedVolumeTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        m_net = tree.createDir(QStringLiteral("net"));
        mountFromServer(m_net);
    }
    void TearDown() override
    {
        platform::Volumes::setSharedForTesting(nullptr);
        RemovalTest::TearDown();
    }
    // The volume's only trash folder is a link: the standard forbids using it.
    void withoutTrash()
    {
        const QString link = m_net + QStringLiteral("/.Trash-") + QString::number(::getuid());
        // The tree outlives freshWorld(), so the link of an earlier row is still there, and making
        // it again would fail.
        if (testenv::exists(link))
            return;
        ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("elsewhere")),
                                m_net + QStringLiteral("/.Trash-") + QString::number(::getuid())));
    }
    QString m_net;
};

TEST_F(SharedVolumeTest, NetworkVolumeWithATrashIsTrashedWithoutAQuestion)
{
    file(QStringLiteral("net/keep"), "nnn", 1, false);
    const QVFoundItemPtr remote = file(QStringLiteral("net/m"), "nnn", 1, true);

    const auto engine = run(trash());

    EXPECT_FALSE(testenv::exists(remote->urlField().toLocalFile()));
    // The file lands in the user's trash folder at the top of its own volume, with its name kept.
    EXPECT_EQ(
        testenv::namesIn(m_net + QStringLiteral("/.Trash-") + QString::number(::getuid()) + QStringLiteral("/files")),
        QStringList{QStringLiteral("m")});
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_FALSE(engine->thereAreShared());
    EXPECT_EQ(records->permanentUndo().size(), 1);
}

TEST_F(SharedVolumeTest, WithoutATrashOnlyItsFilesAreDeletedAndOnlyWhenAsked)
{
    struct Case
    {
        qint64 answer;
        bool hardLinks;
        bool expectRemoteGone;
    };
    for (const Case &row : {Case{1001, false, true}, Case{1000, false, false}, Case{1001, true, true}}) {
        // The trace packs both fields into one number: the rows show as 10010, 10000 and 10011.
        SCOPED_TRACE(row.answer * 10 + row.hardLinks);
        // Each row expects only "a" in the Trash, so the environment has to be renewed or the
        // earlier row's "a" would still be there. The answer is queued afterwards, on the new
        // presenter.
        freshWorld();
        withoutTrash();
        alerts->enqueueAnswer(row.answer);
        file(QStringLiteral("keep/a"), "aaa", 1, false);
        const QVFoundItemPtr local = file(QStringLiteral("m/a"), "aaa", 1, true);
        const QVFoundItemPtr kept = file(QStringLiteral("net/keep"), "nnn", 2, false);
        const QVFoundItemPtr remote1 = file(QStringLiteral("net/m1"), "nnn", 2, true);
        const QVFoundItemPtr remote2 = file(QStringLiteral("net/m2"), "nnn", 2, true);
        QVRemoveChoices choices = trash();
        choices.isCreateAlias = row.hardLinks;

        const auto engine = run(choices);

        // One question covers both remote files; it is not repeated for each.
        EXPECT_EQ(alerts->requestCount(), 1);
        // The local file checked before the question goes to the Trash either way, never for good.
        EXPECT_EQ(trashed(), QStringList{QStringLiteral("a")});
        EXPECT_TRUE(local->isRemoved());
        // After a refusal both files keep their bytes. With hard links the paths remain, but share
        // the kept copy's inode.
        for (const QVFoundItemPtr &remote : {remote1, remote2}) {
            const QString path = remote->urlField().toLocalFile();
            if (!row.expectRemoteGone)
                EXPECT_EQ(testenv::contents(path), "nnn");
            else if (row.hardLinks)
                EXPECT_EQ(inodeOf(path), inodeOf(kept->urlField().toLocalFile()));
            else
                EXPECT_FALSE(testenv::exists(path));
        }
        // Three are the local file and both remote ones, counted as removed even where a link took
        // their place. After a refusal only the local one counts.
        EXPECT_EQ(engine->removedArray().size(), row.expectRemoteGone ? 3u : 1u);
        EXPECT_EQ(testenv::contents(kept->urlField().toLocalFile()), "nnn");
        // No temporary link is left beside them.
        EXPECT_EQ(testenv::namesIn(m_net).filter(QStringLiteral(".velmora")), QStringList());
    }
}

} // namespace
