/*
 * Writes each fixture to a temporary folder, calls PreviewRenderer::renderFile on it directly and
 * checks the PreviewContent that comes back: its kind, then the picture, text, size or failure
 * that goes with it. A table pins which bytes give a picture, a text or the icon; the tests after
 * it take up turning, scaling, the text limit, special and huge files, and damaged bytes. No view
 * or queue takes part, so a result is ready when the call returns.
 */
#include "PreviewFixtures.h"
#include "TestEnv.h"

#include "platform/PathBytes.h"
#include "platform/quicklook/PreviewRenderer.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::PreviewContent;
using platform::PreviewRenderer;
using namespace previewtest;

namespace {

using Kind = PreviewContent::Kind;

// One row of the table. A fixture is made only when its row runs and calls bytes.
struct Case
{
    const char *name;
    const char *file;
    std::function<QByteArray()> bytes;
    Kind expected;
    QSize imageSize; // for pictures: the size shown (after the turn)
};

// Turns the kind into a word, so that a failed comparison prints names instead of bare enum
// values.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::Image:
        return QStringLiteral("image");
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Icon:
        return QStringLiteral("icon");
    }
    return {};
}

} // namespace

TEST(PreviewRendererTest, EachFixtureGetsItsRendererOrTheIcon)
{
    const QByteArray jpeg = encoded(halves(40, 20), "JPEG");
    // Orientation 3 is a half turn and keeps 40 x 20, while 6 and 8 are quarter turns and swap the
    // sides. Where name and bytes disagree the bytes decide: words in fake.png give a text.
    const std::vector<Case> cases = {
        {"orientation 1", "o1.jpg", [] { return jpegWithOrientation(halves(40, 20), 1); }, Kind::Image, {40, 20}},
        {"orientation 3", "o3.jpg", [] { return jpegWithOrientation(halves(40, 20), 3); }, Kind::Image, {40, 20}},
        {"orientation 6", "o6.jpg", [] { return jpegWithOrientation(halves(40, 20), 6); }, Kind::Image, {20, 40}},
        {"orientation 8", "o8.jpg", [] { return jpegWithOrientation(halves(40, 20), 8); }, Kind::Image, {20, 40}},
        {"png", "a.png", [] { return encoded(halves(30, 10), "PNG"); }, Kind::Image, {30, 10}},
        {"20000 x 20000 png", "huge.png", [] { return pngClaiming(20000, 20000); }, Kind::Icon, {}},
        {"few kB claiming a huge size", "liar.png", [] { return pngClaiming(60000, 60000); }, Kind::Icon, {}},
        {"truncated jpeg", "cut.jpg", [jpeg] { return jpeg.left(jpeg.size() / 2); }, Kind::Icon, {}},
        {"truncated png",
         "cut.png",
         [] {
             // The last 12 bytes of a PNG are its end chunk, so losing 20 also cuts 8 from the
             // chunk before it; the header with the size stays whole.
             const QByteArray png = encoded(halves(64, 64), "PNG");
             return png.left(png.size() - 20);
         },
         Kind::Icon,
         {}},
        {"utf-8 text", "a.txt", [] { return QByteArray("caf\xC3\xA9 au lait\n"); }, Kind::Text, {}},
        {"latin-1 text", "l.txt", [] { return QByteArray("caf\xE9 au lait\n"); }, Kind::Text, {}},
        {"binary named .txt", "b.txt", [] { return QByteArray("abc\0def", 7); }, Kind::Icon, {}},
        {"a song", "s.mp3", [] { return QByteArray("ID3") + QByteArray(3000, 's'); }, Kind::Icon, {}},
        {"a picture name over text", "fake.png", [] { return QByteArray("just words\n"); }, Kind::Text, {}},
        // A4 (595 x 842 points) fitted into 512 x 512.
        {"pdf", "a.pdf", [] { return pdfWithPages(3); }, Kind::Image, {361, 512}},
        {"pdf under another name", "a.dat", [] { return pdfWithPages(3); }, Kind::Image, {361, 512}},
        {"truncated pdf",
         "cut.pdf",
         [] {
             const QByteArray pdf = pdfWithPages(3);
             return pdf.left(pdf.size() / 2);
         },
         Kind::Icon,
         {}},
        {"pdf header only", "head.pdf", [] { return QByteArray("%PDF-1.4\n"); }, Kind::Icon, {}},
        {"pdf with a broken cross-reference table",
         "xref.pdf",
         [] {
             QByteArray pdf = pdfWithPages(2);
             // Digits from here to the end become x one for one, so the length and the bytes
             // before this point stay as they were. Without a match at is -1 and the loop does not
             // run.
             const qsizetype at = pdf.lastIndexOf("xref");
             for (qsizetype i = at; i >= 0 && i < pdf.size(); ++i)
                 if (pdf[i] >= '0' && pdf[i] <= '9')
                     pdf[i] = 'x';
             return pdf;
         },
         Kind::Image,
         {361, 512}}, // rebuilt by the reader
    };
    testenv::TempTree tree;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = tree.createFile(QString::fromLatin1(row.file), row.bytes());
        // A picture smaller than the box keeps its size. The PDF page's height goes from 842 to
        // 512 and its width to 595 * 512 / 842 = 361.8, expected as 361.
        const PreviewContent content = PreviewRenderer::renderFile(path, QSize(512, 512));
        EXPECT_EQ(kindName(content.kind), kindName(row.expected)) << qPrintable(content.failure);
        EXPECT_EQ(content.name, QString::fromLatin1(row.file));
        if (row.expected == Kind::Image) {
            EXPECT_EQ(content.image.size(), row.imageSize);
        }
    }
}

