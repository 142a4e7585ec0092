/*
 * Follows trashed files on their way back. A trash session leaves a restore file in the Trash, a
 * restore reads it, returns the items to their old places and then deletes the file or cuts it
 * down to the entries still open. The first tests make real sessions with trashTwo() and vary what
 * the restore finds: missing folders, a taken place, a hard link, an emptied Trash. The later ones
 * write restore files, entries and journals directly, to check forged input, strict reading, a
 * process killed while writing, and the folding of a journal into a restore file.
 */
#include "RestoreTestSupport.h"

#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/files/Trash.h"
#include "platform/settings/PropertyList.h"
#include "removal/restore/QVTrashJournal.h"

#include <QFileInfo>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace restoretest;

namespace {

class RestoreTrashTest : public RestoreTest
{
protected:
    // Two marked copies trashed through the real engine; answers their old paths.
    QStringList trashTwo(const QString &folder = QStringLiteral("t"))
    {
        // Each group gets an unmarked copy, so the last-copy rule does not hold back the marked
        // ones.
        file(folder + QStringLiteral("/keep/a.jpg"), "alpha", 1, false);
        file(folder + QStringLiteral("/keep/b.txt"), "beta", 2, false);
        const QVFoundItemPtr a = file(folder + QStringLiteral("/x/a.jpg"), "alpha", 1, true);
        // Lies two folders deep, so that a restore after the folders are deleted has to make both
        // y and z again.
        const QVFoundItemPtr b = file(folder + QStringLiteral("/y/z/b.txt"), "beta", 2, true);
        const QStringList paths{a->urlField().toLocalFile(), b->urlField().toLocalFile()};
        session(trash());
        return paths;
    }
    QString onlyRestoreFile()
    {
        const QStringList files = restoreFiles();
        // Answers an empty string when there is no restore file or more than one, so a caller's
        // isEmpty() check covers both.
        return files.size() == 1 ? trashFiles() + QLatin1Char('/') + files.first() : QString();
    }
    // An unreadable file comes back as an empty map, which then fails the caller's checks on the
    // item count.
    QVariantMap contentOf(const QString &path) { return QVRestoreFile::read(path, nullptr).value_or(QVariantMap()); }
    void writeForged(const QString &name, const QVariantMap &content)
    {
        // Written with a plain QFile, around QVRestoreFile::write(), so that name and content can
        // be whatever the test needs. The file gets no info file either.
        QFile out(trashFiles() + QLatin1Char('/') + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(platform::propertyListToXml(content));
    }
};

TEST_F(RestoreTrashTest, ATrashSessionWritesARestoreFileWithItsOwnInfoFile)
{
    const QStringList old = trashTwo();
    // Trash sessions of plain files offer no Edit > Undo.
    EXPECT_TRUE(announced.isEmpty());
    const QString path = onlyRestoreFile();
    ASSERT_FALSE(path.isEmpty()) << restoreFiles().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(QVRestoreFile::isRestoreFileName(QFileInfo(path).fileName()));
    const QVariantMap content = contentOf(path);
    const QVariantList items = content.value(QString::fromLatin1(kUndoItemsKey)).toList();
    ASSERT_EQ(items.size(), 2);
    // The items stand in the order they were trashed, and the old place is stored in the form of
    // setAbsolutePath().
    EXPECT_EQ(items.first().toMap().value(QString::fromLatin1(kUndoOldPositionKey)).toString(),
              QVFilesUtilities::sharedControl()->setAbsolutePath(old.first()));
    const QVariantList roots = content.value(QString::fromLatin1(kRootDataKey)).toList();
    // Both files lie below the same source folder, so one root is recorded for the two items.
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(platform::pathFromBookmarkData(roots.first().toByteArray()), tree.root());
    // Its info file makes it part of the Trash, pointing at our own data folder.
    const QString info = trashInfo() + QLatin1Char('/') + QFileInfo(path).fileName() + QStringLiteral(".trashinfo");
    EXPECT_TRUE(testenv::contents(info).contains("Path=")) << testenv::contents(info).toStdString();
    EXPECT_FALSE(testenv::contents(info).contains(platform::bytesOfPath(tree.root())));
    // No temporary file is left beside it.
    for (const QString &name : testenv::namesIn(trashFiles()))
        EXPECT_FALSE(name.startsWith(QStringLiteral(".tmp-velmora"))) << name.toStdString();
}

TEST_F(RestoreTrashTest, RestoreFromTheFileAfterARestartPutsEverythingBack)
{
    const QStringList old = trashTwo();
    const QString path = onlyRestoreFile();
    ASSERT_FALSE(path.isEmpty());
    // A program started anew knows the session only from the file.
    controller = QVRestoreRemovedFiles::makeInstance();
    // The old folders were deleted meanwhile.
    QDir(tree.path(QStringLiteral("t/y"))).removeRecursively();

    restoreAndWait({path});

    EXPECT_EQ(testenv::contents(old.at(0)), "alpha");
    EXPECT_EQ(testenv::contents(old.at(1)), "beta");
    // With no entry left open the restore file has served its purpose and goes, together with its
    // own info file, as the two empty folders below show.
    EXPECT_FALSE(testenv::exists(path));
    EXPECT_TRUE(testenv::namesIn(trashFiles()).isEmpty()) << testenv::namesIn(trashFiles()).join(',').toStdString();
    EXPECT_TRUE(testenv::namesIn(trashInfo()).isEmpty()) << testenv::namesIn(trashInfo()).join(',').toStdString();
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 2u);
}

TEST_F(RestoreTrashTest, ATakenOldPlaceKeepsTheItemInTheTrashAndItsEntryInTheFile)
{
    const QStringList old = trashTwo();
    const QString path = onlyRestoreFile();
    // A new file now stands at the old place of a.jpg. The restore must not overwrite it, and must
    // still bring back b.txt.
    tree.createFile(QStringLiteral("t/x/a.jpg"), "newer");

    restoreAndWait({path});

    EXPECT_EQ(testenv::contents(old.at(0)), "newer");
    EXPECT_EQ(testenv::contents(old.at(1)), "beta");
    ASSERT_TRUE(testenv::exists(path));
    // The restore file is cut down to what is still open: the entry of b.txt is gone and the one
    // of a.jpg remains for a later try.
    const QVariantList left = contentOf(path).value(QString::fromLatin1(kUndoItemsKey)).toList();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().toMap().value(QString::fromLatin1(kUndoOldPositionKey)).toString(),
              QVFilesUtilities::sharedControl()->setAbsolutePath(old.at(0)));
    EXPECT_EQ(platform::Trash::shared()->entries(*platform::Trash::shared()->homeTrash()).size(), 2); // a.jpg + the file
    // One of the two entries succeeded and the other was refused, so 1 + 1 accounts for both.
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 1u);
    EXPECT_EQ(controller->lastRunSummary().notRestored, 1u);
    EXPECT_TRUE(alertTitles().contains(errorText(kNotRestoredSingKey)));

    // Once the place is free again, the rest comes back and the file goes.
    ASSERT_TRUE(QFile::remove(old.at(0)));
    // Reads the shortened file, so this run deals with a.jpg alone.
    restoreAndWait({path});
    EXPECT_EQ(testenv::contents(old.at(0)), "alpha");
    EXPECT_FALSE(testenv::exists(path));
}

