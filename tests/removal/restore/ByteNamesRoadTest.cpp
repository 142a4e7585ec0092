// Names that are bytes, not UTF-8, go through the whole removal road: to the
// Trash, back from the Restore window's restore file, moved to a folder and
// put back by undo, each step checked on the exact bytes on disk.
#include "ByteNames.h"
#include "RestoreTestSupport.h"

#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/files/FileOps.h"
#include "platform/files/Trash.h"
#include "removal/restore/QVTrashJournal.h"

using namespace restoretest;
using namespace bytenames;

namespace {

class ByteNamesRoadTest : public RestoreTest
{
protected:
    QByteArray root() const { return platform::bytesOfPath(tree.root()); }
    QByteArray src() const { return root() + "/src"; }

    // Each name of the table a marked copy below src/, with an unmarked
    // kept copy of the same bytes in keep/; the content names the file.
    void makeCopies()
    {
        qint64 group = 0;
        for (const Name &n : issueNames()) {
            ++group;
            const QByteArray marked = src() + '/' + n.relative;
            const QByteArray kept = root() + "/keep/" + QByteArray::number(group) + ".bin";
            ASSERT_TRUE(makeFileAt(marked, n.relative)) << n.what;
            ASSERT_TRUE(makeFileAt(kept, n.relative)) << n.what;
            itemAt(platform::pathFromBytes(kept), group, false);
            itemAt(platform::pathFromBytes(marked), group, true);
        }
    }

