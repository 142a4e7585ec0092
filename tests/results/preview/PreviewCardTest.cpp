/*
 * Checks the preview item and the card that shows it, from the texts of a file's facts and its
 * folder list to the card's measures, menus and background. Most tests let the fixture make a
 * file, wrap its found item in a preview item, hand that to a card and read the widgets back. The
 * geometry tests need no fixture, since sizes and rectangles come from static functions. What a
 * click does is read from the calls recorded by the workspace, which is cleared just before the
 * click so that earlier calls don't count. Results that arrive through the main queue are there
 * only after the queued calls have run.
 */
#include "ByteNamedFiles.h"
#include "PreviewTestSupport.h"

#include "platform/quicklook/PreviewView.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/FileUrls.h"
#include "results/preview/QVFoundItemPreviewCntrl.h"
#include "results/preview/QVOldStylePathTableCellView.h"
#include "results/preview/QVPreview.h"
#include "results/preview/QVPreviewCardView.h"
#include "results/preview/QVQuickLookView.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>

using namespace previewtest;
using Kind = QVPreview::Kind;

namespace {

// Looks the word up in the same string table as the platform code, so the tests don't depend on
// its wording.
QString unknown()
{
    return platform::localizedString(QStringLiteral("unknown"));
}

} // namespace

// ---- Preview item ------------------------------------------------------------------------------

TEST_F(PreviewTest, TextsFollowTheItemsKind)
{
    const auto text = QVPreviewItem::initWithFoundItem(file("notes/a.txt"));
    EXPECT_EQ(text->name(), QStringLiteral("a.txt"));
    // These facts belong to pictures and songs. For another kind they must be empty, not
    // "unknown".
    for (const QString &value : {text->dateTaken(), text->camera(), text->dimension(), text->songName(), text->time()})
        EXPECT_EQ(value, QString());

    // A fact that fits the kind but has no value reads "unknown", here the capture date; a fact of
    // another kind, here the song name, stays empty.
    const auto photo = QVPreviewItem::initWithFoundItem(file("pics/p.png", png(40, 30)));
    EXPECT_TRUE(photo->isImage());
    EXPECT_EQ(photo->dateTaken(), unknown()); // no capture date
    EXPECT_EQ(photo->songName(), QString());
    EXPECT_EQ(photo->width(), 40u);
    EXPECT_EQ(photo->height(), 30u);

    // The 4000 letters are no real sound data, so the file counts as a song by its name, not by
    // its content.
    const auto song = QVPreviewItem::initWithFoundItem(file("music/s.mp3", QByteArray(4000, 'x')));
    EXPECT_TRUE(song->isSong());
    // A song without tags: the song's own "--", and "unknown" for its zero duration.
    EXPECT_EQ(song->songName(), QStringLiteral("--"));
    EXPECT_EQ(song->artist(), QStringLiteral("--"));
    EXPECT_EQ(song->time(), unknown());
    EXPECT_EQ(song->dateTaken(), QString());
}

TEST_F(PreviewTest, SizeTextFollowsTheSettingAndShowsDashesForNothing)
{
    // Zero bytes read as dashes, not as a size of 0.
    const auto empty = QVPreviewItem::initWithFoundItem(file("empty.txt", QByteArray()));
    EXPECT_EQ(empty->size(), QStringLiteral("--"));
    // The same item is asked before and after the setting changes, so the text has to be made anew
    // from the setting on each call. A text kept from the first call would fail here.
    const auto some = QVPreviewItem::initWithFoundItem(file("some.txt", QByteArray(1500, 'x')));
    const QString before = some->size();
    platform::standardUserDefaults().setInteger(1, QStringLiteral("size_unit"));
    EXPECT_NE(some->size(), before);
    // A freed found item: no name, "--".
    auto gone = QVPreviewItem::initWithFoundItem(QVFoundItem::itemWithSearchItem(row(tree.path("x.txt"))));
    // The temporary in the statement above was the found item's only owner. The preview item holds
    // it weakly, so by now it has to answer without it.
    EXPECT_EQ(gone->size(), QStringLiteral("--"));
    EXPECT_TRUE(gone->url().isEmpty());
}

