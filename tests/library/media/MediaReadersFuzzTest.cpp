/*
 * Makes one intact file of each of eight formats, damages it 300 times over and hands every copy
 * to both the image reader and the song reader, so songs also reach the image reader and pictures
 * the song reader. Each fixture has its own seeded generator, and a fifth of its copies take their
 * extension from a separate list. The checks cover the range of the answers, not their content,
 * and two counters at the end prove that enough copies were still readable.
 */
#include "library/media/QVExifImage.h"
#include "library/media/QVSongTagCntrl.h"

#include "MediaFixtures.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace mediafixtures;

namespace {

// Damaged copies of a fixture, the same ones on every run.
class Mutator
{
public:
    explicit Mutator(quint32 seed) : m_random(seed) {}

    // Works on its own copy of data, so the caller's fixture stays whole for the next call. Each
    // call applies one kind of damage.
    QByteArray mutate(QByteArray data)
    {
        // An empty array has no byte to pick: below(0) gives 0, and data[0] would lie outside it.
        if (data.isEmpty())
            return data;
        switch (below(6)) {
        case 0: // a few bytes changed anywhere
            for (int i = 0, n = 1 + below(8); i < n; ++i)
                data[below(data.size())] = char(below(256));
            break;
        case 1: // cut short
            // The new length is 0 to size - 1, so at least one byte goes and an empty file is
            // possible.
            data.truncate(below(data.size()));
            break;
        case 2: { // a run of 00 or FF
            const int at = below(data.size());
            // The removed and the written length are drawn apart: 10 bytes may give way to 40,
            // which moves everything behind them by 30. The min keeps the removed run inside the
            // data.
            data.replace(at, std::min<qsizetype>(1 + below(64), data.size() - at),
                         QByteArray(1 + below(64), below(2) ? '\xFF' : '\0'));
            break;
        }
        case 3: { // bytes put in
            QByteArray inserted(1 + below(32), '\0');
            for (char &c : inserted)
                c = char(below(256));
            data.insert(below(data.size()), inserted);
            break;
        }
        case 4: { // a piece repeated
            const int at = below(data.size());
            // mid() stops at the end of the data, so a piece taken near the end is shorter than
            // the length drawn.
            data.insert(below(data.size()), data.mid(at, 1 + below(256)));
            break;
        }
        default: { // a length or offset field made huge, small or negative
            // With 10 bytes, at is 0 to 5 and the four bytes fit. With 4 or fewer, at is 0 and the
            // loop's own bound stops at the end.
            const int at = below(std::max<qsizetype>(1, data.size() - 4));
            static const quint32 values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0u, 1u, 0x0000FFFFu};
            const quint32 v = values[below(int(std::size(values)))];
            // Each byte draws its own byte order, so the value 1 can land as 00 00 00 01, 01 00 00
            // 00, 01 00 00 01 or four zeros.
            for (int i = 0; i < 4 && at + i < data.size(); ++i)
                data[at + i] = char((v >> (8 * (below(2) ? i : 3 - i))) & 0xFF);
            break;
        }
        }
        return data;
    }

private:
    // Gives 0 to n - 1. For n of 1 or less it answers 0 without a draw, since a distribution from
    // 0 to -1 is not allowed.
    int below(qsizetype n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<qsizetype>(0, n - 1)(m_random)); }

    // Each draw moves the state on, so a copy depends on all the copies before it: to get copy 57
    // again, the earlier ones must be made first.
    std::mt19937 m_random;
};

struct Fixture
{
    const char *extension;
    QByteArray data;
};

} // namespace

