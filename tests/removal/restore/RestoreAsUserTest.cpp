#include "RestoreTestSupport.h"

#include "platform/PathBytes.h"
#include "platform/files/Trash.h"

#include <sys/stat.h>

using namespace restoretest;

namespace {

class RestoreAsUserTest : public RestoreTest
{
};

// An old folder that takes no writes: the item stays in the Trash with its
// record, and the failure is told.
TEST_F(RestoreAsUserTest, AnUnwritableOldFolderKeepsTheItemInTheTrash)
{
    const QString why = testenv::whyNotAnOrdinaryUser();
    if (!why.isEmpty())
        TESTENV_SKIP_OR_FAIL(why);
    file(QStringLiteral("keep/a.txt"), "alpha", 1, false);
    const QString old = file(QStringLiteral("locked/a.txt"), "alpha", 1, true)->urlField().toLocalFile();
    session(trash());
    const QString path = controller->lastPermanentFile();
    ASSERT_FALSE(path.isEmpty());
    const QString folder = tree.path(QStringLiteral("locked"));
    ASSERT_EQ(::chmod(platform::bytesOfPath(folder).constData(), 0555), 0);

    restoreAndWait({path});
    ::chmod(platform::bytesOfPath(folder).constData(), 0755);

    EXPECT_FALSE(testenv::exists(old));
    EXPECT_TRUE(testenv::exists(path));
    EXPECT_EQ(QVRestoreFile::read(path, nullptr)->value(QString::fromLatin1(kUndoItemsKey)).toList().size(), 1);
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 0u);
    EXPECT_EQ(controller->lastRunSummary().notRestored, 1u);
    EXPECT_TRUE(alertTitles().contains(errorText(kNotRestoredSingKey)));
    // The Trash still lists it with its info file.
    bool listed = false;
    for (const platform::TrashEntry &entry : platform::Trash::shared()->entries(*platform::Trash::shared()->homeTrash()))
        listed = listed || entry.originalPath == old;
    EXPECT_TRUE(listed);
}

} // namespace
