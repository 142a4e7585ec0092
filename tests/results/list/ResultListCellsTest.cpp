// The list shows a result without reading its files: name, folder, kind and
// icon come from the stored path and its extension, size and date from the
// index row. A picture's or a song's own details are read later, only for
// the rows whose detail cells are shown.
#include "ResultListTestSupport.h"

#include "../../library/media/MediaFixtures.h"
#include "FolderEvents.h"

#include "library/QVFilesUtilities.h"

#include <QMimeDatabase>
#include <QTemporaryDir>

using namespace resulttest;

namespace {

class ResultListCellsTest : public ResultListTest
{
protected:
    void addFiles() override
    {
        QTemporaryDir scratch;
        const mediafixtures::SongTags tags{QStringLiteral("Blue in Green"), QStringLiteral("Miles"),
                                           QStringLiteral("Kind"), QStringLiteral("Jazz"), QStringLiteral("1959")};
        const QString song = scratch.path() + QStringLiteral("/song.mp3");
        ASSERT_TRUE(mediafixtures::writeSong(song, mediafixtures::mpegStream(), tags));
        const QString photo = scratch.path() + QStringLiteral("/photo.jpg");
        ASSERT_TRUE(mediafixtures::writeImage(photo, QSize(64, 48), "JPEG"));
        for (const char *name : {"a1.mp3", "a2.mp3"})
            addFile(QLatin1String(name), mediafixtures::readAll(song));
        for (const char *name : {"b1.jpg", "b2.jpg"})
            addFile(QLatin1String(name), mediafixtures::readAll(photo));
        for (const char *name : {"c1", ".c2"})
            addFile(QLatin1String(name), "plain bytes");
    }
    int rowOf(const QString &name) const
    {
        const QStringList rows = names();
        return int(rows.indexOf(name));
    }
};

TEST_F(ResultListCellsTest, ShowingTheListReadsNoFileAndDetailsOnlyForTheRowsAskedFor)
{
    testenv::FolderEvents events(folderOf(source));
    ASSERT_TRUE(events.isValid());
    show({{1, {"/a1.mp3", "/a2.mp3"}}, {2, {"/b1.jpg", "/b2.jpg"}}, {3, {"/c1", "/.c2"}}});
    events.collect();
    EXPECT_TRUE(events.opened().isEmpty())
        << "no file opened to show the list: " << events.opened().join(u',').toStdString();

    const QMimeDatabase types;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QVListRowCells &cells = model()->cellsAtRow(row);
        const QVFoundItemPtr item = model()->itemAtRow(row);
        ASSERT_TRUE(item);
        const QString name = QVListRowCells::nameOf(*item);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QVListRowCells::pathOf(*item), folderOf(source) + QLatin1Char('/') + name);
        EXPECT_EQ(model()->textAt(row, QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol)), name);
        EXPECT_EQ(model()->data(model()->index(row, 0), QVResultListModel::PathLineRole).toString(),
                  QVListRowCells::pathOf(*item));
        // The kind from the first show, by the extension.
        EXPECT_EQ(cells.kind, types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment());
        EXPECT_FALSE(cells.kind.isEmpty());
        EXPECT_FALSE(cells.icon.isNull());
        EXPECT_EQ(QVListRowCells::isInvisible(*item), name.startsWith(QLatin1Char('.')));
        // Size and date as the index gave them, not as the disk has them now.
        EXPECT_EQ(cells.dateModified, 600000000.5);
        EXPECT_EQ(cells.size, quint64(QFileInfo(QVListRowCells::pathOf(*item)).size()));
        EXPECT_EQ(cells.detailsPending, !name.startsWith(QLatin1Char('c')) && !name.startsWith(QLatin1Char('.')));
    }
    // One icon drawing a type: the two songs share theirs.
    EXPECT_EQ(model()->cellsAtRow(rowOf("a1.mp3")).icon.cacheKey(), model()->cellsAtRow(rowOf("a2.mp3")).icon.cacheKey());
    EXPECT_FALSE(model()->cellsAtRow(rowOf("a1.mp3")).details);

    // A shown song cell asks for that row's tags, once, read off the GUI thread.
    const int songColumn = QVResultListModel::columnWithIdentifier(QVFoundItem::kSongNameCol);
    const QModelIndex a1 = model()->index(rowOf("a1.mp3"), songColumn);
    model()->data(a1);
    model()->data(a1);
    settleList();
    events.collect();
    ASSERT_TRUE(model()->cellsAtRow(rowOf("a1.mp3")).details);
    EXPECT_EQ(model()->cellsAtRow(rowOf("a1.mp3")).details->songName, QStringLiteral("Blue in Green"));
    EXPECT_EQ(model()->data(a1).toString(), QStringLiteral("Blue in Green"));
    EXPECT_FALSE(model()->cellsAtRow(rowOf("a1.mp3")).detailsPending);
    EXPECT_TRUE(model()->cellsAtRow(rowOf("a2.mp3")).detailsPending) << "a row not shown is not read";
    EXPECT_TRUE(events.opened().contains(QStringLiteral("a1.mp3")));
    for (const QString &name : events.opened())
        EXPECT_EQ(name, QStringLiteral("a1.mp3"));
    EXPECT_TRUE(events.written().isEmpty()) << events.written().join(u',').toStdString();
    EXPECT_TRUE(model()->isConsistent());
}

} // namespace