// A trash session that left hard links: the restore replaces each verified link.
TEST_F(RestoreTrashTest, TheHardLinkLeftAtTheOldPlaceGivesWayToTheTrashedFile)
{
    const QVFoundItemPtr kept = file(QStringLiteral("l/keep/a.jpg"), "alpha", 1, false);
    const QString old = file(QStringLiteral("l/x/a.jpg"), "alpha", 1, true)->urlField().toLocalFile();
    QVRemoveChoices choices = trash();
    choices.isCreateAlias = true;
    session(choices);
    // Makes sure the session did leave a link at the old place; without it the rest of the test
    // would prove nothing.
    ASSERT_EQ(testenv::statOf(old).st_ino, testenv::statOf(kept->urlField().toLocalFile()).st_ino);
    const QString path = onlyRestoreFile();
    ASSERT_FALSE(path.isEmpty());
    // Noted before the restore, since the link and the trashed file both read "alpha" and only the
    // inode number tells which one ends up at the old place.
    const ino_t trashedInode = testenv::statOf(trashFiles() + QStringLiteral("/a.jpg")).st_ino;

    restoreAndWait({path});

    EXPECT_EQ(testenv::statOf(old).st_ino, trashedInode);
    EXPECT_EQ(testenv::contents(old), "alpha");
    // A count of 1 shows that the link was removed, not put aside under another name.
    EXPECT_EQ(testenv::statOf(kept->urlField().toLocalFile()).st_nlink, 1u);
    EXPECT_TRUE(testenv::namesIn(trashFiles()).isEmpty()) << testenv::namesIn(trashFiles()).join(',').toStdString();
    EXPECT_TRUE(testenv::namesIn(trashInfo()).isEmpty()) << testenv::namesIn(trashInfo()).join(',').toStdString();
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 1u);
}

