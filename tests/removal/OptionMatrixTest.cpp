// Every combination of the sheet's options over one fixture world: whatever
// the options, no file is lost, nothing is overwritten, and what is reported
// removed really left its place.
#include "RemovalTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>

using namespace removaltest;

namespace {

// Holds the second-volume folder and a helper that gathers file contents, so the single test below
// can look for bytes wherever a file may have ended up, without knowing its new name.
class OptionMatrixTest : public RemovalTest
{
protected:
    void TearDown() override
    {
        QDir(m_other).removeRecursively();
        RemovalTest::TearDown();
    }
    // Every regular file's bytes below a folder.
    static QList<QByteArray> contentsBelow(const QString &folder)
    {
        QList<QByteArray> found;
        // Goes into subfolders because createFolders puts files deep below the destination. Hidden
        // and system entries are included so that no file is missed on account of its name.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(testenv::contents(it.next()));
        return found;
    }
    // Lies under /dev/shm, outside the temporary tree, and is therefore deleted separately in
    // TearDown.
    QString m_other;
};

TEST_F(OptionMatrixTest, NoFileIsLostWhateverTheOptions)
{
    enum Where { Trash, SameVolume, OtherVolume };
    m_other = QStringLiteral("/dev/shm/velmora-matrix-%1").arg(QCoreApplication::applicationPid());
    // Without a second device the OtherVolume rounds are left out, and 16 of the 24 rounds remain.
    const bool haveOther =
        QDir().mkpath(m_other) && testenv::statOf(m_other).st_dev != testenv::statOf(tree.root()).st_dev;
    int round = 0;
    for (Where where : {Trash, SameVolume, OtherVolume}) {
        if (where == OtherVolume && !haveOther)
            continue;
        // Each bit of the counter is one option. For example 5 is binary 101, which turns rename
        // and links on and leaves folders off.
        for (int options = 0; options < 8; ++options) {
            const bool rename = options & 1;
            const bool folders = options & 2;
            const bool links = options & 4;
            SCOPED_TRACE(qPrintable(
                QStringLiteral("where %1 rename %2 folders %3 links %4").arg(where).arg(rename).arg(folders).arg(links)));
            freshWorld();
            // A new number for each round (w1/, w2/ and so on) keeps files left by earlier rounds
            // from clashing with the current ones.
            const QString world = QStringLiteral("w%1/").arg(++round);
            // The trash rounds get a destination as well, to show that its a.jpg is left alone
            // there too.
            const QString dest = where == OtherVolume ? m_other + QStringLiteral("/d%1").arg(round)
                                                      : tree.createDir(world + QStringLiteral("dest"));
            QDir().mkpath(dest);
            // Taken at the destination beforehand.
            QFile theirs(dest + QStringLiteral("/a.jpg"));
            ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
            theirs.write("theirs");
            theirs.close();
            const QVFoundItemPtr kept = file(world + QStringLiteral("keep/a.jpg"), "AAAA", 1, false);
            std::vector<QVFoundItemPtr> marked;
            for (const char *folder : {"x", "y"})
                marked.push_back(file(world + QString::fromLatin1(folder) + QStringLiteral("/a.jpg"), "AAAA", 1, true));
            // Changed since the search: never removed.
            const QVFoundItemPtr changed = file(world + QStringLiteral("z/a.jpg"), "AAAA", 1, true);
            // Eight bytes now stand where four were indexed, so the item no longer matches what
            // the search found. It has to be skipped and counted, whatever the options.
            tree.createFile(world + QStringLiteral("z/a.jpg"), "changed!");
            // A group of which every copy is marked.
            const QVFoundItemPtr b1 = file(world + QStringLiteral("x/b.png"), "BBBB", 2, true);
            const QVFoundItemPtr b2 = file(world + QStringLiteral("y/b.png"), "BBBB", 2, true);
            QVRemoveChoices choices = where == Trash ? trash() : moveTo(dest);
            choices.renameMove = rename;
            choices.createFolders = folders;
            choices.isCreateAlias = links;

            const auto engine = run(choices);

            EXPECT_EQ(testenv::contents(dest + QStringLiteral("/a.jpg")), "theirs");
            EXPECT_EQ(testenv::contents(kept->urlField().toLocalFile()), "AAAA");
            EXPECT_EQ(testenv::contents(changed->urlField().toLocalFile()), "changed!");
            // Where the bytes should have gone: the trash folder for trash rounds, the destination
            // for both kinds of move.
            const QList<QByteArray> elsewhere = contentsBelow(where == Trash ? trashFiles() : dest);
            const std::vector<QVFoundItemPtr> removed = engine->removedArray();
            for (const QVFoundItemPtr &item : {marked[0], marked[1], b1, b2}) {
                const QString path = item->urlField().toLocalFile();
                const bool reportedRemoved = std::find(removed.begin(), removed.end(), item) != removed.end();
                // The flag on the item and the engine's list are two reports of the same fact and
                // must agree.
                EXPECT_EQ(item->isRemoved(), reportedRemoved);
                if (reportedRemoved) {
                    // Gone from its place, or replaced by a link to the kept copy.
                    if (testenv::exists(path)) {
                        // A removed item's path may exist only if links were made, and then it
                        // must share the inode of the kept copy.
                        EXPECT_EQ(inodeOf(path), inodeOf(kept->urlField().toLocalFile()));
                    }
                    EXPECT_TRUE(elsewhere.contains(testenv::contents(kept->urlField().toLocalFile()))
                                || elsewhere.contains("BBBB"));
                } else {
                    // An item not reported as removed must still have its original bytes in place,
                    // including one that was moved out and brought back.
                    EXPECT_EQ(testenv::contents(path), item->groupID() == 1 ? "AAAA" : "BBBB");
                }
            }
            // The last copy of group 2 is never taken by the trash.
            if (where == Trash) {
                // Either copy may be the survivor; the test does not fix which one the engine
                // leaves.
                EXPECT_TRUE(testenv::exists(b1->urlField().toLocalFile())
                            || testenv::exists(b2->urlField().toLocalFile()));
            }
            EXPECT_FALSE(sheet->progress().isWorking);
            // Success means that at least one file was removed. Copies to another volume leave
            // their sources in place and so do not count.
            EXPECT_EQ(sheet->progress().succeded, !removed.empty());
            // Exactly one in each round: z/a.jpg, the only file rewritten after it was indexed.
            EXPECT_EQ(engine->changedSinceSearchCount(), 1u);
        }
    }
}

} // namespace
