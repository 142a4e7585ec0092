// Names that are not UTF-8 in the duplicates list: every cell shows them
// readably ("\xE9"), while the path bar's clicks, the copies and the reveal
// keep the file's own bytes.
#include "ResultListTestSupport.h"

#include "ByteNamedFiles.h"

#include "platform/workspace/FileUrls.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "results/list/QVPathControlCellView.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>

using namespace resulttest;

namespace {

// Expectations for one file, matched to bytenames::kNames by index, so both tables must keep the
// same order. The doubled backslashes make plain text: caf\xE9 is seven characters here, while the
// file's name has a single byte E9 in that place.
struct Shown
{
    QString name;     // the name cell
    // Differs from the name just for the last entry, which lies in a folder whose own name also
    // has to be shown readably.
    QString relative; // the path below the source, as shown
    // What Copy Name puts on the clipboard: the plain name when it is valid UTF-8, otherwise the
    // shown name wrapped in $'...'.
    QString copiedName;
};

// What each of bytenames::kNames reads as, in that order.
const Shown kShown[] = {
    {QStringLiteral("caf\\xE9-latin1.bin"), QStringLiteral("caf\\xE9-latin1.bin"),
     QStringLiteral("$'caf\\xE9-latin1.bin'")},
    {QStringLiteral("bad-\\xFF\\xFE-name.bin"), QStringLiteral("bad-\\xFF\\xFE-name.bin"),
     QStringLiteral("$'bad-\\xFF\\xFE-name.bin'")},
    {QStringLiteral(u"café.bin"), QStringLiteral(u"café.bin"), QStringLiteral(u"café.bin")},
    {QStringLiteral("caf\\xE9.bin"), QStringLiteral("caf\\xE9.bin"), QStringLiteral("$'caf\\xE9.bin'")},
    {QStringLiteral("inside-\\xE9.bin"), QStringLiteral("dir-\\xE9/inside-\\xE9.bin"),
     QStringLiteral("$'inside-\\xE9.bin'")},
};

// Tells whether a string still has the internal marks that stand for bytes outside UTF-8. The
// readable text \xE9 does not count, which lets the tests separate what a view may get from what
// the row keeps.
bool holdsEscapes(const QString &text)
{
    return platform::hasEscapedBytes(text);
}

// Puts a file on disk and an index row in place for each name, delivers them as one group and
// swaps in a workspace that records calls, so opening and revealing can be checked by their
// arguments.
class ByteNamesListTest : public ResultListTest
{
protected:
    void addFiles() override
    {
        for (const bytenames::Name &name : bytenames::kNames) {
            bytenames::createFile(folderOf(source), name.relative, "same bytes");
            addRow(QLatin1Char('/') + platform::pathFromBytes(name.relative), "same bytes");
            // Pushed in the order of kNames, so fileIDs[i] belongs to kNames[i]; byteNamedList
            // depends on that.
            fileIDs.push_back(lastFileID);
        }
    }
    // The base setup has to come first, since byteNamedList needs the source folder and the index
    // rows. The list is settled before its rows are counted, and a failed assertion here keeps the
    // test body from running.
    void SetUp() override
    {
        ResultListTest::SetUp();
        previous = platform::setSharedWorkspace(workspace);
        deliver(byteNamedList());
        settleList();
        // One row for each file: the group adds no row of its own, and the two names that look
        // alike are not merged.
        ASSERT_EQ(model()->rowCount(), int(std::size(bytenames::kNames)));
        ASSERT_TRUE(model()->isConsistent());
    }
    // One group of the files, their items made from their index rows with
    // the paths the program holds (the rows are found by their numbers: what
    // the list shows is under test here, not how the index stores a name).
    std::shared_ptr<FoundNodeList> byteNamedList()
    {
        // Keyed by number because the path in a row may not compare equal to the path built from
        // the file's bytes.
        std::map<qint64, QVariantMap> byID;
        for (const auto &[partial, row] : rowsByPath())
            byID[row.value(QStringLiteral("file_ID")).toLongLong()] = row;
        FoundNodeCell *first = nullptr;
        // Points at the link to fill next, at first the head itself. Nodes are thus appended in
        // the order of kNames without a special case for the first one.
        FoundNodeCell **tail = &first;
        for (size_t i = 0; i < std::size(bytenames::kNames); ++i) {
            // An unknown number yields an empty map here, which the next check reports under the
            // name's description.
            QVariantMap row = byID[fileIDs[i]];
            EXPECT_FALSE(row.isEmpty()) << bytenames::kNames[i].what;
            const QString partial = QLatin1Char('/') + platform::pathFromBytes(bytenames::kNames[i].relative);
            // Replaces the path from the index with the one made by pathFromBytes, the same form
            // rowOf later searches for.
            row.insert(QStringLiteral("partial_path"), partial);
            auto *node = new TreeToCheck;
            node->item = QVSearchItem::itemWithDictionary(row, folderOf(source) + partial, false);
            // The same group number for all the files, so they arrive as duplicates of each other.
            node->groupID = 1;
            node->isGrouped = 1;
            *tail = new FoundNodeCell{node, nullptr};
            tail = &(*tail)->next;
        }
        return std::make_shared<FoundNodeList>(first);
    }
    void TearDown() override
    {
        platform::setSharedWorkspace(previous);
        ResultListTest::TearDown();
    }