TEST_F(PreviewTest, FolderListRunsFromTheVolumeDownToTheFile)
{
    // With a volume mounted at usb, the list must start there and leave out the folders above the
    // mount point.
    mountAt(QStringLiteral("usb"));
    const auto onStick = QVPreviewItem::initWithFoundItem(file("usb/a/b/file.txt"));
    const QVariantList entries = onStick->oldStylePath();
    QStringList names;
    for (const QVariant &entry : entries)
        names << entry.toMap().value(QStringLiteral("name_col")).toString();
    EXPECT_EQ(names, (QStringList{"usb", "a", "b", "file.txt"}));
    // Each entry carries the full path down to its own level, so the first is the volume itself
    // and the last the file.
    EXPECT_EQ(entries.first().toMap().value(QStringLiteral("url")).toUrl().toLocalFile(), root + "/usb");
    EXPECT_EQ(entries.last().toMap().value(QStringLiteral("url")).toUrl().toLocalFile(), root + "/usb/a/b/file.txt");
    // The card keeps 21 points per entry for it.
    EXPECT_EQ(QVFoundItemPreviewCntrl::itemSize(552, Kind::Other, int(entries.size()), {}).height(), 84 + 20 + 532);

    // On the root file system the list starts with the startup volume.
    const auto onRoot = QVPreviewItem::initWithFoundItem(file("x/hidden/.dot.txt"));
    const QVariantList rootEntries = onRoot->oldStylePath();
    // One entry for "/", one for each part of the root's path, and three for x, hidden and
    // .dot.txt. A root of /tmp/t has two slashes and so gives 2 + 4 = 6 entries.
    EXPECT_EQ(rootEntries.size(), root.count(QLatin1Char('/')) + 4);
    EXPECT_EQ(rootEntries.first().toMap().value(QStringLiteral("url")).toUrl().toLocalFile(), QStringLiteral("/"));
    // The leading dot is what makes the file count as invisible.
    EXPECT_TRUE(rootEntries.last().toMap().value(QStringLiteral("isInvisible")).toBool());
    for (const QVariant &entry : rootEntries)
        EXPECT_TRUE(QFileInfo::exists(entry.toMap().value(QStringLiteral("url")).toUrl().toLocalFile()));
}

// ---- Card geometry -----------------------------------------------------------------------------

TEST(PreviewLayoutTest, GeometryTable)
{
    struct Row
    {
        const char *name;
        int B;
        Kind kind;
        QSize pixels;
        QRectF info;
        QRectF preview; // size only when x or y < 0
        // Measured from the corner of the preview view, not of the card, so a view that fills its
        // frame starts at 0, 0.
        QRectF ql;
    };
    const int H = 700;
    // A picture gets the card's width less 15 on each side: 300 leaves 270, and 4000 x 3000 scaled
    // to that is 270 * 3 / 4 = 202.5 high. The frame is at least 16 high, with a lower picture
    // centred in it: 100 x 10 in 502 x 16 sits at (502 - 100) / 2 = 201 and (16 - 10) / 2 = 3. In
    // the narrow song card the inner view is 45 larger than its 120 frame, so it starts at -22.5
    // and sticks out evenly on all sides.
    const Row rows[] = {
        {"narrow card facts", 300, Kind::Image, {4000, 3000}, {15, 0, 270, 100}, {15, 15, 270, 202.5}, {0, 0, 270, 202.5}},
        {"wide card facts", 532, Kind::Image, {4000, 3000}, {75, 0, 322, 100}, {15, 15, 502, 376.5}, {0, 0, 502, 376.5}},
        {"wide low picture", 532, Kind::Image, {200, 100}, {75, 0, 322, 100}, {15, 15, 502, 100}, {0, 0, 502, 100}},
        {"small picture centred", 532, Kind::Image, {200, 50}, {75, 0, 322, 100}, {15, 15, 502, 50}, {0, 0, 502, 50}},
        {"tiny picture", 532, Kind::Image, {100, 10}, {75, 0, 322, 100}, {15, 15, 502, 16}, {201, 3, 100, 10}},
        {"song narrow", 150, Kind::Song, {}, {15, 0, 120, 100}, {15, 15, 120, 120}, {-22.5, -22.5, 165, 165}},
        {"song wide", 532, Kind::Song, {}, {75, 0, 322, 100}, {15, 15, 502, 502}, {0, 0, 502, 502}},
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, as all rows share the same checks.
        SCOPED_TRACE(row.name);
        const QVPreview::Layout layout = QVPreview::layoutFor(row.B, H, row.kind, row.pixels);
        EXPECT_DOUBLE_EQ(layout.infoView.x(), row.info.x());
        EXPECT_DOUBLE_EQ(layout.infoView.width(), row.info.width());
        EXPECT_EQ(layout.previewView, row.preview);
        EXPECT_EQ(layout.qlView, row.ql);
        // From the top: picture, 15, separator, 8, facts, 15, second separator.
        EXPECT_DOUBLE_EQ(layout.horizontalSeparator.top(), 15 + row.preview.height() + 15 - 1);
        EXPECT_GE(layout.infoView.top(), layout.horizontalSeparator.bottom() + 8);
        EXPECT_DOUBLE_EQ(layout.horizontalSeparator2.top(), layout.infoView.bottom() + 15 - 1);
        // The folder list takes what is left: it starts 13 below the facts and ends 10 above the
        // card's lower edge, here at 690.
        EXPECT_DOUBLE_EQ(layout.oldStylePathView.bottom(), H - 10);
        EXPECT_DOUBLE_EQ(layout.oldStylePathView.top(), layout.infoView.bottom() + 13);
    }
    // A text file: a square centred across the card, no facts.
    const QVPreview::Layout text = QVPreview::layoutFor(532, H, Kind::Other, {});
    EXPECT_EQ(text.previewView, QRectF(14, 15, 502, 502));
    // Without facts the folder list moves up and starts 13 below the square instead, at 15 + 502 +
    // 13 = 530.
    EXPECT_TRUE(text.infoView.isNull());
    EXPECT_EQ(text.qlView, QRectF(0, 0, 502, 502));
    EXPECT_DOUBLE_EQ(text.oldStylePathView.top(), 15 + 502 + 13);
}

