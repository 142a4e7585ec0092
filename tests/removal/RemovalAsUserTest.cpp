// Permission failures, which root never sees: ctest runs this suite unprivileged.
#include "RemovalTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <sys/stat.h>

using namespace removaltest;

namespace {

// Runs removals against folders and files whose mode bits forbid the work, and checks that a
// refused copy stays where it is, is counted and does not turn up in the Trash or at the
// destination. The tests lay out their files first and only then take the permission away, because
// nothing could be created in a folder once it is read-only. The fixture remembers each folder it
// closed and opens it again in TearDown. The base set-up runs before the check for an ordinary
// user, as root would pass the permission checks and nothing would be refused.
class RemovalAsUserTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        TESTENV_REQUIRE_ORDINARY_USER();
    }
    void TearDown() override
    {
        // Write permission has to return before the tree goes away: an ordinary user cannot unlink
        // the entries of a 0555 folder.
        for (const QString &folder : m_readOnly)
            ::chmod(platform::bytesOfPath(folder).constData(), 0755);
        RemovalTest::TearDown();
    }
    void makeReadOnly(const QString &folder)
    {
        // Mode 0555 still lets files be listed and read, but no entry can be added, renamed or
        // unlinked. A failed assertion leaves only this helper, not the calling test, and keeps
        // the folder off the list.
        ASSERT_EQ(::chmod(platform::bytesOfPath(folder).constData(), 0555), 0);
        m_readOnly.append(folder);
    }
    QStringList m_readOnly;
};

TEST_F(RemovalAsUserTest, RefusedMoveIsCountedTwiceAndTheNextFilesStillMove)
{
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    // The refused item is queued before the one that can move, so the run has to carry on past a
    // failure to reach group 2.
    const QVFoundItemPtr refused = file(QStringLiteral("ro/a"), "aaa", 1, true);
    file(QStringLiteral("keep/b"), "bbb", 2, false);
    const QVFoundItemPtr moved = file(QStringLiteral("rw/b"), "bbb", 2, true);
    makeReadOnly(tree.path(QStringLiteral("ro")));
    const QString dest = tree.createDir(QStringLiteral("dest"));

    const auto engine = run(moveTo(dest));

    EXPECT_EQ(testenv::contents(refused->urlField().toLocalFile()), "aaa");
    EXPECT_FALSE(testenv::exists(dest + QStringLiteral("/a")));
    EXPECT_EQ(testenv::contents(dest + QStringLiteral("/b")), "bbb");
    EXPECT_FALSE(refused->isRemoved());
    EXPECT_EQ(engine->removedArray(), std::vector<QVFoundItemPtr>{moved});
    // The single refusal raises both counters to 1, hence two alerts below, the permission one
    // first, each in its singular wording.
    EXPECT_EQ(engine->noPermissionsCount(), 1u);
    EXPECT_EQ(engine->diskLockedCount(), 1u);
    engine->showErrors();
    EXPECT_EQ(alertTitles(), (QStringList{errorText("permission_not_allowed_sing"), errorText("disk_locked_sing")}));
}

