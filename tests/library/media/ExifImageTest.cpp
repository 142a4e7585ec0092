/*
 * Checks what exifInfoWithURL reports for real files: shown size, orientation, capture time,
 * camera and place. The tests write files into a temporary tree with the media fixtures, store
 * EXIF values in the pictures through Exiv2, and read them back through the shared reader. An
 * empty optional means that the file gave no record, which is not the same as a record whose
 * fields are zero or unset. Where a capture time has no usable offset the local zone counts, so
 * tests that compare such times pin the zone before reading.
 */
#include "library/media/QVExifImage.h"
#include "platform/PathBytes.h"

#include "../PinnedLocale.h"
#include "MediaFixtures.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace mediafixtures;
using testlocale::gmt;
using testlocale::PinnedLocale;

namespace {

using Values = std::map<std::string, std::string>;

QVExifImage *images()
{
    return QVExifImage::sharedControl();
}

// GoogleTest builds a new fixture object for each test, so the tree and the file counter start
// afresh every time.
class ExifImageTest : public ::testing::Test
{
protected:
    // A 64 x 48 JPEG with the given EXIF values.
    QString jpeg(const char *name, const Values &values, QSize size = QSize(64, 48))
    {
        const QString path = tree.path(QLatin1String(name));
        // EXPECT and not ASSERT: the fatal macros return without a value, which does not compile
        // in a function that returns a path.
        EXPECT_TRUE(writeImage(path, size, "JPEG"));
        // Without values the file stays as QImage wrote it, and Exiv2 never rewrites it.
        if (!values.empty()) {
            EXPECT_TRUE(writeExif(path, values));
        }
        return path;
    }

    // The record of a new JPEG with the given EXIF values, under a name of its own.
    std::optional<QVEXIFStruct> readJpeg(const Values &values, QSize size = QSize(64, 48), quint16 options = 0)
    {
        // The counter gives photo0.jpg, photo1.jpg and so on. Loops over cases need this:
        // writeExif adds to the tags a file already has, so each case starts from a file of its
        // own.
        const std::string name = "photo" + std::to_string(m_count++) + ".jpg";
        return images()->exifInfoWithURL(jpeg(name.c_str(), values, size), options);
    }

    testenv::TempTree tree;

private:
    int m_count = 0;
};

} // namespace

