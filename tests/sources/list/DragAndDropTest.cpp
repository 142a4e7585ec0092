/*
 * Feeds hand-built drag data through the enter, update, exit and drop calls of QVDragAndDrop and
 * checks the returned action, the highlight, the button's strokes and the posted add request. A
 * drop is taken only while the highlight of an accepted enter is on, so the tests enter before
 * they drop. They wait for the request instead of expecting it on return, and create the
 * NotificationRecorder before the drop so that it catches the post.
 */
#include "../SourceTestSupport.h"

#include "library/interface/QVAnimationFactor.h"
#include "sources/list/QVAddBtnView.h"
#include "sources/list/QVDragAndDrop.h"

#include <QFile>
#include <QMimeData>

using namespace sourcetest;

namespace {

const QString kAdd = sourcekeys::kAddFoldersAction;

// text/uri-list as a file manager writes it: percent-encoded file URLs, CRLF
// line ends, a comment line.
std::unique_ptr<QMimeData> uriList(const QStringList &paths, const QStringList &extraUrls = {})
{
    // The checks on the posted paths compare the whole list, so this line would show up there if
    // it were taken for an item.
    QByteArray bytes("# dragged\r\n");
    for (const QString &path : paths)
        bytes += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    for (const QString &url : extraUrls)
        bytes += url.toUtf8() + "\r\n";
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), bytes);
    return data;
}

QStringList itemPaths(const Posted &post)
{
    QStringList paths;
    // A URL that is not a local file has an empty local path; keeping its full text lets a failed
    // comparison show what was posted.
    for (const QVariant &item : post.userInfo.value(sourcekeys::kItems).toList())
        paths << (item.toUrl().isLocalFile() ? item.toUrl().toLocalFile() : item.toUrl().toString());
    return paths;
}

class DragAndDropTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare strokes and highlight right after a call, so no animation may still be
        // running then.
        QVAnimationFactor::setFactor(0);
        drop.setDropDelay(0);
        drop.setAddBtnView(&button);
        button.resize(200, 200);
        button.show();
        // The lambda reads the member at each call, so a test moves the pointer by assigning to
        // it. It starts away from the button, where an exit ends the highlight.
        drop.setPointerPosition([this] { return pointer; });
        folder = tree.createDir(QStringLiteral("Photos"));
        file = tree.createFile(QStringLiteral("notes.txt"), "x");
    }

    testenv::TempTree tree;
    QVDragAndDrop drop;
    QVAddBtnView button;
    QPoint pointer{-1000, -1000};
    QString folder;
    QString file;
};

TEST_F(DragAndDropTest, ADragIsTakenWhenItHoldsAFolderAndTheDropPostsEveryUrl)
{
    const QString link = tree.path(QStringLiteral("link-to-photos"));
    ASSERT_TRUE(QFile::link(folder, link));
    struct Case
    {
        const char *what;
        QStringList paths;
        QStringList otherUrls;
        bool accepted;
    };
    const QList<Case> cases{
        {"plain files only", {file}, {}, false},
        {"a file and a folder", {file, folder}, {}, true},
        {"a link to a folder (links followed)", {link}, {}, true},
        {"no local file", {}, {QStringLiteral("sftp://host/Photos"), QStringLiteral("trash:/x")}, false},
        {"a missing folder", {tree.path(QStringLiteral("gone"))}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A control per case, because an enter while highlighted is accepted whatever the data
        // holds: a highlight left by one case would decide the next. It has no button, so the
        // cases also cover a drop view on its own.
        QVDragAndDrop fresh;
        fresh.setDropDelay(0);
        NotificationRecorder posts({kAdd});
        const auto data = uriList(c.paths, c.otherUrls);
        EXPECT_EQ(fresh.performDraggingEntered(data.get()), c.accepted ? Qt::CopyAction : Qt::IgnoreAction);
        EXPECT_EQ(fresh.dropHighlight(), c.accepted);
        EXPECT_EQ(fresh.performDraggingUpdated(data.get()), c.accepted ? Qt::CopyAction : Qt::IgnoreAction);
        EXPECT_EQ(fresh.doPerformDragOperation(data.get()), c.accepted);
        // For a refused drag the condition holds at once; the events processed next give a stray
        // post the chance to appear before the count of 0 is checked.
        ASSERT_TRUE(testenv::waitFor([&] { return !c.accepted || posts.count(kAdd) == 1; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(posts.count(kAdd), c.accepted ? 1 : 0);
        if (c.accepted) {
            // The folder decides whether the drag is taken but does not filter it: {file, folder}
            // posts both. A link is posted under its own path, not its target's.
            EXPECT_EQ(itemPaths(posts.posts(kAdd).front()), c.paths) << "every dragged URL, in order";
            EXPECT_TRUE(posts.posts(kAdd).front().object == platform::NotificationObject(kAdd));
        }
        EXPECT_FALSE(fresh.dropHighlight());
    }
}

TEST_F(DragAndDropTest, NamesAreDecodedToTheExactFileSystemName)
{
    // The literal "%20" in the name travels as "%2520". Decoding once gives "%20" back; decoding
    // twice would give a space and name another folder.
    const QString odd = tree.createDir(QStringLiteral("a b%20c #1 ?& café"));
    NotificationRecorder posts({kAdd});
    const auto data = uriList({odd});
    ASSERT_TRUE(data->data(QStringLiteral("text/uri-list")).contains("%25"));
    ASSERT_EQ(drop.performDraggingEntered(data.get()), Qt::CopyAction);
    ASSERT_TRUE(drop.doPerformDragOperation(data.get()));
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kAdd) == 1; }));
    EXPECT_EQ(itemPaths(posts.posts(kAdd).front()), QStringList{odd});
}

