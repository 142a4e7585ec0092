// Edit > Undo after a removal run by the removal engine, through the content
// host's pane, also after the source's pane has gone.
#include "../removal/RemovalTestSupport.h"

#include "app/content/QVMainContentViewCntrl.h"
#include "app/content/QVRemovalUndoTarget.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/undo/UndoManager.h"
#include "platform/threads/OperationQueue.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "results/QVResultCntrl.h"
#include "sources/model/QVSourceKeys.h"

#include <QAction>
#include <QDir>
#include <QWidget>

using namespace removaltest;

namespace {

// Announces the end of a session as the undo and restore controller does:
// the moved files, counted, with the source record as object; nothing when
// nothing can be undone at once.
class AnnouncingUndoRecords : public QVRecordingUndoRecords
{
public:
    explicit AnnouncingUndoRecords(std::weak_ptr<QVSourceItem> source) : m_source(std::move(source)) {}

    // The base call comes first, so standardUndo() and photosUndo() are read only after the base
    // has handled the end of the session.
    void implementUndoWithAction(bool isMoveToTrash) override
    {
        QVRecordingUndoRecords::implementUndoWithAction(isMoveToTrash);
        const std::shared_ptr<QVSourceItem> source = m_source.lock();
        QVariantList moved;
        // Each record is wrapped in a QVariant of its own pointer type, which is what lets the
        // performer set in SetUp take it out again with value<QVUndoMovedItemPtr>().
        for (const QVUndoMovedItemPtr &record : standardUndo())
            moved.append(QVariant::fromValue(record));
        quint64 count = quint64(moved.size());
        // A photos map counts by its list of IDs, not as one: two moved files and one map with
        // three IDs give 2 + 3 = 5.
        for (const QVariantMap &photos : photosUndo())
            count += quint64(photos.value(kPhotosUndoIDsKey).toList().size());
        // An expired source also ends it here, because its address is the object of the post and
        // its url goes into the payload.
        if (!source || count == 0)
            return;
        QVariantMap undoDict;
        if (!moved.isEmpty())
            undoDict.insert("standardUndo", moved);
        // The raw address only serves as the object of the notification; the locked pointer above
        // keeps the source alive for the length of the post.
        platform::NotificationCenter::defaultCenter().post(
            "registerRemovedUndo", static_cast<const void *>(source.get()),
            {{"undoDict", undoDict}, {"isTrashAction", isMoveToTrash}, {"undoCount", count}, {"rootUrl", source->url()}});
    }

private:
    // Weak, so that these records do not prolong the life of the source.
    std::weak_ptr<QVSourceItem> m_source;
};

class ContentRemovalUndoTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        // The factor is set through a static call and outlives the fixture, so TearDown sets it
        // back to 1.
        QVAnimationFactor::setFactor(0);
        announcing = std::make_shared<AnnouncingUndoRecords>(source);
        records = announcing;
        // Stands in for the restore controller until it lands: moves each
        // file back from where the removal put it.
        QVRemovalUndoTarget::setPerformerForTesting([this](const QVariantMap &undoDict) {
            // Kept so a test can check how often the performer ran and what it was given.
            handed.push_back(undoDict);
            for (const QVariant &entry : undoDict.value("standardUndo").toList()) {
                const auto moved = entry.value<QVUndoMovedItemPtr>();
                // QFile::rename creates no folders, so the old one must exist first. A failed move
                // is not reported here; it shows in the file checks of the test.
                QDir().mkpath(QFileInfo(moved->oldPosition().toLocalFile()).path());
                QFile::rename(moved->currPosition().toLocalFile(), moved->oldPosition().toLocalFile());
            }
        });
        // The host has to exist before the post below, since that notification is what brings it
        // the source. The pane is then looked for only after the queued main calls have run.
        host = std::make_unique<QVMainContentViewCntrl>(&window);
        platform::NotificationCenter::defaultCenter().post(
            sourcekeys::kCreateView, QString(sourcekeys::kCreateView),
            {{sourcekeys::kSourceItem, platform::variantFromPointer(source)}});
        ASSERT_TRUE(testenv::runQueuedMainCalls());
        ASSERT_NE(source->contentCntrl(), nullptr);
    }
    void TearDown() override
    {
        // The host goes first, while its window still exists; then the result queue drains, and
        // main calls queued by that work get their turn before the performer is cleared.
        host.reset();
        ASSERT_TRUE(testenv::waitFor([] { return resultOperationQueue().operationCount() == 0; }));
        testenv::runQueuedMainCalls();
        // The performer captures this fixture, so it must not stay set once the fixture is gone.
        QVRemovalUndoTarget::setPerformerForTesting({});
        QVAnimationFactor::setFactor(1);
        RemovalTest::TearDown();
    }

    // Looked up by window and not by pane, so a test reaches the same manager after the pane has
    // gone.
    platform::UndoManager *manager() { return platform::UndoManager::forWindow(&window); }

    // Declared before host, so it is destroyed after it.
    QWidget window;
    std::unique_ptr<QVMainContentViewCntrl> host;
    std::shared_ptr<AnnouncingUndoRecords> announcing;
    std::vector<QVariantMap> handed;
};