// Damaged, truncated and misnamed copies of every fixture go through both
// readers: they may answer nothing or a partial record, never throw or crash.
TEST(MediaReadersFuzzTest, DamagedFilesNeverThrowOrCrash)
{
    testenv::TempTree tree;
    const SongTags tags{QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"),
                        QStringLiteral("Rock"), QStringLiteral("2004")};
    const std::map<std::string, std::string> exif{{"Exif.Image.Make", "Maker"},
                                                  {"Exif.Image.Model", "Model"},
                                                  {"Exif.Image.Orientation", "6"},
                                                  {"Exif.Photo.DateTimeOriginal", "2010:07:15 08:30:00"},
                                                  {"Exif.Photo.SubSecTimeOriginal", "05"},
                                                  {"Exif.Photo.OffsetTimeOriginal", "+02:00"},
                                                  {"Exif.GPSInfo.GPSLatitude", "45/1 30/1 1512/100"},
                                                  {"Exif.GPSInfo.GPSLatitudeRef", "S"},
                                                  {"Exif.GPSInfo.GPSLongitude", "122/1 40/1 3000/100"},
                                                  {"Exif.GPSInfo.GPSLongitudeRef", "W"}};

    std::vector<Fixture> fixtures;
    // ASSERT_TRUE leaves just this lambda, not the test. After a failure the test goes on without
    // that fixture, and the later ones move up and take other seeds.
    const auto song = [&](const char *extension, const QByteArray &stream) {
        const QString path = tree.path(QStringLiteral("fixture.") + QLatin1String(extension));
        ASSERT_TRUE(writeSong(path, stream, tags)) << extension;
        fixtures.push_back({extension, readAll(path)});
    };
    song("mp3", mpegStream());
    song("flac", flacStream());
    song("ogg", oggVorbisStream());
    song("m4a", mp4AudioStream());
    {
        const QString path = tree.path(QStringLiteral("fixture.jpg"));
        ASSERT_TRUE(writeImage(path, QSize(24, 16), "JPEG"));
        ASSERT_TRUE(writeExif(path, exif));
        fixtures.push_back({"jpg", readAll(path)});
    }
    {
        const QString path = tree.path(QStringLiteral("fixture.png"));
        ASSERT_TRUE(writeImage(path, QSize(24, 16), "PNG"));
        ASSERT_TRUE(writeExif(path, exif));
        fixtures.push_back({"png", readAll(path)});
    }
    {
        const QString path = tree.path(QStringLiteral("fixture.tif"));
        ASSERT_TRUE(writeTiff(path, QSize(24, 16)));
        ASSERT_TRUE(writeExif(path, exif));
        fixtures.push_back({"tif", readAll(path)});
    }
    {
        const QString path = tree.path(QStringLiteral("fixture.heic"));
        ASSERT_TRUE(writeHeif(path, QSize(24, 16), exifBlock(exif)));
        fixtures.push_back({"heic", readAll(path)});
    }

    // Used when copy % 5 is 4, indexed by copy % 6: copy 4 becomes "flac", copy 9 "heic", copy 14
    // "m4b". All six names come round every 30 copies.
    const char *const misnamed[] = {"mp3", "jpg", "m4b", "heic", "flac", "png"};
    constexpr int kCopies = 300;
    int readImages = 0;
    int readSongs = 0;
    for (size_t f = 0; f < fixtures.size(); ++f) {
        Mutator mutator(0x5EED0000u + quint32(f));
        for (int copy = 0; copy < kCopies; ++copy) {
            const QByteArray data = mutator.mutate(fixtures[f].data);
            const char *extension = copy % 5 == 4 ? misnamed[copy % std::size(misnamed)] : fixtures[f].extension;
            const QString path = tree.path(QStringLiteral("copy.") + QLatin1String(extension));
            ASSERT_TRUE(writeAll(path, data));
            SCOPED_TRACE(std::string(fixtures[f].extension) + " copy " + std::to_string(copy) + " as " + extension);

            const std::optional<QVEXIFStruct> image = QVExifImage::sharedControl()->exifInfoWithURL(path, 0);
            if (image) {
                ++readImages;
                EXPECT_GE(image->orientation, 1);
                EXPECT_LE(image->orientation, 8);
                EXPECT_TRUE(std::isfinite(image->latitude));
                EXPECT_TRUE(std::isfinite(image->longitude));
                EXPECT_TRUE(std::isfinite(image->dateTakenSecs));
            }
            const std::optional<QVSongInfo> tagsOnly =
                QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, false);
            const std::optional<QVSongInfo> full =
                QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, true);
            // With the duration asked for, a record must come back even from a ruined file; the
            // call without it may answer nothing.
            EXPECT_TRUE(full);
            if (tagsOnly)
                ++readSongs;
        }
    }
    // The damage leaves most copies readable: the readers were really exercised.
    EXPECT_GT(readImages, kCopies);
    // One fixture yields at most 300 copies, so passing this limit takes readable copies of at
    // least two fixtures.
    EXPECT_GT(readSongs, kCopies);
}