TEST(PreviewLayoutTest, CardSizes)
{
    // 4000 x 3000 in a card 532 wide: the picture is 376.5 high.
    EXPECT_DOUBLE_EQ(QVFoundItemPreviewCntrl::imageHeightFor(532, {4000, 3000}), 376.5);
    // The width stops at 532 however wide the column is. Three list entries take 3 * 21 = 63, and
    // the sum of 613.5 is rounded down to 613.
    EXPECT_EQ(QVFoundItemPreviewCntrl::itemSize(800, Kind::Image, 3, {4000, 3000}),
              QSizeF(532, std::floor(63 + 376.5 + 174)));
    // 10 x 4 is lower than the smallest frame, so the height is raised to 16.
    EXPECT_DOUBLE_EQ(QVFoundItemPreviewCntrl::imageHeightFor(532, {10, 4}), 16);
    // Without a pixel size the picture is reckoned as a square as wide as the card, so the card
    // has a usable height before the size is known.
    EXPECT_EQ(QVFoundItemPreviewCntrl::itemSize(552, Kind::Image, 2, {}), QSizeF(532, 42 + 532 + 174));
    // 552 less 20 gives the width of 532, and two entries take 42. A song also gets the square,
    // with other fixed parts than a picture.
    EXPECT_EQ(QVFoundItemPreviewCntrl::itemSize(552, Kind::Song, 2, {}), QSizeF(532, 42 + 40 + 532 + 102));
    // The folder list stops growing at 305 points.
    EXPECT_EQ(QVFoundItemPreviewCntrl::itemSize(320, Kind::Other, 40, {}), QSizeF(300, 305 + 20 + 300));
}

// ---- Card --------------------------------------------------------------------------------------

TEST_F(PreviewTest, CardShowsFactsAndTheStaircase)
{
    // The card is reached and owned through its view: the unique_ptr deletes the view, and the
    // test never deletes the card itself.
    QVPreview &card = *new QVPreview;
    const std::unique_ptr<QWidget> cardOwner(card.view());
    card.view()->resize(532, 800);
    const auto photo = QVPreviewItem::initWithFoundItem(file("a/b/p.png", png(200, 100)));
    card.setRepresentedObject(photo);
    EXPECT_TRUE(card.infoView()->isVisibleTo(card.view()));
    EXPECT_TRUE(card.exifView()->isVisibleTo(card.view()));
    EXPECT_FALSE(card.songView()->isVisibleTo(card.view()));
    // A label left to guess its format could take a fact read from a file for rich text and render
    // it as markup.
    EXPECT_EQ(card.factField("dimension")->textFormat(), Qt::PlainText);
    // The same numbers as the "wide low picture" row of the geometry table, now read from the real
    // widget.
    EXPECT_EQ(card.previewView()->geometry(), QRect(15, 15, 502, 100));
    const auto &cells = card.pathCells();
    ASSERT_EQ(cells.size(), size_t(photo->oldStylePath().size()));
    for (size_t row = 0; row < cells.size(); ++row)
        EXPECT_EQ(cells[row]->textField()->x(), 50 + 12 * int(row)) << row;
    EXPECT_EQ(cells.back()->textField()->text(), QStringLiteral("p.png"));

    // A text file: no facts; the same card keeps its preview view.
    QVQuickLookView *ql = card.qlView();
    card.setRepresentedObject(QVPreviewItem::initWithFoundItem(file("t.txt")));
    EXPECT_FALSE(card.infoView()->isVisibleTo(card.view()));
    // The view is reused from one item to the next, so a pointer to it stays good when the
    // selection changes.
    EXPECT_EQ(card.qlView(), ql);
    const QRect square = card.previewView()->geometry();
    EXPECT_EQ(square.width(), square.height());
    // Nil keeps the layout.
    card.setRepresentedObject(nullptr);
    EXPECT_EQ(card.previewView()->geometry(), square);
}