    // The bytes of the file on disk and the path the program holds for it.
    QByteArray bytesOf(const bytenames::Name &name) const
    {
        // Joined as bytes, not as text, so nothing is converted on the way: for the first name the
        // result holds the single byte E9.
        return platform::bytesOfPath(folderOf(source)) + '/' + name.relative;
    }
    // Gives -1 when the item is not listed. The expectation does not stop the caller, so callers
    // that index the model assert on the row first.
    int rowOf(const bytenames::Name &name)
    {
        const QVFoundItemPtr item = itemAt(QLatin1Char('/') + platform::pathFromBytes(name.relative));
        EXPECT_TRUE(item) << name.what;
        return item ? model()->rowOfItem(item.get()) : -1;
    }
    // Finds a command by the tag in its data, which does not depend on titles or order; null when
    // the menu has no such command.
    QAction *action(QMenu &menu, int tag)
    {
        for (QAction *candidate : menu.actions())
            if (candidate->data().toInt() == tag)
                return candidate;
        return nullptr;
    }

    std::vector<qint64> fileIDs;
    std::shared_ptr<platform::RecordingWorkspace> workspace = std::make_shared<platform::RecordingWorkspace>();
    std::shared_ptr<platform::Workspace> previous;
};

TEST_F(ByteNamesListTest, CellsShowTheBytesReadablyWhileTheRowKeepsTheFilesOwnPath)
{
    // Columns are looked up by identifier, so the test holds whatever order they have.
    const int nameColumn = QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol);
    const int pathColumn = QVResultListModel::columnWithIdentifier(QVFoundItem::kPathCol);
    const int extensionColumn = QVResultListModel::columnWithIdentifier(QVFoundItem::kExtensionCol);
    QStringList shownNames;
    for (size_t i = 0; i < std::size(bytenames::kNames); ++i) {
        const bytenames::Name &name = bytenames::kNames[i];
        SCOPED_TRACE(name.what);
        const int row = rowOf(name);
        ASSERT_GE(row, 0);
        const QString shownPath = folderOf(source) + QLatin1Char('/') + kShown[i].relative;
        EXPECT_EQ(model()->index(row, nameColumn).data().toString(), kShown[i].name);
        EXPECT_EQ(model()->index(row, nameColumn).data(Qt::ToolTipRole).toString(), kShown[i].name);
        // The accessible text joins name and path, so both parts have to be readable.
        EXPECT_EQ(model()->index(row, nameColumn).data(Qt::AccessibleTextRole).toString(),
                  kShown[i].name + QLatin1String(", ") + shownPath);
        EXPECT_EQ(model()->index(row, nameColumn).data(QVResultListModel::PathLineRole).toString(), shownPath);
        EXPECT_EQ(model()->index(row, pathColumn).data().toString(), shownPath);
        EXPECT_EQ(model()->index(row, pathColumn).data(Qt::ToolTipRole).toString(), shownPath);
        EXPECT_EQ(model()->index(row, extensionColumn).data().toString(), QStringLiteral("bin"));
        // No lone surrogate reaches a view: Qt would draw a box or nothing.
        for (int column = 0; column < model()->columnCount(); ++column)
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                             int(QVResultListModel::PathLineRole)})
                EXPECT_FALSE(holdsEscapes(model()->index(row, column).data(role).toString())) << column;
        // The row's own path is the file's bytes.
        const QString local = model()->index(row, pathColumn).data(QVResultListModel::LocalPathRole).toString();
        // Here the comparison is in bytes: the cell reads caf\xE9-latin1.bin, yet the path behind
        // it must turn back into a name with one byte E9.
        EXPECT_EQ(platform::bytesOfPath(local), bytesOf(name));
        // Equal bytes could still name nothing, so the file is also looked up on disk.
        EXPECT_TRUE(bytenames::existsAt(platform::bytesOfPath(local)));
        shownNames << kShown[i].name;
    }
    // The UTF-8 name and its Latin-1 twin are two rows that read differently.
    EXPECT_EQ(shownNames.count(QStringLiteral(u"café.bin")), 1);
    // count compares whole strings, so the similar caf\xE9-latin1.bin does not add to it.
    EXPECT_EQ(shownNames.count(QStringLiteral("caf\\xE9.bin")), 1);
    EXPECT_TRUE(model()->isConsistent());
}