TEST_F(ExifImageTest, ReadsSizeDateCameraAndPlaceOfAJpeg)
{
    const QString path = jpeg("photo.jpg", {
                                               {"Exif.Image.Make", "  Canon  "},
                                               {"Exif.Image.Model", " EOS 5D "},
                                               {"Exif.Image.Orientation", "1"},
                                               {"Exif.Photo.DateTimeOriginal", "2010:07:15 08:30:00"},
                                               {"Exif.Photo.SubSecTimeOriginal", "25"},
                                               {"Exif.Photo.OffsetTimeOriginal", "+02:00"},
                                               {"Exif.GPSInfo.GPSLatitude", "45/1 30/1 1512/100"},
                                               {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                               {"Exif.GPSInfo.GPSLongitude", "122/1 40/1 3000/100"},
                                               {"Exif.GPSInfo.GPSLongitudeRef", "W"},
                                           });
    const std::optional<QVEXIFStruct> info = images()->exifInfoWithURL(path, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 64u);
    EXPECT_EQ(info->height, 48u);
    EXPECT_EQ(info->orientation, 1);
    // 08:30 at two hours east of GMT, plus a quarter second.
    EXPECT_DOUBLE_EQ(info->dateTakenSecs, gmt(2010, 7, 15, 6, 30) + 0.25);
    // Make and model lose their outer spaces and are joined by a comma and a space.
    EXPECT_EQ(info->camera, QStringLiteral("Canon, EOS 5D"));
    // Degrees, minutes and seconds are three rationals: 45 + 30 / 60 + 15.12 / 3600 = 45.5042.
    EXPECT_NEAR(info->latitude, 45.5042, 1e-9);
    // The west reference turns the sign, as the stored rationals are positive; 3000/100 is 30
    // seconds.
    EXPECT_NEAR(info->longitude, -(122 + 40 / 60.0 + 30 / 3600.0), 1e-9);
    EXPECT_EQ(info->latitudeRef, QStringLiteral("N"));
    EXPECT_EQ(info->longitudeRef, QStringLiteral("W"));
    // The stored "25" shows up in dateTakenSecs alone; this field stays 0.
    EXPECT_EQ(info->subSecs, 0);
}

// EXIF capture times are the camera's wall-clock time, not GMT.
TEST_F(ExifImageTest, CaptureTimeIsLocalUnlessTheFileRecordsItsOffset)
{
    // Most of the expected times hold only in this zone; without the pin they would change with
    // the machine.
    PinnedLocale pinned("en_US", "Europe/Berlin");
    struct Case
    {
        const char *offset; // nullptr: none stored
        double expected;
    };
    // The offset is taken away from the wall-clock time: 08:30 at +05:30 is 03:00 GMT, and at
    // -05:00 it is 13:30 GMT. A stored "+00:00" is a real offset and gives 08:30, whereas a
    // missing, blank or impossible one falls back to Berlin time and gives 06:30.
    const Case cases[] = {
        {nullptr, gmt(2010, 7, 15, 6, 30)}, // Berlin summer time, two hours east
        {"+02:00", gmt(2010, 7, 15, 6, 30)}, {"-05:00", gmt(2010, 7, 15, 13, 30)}, {"+05:30", gmt(2010, 7, 15, 3, 0)},
        {"+00:00", gmt(2010, 7, 15, 8, 30)}, {"+25:00", gmt(2010, 7, 15, 6, 30)}, // no offset: the local zone
        {"   :  ", gmt(2010, 7, 15, 6, 30)}, {"garbage", gmt(2010, 7, 15, 6, 30)},
    };
    for (const Case &c : cases) {
        Values values{{"Exif.Photo.DateTimeOriginal", "2010:07:15 08:30:00"}};
        // A null offset leaves the tag out altogether, which differs from storing a blank one.
        if (c.offset)
            values["Exif.Photo.OffsetTimeOriginal"] = c.offset;
        const std::optional<QVEXIFStruct> info = readJpeg(values);
        ASSERT_TRUE(info);
        EXPECT_DOUBLE_EQ(info->dateTakenSecs, c.expected) << (c.offset ? c.offset : "none");
    }
    // A winter date takes the winter offset.
    const std::optional<QVEXIFStruct> winter = readJpeg({{"Exif.Photo.DateTimeOriginal", "2010:01:15 08:30:00"}});
    ASSERT_TRUE(winter);
    // Berlin is one hour east of GMT in January, so 08:30 becomes 07:30; using the summer offset
    // would give 06:30.
    EXPECT_DOUBLE_EQ(winter->dateTakenSecs, gmt(2010, 1, 15, 7, 30));
}

TEST_F(ExifImageTest, SubSecondsAreDecimalDigits)
{
    // No offset is stored below, so the local zone applies. In UTC the whole seconds cancel out
    // and the difference is the fraction alone.
    PinnedLocale pinned("en_US", "UTC");
    struct Case
    {
        const char *subSeconds;
        double fraction;
    };
    // The digits stand after a decimal point, so leading zeros count: "5" is half a second and
    // "05" a twentieth. Reading ends at the first character that is not a digit ("12x" gives
    // 0.12), and twelve digits, too many for a 32-bit integer, must still give a fraction.
    const Case cases[] = {
        {"5", 0.5},
        {"05", 0.05},
        {"005", 0.005},
        {"123", 0.123},
        {"0", 0.0},
        {"000", 0.0},
        {"7  ", 0.7},
        {"abc", 0.0},
        {"", 0.0},
        {"12x", 0.12},
        {"123456789012", 0.123456789},
    };
    for (const Case &c : cases) {
        const std::optional<QVEXIFStruct> info = readJpeg(
            {{"Exif.Photo.DateTimeOriginal", "2010:07:15 08:30:00"}, {"Exif.Photo.SubSecTimeOriginal", c.subSeconds}});
        ASSERT_TRUE(info);
        // A double holding a date in seconds has too few bits left to keep the fraction exactly,
        // hence a tolerance of a microsecond.
        EXPECT_NEAR(info->dateTakenSecs - gmt(2010, 7, 15, 8, 30), c.fraction, 1e-6) << c.subSeconds;
    }
}

TEST_F(ExifImageTest, UnreadableCaptureDatesGiveZero)
{
    // Empty, blank, impossible (30 February), wordy and cut-off dates. The sub-seconds are valid
    // each time, so a reader that added them without a date would give 0.5 instead of 0.
    for (const char *text : {"", "    :  :     :  :  ", "2010:02:30 08:30:00", "yesterday", "201"}) {
        const std::optional<QVEXIFStruct> info =
            readJpeg({{"Exif.Photo.DateTimeOriginal", text}, {"Exif.Photo.SubSecTimeOriginal", "5"}});
        // A bad date costs only the date: the record itself is still there.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->dateTakenSecs, 0.0) << text;
    }
}

TEST_F(ExifImageTest, OrientationIsNormalisedAndQuarterTurnsSwapTheSize)
{
    struct Case
    {
        const char *orientation; // nullptr: none stored
        QSize stored;
        qint16 expected;
        QSize shown;
    };
    // Orientations 5, 6 and 8 show a 64 x 48 picture as 48 x 64, while 2 and 3 keep its size. The
    // second case is already stored as 48 x 64 and stays so: the turn does not make it wide again.
    // Values outside 1 to 8, and a missing tag, count as 1.
    const Case cases[] = {
        {"6", {64, 48}, 6, {48, 64}}, {"6", {48, 64}, 6, {48, 64}}, {"8", {64, 48}, 8, {48, 64}},
        {"5", {64, 48}, 5, {48, 64}}, {"3", {64, 48}, 3, {64, 48}}, {"2", {64, 48}, 2, {64, 48}},
        {"0", {64, 48}, 1, {64, 48}}, {"9", {64, 48}, 1, {64, 48}}, {nullptr, {64, 48}, 1, {64, 48}},
    };
    for (const Case &c : cases) {
        // Make is there so that the map is never empty: the case without an orientation still gets
        // an EXIF block, only without that tag.
        Values values{{"Exif.Image.Make", "Maker"}};
        if (c.orientation)
            values["Exif.Image.Orientation"] = c.orientation;
        const std::optional<QVEXIFStruct> info = readJpeg(values, c.stored);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->orientation, c.expected) << (c.orientation ? c.orientation : "none");
        EXPECT_EQ(QSize(int(info->width), int(info->height)), c.shown) << (c.orientation ? c.orientation : "none");
    }
}

