/*
 * Checks how a path cell is cut into segments and what a click on each one reveals. The plain
 * tests call the static layout function with a rectangle and a font, so they need no table. The
 * fixture tests put two files in a list, swap the shared workspace for a recorder, lay the visible
 * cell out again with the table's font and click at the positions that gives. What the recorder
 * holds afterwards tells which place was revealed. The column must be shown, sized and scrolled
 * into view before a cell rectangle is read, or the clicks miss.
 */
#include "ResultListTestSupport.h"

#include "platform/workspace/RecordingWorkspace.h"
#include "results/list/QVPathControlCellView.h"

#include <QApplication>
#include <QTest>

#include <algorithm>

using namespace resulttest;

namespace {

using Segment = QVPathControlCellView::Segment;

QStringList textsOf(const QList<Segment> &segments)
{
    QStringList texts;
    for (const Segment &segment : segments)
        texts << segment.text;
    return texts;
}

// Lays the path out in a cell far too wide to fold anything and measures where the last segment
// ends. QRect::right() is left + width - 1, hence the + 1; the 6 is extra room behind the file
// name. A last segment ending at 499 gives 506. The path must have at least one segment, since
// last() needs one.
int fullWidth(const QString &path, const QFont &font)
{
    const QList<Segment> all = QVPathControlCellView::layout(path, QRect(0, 0, 100000, 40), font);
    return all.last().rect.right() + 1 + 6;
}

const QString kPath = QStringLiteral("/home/ann/Pictures/2023 summer/trip to the sea/IMG_0042.jpg");

TEST(PathControlCellTest, AWideCellShowsEveryFolderAndTheFileEachRevealingItsOwnPlace)
{
    const QFont font = QApplication::font();
    // The cell starts at x = 10 and is 10 px wider than needed, so nothing has to fold and the
    // layout also has to work from a left edge other than 0.
    const QList<Segment> segments =
        QVPathControlCellView::layout(kPath, QRect(10, 0, fullWidth(kPath, font) + 10, 40), font);
    EXPECT_EQ(textsOf(segments),
              (QStringList{"home", "ann", "Pictures", "2023 summer", "trip to the sea", "IMG_0042.jpg"}));
    const QStringList paths = {"/home",
                               "/home/ann",
                               "/home/ann/Pictures",
                               "/home/ann/Pictures/2023 summer",
                               "/home/ann/Pictures/2023 summer/trip to the sea",
                               kPath};
    for (qsizetype i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].path, paths[i]);
        EXPECT_EQ(segments[i].isFile, i + 1 == segments.size());
    }
}