TEST_F(PreviewTest, FolderRowMenusRevealOrOpenThatRow)
{
    QVPreview &card = *new QVPreview;
    const std::unique_ptr<QWidget> cardOwner(card.view());
    card.view()->resize(532, 800);
    const auto item = QVPreviewItem::initWithFoundItem(file("a & b/c.txt"));
    card.setRepresentedObject(item);
    // The last row is the file itself, so the one before it is the folder that holds it.
    const int folderRow = int(item->oldStylePath().size()) - 2;
    QMenu *menu = card.folderMenuForRow(folderRow);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    // The action's data is the number that oldPathContextualMenuAction takes: 100 reveals the row,
    // 102 opens it.
    EXPECT_EQ(menu->actions()[0]->data().toInt(), 100);
    EXPECT_EQ(menu->actions()[1]->data().toInt(), 102);
    // Qt reads a single & in a menu text as the mark of a shortcut letter, so the one in the
    // folder's name has to be doubled to be seen.
    EXPECT_TRUE(menu->actions()[0]->text().contains(QLatin1String("a && b")));

    workspace->clear();
    card.oldPathContextualMenuAction(100, folderRow);
    card.oldPathContextualMenuAction(102, folderRow);
    // A number that no menu entry carries must do nothing.
    card.oldPathContextualMenuAction(7, folderRow);
    // The open goes by the guard, which looks at the file off the main thread.
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            // The guard's answer comes back through the main queue, so the queue has to be run
            // while waiting or the open would never be recorded.
            testenv::runQueuedMainCalls(std::chrono::milliseconds(20));
            return workspace->operations().size() >= 2;
        },
        std::chrono::seconds(10)));
    // Comparing the whole list shows the order as well, and that the call with 7 added nothing.
    ASSERT_EQ(workspace->operations(), (QStringList{"reveal", "openURL"}));
    const QUrl folder = QUrl::fromLocalFile(root + QStringLiteral("/a & b"));
    // A reveal takes a list of urls, an open a single one.
    EXPECT_EQ(workspace->calls()[0].arguments.value(0).toList(), QVariantList{folder});
    EXPECT_EQ(workspace->calls()[1].arguments.value(0).toUrl(), folder);
}

// The folder list of a file whose names are not UTF-8: each row reads "\xE9",
// and a row's reveal goes to that folder by its bytes.
TEST_F(PreviewTest, TheFolderListShowsNamesThatAreNotUtf8ReadablyAndRevealsThemByTheirBytes)
{
    // The lone byte E9 is not valid UTF-8. In the literal the character after \xe9 must not be a
    // hex digit, as C++ would read it into the same escape.
    const QString path = bytenames::createFile(root, "dir-\xe9/inside-\xe9.bin", "some bytes");
    QVSearchItem found;
    found.setPath(path);
    found.setSize(10);
    items.push_back(QVFoundItem::itemWithSearchItem(found)); // the card holds it weakly
    const auto item = QVPreviewItem::initWithFoundItem(items.back());
    QVPreview &card = *new QVPreview;
    const std::unique_ptr<QWidget> cardOwner(card.view());
    card.view()->resize(532, 800);
    card.setRepresentedObject(item);
    const auto &cells = card.pathCells();
    // Stops here when the list is too short, before the unsigned size() - 2 below could wrap round
    // to a huge index.
    ASSERT_GE(cells.size(), 3u);
    // The doubled backslash makes this the four visible characters \xE9, not the byte.
    EXPECT_EQ(cells.back()->textField()->text(), QStringLiteral("inside-\\xE9.bin"));
    EXPECT_EQ(cells[cells.size() - 2]->textField()->text(), QStringLiteral("dir-\\xE9"));
    EXPECT_EQ(cells[cells.size() - 2]->accessibleName(), QStringLiteral("dir-\\xE9"));
    // The form in which a QString carries raw bytes is for paths only and must not reach any
    // label, including those of the folders above.
    for (const QVOldStylePathTableCellView *cell : cells)
        EXPECT_FALSE(platform::hasEscapedBytes(cell->textField()->text()));

    const int folderRow = int(cells.size()) - 2;
    QMenu *menu = card.folderMenuForRow(folderRow);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions()[0]->text().contains(QLatin1String("dir-\\xE9")))
        << qPrintable(menu->actions()[0]->text());
    EXPECT_FALSE(platform::hasEscapedBytes(menu->actions()[0]->text()));
    workspace->clear();
    card.oldPathContextualMenuAction(100, folderRow);
    // A reveal is recorded before the call returns, so no wait is needed here, unlike for an open.
    ASSERT_EQ(workspace->operations(), QStringList{"reveal"});
    const QVariantList urls = workspace->calls()[0].arguments.value(0).toList();
    ASSERT_EQ(urls.size(), 1);
    // Compared as bytes, because the readable text shown in the row would not name the folder on
    // disk.
    EXPECT_EQ(platform::bytesOfPath(platform::pathOfFileUrl(urls[0].toUrl())), platform::bytesOfPath(root) + "/dir-\xe9");
}

