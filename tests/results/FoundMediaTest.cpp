// Found images and songs over small files the tests make (the media tests'
// fixtures, built into this test binary too).
#include "../library/media/MediaFixtures.h"

#include "TestEnv.h"

#include "library/SystemUtilities.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"
#include "results/QVGroupDictionary.h"
#include "sources/search/QVSearchItem.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace mediafixtures;

// The row holds no metadata and a size of 0, so what the image and song cases read has to come
// from the file itself.
QVSearchItem searchItemAt(const QString &path)
{
    return QVSearchItem::itemWithDictionary({{"file_ID", 3}, {"tot_size", 0}}, path, false);
}

class FoundMediaTest : public testing::Test
{
protected:
    // Column directions outlive a case unless they are emptied here.
    void TearDown() override { SetSortingAscendingDict({}); }
    testenv::TempTree tree;
};

TEST_F(FoundMediaTest, AnImageReadsItsMetadataOnTheFirstRequestOfAnyValue)
{
    const QString path = tree.path("photo.jpg");
    ASSERT_TRUE(writeImage(path, QSize(40, 30), "JPEG"));
    ASSERT_TRUE(writeExif(path, {{"Exif.Photo.DateTimeOriginal", "2010:07:15 08:30:00"},
                                 {"Exif.GPSInfo.GPSLatitude", "45/1 30/1 1512/100"},
                                 {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                 {"Exif.Image.Make", "Canon"},
                                 {"Exif.Image.Model", "EOS 5D"}}));
    const auto image = QVFoundImage::itemWithSearchItem(searchItemAt(path));
    // The position asked for before any other value is already there.
    EXPECT_FALSE(image->formattedLatitude().isEmpty());
    // The tag holds 45 degrees, 30 minutes and 1512/100 = 15.12 seconds; the hemisphere is a tag
    // of its own and ends the text.
    EXPECT_TRUE(image->formattedLatitude().endsWith(" N"));
    EXPECT_EQ(image->formattedImageSize(), "40 x 30");
    EXPECT_GT(image->dateTaken(), 0);
    EXPECT_FALSE(image->formattedDateTaken().isEmpty());
    EXPECT_TRUE(image->camera().contains("Canon"));
    // The column gives the number and not the formatted text, so sorting follows time.
    EXPECT_EQ(image->valueForUndefinedKey("date_taken_col").toDouble(), image->dateTaken());
}

TEST_F(FoundMediaTest, AFileThatIsNoImageAnswersNothingAndIsAskedAgain)
{
    const QString path = tree.path("broken.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    const auto image = QVFoundImage::itemWithSearchItem(searchItemAt(path));
    // Plain text under a picture's name is no error: the date answers 0 and the texts stay empty.
    EXPECT_EQ(image->dateTaken(), 0);
    EXPECT_EQ(image->formattedImageSize(), "");
    EXPECT_EQ(image->camera(), "");
    // Sorting by capture date: last in either direction, ahead of nothing.
    SetSortingAscendingDict({{"date_taken_col", true}});
    const QVSortValue ascending = image->valueForUndefinedKey("date_taken_col");
    // The substitute for a missing capture date is the largest signed 32-bit number, not the
    // 64-bit one a plain item uses for its dates. A real date such as 1e8 still comes first.
    EXPECT_EQ(ascending.toInt64(), 2147483647);
    EXPECT_EQ(QVSortValue::compare(QVSortValue(1e8), ascending, true), std::weak_ordering::less);
    SetSortingAscendingDict({{"date_taken_col", false}});
    EXPECT_EQ(image->valueForUndefinedKey("date_taken_col").toInt64(), 0);
    // Now it becomes a picture: the next request reads it.
    ASSERT_TRUE(writeImage(path, QSize(33000, 2), "PNG"));
    // The failed reads above were not kept. A width of 33000 is beyond 32767, the signed 16-bit
    // limit, and the PNG content is read in spite of the .jpg name.
    EXPECT_EQ(image->formattedImageSize(), "33000 x 2");
}

TEST_F(FoundMediaTest, ASongReadsItsTagsOnceAndShowsDashesForMissingOnes)
{
    const QString tagged = tree.path("song.mp3");
    // The empty fields stand for tags without a value, among them the album.
    ASSERT_TRUE(writeSong(tagged, mpegStream(), {"Title", "Artist", "", "", ""}));
    const auto song = QVFoundSong::itemWithSearchItem(searchItemAt(tagged));
    EXPECT_EQ(song->songName(), "Title");
    EXPECT_EQ(song->artist(), "Artist");
    EXPECT_EQ(song->album(), "--");
    EXPECT_EQ(song->duration(), kMpegSeconds);
    EXPECT_EQ(song->bitRate(), quint32(kMpegKbps));
    EXPECT_EQ(song->formattedBitRate(), QString("%1 kbps").arg(kMpegKbps));
    EXPECT_FALSE(song->formattedTime().isEmpty());
    EXPECT_TRUE(song->tagAlreadyTaken());
    // Read once: a later change of the file is not seen.
    ASSERT_TRUE(writeSong(tagged, mpegStream(), {"Other", "Artist", "", "", ""}));
    // An image without metadata is asked again, but a song that has been read keeps its first
    // answers.
    EXPECT_EQ(song->songName(), "Title");

    SetSortingAscendingDict({{"album_col", true}, {"duration_col", true}});
    // The dashes are ordinary text to the sorting, unlike the blank value a plain item gives for a
    // missing song name.
    EXPECT_EQ(song->valueForUndefinedKey("album_col").toString(), "--") << "an untagged album sorts as \"--\"";
    EXPECT_EQ(song->valueForUndefinedKey("duration_col").toUInt64(), quint64(kMpegSeconds));
    // The group row passes the column on to its song, so it can answer columns that only songs
    // fill.
    EXPECT_EQ(QVGroupDictionary({song}).valueForUndefinedKey("song_name_col").toString(), "Title");
}

TEST_F(FoundMediaTest, ADamagedSongStillAnswers)
{
    const QString path = tree.path("damaged.mp3");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A run of 0xFF bytes matches the MPEG sync pattern but makes no valid frame header, so
    // neither a length nor a bit rate can be had.
    file.write(QByteArray(64, '\xff'));
    file.close();
    const auto song = QVFoundSong::itemWithSearchItem(searchItemAt(path));
    EXPECT_EQ(song->songName(), "--");
    // An unknown time or bit rate stays empty instead of showing a zero, while a missing name
    // shows dashes.
    EXPECT_EQ(song->formattedTime(), "");
    EXPECT_EQ(song->formattedBitRate(), "");
}

} // namespace