TEST(PathControlCellTest, NarrowingFoldsTheMiddleFoldersFirstAndKeepsTheFileInsideTheCell)
{
    const QFont font = QApplication::font();
    const int full = fullWidth(kPath, font);
    // One more than the six pieces of kPath, so the first comparison passes for the unfolded path.
    qsizetype previousCount = 7;
    bool sawFirstKept = false;
    bool sawFileAlone = false;
    // The first three widths are full + 20, + 13 and + 6; the fourth is full - 1, one pixel short.
    // The loop thus meets both sides of the limit before it goes on down to the file name alone.
    for (int width = full + 20; width >= 30; width -= 7) {
        SCOPED_TRACE(width);
        const QRect cell(100, 0, width, 40);
        const QList<Segment> segments = QVPathControlCellView::layout(kPath, cell, font);
        ASSERT_FALSE(segments.isEmpty());
        // Never fewer pieces for more room, never a piece outside the cell.
        EXPECT_LE(segments.size(), previousCount);
        previousCount = segments.size();
        // Moves along with the segments: each must start at or after the right edge of the one
        // before, so no two overlap by more than that edge.
        int right = cell.left();
        for (const Segment &segment : segments) {
            EXPECT_GE(segment.rect.left(), right);
            right = segment.rect.right();
            EXPECT_LE(segment.rect.right(), cell.right());
            // Each target is a whole folder of the path, or the file.
            if (!segment.path.isEmpty()) {
                // The added slash keeps half a folder name from passing: "/home/an" is a prefix of
                // the path, "/home/an/" is not.
                EXPECT_TRUE(segment.path == kPath || kPath.startsWith(segment.path + QLatin1Char('/')));
            }
        }
        // The file stays last; "…" stands for what is left out, and reveals nothing.
        EXPECT_TRUE(segments.last().isFile);
        // The fold is recognised by its empty path, not by its text; the text is checked
        // separately below.
        const bool folded =
            std::any_of(segments.begin(), segments.end(), [](const Segment &segment) { return segment.path.isEmpty(); });
        if (width >= full) {
            EXPECT_EQ(textsOf(segments),
                      (QStringList{"home", "ann", "Pictures", "2023 summer", "trip to the sea", "IMG_0042.jpg"}));
        } else if (!folded) {
            // Without a fold mark either all six pieces still fit or only the file is left. Two to
            // five pieces would mean folders dropped without a sign.
            EXPECT_TRUE(segments.size() == 6 || segments.size() == 1) << qPrintable(textsOf(segments).join(" | "));
        }
        for (const Segment &segment : segments) {
            if (segment.path.isEmpty()) {
                EXPECT_EQ(segment.text, QStringLiteral("\u2026"));
            }
        }
        if (folded && segments.first().path == QLatin1String("/home"))
            sawFirstKept = true;
        // The file's own folder outlasts the first one.
        if (folded && segments.size() >= 3) {
            // With three or more pieces the one before the file must be its own folder, here the
            // one ending in "trip to the sea". With two, only the mark and the file remain.
            EXPECT_EQ(segments[segments.size() - 2].path, kPath.left(kPath.lastIndexOf(QLatin1Char('/'))));
        }
        if (segments.size() == 1)
            sawFileAlone = true;
    }
    // The checks inside the loop are conditional, so these two flags prove that the folded and the
    // file-only layouts were really met.
    EXPECT_TRUE(sawFirstKept) << "the first folder stays while there is room";
    EXPECT_TRUE(sawFileAlone) << "at last the file's name alone";
}

TEST(PathControlCellTest, OddPathsLayOutWithoutTargetsOutsideThePath)
{
    const QFont font = QApplication::font();
    const QRect cell(0, 0, 600, 40);
    struct Case
    {
        QString path;
        QStringList texts;
    };
    // An empty path and the root give no segment, and a double slash gives no empty one. Markup is
    // plain text, so the slash inside "</b>" splits like any other and yields "<b>bold<" and "b>".
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("/"), {}},
        {QStringLiteral("/a.txt"), {"a.txt"}},
        {QStringLiteral("/srv//double/x"), {"srv", "double", "x"}},
        {QStringLiteral("/tmp/<b>bold</b>/&amp;"), {"tmp", "<b>bold<", "b>", "&amp;"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textsOf(QVPathControlCellView::layout(c.path, cell, font)), c.texts) << qPrintable(c.path);
}

class PathControlListTest : public ResultListTest
{
protected:
    void addFiles() override
    {
        for (const char *name : {"photos/2023/trip/a1", "backup/old photos/a2"})
            addFile(QString::fromLatin1(name), "same content");
    }
    void SetUp() override
    {
        ResultListTest::SetUp();
        // The workspace is shared by the whole process, so the one replaced here is kept for
        // TearDown to put back.
        previous = platform::setSharedWorkspace(workspace);
        show({{1, {"/photos/2023/trip/a1", "/backup/old photos/a2"}}});
        column = QVResultListModel::columnWithIdentifier(QVFoundItem::kPathCol);
        table->setColumnHidden(column, false);
        table->setColumnWidth(column, 1200);
        table->scrollTo(model()->index(0, column));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        platform::setSharedWorkspace(previous);
        ResultListTest::TearDown();
    }