TEST(PreviewRendererTest, OrientationSixTurnsThePictureClockwise)
{
    testenv::TempTree tree;
    // Red on the left: turned clockwise, red is on top.
    const QString path = tree.createFile("turned.jpg", jpegWithOrientation(halves(40, 20), 6));
    const PreviewContent content = PreviewRenderer::renderFile(path, QSize(512, 512));
    ASSERT_EQ(content.kind, Kind::Image);
    // The 20 x 40 result has red in rows 0 to 19 and blue below, so both points lie well inside a
    // half, and a turn the other way would swap them. The bound is 200, not 255, because JPEG does
    // not keep colours exactly.
    const QColor top = content.image.pixelColor(10, 5);
    const QColor bottom = content.image.pixelColor(10, 35);
    EXPECT_GT(top.red(), 200);
    EXPECT_GT(bottom.blue(), 200);
}

TEST(PreviewRendererTest, PicturesAreDecodedAtTheSizeShown)
{
    testenv::TempTree tree;
    const QString path = tree.createFile("big.jpg", encoded(halves(1600, 1200), "JPEG"));
    // The tighter side decides: 400 / 1600 is 1/4 and 400 / 1200 is 1/3, so 1/4 gives 400 x 300.
    const PreviewContent content = PreviewRenderer::renderFile(path, QSize(400, 400));
    ASSERT_EQ(content.kind, Kind::Image);
    EXPECT_EQ(content.image.size(), QSize(400, 300));
}

TEST(PreviewRendererTest, TextIsTheFirst16KiBWithoutACutCharacter)
{
    testenv::TempTree tree;
    // 16383 bytes, then "é" (two bytes) across the limit, then more.
    QByteArray bytes(PreviewRenderer::kTextLimit - 1, 'a');
    // 0xC3 is the last byte inside the limit and 0xA9 the first outside it. The half character is
    // dropped, not shown as a replacement mark, so the letters alone are expected.
    bytes += "\xC3\xA9 and much more";
    const QString path = tree.createFile("long.txt", bytes);
    const PreviewContent content = PreviewRenderer::renderFile(path, QSize());
    ASSERT_EQ(content.kind, Kind::Text);
    EXPECT_EQ(content.text, QString(int(PreviewRenderer::kTextLimit - 1), QLatin1Char('a')));

    QString text;
    // A bad byte inside the text is treated differently: 0xE9 opens a longer UTF-8 sequence that
    // the ! does not continue, so it becomes one U+FFFD and the text is still accepted.
    ASSERT_TRUE(PreviewRenderer::decodeTextPrefix("caf\xE9!", &text));
    EXPECT_EQ(text, QStringLiteral("caf\uFFFD!"));
    EXPECT_FALSE(PreviewRenderer::decodeTextPrefix(QByteArray("a\0b", 3), &text));
}