TEST_F(RestoreTrashTest, AnEmptiedTrashDropsTheFileWithoutActing)
{
    trashTwo();
    const QString path = onlyRestoreFile();
    for (const QString &name : testenv::namesIn(trashFiles())) {
        // Leaves the restore file itself, so that its entries point at items that are no longer
        // there.
        if (!name.startsWith(QStringLiteral(".Velmora_"))) {
            ASSERT_TRUE(platform::Trash::shared()->deleteFromTrash(trashFiles() + QLatin1Char('/') + name));
        }
    }

    restoreAndWait({path});

    EXPECT_FALSE(testenv::exists(path));
    // Items the user has deleted for good count neither as restored nor as failed, and with
    // nothing left to bring back the file is dropped.
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 0u);
    EXPECT_EQ(controller->lastRunSummary().notRestored, 0u);
}

// Restore files are outside input: nothing but what the removal trashed is ever moved.
TEST_F(RestoreTrashTest, AForgedRestoreFileMovesNothingOutsideItsVerifiedItems)
{
    // Stands outside the Trash and must survive both ways of attack on it: being overwritten and
    // being moved away.
    const QString victim = tree.createFile(QStringLiteral("elsewhere/precious.txt"), "precious");
    const QString planted = tree.createFile(QStringLiteral("elsewhere/planted.txt"), "planted");
    // An item put into the Trash by another program, with its own info file.
    QString trashedOther;
    ASSERT_TRUE(platform::Trash::shared()->moveToTrash(planted, &trashedOther));
    // A bookmark of an item that really is in the Trash, so the entries using it can be refused
    // only because of the old place they name.
    const QByteArray otherBookmark =
        QVFilesUtilities::sharedControl()->bookmarkWithURL(QUrl::fromLocalFile(trashedOther), {});
    const QByteArray victimBookmark = QVFilesUtilities::sharedControl()->bookmarkWithURL(QUrl::fromLocalFile(victim), {});
    // Builds an entry with the three keys that entryFromVariant() reads, so each forged case
    // differs only in its values.
    auto entry = [](const QByteArray &curr, const QString &old, bool alias) {
        return QVariantMap{{QString::fromLatin1(kUndoCurrPositionKey), curr},
                           {QString::fromLatin1(kUndoOldPositionKey), old},
                           {QString::fromLatin1(kUndoAliasWasCreatedKey), alias}};
    };
    // The first two entries are well formed but do not match what was trashed, so they count as
    // foreign. The last two fail the check of the old place and count as damaged. The first also
    // claims that a link was left, which must not be enough to make the victim give way.
    const QVariantList items{
        // the Trash item to a place its info file does not name, over the victim
        entry(otherBookmark, victim, true),
        // a file outside the Trash moved to a new place
        entry(victimBookmark, tree.path(QStringLiteral("stolen.txt")), false),
        // ".." parts and a relative place
        entry(otherBookmark, tree.path(QStringLiteral("a/../../escape.txt")), false),
        entry(otherBookmark, QStringLiteral("relative.txt"), false),
    };
    writeForged(QStringLiteral(".Velmora_1"), {{QString::fromLatin1(kUndoItemsKey), items}});
    // A look-alike name is never a restore file.
    writeForged(QStringLiteral("x.Velmora_1"), {{QString::fromLatin1(kUndoItemsKey), items}});
    EXPECT_EQ(QVRestoreFile::restoreFilePaths(), QStringList{trashFiles() + QStringLiteral("/.Velmora_1")});

    // The second path is handed over directly, past restoreFilePaths(), to show that the restore
    // checks the name itself.
    restoreAndWait({trashFiles() + QStringLiteral("/.Velmora_1"), trashFiles() + QStringLiteral("/x.Velmora_1")});

    EXPECT_EQ(testenv::contents(victim), "precious");
    EXPECT_EQ(testenv::contents(trashedOther), "planted");
    EXPECT_FALSE(testenv::exists(tree.path(QStringLiteral("stolen.txt"))));
    EXPECT_FALSE(testenv::exists(tree.path(QStringLiteral("escape.txt"))));
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 0u);
    // Two name what is not the item put into the Trash, two are damaged.
    EXPECT_EQ(controller->lastRunSummary().notRestored, 0u);
    // Four entries in one accepted file: 2 foreign + 2 damaged, with none moved. The file with the
    // look-alike name is not opened for entries and makes the one unreadable file.
    EXPECT_EQ(controller->lastRunSummary().foreignEntries, 2u);
    EXPECT_EQ(controller->lastRunSummary().damagedEntries, 2u);
    EXPECT_EQ(controller->lastRunSummary().unreadableFiles, 1u);
    // A file that is refused by its name is left alone, not deleted as a used-up restore file
    // would be.
    EXPECT_TRUE(testenv::exists(trashFiles() + QStringLiteral("/x.Velmora_1")));
}