TEST_F(RemovalAsUserTest, FileOfAReadOnlyFolderStaysOutOfTheTrash)
{
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr refused = file(QStringLiteral("ro/a"), "aaa", 1, true);
    makeReadOnly(tree.path(QStringLiteral("ro")));

    const auto engine = run(trash());

    EXPECT_EQ(testenv::contents(refused->urlField().toLocalFile()), "aaa");
    EXPECT_TRUE(trashed().isEmpty());
    // A trashed file has a record under info besides its entry under files; a refused one must
    // leave neither behind.
    EXPECT_TRUE(QDir(trashInfo()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(records->permanentUndo().isEmpty());
    EXPECT_EQ(engine->noPermissionsCount(), 1u);
    EXPECT_FALSE(sheet->progress().succeded);
}

TEST_F(RemovalAsUserTest, ReadOnlyDestinationMovesNothing)
{
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr a = file(QStringLiteral("m/a"), "aaa", 1, true);
    const QString dest = tree.createDir(QStringLiteral("dest"));
    makeReadOnly(dest);
    QVRemoveChoices choices = moveTo(dest);
    choices.createFolders = true;

    const auto engine = run(choices);

    EXPECT_EQ(testenv::contents(a->urlField().toLocalFile()), "aaa");
    EXPECT_TRUE(testenv::namesIn(dest).isEmpty());
    EXPECT_TRUE(engine->removedArray().empty());
    EXPECT_TRUE(records->standardUndo().isEmpty());
    // No folder could be made below it: the missing destination ends the run, with its alert.
    EXPECT_EQ(alerts->requestCount(), 1);
}

TEST_F(RemovalAsUserTest, RefusedDeletionAnswersItsCode)
{
    QVRemove engine;
    tree.createFile(QStringLiteral("ro/a"), "aaa");
    makeReadOnly(tree.path(QStringLiteral("ro")));
    // The result goes back to the caller and the refusal is counted as well, so both are checked.
    // No session is needed for this direct call.
    EXPECT_EQ(engine.deleteItemWithURL(QUrl::fromLocalFile(tree.path(QStringLiteral("ro/a"))), false), 513);
    EXPECT_EQ(engine.noPermissionsCount(), 1u);
    EXPECT_TRUE(testenv::exists(tree.path(QStringLiteral("ro/a"))));
}

// A copy found by content leaves only once its bytes are read equal to a
// kept copy's: a kept copy or a marked copy that cannot be read keeps it in
// place, counted, whichever way it would have gone.
TEST_F(RemovalAsUserTest, AnUnreadableKeptOrMarkedCopyKeepsTheCopyInPlace)
{
    struct Case
    {
        bool keptUnreadable; // else the marked copy
        bool trash;          // else moved to a folder
    };
    int number = 0;
    for (const Case row : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "kept unreadable " << row.keptUnreadable << " trash " << row.trash);
        // freshWorld() keeps the tree, so each row works in a folder of its own: 1/keep/a, then
        // 2/keep/a.
        const QString at = QString::number(++number) + QLatin1Char('/');
        freshWorld();
        source->setCriteria({{criteriakeys::kIsContent, true},
                             {criteriakeys::kContentStruct, QVariantMap{{criteriakeys::kIsCompareContent, true}}}});
        const QVFoundItemPtr kept = file(at + QStringLiteral("keep/a"), "same bytes", 1, false);
        const QVFoundItemPtr marked = file(at + QStringLiteral("old/a"), "same bytes", 1, true);
        const QString unreadable = (row.keptUnreadable ? kept : marked)->urlField().toLocalFile();
        // Mode 0 stops even the owner from reading, while the folder stays writable. A plain
        // rename would still succeed, so only the byte check can hold the copy back.
        ASSERT_EQ(::chmod(platform::bytesOfPath(unreadable).constData(), 0), 0);
        const QString dest = tree.createDir(at + QStringLiteral("dest"));

        const auto engine = run(row.trash ? trash() : moveTo(dest));

        ::chmod(platform::bytesOfPath(unreadable).constData(), 0644);
        // The mode was put back just above, since the contents could not be read here otherwise.
        EXPECT_EQ(testenv::contents(marked->urlField().toLocalFile()), "same bytes");
        EXPECT_EQ(testenv::contents(kept->urlField().toLocalFile()), "same bytes");
        EXPECT_FALSE(marked->isRemoved());
        EXPECT_TRUE(trashed().isEmpty());
        EXPECT_TRUE(QDir(dest).isEmpty());
        // Unreadable, either one leaves the copy unchecked; nothing says it changed.
        EXPECT_EQ(engine->changedSinceSearchCount(), 0u);
        EXPECT_EQ(engine->notCheckedCount(), 1u);
    }
}

} // namespace