    // Every name of the table at its place below folder, with its own bytes.
    void expectAllAt(const QByteArray &folder)
    {
        for (const Name &n : issueNames())
            EXPECT_EQ(contentsAt(folder + '/' + n.relative), n.relative) << n.what;
        EXPECT_EQ(namesAt(folder), (QList<QByteArray>{"bad-\xff\xfe-name.bin", "caf\xc3\xa9.bin", "caf\xe9-latin1.bin",
                                                      "caf\xe9.bin", "dir-\xe9"}));
        EXPECT_EQ(namesAt(folder + "/dir-\xe9"), (QList<QByteArray>{"caf\xe9.bin", "inside.bin"}));
    }
    void expectNoneAt(const QByteArray &folder)
    {
        for (const Name &n : issueNames())
            EXPECT_FALSE(existsAt(folder + '/' + n.relative)) << n.what;
    }
    QByteArray trashFilesBytes() const { return platform::bytesOfPath(trashFiles()); }
    QByteArray trashInfoBytes() const { return platform::bytesOfPath(trashInfo()); }
    // The Trash's items, without the restore files.
    QList<QByteArray> trashedNames() const
    {
        QList<QByteArray> names = namesAt(trashFilesBytes());
        names.removeIf([](const QByteArray &name) { return name.startsWith(".Velmora_"); });
        return names;
    }
};

TEST_F(ByteNamesRoadTest, TrashRestoreMoveAndUndoKeepEveryByte)
{
    makeCopies();
    expectAllAt(src());

    // To the Trash: each under its own name (the second "caf\xe9.bin" numbered).
    session(trash());
    expectNoneAt(src());
    const QList<QByteArray> inTrash{"bad-\xff\xfe-name.bin", "caf\xc3\xa9.bin", "caf\xe9-latin1.bin",
                                    "caf\xe9.2.bin",         "caf\xe9.bin",     "inside.bin"};
    EXPECT_EQ(trashedNames(), inTrash);
    const QByteArray encodedSrc = src().toPercentEncoding("/");
    const QByteArray latin1Info = contentsAt(trashInfoBytes() + "/caf\xe9-latin1.bin.trashinfo");
    EXPECT_TRUE(latin1Info.contains("\nPath=" + encodedSrc + "/caf%E9-latin1.bin\n")) << latin1Info.toStdString();
    EXPECT_TRUE(contentsAt(trashInfoBytes() + "/bad-\xff\xfe-name.bin.trashinfo")
                    .contains("\nPath=" + encodedSrc + "/bad-%FF%FE-name.bin\n"));
    EXPECT_TRUE(
        contentsAt(trashInfoBytes() + "/caf\xc3\xa9.bin.trashinfo").contains("\nPath=" + encodedSrc + "/caf%C3%A9.bin\n"))
        << "a UTF-8 name as it always was";
    const QByteArray inFolder = contentsAt(trashInfoBytes() + "/inside.bin.trashinfo");
    EXPECT_TRUE(inFolder.contains("\nPath=" + encodedSrc + "/dir-%E9/inside.bin\n")) << inFolder.toStdString();
    for (const QByteArray &name : inTrash)
        EXPECT_FALSE(contentsAt(trashInfoBytes() + '/' + name + ".trashinfo").contains("%EF%BF%BD")) << name.data();

    // The restore file keeps each old place exactly: a valid name as the
    // string it always was, one that is not UTF-8 as its bytes.
    const QStringList files = restoreFiles();
    ASSERT_EQ(files.size(), 1);
    const QString restoreFile = trashFiles() + QLatin1Char('/') + files.first();
    const std::optional<QVariantMap> content = QVRestoreFile::read(restoreFile, nullptr);
    ASSERT_TRUE(content);
    QList<QByteArray> oldPlaces;
    for (const QVariant &value : content->value(QString::fromLatin1(kUndoItemsKey)).toList()) {
        const QVariant old = value.toMap().value(QString::fromLatin1(kUndoOldPositionKey));
        const std::optional<QVRestoreFile::Entry> entry = QVRestoreFile::entryFromVariant(value);
        ASSERT_TRUE(entry);
        const QByteArray bytes = platform::bytesOfPath(entry->oldPath);
        EXPECT_EQ(old.metaType().id() == QMetaType::QString, bytes == src() + "/caf\xc3\xa9.bin") << bytes.data();
        EXPECT_EQ(platform::pathFromBookmarkData(entry->currPosition).startsWith(trashFiles() + QLatin1Char('/')), true);
        oldPlaces.append(bytes.mid(src().size() + 1));
    }
    std::sort(oldPlaces.begin(), oldPlaces.end());
    QList<QByteArray> expectedPlaces;
    for (const Name &n : issueNames())
        expectedPlaces.append(n.relative);
    std::sort(expectedPlaces.begin(), expectedPlaces.end());
    EXPECT_EQ(oldPlaces, expectedPlaces);

    // Back from the Restore window after a restart, its folder made again.
    controller = QVRestoreRemovedFiles::makeInstance();
    ASSERT_TRUE(platform::FileOps().removeEncodedItem(src() + "/dir-\xe9"));
    restoreAndWait({restoreFile});
    expectAllAt(src());
    EXPECT_TRUE(trashedNames().isEmpty());
    EXPECT_TRUE(namesAt(trashInfoBytes()).isEmpty());
    EXPECT_FALSE(existsAt(platform::bytesOfPath(restoreFile)));
    EXPECT_EQ(controller->lastRunSummary().restoredItems, quint64(issueNames().size()));
    EXPECT_EQ(controller->lastRunSummary().foreignEntries, 0u);

    // Moved to a folder that rebuilds the source's folders: the same bytes there.
    for (const QVFoundItemPtr &item : all)
        item->setIsRemoved(false);
    const QByteArray dest = platform::bytesOfPath(tree.createDir(QStringLiteral("dest")));
    QVRemoveChoices choices = moveTo(platform::pathFromBytes(dest));
    choices.createFolders = true;
    session(choices);
    expectNoneAt(src());
    const QByteArray movedTo = dest + src();
    expectAllAt(movedTo);

    // Undo puts each back under its bytes, and the folders it made go.
    undoAndWait(lastUndo());
    expectAllAt(src());
    EXPECT_TRUE(namesAt(dest).isEmpty()) << namesAt(dest).join(',').toStdString();
    EXPECT_EQ(controller->lastRunSummary().restoredItems, quint64(issueNames().size()));
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(ByteNamesRoadTest, AJournalLeftBehindKeepsTheBytesOfItsPlaces)
{
    // A session killed after its items reached the Trash: its journal alone
    // says where they came from.
    const QByteArray folder = src() + "/dir-\xe9";
    const QByteArray original = folder + "/caf\xe9.bin";
    ASSERT_TRUE(makeFileAt(original, "latin1"));
    const QString path = platform::pathFromBytes(original);
    QString trashedPath;
    ASSERT_TRUE(platform::Trash::shared()->moveToTrash(path, &trashedPath));
    QVTrashJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(2000.5, &error)) << error.toStdString();
    ASSERT_TRUE(journal.addRoot(QUrl::fromLocalFile(platform::pathFromBytes(folder)), &error));
    ASSERT_TRUE(
        journal.addIntent(1, QVFilesUtilities::sharedControl()->setAbsolutePath(path), path, false, false, &error));
    ASSERT_TRUE(journal.addTrashed(1, trashedPath, &error));
    journal.close();
    const QByteArray lines = contentsAt(platform::bytesOfPath(journal.path()));
    EXPECT_TRUE(lines.contains("dir-%E9%2Fcaf%E9.bin")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("%EF%BF%BD")) << lines.toStdString();

    const QVTrashJournal::FoldSummary summary = QVTrashJournal::foldAll();
    EXPECT_EQ(summary.recorded, 1u);
    const QStringList paths = QVRestoreFile::restoreFilePaths();
    ASSERT_EQ(paths.size(), 1);
    const std::optional<QVariantMap> content = QVRestoreFile::read(paths.first(), nullptr);
    ASSERT_TRUE(content);
    const QVariantList roots = content->value(QString::fromLatin1(kRootDataKey)).toList();
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(platform::bytesOfPath(platform::pathFromBookmarkData(roots.first().toByteArray())), folder);
    const QVariantList items = content->value(QString::fromLatin1(kUndoItemsKey)).toList();
    ASSERT_EQ(items.size(), 1);
    const std::optional<QVRestoreFile::Entry> entry = QVRestoreFile::entryFromVariant(items.first());
    ASSERT_TRUE(entry);
    EXPECT_EQ(platform::bytesOfPath(entry->oldPath), original);

    restoreAndWait(paths);
    EXPECT_EQ(contentsAt(original), "latin1");
    EXPECT_TRUE(trashedNames().isEmpty());
}

} // namespace
