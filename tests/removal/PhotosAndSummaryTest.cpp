/*
 * Checks the parts of removal whose result is mostly reported, not moved: marking items in Photos
 * through a script bridge, the alerts that sum up or stop a run, and the codes returned by direct
 * deletions. The Photos tests pass a request limited to Photos items to run() and then compare the
 * engine's list, the undo entry and the calls the bridge received. The alert and deletion tests
 * mostly call QVRemove directly, which needs no run. The last two tests change process-wide state,
 * the shared starter and the user defaults, so they reset or restore it themselves.
 */
#include "RemovalTestSupport.h"

#include "library/apps/UnavailableScriptBridge.h"
#include "platform/Error.h"
#include "removal/QVRemoveErrorCodes.h"
#include "removal/QVRemoveStarter.h"

#include <cerrno>

using namespace removaltest;

namespace {

class PhotosMarkingTest : public RemovalTest
{
protected:
    // Starts from the fixture's ordinary request and only switches it to Photos, so that run()
    // goes through the bridge and leaves the disk alone.
    QVRemovalRequest photosRequest()
    {
        QVRemovalRequest made = request();
        made.isOnlyPhotos = true;
        return made;
    }
};

TEST_F(PhotosMarkingTest, ItemsPhotosDoesNotKnowAreDropped)
{
    std::vector<std::shared_ptr<PhotosItem>> photos;
    for (int index = 0; index < 5; ++index) {
        // Each photo gets its own group with an unmarked file on disk, so each of the five groups
        // keeps a copy.
        file(QStringLiteral("lib/keep%1.jpg").arg(index), "photo-id" + QByteArray::number(index), index + 1, false);
        photos.push_back(photo(QStringLiteral("lib/p%1.jpg").arg(index), QStringLiteral("id%1").arg(index), index + 1));
    }
    // The bridge will report id1 and id3 as unknown, which leaves id0, id2 and id4 as marked.
    bridge->setNotFound({QStringLiteral("id1"), QStringLiteral("id3")});

    const auto engine = run(trash(), photosRequest());

    // Photos items never leave the disk.
    for (const auto &item : photos)
        EXPECT_TRUE(testenv::exists(item->urlField().toLocalFile()));
    EXPECT_TRUE(trashed().isEmpty());
    ASSERT_EQ(engine->removedArray().size(), 3u);
    EXPECT_EQ(engine->removedArray()[0].get(), photos[0].get());
    EXPECT_EQ(engine->removedArray()[1].get(), photos[2].get());
    EXPECT_EQ(engine->removedArray()[2].get(), photos[4].get());
    // Three times the first size is right only because the photos are all equally large. The two
    // dropped items must not add to the sum.
    EXPECT_EQ(sheet->progress().removedSize, photos[0]->size() * 3);
    ASSERT_EQ(records->photosUndo().size(), 1);
    const QVariantMap entry = records->photosUndo().first();
    // The undo entry holds only the ids that were really marked; an undo must not ask for items
    // Photos did not find.
    EXPECT_EQ(entry.value(QString(kPhotosUndoIDsKey)).toStringList(),
              (QStringList{QStringLiteral("id0"), QStringLiteral("id2"), QStringLiteral("id4")}));
    EXPECT_EQ(entry.value(QString(kPhotosUndoKeywordKey)).toString(),
              platform::localizedString(QString(kDeletePhotosKeywordKey)));
    EXPECT_EQ(entry.value(QString(kPhotosUndoSoutcePathKey)).toString(), source->path());
    EXPECT_EQ(records->calls().last(), QStringLiteral("implementUndoWithAction:YES"));
    // The order matters: observers are removed and the app is managed before any item is marked.
    EXPECT_EQ(bridge->operations(), (QStringList{QStringLiteral("removeObservers"), QStringLiteral("manageAppWithDict"),
                                                 QStringLiteral("markPhotosItems")}));
    // All five ids go out in one newline-separated text. Unknown ones are dropped after the
    // answer, not before the request.
    EXPECT_EQ(bridge->calls(QStringLiteral("markPhotosItems")).first().text, QStringLiteral("id0\nid1\nid2\nid3\nid4"));
    const QVariantMap manage = bridge->calls(QStringLiteral("manageAppWithDict")).first().request;
    EXPECT_TRUE(manage.value(QString(kManageAppCloseFirstKey)).toBool());
    EXPECT_TRUE(manage.value(QString(kManageAppOpenItKey)).toBool());
    EXPECT_FALSE(manage.value(QString(kManageAppCloseAgainKey)).toBool());
    // Exactly one wait of two seconds is expected for the whole run, not one for each item.
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
}

// Where Photos cannot be scripted nothing waits, nothing is marked, nothing counts as removed.
TEST_F(PhotosMarkingTest, UnavailableBridgeNeitherWaitsNorMarks)
{
    struct Case
    {
        bool isMoveToTrash;
        QString expectedLastCall;
    };
    // The last recorded call depends on the mode even though nothing was marked: the trash row
    // ends with the session registration, the move row with the undo call passing NO.
    for (const Case &row : {Case{true, QStringLiteral("initializeRegisterSessionWithDelegate")},
                            Case{false, QStringLiteral("implementUndoWithAction:NO")}}) {
        SCOPED_TRACE(row.isMoveToTrash);
        freshWorld();
        sleeps.clear();
        // Set after freshWorld, so that this bridge is the current one when run() starts.
        setCurrentScriptBridge(std::make_shared<UnavailableScriptBridge>());
        file(QStringLiteral("lib%1/keep.jpg").arg(row.isMoveToTrash), "photo-x", 1, false);
        photo(QStringLiteral("lib%1/p.jpg").arg(row.isMoveToTrash), QStringLiteral("x"), 1);
        QVRemoveChoices choices = row.isMoveToTrash ? trash() : moveTo(QString());

        const auto engine = run(choices, photosRequest());

        EXPECT_TRUE(sleeps.empty());
        EXPECT_TRUE(engine->removedArray().empty());
        EXPECT_FALSE(sheet->progress().succeded);
        EXPECT_TRUE(records->photosUndo().isEmpty());
        EXPECT_EQ(records->calls().last(), row.expectedLastCall);
    }
}

class ErrorSummaryTest : public RemovalTest
{
};

TEST_F(ErrorSummaryTest, OneLockedAndThreeNotFoundGiveTwoAlertsInOrder)
{
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr locked = file(QStringLiteral("locked/a"), "aaa", 1, true);
    // The files are deleted after they were indexed, so the engine looks for three paths that no
    // longer exist.
    for (int index = 0; index < 3; ++index) {
        file(QStringLiteral("gone%1/a").arg(index), "aaa", 1, true);
        tree.removeFile(QStringLiteral("gone%1/a").arg(index));
    }
    const QString lockedPath = locked->urlField().toLocalFile();
    // Replaces the reading of the lock flag, so that one path appears locked without setting a
    // real file flag. The path is captured by value because the reader outlives this statement.
    platform::FileFlags::setReaderForTesting(
        [lockedPath](const QString &path) { return std::optional<bool>(path == lockedPath); });

    const auto engine = run(trash());
    engine->showErrors();

    // Each kind of problem gives one alert: a single locked file uses the singular text, three
    // missing files share one plural text with 3 filled in.
    EXPECT_EQ(alertTitles(),
              (QStringList{errorText("locked_sing"),
                           platform::fillPlaceholders(errorText("not_found_plur"), {QStringLiteral("3")})}));
}

TEST_F(ErrorSummaryTest, StopAlertDescriptions)
{
    namespace codes = QVRemoveErrorCodes;
    QVRemove engine;
    EXPECT_EQ(engine.descriptionOfCode(codes::kTrashFolderNotFound), errorText("trash_folder_not_found"));
    // 4 and 260 are the two codes that ENOENT maps to, for writing and for reading, and both must
    // give the same text.
    EXPECT_EQ(engine.descriptionOfCode(4), errorText("not_found_sing"));
    EXPECT_EQ(engine.descriptionOfCode(260), errorText("not_found_sing"));
    EXPECT_EQ(engine.descriptionOfCode(codes::kPOSIXCodeBase + EIO), platform::systemErrorText(EIO));
    // A code with no text of its own is turned back into its errno, here 640 into ENOSPC, and
    // described in the system's words.
    EXPECT_EQ(engine.descriptionOfCode(640), platform::systemErrorText(ENOSPC));

    engine.manageError(codes::kTrashFolderNotFound, true);
    EXPECT_EQ(alertTitles(), QStringList{platform::fillPlaceholders(errorText("execution_stopped"),
                                                                    {errorText("trash_folder_not_found")})});
    // With false as second argument no alert is shown, so the count stays at the 1 from the call
    // before.
    engine.manageError(codes::kPOSIXCodeBase + EIO, false);
    EXPECT_EQ(alerts->requestCount(), 1);
}

class DeletionTest : public RemovalTest
{
};

TEST_F(DeletionTest, DeletionsAnswerTheRealCode)
{
    QVRemove engine;
    const QString folder = tree.createDir(QStringLiteral("full"));
    tree.createFile(QStringLiteral("full/a"), "a");
    tree.createFile(QStringLiteral("full/sub/b"), "b");
    EXPECT_EQ(engine.deleteItemWithURL(QUrl::fromLocalFile(tree.path(QStringLiteral("missing"))), false), 4);
    // Despite its name the call also clears a filled folder, including sub/b one level down. The
    // last argument decides whether the folder itself goes too: false leaves it empty, true
    // deletes it.
    EXPECT_EQ(engine.deleteEmptyFolderAtURL(QUrl::fromLocalFile(folder), false, false), 0);
    EXPECT_TRUE(testenv::exists(folder));
    EXPECT_TRUE(testenv::namesIn(folder).isEmpty());
    EXPECT_EQ(engine.deleteEmptyFolderAtURL(QUrl::fromLocalFile(folder), false, true), 0);
    EXPECT_FALSE(testenv::exists(folder));
}

// A found item is deleted only while its path holds a plain file of its indexed size.
TEST_F(DeletionTest, DeleteItemTakesOnlyThePlainFileItKnows)
{
    QVRemove engine;
    const QVFoundItemPtr plain = file(QStringLiteral("a"), "aaa", 1, true);
    EXPECT_EQ(engine.deleteItem(plain), 0);
    EXPECT_FALSE(testenv::exists(plain->urlField().toLocalFile()));

    const QVFoundItemPtr changed = file(QStringLiteral("b"), "bbb", 1, true);
    // The path now holds 12 bytes instead of the 3 that were indexed, so the deletion must be
    // refused.
    tree.createFile(QStringLiteral("b"), "bbb and more");
    EXPECT_NE(engine.deleteItem(changed), 0);
    EXPECT_EQ(testenv::contents(changed->urlField().toLocalFile()), "bbb and more");

    // The same path becomes a folder, because creating c/inside needs c as its parent. Deleting by
    // path alone would take the new file inside with it.
    const QVFoundItemPtr nowFolder = file(QStringLiteral("c"), "ccc", 1, true);
    tree.removeFile(QStringLiteral("c"));
    tree.createFile(QStringLiteral("c/inside"), "keep me");
    EXPECT_NE(engine.deleteItem(nowFolder), 0);
    EXPECT_EQ(testenv::contents(tree.path(QStringLiteral("c/inside"))), "keep me");
    // Both refusals, for the changed size and for the folder, go into the same count.
    EXPECT_EQ(engine.changedSinceSearchCount(), 2u);
}

TEST(RemoveStarterTest, OpensTheRegisteredSheetForTheRequest)
{
    // The starter is shared by the whole process, so it is kept here and put back at the end for
    // later tests.
    const auto previous = QVRemovalStarter::shared();
    int made = 0;
    // The lambda counts in a local variable by reference, so it must not stay registered after
    // this test. The session it returns is what makes startRemoval answer non-null.
    QVRemoveStarter::registerRemovalStarter([&](const QVRemovalRequest &request) -> std::shared_ptr<void> {
        ++made;
        return std::make_shared<QVRemoveSession>(request, QVRemoveChoices{});
    });
    QVRemovalRequest request;
    EXPECT_NE(QVRemovalStarter::shared()->startRemoval(request), nullptr);
    EXPECT_EQ(made, 1);
    // Without a sheet no removal can start, and the result controller says so.
    QVRemoveStarter::registerRemovalStarter();
    EXPECT_EQ(QVRemovalStarter::shared()->startRemoval(request), nullptr);
    QVRemovalStarter::setShared(previous);
}

TEST(RemovalDefaultsTest, LastCopyRuleDefaultsToNeverRemoving)
{
    // Clears values left by earlier tests, which would otherwise hide the default.
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    // The answer is 2 even before registration, so the rule holds if it is read too early. An
    // explicitly stored 1 then has to win over the registered default.
    EXPECT_EQ(securityMovingToTrash(), 2);
    registerRemovalDefaults();
    EXPECT_EQ(securityMovingToTrash(), 2);
    platform::UserDefaults::standardUserDefaults().setInteger(1, QString(kSecurityMovingToTrashKey));
    EXPECT_EQ(securityMovingToTrash(), 1);
}

} // namespace