TEST_F(DragAndDropTest, TheButtonTurnsIntoTheArrowAndBackAndStaysWhileThePointerIsOverIt)
{
    const auto data = uriList({folder});
    ASSERT_EQ(drop.performDraggingEntered(data.get()), Qt::CopyAction);
    EXPECT_TRUE(button.dropHighlight());
    EXPECT_EQ(button.shownStrokes(), button.toPath());

    // The drag left the drop view for the button above it.
    pointer = button.mapToGlobal(QPoint(100, 100));
    // (100, 100) is the middle of the 200 by 200 button, so this exit only means that the button
    // covers the drop view, and both highlights stay on.
    drop.performDraggingExited();
    EXPECT_TRUE(drop.dropHighlight());
    EXPECT_TRUE(button.dropHighlight());
    // A second enter while highlighted is taken at once.
    EXPECT_EQ(drop.performDraggingEntered(nullptr), Qt::CopyAction);

    // (-50, -50) lies outside the button, so the same exit call now ends the drag.
    pointer = button.mapToGlobal(QPoint(-50, -50));
    drop.performDraggingExited();
    EXPECT_FALSE(drop.dropHighlight());
    EXPECT_FALSE(button.dropHighlight());
    EXPECT_EQ(button.shownStrokes(), button.fromPath());
    EXPECT_TRUE(button.tracksHover()) << "hover is followed again";
}

TEST_F(DragAndDropTest, AHighlightedDropWithoutFileUrlsIsNotTaken)
{
    NotificationRecorder posts({kAdd});
    const auto folderData = uriList({folder});
    ASSERT_EQ(drop.performDraggingEntered(folderData.get()), Qt::CopyAction);
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    // The enter saw a folder but the drop brings plain text: the highlight alone is not enough,
    // the data is looked at again.
    EXPECT_FALSE(drop.doPerformDragOperation(&text));
    EXPECT_FALSE(drop.dropHighlight());
    EXPECT_FALSE(button.dropHighlight()) << "the button is back at rest";
    QCoreApplication::processEvents();
    EXPECT_EQ(posts.count(kAdd), 0);
    // The refused drop has cleared the highlight, so even the data that was accepted before needs
    // a new enter.
    EXPECT_FALSE(drop.doPerformDragOperation(folderData.get())) << "not highlighted any more";
}

TEST_F(DragAndDropTest, TheSharedInstanceAnimatesNoButton)
{
    QVDragAndDrop *shared = QVDragAndDrop::sharedControl();
    EXPECT_EQ(shared, QVDragAndDrop::sharedControl());
    EXPECT_EQ(shared->addBtnView(), nullptr);
    shared->setDropDelay(0);
    NotificationRecorder posts({kAdd});
    const auto data = uriList({folder});
    ASSERT_EQ(shared->performDraggingEntered(data.get()), Qt::CopyAction);
    // The fixture gave its button to its own control, not to the shared one, so it has to stay at
    // rest here.
    EXPECT_FALSE(button.dropHighlight());
    ASSERT_TRUE(shared->doPerformDragOperation(data.get()));
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kAdd) == 1; }));
    // The shared instance outlives the test, so later users must find the usual delay.
    shared->setDropDelay(QVDragAndDrop::kDropDelay);
}

} // namespace