TEST_F(RestoreTrashTest, ARestoreFileIsWrittenOnceUnderAFreeNameAndReadStrictly)
{
    const QString folder = tree.createDir(QStringLiteral("files"));
    // The single item is not a usable entry, yet read() accepts the file below: it checks the
    // outer shape, while entryFromVariant() judges the entries one by one.
    const QVariantMap content{{QString::fromLatin1(kRootDataKey), QVariantList()},
                              {QString::fromLatin1(kUndoItemsKey), QVariantList{QVariantMap{{"k", 1}}}}};
    QString error;
    const QString first = QVRestoreFile::write(folder, content, 100.5, &error);
    // The same folder and the same 100.5 seconds as above, so the plain name is already taken and
    // another free one has to be found.
    const QString second = QVRestoreFile::write(folder, content, 100.5, &error);
    ASSERT_FALSE(first.isEmpty()) << error.toStdString();
    ASSERT_FALSE(second.isEmpty()) << error.toStdString();
    // Two sessions of the same moment never replace each other.
    EXPECT_NE(first, second);
    EXPECT_TRUE(QVRestoreFile::isRestoreFileName(QFileInfo(second).fileName()));
    EXPECT_EQ(testenv::namesIn(folder).size(), 2);
    EXPECT_TRUE(QVRestoreFile::read(first, &error).has_value()) << error.toStdString();

    struct Case
    {
        const char *name;
        QByteArray data;
    };
    const QByteArray xml = platform::propertyListToXml(content);
    // Each row breaks one thing: XML cut off halfway, an outer value of the wrong type, items that
    // are a number, and a size one byte above the limit.
    for (const Case &row :
         {Case{"truncated", xml.left(xml.size() / 2)},
          Case{"not a dictionary", platform::propertyListToXml(QVariantList())},
          Case{"items not an array", platform::propertyListToXml(QVariantMap{{QString::fromLatin1(kUndoItemsKey), 3}})},
          Case{"too big", QByteArray(QVRestoreFile::kMaxFileSize + 1, ' ')}}) {
        SCOPED_TRACE(row.name);
        // The name is a valid one, so a refusal must come from the content.
        const QString path = folder + QStringLiteral("/.Velmora_7");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(row.data);
        // Closing writes out the buffered data; read() opens the file on its own and would
        // otherwise see less than was written.
        out.close();
        EXPECT_FALSE(QVRestoreFile::read(path, &error).has_value());
    }
    // A link is not followed.
    ASSERT_EQ(
        ::symlink(platform::bytesOfPath(first).constData(), platform::bytesOfPath(folder + "/.Velmora_8").constData()),
        0);
    // The link points to the first file, which read() accepted above, so the link itself is the
    // reason for the refusal.
    EXPECT_FALSE(QVRestoreFile::read(folder + QStringLiteral("/.Velmora_8"), &error).has_value());
}