TEST(PreviewRendererTest, OnlyRegularFilesAreOpened)
{
    testenv::TempTree tree;
    // A FIFO named like a picture: opening it for reading would wait for a writer.
    const QString fifo = tree.path("pipe.jpg");
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(fifo).constData(), 0600), 0);
    EXPECT_EQ(PreviewRenderer::renderFile(fifo, QSize()).kind, Kind::Icon);
    // A link to a picture is not followed.
    const QString target = tree.createFile("real.png", encoded(halves(8, 8), "PNG"));
    const QString link = tree.path("link.png");
    ASSERT_EQ(::symlink(platform::bytesOfPath(target).constData(), platform::bytesOfPath(link).constData()), 0);
    EXPECT_EQ(PreviewRenderer::renderFile(link, QSize()).kind, Kind::Icon);
    // Gone.
    const PreviewContent gone = PreviewRenderer::renderFile(tree.path("gone.txt"), QSize());
    EXPECT_EQ(gone.kind, Kind::Icon);
    EXPECT_FALSE(gone.failure.isEmpty());
}

TEST(PreviewRendererTest, AFiveGigabyteFileReadsOnlyItsStart)
{
    testenv::TempTree tree;
    const QString path = tree.createFile("huge.txt", "starts like a text\n");
    // Sparse: its holes read as NUL bytes, so it is no text; nothing past the window is read.
    ASSERT_EQ(::truncate(platform::bytesOfPath(path).constData(), 5LL * 1024 * 1024 * 1024), 0);
    const PreviewContent content = PreviewRenderer::renderFile(path, QSize());
    EXPECT_EQ(content.kind, Kind::Icon);
    // 5368709120 does not fit in 32 bits, so this also checks that the size is not cut on its way.
    EXPECT_EQ(content.size, 5ULL * 1024 * 1024 * 1024);
}

TEST(PreviewRendererTest, MutatedFixturesNeverCrash)
{
    // A fuzz-style pass: flipped bytes and cut tails of each picture format.
    testenv::TempTree tree;
    const std::vector<std::pair<QString, QByteArray>> seeds = {{"m.jpg", jpegWithOrientation(halves(64, 48), 6)},
                                                               {"m.png", encoded(halves(64, 48), "PNG")},
                                                               {"m.gif", encoded(halves(16, 16), "BMP")},
                                                               {"m.txt", QByteArray("h\xC3\xA9llo\n").repeated(100)},
                                                               {"m.pdf", pdfWithPages(2)}};
    // A fixed start gives the same damage on each run, so a failing round can be repeated. The
    // state runs on from seed to seed, so a new entry changes the bytes of those after it.
    quint32 state = 12345;
    for (const auto &[name, seed] : seeds) {
        for (int round = 0; round < 40; ++round) {
            QByteArray bytes = seed;
            // Round 0 writes 1 byte, round 7 writes 8, and round 8 starts again at 1. The state
            // picks the position, and its bits 16 to 23 are the new byte.
            for (int flip = 0; flip < 1 + round % 8; ++flip) {
                state = state * 1103515245u + 12345u;
                bytes[int(state % quint32(bytes.size()))] = char(state >> 16);
            }
            // Rounds 0, 5 and so on up to 35 also lose their tail; the new length is below the
            // full size and may be 0.
            if (round % 5 == 0)
                bytes.truncate(int(state % quint32(bytes.size())));
            const QString path = tree.createFile(name, bytes);
            const PreviewContent content = PreviewRenderer::renderFile(path, QSize(128, 128));
            if (content.kind == Kind::Image) {
                EXPECT_LE(content.image.width(), 128);
            }
        }
    }
}