TEST_F(ByteNamesListTest, ThePathBarReadsTheFoldersAndAClickRevealsTheFolderByItsBytes)
{
    const int column = QVResultListModel::columnWithIdentifier(QVFoundItem::kPathCol);
    // The column must be visible and wide, since the segments are laid out inside the cell's
    // rectangle and a narrow one could leave too little room for the folder.
    table->setColumnHidden(column, false);
    table->setColumnWidth(column, 1400);
    // The entry inside a folder with a byte name; its path gives both a file and a folder segment
    // to check.
    const bytenames::Name &inFolder = bytenames::kNames[4];
    const int row = rowOf(inFolder);
    ASSERT_GE(row, 0);
    table->scrollTo(model()->index(row, column));
    QApplication::processEvents();
    const QModelIndex index = model()->index(row, column);
    const QString local = index.data(QVResultListModel::LocalPathRole).toString();
    // Laid out from the cell's rectangle after scrolling, so the segment rectangles are in
    // viewport coordinates and can be clicked as they are.
    const QList<QVPathControlCellView::Segment> segments =
        QVPathControlCellView::layout(local, table->visualRect(index), table->font());
    ASSERT_GE(segments.size(), 2);
    EXPECT_EQ(segments.last().text, QStringLiteral("inside-\\xE9.bin"));
    // The last segment is the file, so the one before it is its folder; this is why at least two
    // are required.
    const QVPathControlCellView::Segment &folder = segments[segments.size() - 2];
    EXPECT_EQ(folder.text, QStringLiteral("dir-\\xE9"));
    EXPECT_EQ(platform::bytesOfPath(folder.path), platform::bytesOfPath(folderOf(source)) + "/dir-\xe9");

    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, folder.rect.center());
    ASSERT_EQ(workspace->operations(), QStringList{"reveal"});
    // Reveal takes a list of URLs as its first argument, even for a single item.
    const QVariantList urls = workspace->calls()[0].arguments.value(0).toList();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(platform::bytesOfPath(platform::pathOfFileUrl(urls[0].toUrl())),
              platform::bytesOfPath(folderOf(source)) + "/dir-\xe9");
}