TEST_F(PreviewTest, FilesThatMayRunCodeAreRevealedNotOpened)
{
    QVPreview &card = *new QVPreview;
    const std::unique_ptr<QWidget> cardOwner(card.view());
    card.view()->resize(532, 800);
    // The script is made executable below, while the .desktop file is left without that bit and
    // must be held back all the same.
    for (const char *name : {"run.sh", "app.desktop"}) {
        SCOPED_TRACE(name);
        const QVFoundItemPtr found = file(QString::fromLatin1(name), "#!/bin/sh\necho hi\n");
        if (QString::fromLatin1(name).endsWith(QLatin1String(".sh")))
            QFile::setPermissions(found->url().toLocalFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto item = QVPreviewItem::initWithFoundItem(found);
        card.setRepresentedObject(item);
        // Cleared in each round, or the first file's reveal would end the second file's wait at
        // once.
        workspace->clear();
        // The last row is the file itself, and 102 asks to open it.
        card.oldPathContextualMenuAction(102, int(item->oldStylePath().size()) - 1);
        EXPECT_TRUE(testenv::waitFor(
            [&] {
                testenv::runQueuedMainCalls(std::chrono::milliseconds(20));
                return !workspace->operations().isEmpty();
            },
            std::chrono::seconds(10)));
        // The open is turned into a reveal, with no openURL before or after it in the list.
        EXPECT_EQ(workspace->operations(), QStringList{"reveal"});
    }
}

TEST_F(PreviewTest, ARemovedFileBeepsAndShowsAnEmptyPreview)
{
    QVPreview &card = *new QVPreview;
    const std::unique_ptr<QWidget> cardOwner(card.view());
    card.view()->resize(300, 600);
    const QVFoundItemPtr found = file("gone.txt");
    // Removed after the found item was made but before the card gets it, as when a listed file
    // vanishes.
    QFile::remove(found->url().toLocalFile());
    card.setRepresentedObject(QVPreviewItem::initWithFoundItem(found));
    // The beep and the empty state are checked only once the queued calls have run.
    testenv::runQueuedMainCalls();
    EXPECT_EQ(workspace->count(QStringLiteral("beep")), 1);
    EXPECT_EQ(card.qlView()->state(), platform::PreviewView::State::Empty);
}

TEST(PreviewCardViewTest, BackgroundIsAGreyGradientLightAndDark)
{
    for (bool dark : {false, true}) {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. The checks of the alpha and of the corner only mean
        // something on a cleared one.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QVPreviewCardView::paintBackground(painter, image.size(), dark);
        painter.end();
        const QColor middle = image.pixelColor(100, 100);
        // Four pixels in from the edge, so that the gradient is read and not the outline, which is
        // checked at y = 1.
        const QColor top = image.pixelColor(100, 4);
        const QColor bottom = image.pixelColor(100, 195);
        // An alpha of 0.8 is 204 of 255; the tolerance of 0.02 leaves about five steps for
        // rounding.
        EXPECT_NEAR(middle.alphaF(), 0.8, 0.02);
        EXPECT_GT(top.redF(), bottom.redF()); // lighter at the top
        if (dark)
            EXPECT_LT(middle.redF(), 0.2);
        else
            EXPECT_GT(middle.redF(), 0.9);
        EXPECT_NEAR(image.pixelColor(100, 1).redF(), dark ? 0.27 : 0.753, 0.03); // the outline
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);                            // rounded corner
    }
}