    // Clicks the segment revealing target in the path cell of row.
    void clickSegment(int row, const QString &target)
    {
        const QModelIndex index = model()->index(row, column);
        const QRect cell = table->visualRect(index);
        for (const Segment &segment :
             QVPathControlCellView::layout(index.data(QVResultListModel::LocalPathRole).toString(), cell, table->font()))
            if (segment.path == target) {
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, segment.rect.center());
                return;
            }
        // Without this a target missing from the layout would click nowhere, and a test expecting
        // no reveal would still pass.
        ADD_FAILURE() << "no segment for " << qPrintable(target);
    }

    std::shared_ptr<platform::RecordingWorkspace> workspace = std::make_shared<platform::RecordingWorkspace>();
    std::shared_ptr<platform::Workspace> previous;
    int column = -1;
};

TEST_F(PathControlListTest, AClickOnAFolderOfThePathCellRevealsThatFolder)
{
    const int row = model()->rowOfItem(itemAt("/photos/2023/trip/a1").get());
    const QString file = model()->index(row, column).data().toString();
    ASSERT_TRUE(file.endsWith(QLatin1String("/photos/2023/trip/a1")));
    // The local path begins with the test's own folder, so the target is cut from the end: without
    // the 8 characters of "/trip/a1" it ends in "/photos/2023".
    const QString folder = file.left(file.size() - QStringLiteral("/trip/a1").size());

    clickSegment(row, folder);
    ASSERT_EQ(workspace->operations(), QStringList{"reveal"});
    EXPECT_EQ(workspace->calls()[0].arguments.value(0).toList(), QVariantList{QUrl::fromLocalFile(folder)});

    // The file's own segment reveals the file; a folder with a space in its name is one target.
    workspace->clear();
    clickSegment(row, file);
    const int other = model()->rowOfItem(itemAt("/backup/old photos/a2").get());
    const QString otherFile = model()->index(other, column).data().toString();
    clickSegment(other, otherFile.left(otherFile.lastIndexOf(QLatin1Char('/'))));
    EXPECT_EQ(workspace->revealedFileNames(), (QStringList{"a1", "old photos"}));

    // Between the segments and beyond the last one nothing is revealed.
    workspace->clear();
    const QRect cell = table->visualRect(model()->index(row, column));
    const QList<Segment> segments = QVPathControlCellView::layout(file, cell, table->font());
    ASSERT_GE(segments.size(), 2);
    // Halfway between the right edge of the first segment and the left edge of the second, at the
    // height of the row.
    const QPoint between((segments[0].rect.right() + segments[1].rect.left()) / 2, cell.center().y());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, between);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(segments.last().rect.right() + 20, cell.center().y()));
    EXPECT_TRUE(workspace->operations().isEmpty());
}

TEST_F(PathControlListTest, ANarrowPathCellRevealsTheFolderDrawnUnderThePointer)
{
    table->setColumnWidth(column, 160);
    QApplication::processEvents();
    const int row = model()->rowOfItem(itemAt("/photos/2023/trip/a1").get());
    const QModelIndex index = model()->index(row, column);
    const QList<Segment> segments =
        QVPathControlCellView::layout(index.data().toString(), table->visualRect(index), table->font());
    // The loop below has to meet a fold; if 160 px were enough for the whole path, the test would
    // stop here instead of passing without one.
    ASSERT_TRUE(textsOf(segments).contains(QStringLiteral("\u2026")));
    for (const Segment &segment : segments) {
        // Cleared before each click, so the first recorded call belongs to this segment. value(0)
        // gives an empty call when nothing was recorded, which fails the comparison instead of
        // reading past the end.
        workspace->clear();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, segment.rect.center());
        if (segment.path.isEmpty())
            EXPECT_TRUE(workspace->operations().isEmpty()) << "the fold reveals nothing";
        else
            EXPECT_EQ(workspace->calls().value(0).arguments.value(0).toList(),
                      QVariantList{QUrl::fromLocalFile(segment.path)});
    }
}

} // namespace