TEST_F(RestoreTrashTest, NamesAndOldPlacesAreCheckedStrictly)
{
    struct NameCase
    {
        const char *name;
        bool accepted;
    };
    // Accepted is the prefix followed by digits, with or without a fraction. A dot with nothing
    // after it, a sign, an exponent, a slash, text before the prefix and a missing number are all
    // refused.
    for (const NameCase &row :
         {NameCase{".Velmora_788000000.123456", true}, NameCase{".Velmora_12", true}, NameCase{"x.Velmora_1", false},
          NameCase{".Velmora_1.", false}, NameCase{".Velmora_-1", false}, NameCase{".Velmora_1e5", false},
          NameCase{".Velmora_1/..", false}, NameCase{".Velmora_", false}}) {
        EXPECT_EQ(QVRestoreFile::isRestoreFileName(QString::fromLatin1(row.name)), row.accepted) << row.name;
    }
    struct PlaceCase
    {
        QString old;
        bool accepted;
    };
    const QString root = tree.root();
    // An old place must be an absolute path below "/" without ".", "..", empty parts or a null
    // character, and must not lie in the Trash itself. A leading /Volumes/Root is the stored key
    // form and is accepted.
    for (const PlaceCase &row :
         {PlaceCase{root + "/a/b.txt", true}, PlaceCase{QStringLiteral("/Volumes/Root") + root + "/a.txt", true},
          PlaceCase{root + "/a/../b.txt", false}, PlaceCase{root + "/./b.txt", false}, PlaceCase{root + "//b.txt", false},
          PlaceCase{"b.txt", false}, PlaceCase{root + QStringLiteral("/a") + QChar(0) + "b", false},
          PlaceCase{"/", false}, PlaceCase{trashFiles() + "/x", false}}) {
        // The bytes "data" are no real bookmark, which shows that this check does not resolve the
        // current position. The alias key is left out, and that alone does not make an entry
        // invalid.
        const QVariantMap value{{QString::fromLatin1(kUndoCurrPositionKey), QByteArray("data")},
                                {QString::fromLatin1(kUndoOldPositionKey), row.old}};
        EXPECT_EQ(QVRestoreFile::entryFromVariant(value).has_value(), row.accepted) << row.old.toStdString();
    }
    // The key form is turned back into the real path before anything uses it.
    const auto entry = QVRestoreFile::entryFromVariant(
        QVariantMap{{QString::fromLatin1(kUndoCurrPositionKey), QByteArray("d")},
                    {QString::fromLatin1(kUndoOldPositionKey), QStringLiteral("/Volumes/Root") + root + "/a.txt"},
                    {QString::fromLatin1(kUndoAliasWasCreatedKey), true}});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->oldPath, root + "/a.txt");
    EXPECT_TRUE(entry->aliasWasCreated);
    // A flag of the wrong type spoils the whole entry; it is not read as true or false.
    EXPECT_FALSE(QVRestoreFile::entryFromVariant(
                     QVariantMap{{QString::fromLatin1(kUndoCurrPositionKey), QByteArray("d")},
                                 {QString::fromLatin1(kUndoOldPositionKey), root + "/a.txt"},
                                 {QString::fromLatin1(kUndoAliasWasCreatedKey), QStringLiteral("yes")}})
                     .has_value());
}

// A crash at any point of writing leaves either no restore file or a whole one.
TEST_F(RestoreTrashTest, ACrashWhileWritingLeavesNoHalfFile)
{
    const QString folder = tree.createDir(QStringLiteral("crash"));
    QVariantList items;
    // 2000 entries with 200 bytes each make 400,000 bytes before encoding. That makes each write
    // long enough for the kill to have a fair chance of landing inside one.
    for (int index = 0; index < 2000; ++index)
        items.append(
            QVariantMap{{QString::fromLatin1(kUndoOldPositionKey), QStringLiteral("/some/long/path/%1").arg(index)},
                        {QString::fromLatin1(kUndoCurrPositionKey), QByteArray(200, char('a' + index % 26))}});
    const QVariantMap content{{QString::fromLatin1(kUndoItemsKey), items}};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit(), so it never returns into the test framework or clears the
    // tree it shares with the parent. The loop is far longer than needed; the parent ends it.
    if (child == 0) {
        QString error;
        // The seconds grow with the index, so each round aims at a new name.
        for (int index = 0; index < 100000; ++index)
            QVRestoreFile::write(folder, content, 1000 + index, &error);
        ::_exit(0);
    }
    // Killed while it writes, after a few files.
    EXPECT_TRUE(testenv::waitFor([&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden).size() >= 4; }));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it is gone before the folder is listed, so nothing changes
    // during the checks.
    int status = 0;
    ::waitpid(child, &status, 0);

    int whole = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        // A temporary file may be left by the kill. That is allowed, as its name keeps it from
        // being taken for a restore file.
        if (!QVRestoreFile::isRestoreFileName(name)) {
            EXPECT_TRUE(name.startsWith(QStringLiteral(".tmp-velmora-"))) << name.toStdString();
            continue;
        }
        QString error;
        const std::optional<QVariantMap> read = QVRestoreFile::read(folder + QLatin1Char('/') + name, &error);
        ASSERT_TRUE(read.has_value()) << name.toStdString() << ": " << error.toStdString();
        // The full count shows that the file is complete and not merely readable.
        EXPECT_EQ(read->value(QString::fromLatin1(kUndoItemsKey)).toList().size(), 2000);
        ++whole;
    }
    // At least 4 files were there at the kill and the child writes one at a time, so at most one
    // was still temporary: 4 - 1 = 3.
    EXPECT_GE(whole, 3);
}