TEST_F(ExifImageTest, CameraFollowsTheOption)
{
    struct Case
    {
        const char *make; // nullptr: none stored
        const char *model;
        quint16 options;
        std::optional<QString> camera;
    };
    // Bit 1 of the options leaves out the make and bit 2 the model, so 3 leaves nothing. Names
    // that are blank after trimming count as missing, and the comma appears only between two names
    // that are both there.
    const Case cases[] = {
        {" Nikon ", " D90 ", 0, QStringLiteral("Nikon, D90")},
        {" Nikon ", " D90 ", 1, QStringLiteral("D90")},
        {" Nikon ", " D90 ", 2, QStringLiteral("Nikon")},
        {" Nikon ", " D90 ", 3, std::nullopt},
        {"", "D90", 0, QStringLiteral("D90")},
        {"Nikon", nullptr, 0, QStringLiteral("Nikon")},
        {"   ", "  ", 0, std::nullopt},
        {nullptr, nullptr, 0, std::nullopt},
        {"Nikon", nullptr, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        // Keeps the EXIF block present in the case that has neither make nor model.
        Values values{{"Exif.Image.Orientation", "1"}};
        if (c.make)
            values["Exif.Image.Make"] = c.make;
        if (c.model)
            values["Exif.Image.Model"] = c.model;
        const std::optional<QVEXIFStruct> info = readJpeg(values, QSize(64, 48), c.options);
        ASSERT_TRUE(info);
        // Compares optionals, so an empty string would not pass for a missing camera.
        EXPECT_EQ(info->camera, c.camera)
            << (c.make ? c.make : "-") << "/" << (c.model ? c.model : "-") << " " << c.options;
    }
}

TEST_F(ExifImageTest, SouthAndWestAreNegative)
{
    struct Case
    {
        const char *latitude;
        const char *latitudeRef; // nullptr: none stored
        double expected;
        std::optional<QString> storedRef;
    };
    // The first value is 33 + 52 / 60 + 7.68 / 3600 = 33.8688, negated for "S". A value that is
    // already negative is not negated again. A 0/0 in the minutes voids the whole latitude rather
    // than the minutes alone, though the reference is still reported.
    const Case cases[] = {
        {"33/1 52/1 768/100", "S", -(33 + 52 / 60.0 + 7.68 / 3600), QStringLiteral("S")},
        {"33/1 52/1 768/100", "N", 33 + 52 / 60.0 + 7.68 / 3600, QStringLiteral("N")},
        {"srational:-33/1 0/1 0/1", "S", -33.0, QStringLiteral("S")}, // already negative stays so
        {"srational:-33/1 0/1 0/1", nullptr, -33.0, std::nullopt},    // no reference keeps the sign
        {"33/1 0/1 0/1", nullptr, 33.0, std::nullopt},
        {"33/1 0/0 0/1", "S", 0.0, QStringLiteral("S")}, // no denominator: no value
        {"45/2", "S", -22.5, QStringLiteral("S")},       // degrees alone
    };
    for (const Case &c : cases) {
        // EXIF defines latitude as unsigned rationals, which cannot hold -33; the "srational:"
        // prefix makes the fixture store signed ones. The longitude is the same in all cases and
        // must survive even an invalid latitude.
        Values values{{"Exif.GPSInfo.GPSLatitude", c.latitude},
                      {"Exif.GPSInfo.GPSLongitude", "10/1 0/1 0/1"},
                      {"Exif.GPSInfo.GPSLongitudeRef", "W"}};
        if (c.latitudeRef)
            values["Exif.GPSInfo.GPSLatitudeRef"] = c.latitudeRef;
        const std::optional<QVEXIFStruct> info = readJpeg(values);
        ASSERT_TRUE(info);
        EXPECT_NEAR(info->latitude, c.expected, 1e-9) << c.latitude;
        EXPECT_EQ(info->latitudeRef, c.storedRef) << c.latitude;
        EXPECT_DOUBLE_EQ(info->longitude, -10.0) << c.latitude;
    }
}

TEST_F(ExifImageTest, PngWithoutExifGivesItsSizeAlone)
{
    const QString path = tree.path(QStringLiteral("plain.png"));
    ASSERT_TRUE(writeImage(path, QSize(30, 20), "PNG"));
    const std::optional<QVEXIFStruct> info = images()->exifInfoWithURL(path, 0);
    ASSERT_TRUE(info);
    // Comparing whole records also checks the fields not set here: they must keep their default
    // values.
    QVEXIFStruct expected;
    expected.width = 30;
    expected.height = 20;
    expected.orientation = 1;
    EXPECT_EQ(*info, expected);
}

// Formats Exiv2 does not know get their size from the image header.
TEST_F(ExifImageTest, OtherFormatsGiveTheirHeaderSize)
{
    for (const char *format : {"PPM", "ICO"}) {
        const QString path = tree.path(QStringLiteral("picture.") + QString::fromLatin1(format).toLower());
        ASSERT_TRUE(writeImage(path, QSize(20, 10), format)) << format;
        const std::optional<QVEXIFStruct> info = images()->exifInfoWithURL(path, 0);
        ASSERT_TRUE(info) << format;
        EXPECT_EQ(info->width, 20u) << format;
        EXPECT_EQ(info->height, 10u) << format;
        EXPECT_EQ(info->orientation, 1) << format;
    }
}

// A TIFF holds its tags itself; HEIF is read through Exiv2's BMFF reader.
TEST_F(ExifImageTest, ReadsTiffAndHeif)
{
    // One set of tags serves both formats: orientation 6 turns 40 x 30 into 30 x 40 and 400 x 300
    // into 300 x 400, and 05:06:07 at +01:00 is 04:06:07 GMT.
    const Values values{{"Exif.Image.Make", "Maker"},
                        {"Exif.Image.Model", "Model 2"},
                        {"Exif.Image.Orientation", "6"},
                        {"Exif.Photo.DateTimeOriginal", "2021:03:04 05:06:07"},
                        {"Exif.Photo.OffsetTimeOriginal", "+01:00"}};
    const QString tiff = tree.path(QStringLiteral("scan.tif"));
    ASSERT_TRUE(writeTiff(tiff, QSize(40, 30)));
    // Exiv2 edits the TIFF in place, so the file has to exist first. The HEIF instead gets its
    // EXIF block while it is being built.
    ASSERT_TRUE(writeExif(tiff, values));
    const QByteArray exif = exifBlock(values);
    // An empty block means that encoding failed; stopping here keeps that from looking like a
    // fault in reading HEIF.
    ASSERT_FALSE(exif.isEmpty());
    const QString heif = tree.path(QStringLiteral("photo.heic"));
    ASSERT_TRUE(writeHeif(heif, QSize(400, 300), exif));

    for (const auto &[path, shown] : {std::pair{tiff, QSize(30, 40)}, std::pair{heif, QSize(300, 400)}}) {
        const std::optional<QVEXIFStruct> info = images()->exifInfoWithURL(path, 0);
        ASSERT_TRUE(info) << path.toStdString();
        EXPECT_EQ(QSize(int(info->width), int(info->height)), shown) << path.toStdString();
        EXPECT_EQ(info->orientation, 6);
        EXPECT_EQ(info->camera, QStringLiteral("Maker, Model 2"));
        EXPECT_DOUBLE_EQ(info->dateTakenSecs, gmt(2021, 3, 4, 4, 6, 7));
    }
}

TEST_F(ExifImageTest, FilesThatAreNotImagesGiveNothing)
{
    // The data holds zero bytes, so its length has to come from sizeof, less the closing zero;
    // taken as a C string it would end at the first of them.
    static const char kDamagedPng[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\xFF\xFF\xFF\xFF";
    const QString song = tree.path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(writeAll(song, mpegStream()));
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    // The contents decide and not the extension: audio named .jpg or .heic must give nothing, and
    // neither must a bare signature with no picture behind it.
    const Case cases[] = {
        {"notes.jpg", "this is a text file, not a picture\n"},
        {"empty.jpg", ""},
        {"empty.png", ""},
        {"song.jpg", mpegStream()},
        {"song.heic", mp4AudioStream()}, // Exiv2 reads movies too: not a picture
        {"song.mov", mp4AudioStream()},
        {"header.jpg", "\xFF\xD8\xFF"},
        {"header.png", "\x89PNG\r\n\x1A\n"},
        {"header.tif", "II*\0\x08\0\0\0"},
        // A PNG signature with a damaged header chunk: Exiv2 knows the
        // format and refuses the file; it goes to no other reader.
        {"damaged.png", QByteArray(kDamagedPng, sizeof(kDamagedPng) - 1)},
    };
    for (const Case &c : cases) {
        const QString path = tree.path(QLatin1String(c.name));
        ASSERT_TRUE(writeAll(path, c.data));
        EXPECT_EQ(images()->exifInfoWithURL(path, 0), std::nullopt) << c.name;
    }
    // Besides a song, a missing file, a folder and an empty path, these are names to which Exiv2
    // can give a meaning of its own: "-" for standard input and a web address for a remote file.
    // Neither may yield a record.
    for (const QString &path : {song, tree.path(QStringLiteral("missing.jpg")), tree.root(), QString(),
                                QStringLiteral("-"), QStringLiteral("http://127.0.0.1:9/x.jpg")})
        EXPECT_EQ(images()->exifInfoWithURL(path, 0), std::nullopt) << path.toStdString();
}

// A picture whose name is not UTF-8 is read under its own bytes: never the
// file that the lossy form of its name (U+FFFD) would open.
TEST_F(ExifImageTest, PicturesWhoseNamesAreNotUtf8AreReadUnderTheirOwnBytes)
{
    struct Case
    {
        const char *format;
        QByteArray name;
    };
    const Case cases[] = {
        {"JPEG", "caf\xe9-latin1.jpg"},   // through Exiv2
        {"PPM", "bad-\xff\xfe-name.ppm"}, // through the header reader
    };
    const QByteArray folder = platform::bytesOfPath(tree.root());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const QString path = platform::pathFromBytes(folder + '/' + c.name);
        // The picture is saved under a plain name and then moved by raw bytes, so the setup does
        // not depend on how the image writer encodes the unusual name.
        const QString written = tree.path(QStringLiteral("written"));
        ASSERT_TRUE(writeImage(written, QSize(40, 30), c.format));
        ASSERT_EQ(::rename(platform::bytesOfPath(written).constData(), platform::bytesOfPath(path).constData()), 0);
        // What a lossy open would find instead.
        QString lossy = path;
        // A byte that is not UTF-8 appears in the path as a code unit from U+DC80 to U+DCFF, so E9
        // is U+DCE9. Replacing these units gives the name that a lossy conversion would produce.
        for (QChar &unit : lossy)
            if (unit.unicode() >= 0xDC80 && unit.unicode() <= 0xDCFF)
                unit = QChar(0xFFFD);
        // The decoy is 8 x 8, so a size of 40 x 30 below proves which of the two files was opened.
        ASSERT_TRUE(writeImage(lossy, QSize(8, 8), c.format));
        const std::optional<QVEXIFStruct> info = images()->exifInfoWithURL(path, 0);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 40u);
        EXPECT_EQ(info->height, 30u);
    }
}