TEST_F(ContentRemovalUndoTest, EditUndoAfterAMovePutsTheFilesBackAlsoWhenThePaneIsGone)
{
    // Both files have the same content, but only the one created with true is expected to leave
    // its place; the copy under keep is the one that stays.
    file("keep/a.txt", "same", 1, false);
    const QVFoundItemPtr moved = file("src/a.txt", "same", 1, true);
    // Read before the run, so later checks use the place the file had at the start.
    const QString oldPath = moved->urlField().toLocalFile();
    const QString dest = tree.createDir("dest");

    run(moveTo(dest));
    ASSERT_FALSE(testenv::exists(oldPath));
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    ASSERT_TRUE(manager()->canUndo());
    EXPECT_EQ(manager()->undoActionName(), platform::localizedString("move_one_item"));

    // The source leaves the list: its pane goes, the undo stays.
    platform::NotificationCenter::defaultCenter().post(
        sourcekeys::kRemoveItem, QString(sourcekeys::kRemoveItem),
        {{sourcekeys::kUrl, source->url()}, {sourcekeys::kSourceItem, platform::variantFromPointer(source)}});
    // With no pane left in the host or on the source, the undo below cannot depend on one.
    EXPECT_EQ(host->viewCntrlItems().size(), 0u);
    EXPECT_EQ(source->contentCntrl(), nullptr);

    QAction *undo = manager()->createUndoAction(&window);
    QAction *redo = manager()->createRedoAction(&window);
    // Triggering a disabled action does nothing, so this has to hold before the trigger means
    // anything.
    ASSERT_TRUE(undo->isEnabled());
    // The performer runs inside this call, so dest/a.txt is back at src/a.txt by the next line and
    // no waiting is needed.
    undo->trigger();
    EXPECT_EQ(testenv::contents(oldPath), "same");
    EXPECT_FALSE(testenv::exists(dest + "/a.txt"));
    ASSERT_EQ(handed.size(), 1u);
    // The announcement puts only standardUndo into the dictionary, so sourceItem is added on the
    // way to the performer. It arrives as a weak pointer and must still lead to the same source.
    EXPECT_EQ(handed[0].value("sourceItem").value<std::weak_ptr<QVSourceItem>>().lock(), source);
    // Undoing a move leaves nothing to redo.
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_FALSE(manager()->canRedo());
}

TEST_F(ContentRemovalUndoTest, ATrashRemovalRegistersNoUndo)
{
    file("keep/b.txt", "other", 1, false);
    file("src/b.txt", "other", 1, true);
    run(trash());
    // Queued calls run first, so an undo registered through them would be seen by the last check.
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    EXPECT_EQ(trashed().size(), 1);
    EXPECT_FALSE(manager()->canUndo());
}

// The whole road with the real undo and restore controller: the engine hands
// it the session, it announces the undo, the pane registers it, the pane goes,
// and Edit > Undo still puts the file back through the controller's queue.
TEST_F(ContentRemovalUndoTest, EditUndoThroughTheRestoreControllerPutsTheFileBackAfterThePaneWent)
{
    // Takes away the performer from SetUp, so the undo reaches the controller. Both this and the
    // records below must be switched before the run.
    QVRemovalUndoTarget::setPerformerForTesting({});
    undoRecordsInUse = QVRestoreRemovedFiles::sharedControl();
    file("keep/c.txt", "twin", 1, false);
    const QVFoundItemPtr moved = file("src/c.txt", "twin", 1, true);
    const QString oldPath = moved->urlField().toLocalFile();
    const QString dest = tree.createDir("dest");

    run(moveTo(dest));
    ASSERT_FALSE(testenv::exists(oldPath));
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    ASSERT_TRUE(manager()->canUndo());

    platform::NotificationCenter::defaultCenter().post(
        sourcekeys::kRemoveItem, QString(sourcekeys::kRemoveItem),
        {{sourcekeys::kUrl, source->url()}, {sourcekeys::kSourceItem, platform::variantFromPointer(source)}});
    ASSERT_EQ(host->viewCntrlItems().size(), 0u);

    QAction *undo = manager()->createUndoAction(&window);
    undo->trigger();
    const auto controller = QVRestoreRemovedFiles::sharedControl();
    // Both conditions are needed: the controller may be idle because it has not started yet, and
    // the file may be back while it is still working.
    ASSERT_TRUE(testenv::waitFor([&] { return !controller->isWorking() && testenv::exists(oldPath); },
                                 std::chrono::seconds(20)));
    EXPECT_EQ(testenv::contents(oldPath), "twin");
    EXPECT_FALSE(testenv::exists(dest + "/c.txt"));
    EXPECT_FALSE(manager()->canRedo());
    // The progress display may close later than the file returns, so the test waits for it and
    // leaves none open for the next one.
    ASSERT_TRUE(testenv::waitFor([] { return !QVRestoreRemovedFiles::isProgressOpen(); }));
}

} // namespace