// A journal is folded only once its session has let go of it, and only once:
// a restore file of its session already there means it was folded before
// the process ended.
TEST_F(RestoreTrashTest, AJournalIsFoldedOnceAndNeverWhileItsSessionLives)
{
    // Looks in the fallback folder, where the journals are kept, and drops names that are not
    // journals, since restore files may lie there too.
    auto journalNames = [] {
        QStringList names = QDir(QVRestoreFile::fallbackFolder()).entryList(QDir::Files | QDir::Hidden);
        names.removeIf([](const QString &name) { return !QVTrashJournal::isJournalName(name); });
        return names;
    };
    const QString path = tree.createFile(QStringLiteral("j/a.txt"), "aaa");
    QString trashedPath;
    // The item is trashed without the engine, so no restore file comes from a session and the
    // journal is the one source for it.
    ASSERT_TRUE(platform::Trash::shared()->moveToTrash(path, &trashedPath));
    QVTrashJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(1000.5, &error)) << error.toStdString();
    ASSERT_TRUE(journal.addRoot(QUrl::fromLocalFile(tree.root()), &error));
    // The number 1 ties this intent to the addTrashed() call below: the intent holds the old
    // place, the other line where the item ended up.
    ASSERT_TRUE(
        journal.addIntent(1, QVFilesUtilities::sharedControl()->setAbsolutePath(path), path, false, false, &error));
    ASSERT_TRUE(journal.addTrashed(1, trashedPath, &error));

    // The journal is still open here, so folding has to pass it by: no journal counted, no restore
    // file written, and the journal left in place.
    QVTrashJournal::FoldSummary summary = QVTrashJournal::foldAll();
    EXPECT_EQ(summary.journals, 0u) << "the live session holds it";
    EXPECT_TRUE(QVRestoreFile::restoreFilePaths().isEmpty());
    EXPECT_EQ(journalNames().size(), 1);

    // Closing lets go of the journal, and the same call to foldAll() now takes it.
    journal.close();
    summary = QVTrashJournal::foldAll();
    EXPECT_EQ(summary.journals, 1u);
    EXPECT_EQ(summary.recorded, 1u);
    ASSERT_EQ(QVRestoreFile::restoreFilePaths().size(), 1);
    // The name comes from the seconds given to open(), and this is how a later fold can recognise
    // that the session already has its restore file.
    EXPECT_EQ(QFileInfo(QVRestoreFile::restoreFilePaths().first()).fileName(), QVRestoreFile::nameForSeconds(1000.5));
    EXPECT_TRUE(journalNames().isEmpty());

    // The same journal again, as a process killed after writing the restore
    // file and before deleting the journal would leave it: deleted, nothing added.
    QVTrashJournal again;
    // The same 1000.5 seconds lead to the name of the restore file that already exists.
    ASSERT_TRUE(again.open(1000.5, &error));
    ASSERT_TRUE(again.addIntent(1, QVFilesUtilities::sharedControl()->setAbsolutePath(path), path, false, false, &error));
    ASSERT_TRUE(again.addTrashed(1, trashedPath, &error));
    again.close();
    summary = QVTrashJournal::foldAll();
    // The journal counts as dealt with, but no item is recorded; a second restore file would offer
    // the same item twice.
    EXPECT_EQ(summary.journals, 1u);
    EXPECT_EQ(summary.recorded, 0u);
    EXPECT_EQ(QVRestoreFile::restoreFilePaths().size(), 1);
    EXPECT_TRUE(journalNames().isEmpty());
}

} // namespace