TEST_F(ByteNamesListTest, CopyPathGivesAFormAShellTakesBackAndAFileUrlOfTheBytes)
{
    QMenu menu;
    for (size_t i = 0; i < std::size(bytenames::kNames); ++i) {
        const bytenames::Name &name = bytenames::kNames[i];
        SCOPED_TRACE(name.what);
        // Judged from the internal path, not from the shown one, which never has the marks. It is
        // true for café.bin alone.
        const bool valid = !holdsEscapes(platform::pathFromBytes(name.relative));
        const QString shownPath = folderOf(source) + QLatin1Char('/') + kShown[i].relative;
        // Fills the menu anew for each row. Nothing is selected, so the commands act on the
        // clicked row alone, which the copies require.
        realList->menuNeedsUpdate(&menu, rowOf(name));

        action(menu, QVResultListCntrl::CopyPathTag)->trigger();
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(copied);
        // A valid path is copied as it always was; another in $'...' quoting.
        EXPECT_EQ(copied->text(), valid ? shownPath : QStringLiteral("$'") + shownPath + QLatin1Char('\''));
        const QByteArray uriList = copied->data(QStringLiteral("text/uri-list"));
        // Bytes are encoded one by one with the slashes kept: a lone E9 becomes %E9, while the é
        // of the UTF-8 name becomes %C3%A9. A line in this format ends with CR LF.
        EXPECT_EQ(uriList, "file://" + bytesOf(name).toPercentEncoding("/") + "\r\n");
        // What another program reads from the URL is the file itself.
        const QByteArray read = QByteArray::fromPercentEncoding(uriList.mid(7).chopped(2));
        EXPECT_EQ(read, bytesOf(name));
        EXPECT_TRUE(bytenames::existsAt(read));

        // This replaces the clipboard's contents, so the data behind copied must not be read from
        // here on.
        action(menu, QVResultListCntrl::CopyNameTag)->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kShown[i].copiedName);
    }
}

TEST_F(ByteNamesListTest, RevealAndOpenHandOnTheFilesOwnPaths)
{
    QMenu menu;
    const bytenames::Name &latin1 = bytenames::kNames[0];
    realList->menuNeedsUpdate(&menu, rowOf(latin1));
    action(menu, QVResultListCntrl::RevealTag)->trigger();
    ASSERT_EQ(workspace->operations(), QStringList{"reveal"});
    const QVariantList urls = workspace->calls()[0].arguments.value(0).toList();
    ASSERT_EQ(urls.size(), 1);
    // Inside the program the URL is read back through pathOfFileUrl, which restores the marks that
    // bytesOfPath turns into bytes.
    EXPECT_EQ(platform::bytesOfPath(platform::pathOfFileUrl(urls[0].toUrl())), bytesOf(latin1));
    // As it leaves the program the URL names the bytes.
    EXPECT_EQ(platform::outgoingUrl(urls[0].toUrl()).toEncoded(), "file://" + bytesOf(latin1).toPercentEncoding("/"));

    // Open looks at the file by its bytes: found, no program, so opened.
    workspace->clear();
    action(menu, QVResultListCntrl::OpenTag)->trigger();
    // Open does not answer at once, so queued calls are run in slices of 20 ms until something is
    // recorded. The earlier reveal was cleared, or it would end the wait immediately.
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            testenv::runQueuedMainCalls(std::chrono::milliseconds(20));
            return !workspace->operations().isEmpty();
        },
        std::chrono::seconds(10)));
    ASSERT_EQ(workspace->operations(), QStringList{"openURL"});
    // Unlike reveal, openURL gets one URL and not a list.
    EXPECT_EQ(platform::bytesOfPath(platform::pathOfFileUrl(workspace->calls()[0].arguments.value(0).toUrl())),
              bytesOf(latin1));
}

} // namespace
