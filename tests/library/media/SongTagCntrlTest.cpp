/*
 * Tests the song reader in two ways. The shared instance reads real files made by the fixtures,
 * which covers formats, damaged input and odd file names. A second instance runs on a fake backend
 * whose answers each test sets beforehand, which covers date texts, extreme numbers, hints and
 * missing attributes without any file on disk. In both, the flag passed last to
 * songMetatadaWithURL decides whether duration and bit rate are read after the tags.
 */
#include "library/media/QVSongTagCntrl.h"
#include "library/media/TagLibSongFileBackend.h"
#include "platform/PathBytes.h"

#include "MediaFixtures.h"
#include "TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

using namespace mediafixtures;

namespace {

// Packs four characters into one number, the first in the highest byte: "MPG3" gives 0x4D504733.
// The array of 5 is four letters and the closing null, so a literal of another length does not
// compile. Going through quint8 keeps a negative char from spreading its sign over the other
// bytes.
constexpr quint32 code(const char (&c)[5])
{
    return quint32(quint8(c[0])) << 24 | quint32(quint8(c[1])) << 16 | quint32(quint8(c[2])) << 8 | quint32(quint8(c[3]));
}

// A layer that answers what a test sets and records the hint it was given.
class FakeSongFileBackend : public QVSongFileBackend
{
public:
    // All three answers start out absent, so a part that a test does not set behaves like a file
    // the layer cannot read.
    std::optional<Tags> tags;
    std::optional<AudioProperties> properties;
    std::optional<ItemAttributes> attributes;
    // Mutable because the overrides that record the calls are const.
    mutable QList<quint32> hints;
    mutable int itemCalls = 0;

    std::optional<Tags> audioFileTags(const QString &) const override { return tags; }
    std::optional<AudioProperties> audioFileProperties(const QString &, quint32 hint) const override
    {
        hints.append(hint);
        return properties;
    }
    std::optional<ItemAttributes> itemAttributes(const QString &) const override
    {
        ++itemCalls;
        return attributes;
    }
};

// Collects the developer log lines written while it lives.
class LogCapture
{
public:
    // Replaces the message handler of the whole process, so captured lines do not reach the
    // previous one. Only one capture may live at a time: a second would overwrite the saved
    // handler.
    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    static QStringList lines()
    {
        // Messages can arrive from other threads, so the list is copied under the same lock that
        // handle() takes.
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    // Static because Qt takes a plain function pointer, which is also why the state below is
    // static.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard lock(s_mutex);
        s_lines.append(message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    // Lines stay here after the capture ends, so a later capture in the same process sees them
    // too. Tests should filter for their own text.
    static inline QStringList s_lines;
};

// A bit rate and a duration as the layer reports them, and what the record holds.
template<typename BitRate>
struct RateCase
{
    // The type differs by source: whole bits per second from the audio properties, a double from
    // the item attributes.
    std::optional<BitRate> bitRate;
    std::optional<double> duration;
    quint32 kbps;
    quint64 seconds;
};

// GoogleTest builds a new object for every test, so the fake's answers, hints and counter start
// fresh each time. The fake must stay declared before the reader that is built from it.
class SongTagCntrlTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeSongFileBackend> fake = std::make_shared<FakeSongFileBackend>();
    QVSongTagCntrl faked{fake};
    testenv::TempTree tree;
};

} // namespace

TEST_F(SongTagCntrlTest, ReadsTagsDurationAndBitRateOfRealFiles)
{
    struct Case
    {
        const char *name;
        QByteArray stream;
        // Whole seconds, rounded down: 500 MPEG frames of 1152 samples at 44.1 kHz last 13.06 s
        // and count as 13.
        quint64 seconds;
        quint32 kbps; // 0: any bit rate above 0
    };
    const Case cases[] = {
        {"song.mp3", mpegStream(), kMpegSeconds, kMpegKbps},
        {"SONG.MP3", mpegStream(), kMpegSeconds, kMpegKbps}, // TagLib goes by the extension in any case
        {"song", mpegStream(), kMpegSeconds, kMpegKbps},     // and by the content without one
        {"song.bin", flacStream(), kFlacSeconds, kFlacKbps},
        {"song.flac", flacStream(), kFlacSeconds, kFlacKbps},
        {"song.ogg", oggVorbisStream(), kOggSeconds, 0},
        {"song.m4a", mp4AudioStream(), kMp4Seconds, kMp4Kbps},
        // Audio books and protected files take the item attributes: kbit/s all the same.
        {"book.m4b", mp4AudioStream(), kMp4Seconds, kMp4Kbps},
        {"bought.m4p", mp4AudioStream(), kMp4Seconds, kMp4Kbps},
    };
    const SongTags tags{QStringLiteral("Tïtle"), QStringLiteral("Artist"), QStringLiteral("Album"),
                        QStringLiteral("Jazz"), QStringLiteral("2004")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tree.path(QLatin1String(c.name));
        ASSERT_TRUE(writeSong(path, c.stream, tags));
        const std::optional<QVSongInfo> info =
            QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, true);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->songName, tags.title);
        EXPECT_EQ(info->artist, tags.artist);
        EXPECT_EQ(info->album, tags.album);
        EXPECT_EQ(info->genre, tags.genre);
        EXPECT_EQ(info->year, 2004);
        EXPECT_EQ(info->duration, c.seconds);
        if (c.kbps)
            EXPECT_EQ(info->bitRate, c.kbps);
        else
            EXPECT_GT(info->bitRate, 0u);
        EXPECT_FALSE(info->trackID);
        EXPECT_FALSE(info->isiTunesTrackID);
        EXPECT_FALSE(info->isSyncSong);
    }
}

// Readable audio without tags still gives a record, unlike a file that is not audio, which gives
// none. The texts are absent optionals, not empty strings.
TEST_F(SongTagCntrlTest, UntaggedAudioGivesAbsentTextsAndYearZero)
{
    const QString path = tree.path(QStringLiteral("plain.mp3"));
    ASSERT_TRUE(writeAll(path, mpegStream()));
    const std::optional<QVSongInfo> info =
        QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, false);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->songName);
    EXPECT_FALSE(info->artist);
    EXPECT_FALSE(info->album);
    EXPECT_FALSE(info->genre);
    EXPECT_EQ(info->year, 0);
    // Without isDuration the file's length is not read.
    EXPECT_EQ(info->duration, 0u);
    EXPECT_EQ(info->bitRate, 0u);
}

TEST_F(SongTagCntrlTest, FilesThatAreNotAudioGiveNothingOrAnEmptyRecord)
{
    // The same picture bytes are reused under several audio extensions, so each name leads a
    // format's parser to foreign content.
    QByteArray jpeg;
    {
        const QString picture = tree.path(QStringLiteral("picture.jpg"));
        ASSERT_TRUE(writeImage(picture, QSize(32, 32), "JPEG"));
        jpeg = readAll(picture);
    }
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    // Cutting the FLAC stream to 20 bytes ends it inside its stream-info block, which alone takes
    // 34 bytes.
    const Case cases[] = {
        {"notes.mp3", "just some text, no frames at all\n"},
        {"empty.mp3", ""},
        {"picture.mp3", jpeg},
        {"picture.flac", jpeg},
        {"picture.m4a", jpeg},
        {"picture.ogg", jpeg},
        {"truncated.flac", flacStream().left(20)},
        {"truncated.m4a", mp4AudioStream().left(40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tree.path(QLatin1String(c.name));
        ASSERT_TRUE(writeAll(path, c.data));
        // The same unreadable file has two right answers: nothing when only tags are wanted, a
        // blank record when the duration is asked for.
        EXPECT_EQ(QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, false), std::nullopt);
        EXPECT_EQ(QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, true), QVSongInfo::songInfo());
    }
    // A missing file, a folder and an empty path are held to the same rule as unreadable content.
    for (const QString &path : {tree.path(QStringLiteral("missing.mp3")), tree.root(), QString()}) {
        EXPECT_EQ(QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, false), std::nullopt)
            << path.toStdString();
        // The given extension sends this call down the item-attribute path, which must end in the
        // same blank record.
        EXPECT_EQ(QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, QStringLiteral("m4b"), true),
                  QVSongInfo::songInfo());
    }
}

// The year is taken from a date that parsed, not from the first four digits: "2010/07/15 08:30:00"
// gives 2010, while "2004-05-06" gives 0. A text that does not parse costs just the year, not the
// record.
TEST_F(SongTagCntrlTest, YearComesFromTheDateTextReadAsADate)
{
    struct Case
    {
        const char *text;
        qint16 year;
    };
    const Case cases[] = {
        {"2004", 2004},    {"1999", 1999}, {"2010/07/15 08:30:00", 2010}, {"2010-07-15T08:30:00+0200", 2010},
        {"sometime", 0},   {"04", 0}, // fewer than 4 characters is no date
        {"2004-05-06", 0},            // no pattern reads a bare date
        {"", 0},
    };
    for (const Case &c : cases) {
        // The date text is the fifth field; the four before it stay absent. The path in the next
        // line need not exist, since the fake ignores it.
        fake->tags = QVSongFileBackend::Tags{{}, {}, {}, {}, QString::fromLatin1(c.text)};
        const std::optional<QVSongInfo> info = faked.songMetadataUsingCoreAudioWithURL(QStringLiteral("/x.mp3"));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->year, c.year) << c.text;
    }

    // The same through a real file's tags.
    const QString path = tree.path(QStringLiteral("dated.flac"));
    ASSERT_TRUE(writeSong(path, flacStream(), SongTags{{}, {}, {}, {}, QStringLiteral("not a year")}));
    EXPECT_EQ(QVSongTagCntrl::sharedControl()->songMetadataUsingCoreAudioWithURL(path)->year, 0);
}

// The bit rate is divided by 1000 as an integer, so 999 becomes 0 and 320999 becomes 320. A
// duration loses its fraction, negative values and NaN become 0, and too large ones stop at the
// highest qint64. The limits must be applied before the conversion, because converting an
// out-of-range double to an integer is undefined in C++.
TEST_F(SongTagCntrlTest, DurationAndBitRateAreTruncatedAndClamped)
{
    using Case = RateCase<quint32>;
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {999, 215.9, 0, 215}, // integer division, truncation toward zero
        {128000, 215.0, 128, 215},
        {320999, 0.99, 320, 0},
        {128000, std::nan(""), 128, 0},
        {128000, -3.5, 128, 0},
        {128000, -inf, 128, 0},
        {128000, 1e300, 128, quint64(std::numeric_limits<qint64>::max())},
        {128000, inf, 128, quint64(std::numeric_limits<qint64>::max())},
        {std::numeric_limits<quint32>::max(), 1.0, 4294967, 1},
        {std::nullopt, 215.9, 0, 0}, // no bit rate: the duration is not tried
        {128000, std::nullopt, 128, 0},
    };
    for (const Case &c : cases) {
        fake->properties = QVSongFileBackend::AudioProperties{c.bitRate, c.duration};
        // A new record for each case, so a value left by the case before cannot hide one that was
        // not written.
        QVSongInfo info;
        faked.songDurationWithURL(QStringLiteral("/a.mp3"), info, std::nullopt);
        EXPECT_EQ(info.bitRate, c.kbps) << c.duration.value_or(-1);
        EXPECT_EQ(info.duration, c.seconds) << c.duration.value_or(-1);
    }
}

// The bit rate arrives as a double here and is limited to 32 bits before the division: 1e20
// becomes 4294967295 and then 4294967. Limiting after the division would give 4294967295 instead.
TEST_F(SongTagCntrlTest, AudioBooksAndProtectedFilesTakeTheItemAttributesInKbitPerSecond)
{
    using Case = RateCase<double>;
    const Case cases[] = {
        {128000.0, 215.9, 128, 215}, // bits per second become kbit/s as for every other file
        {64999.0, 3600.0, 64, 3600},
        {std::nan(""), std::nan(""), 0, 0},
        {-5.0, -5.0, 0, 0},
        {1e20, 1e20, 4294967, quint64(std::numeric_limits<qint64>::max())},
        {std::nullopt, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        // The duration comes first here, while AudioProperties takes the bit rate first. Both
        // fields are doubles, so swapping them would still compile.
        fake->attributes = QVSongFileBackend::ItemAttributes{c.duration, c.bitRate};
        for (const char *extension : {"m4b", "m4p"}) {
            QVSongInfo info;
            // The path ends in .bin, so these results show that the extension passed in wins over
            // the path's own.
            faked.songDurationWithURL(QStringLiteral("/book.bin"), info, QLatin1String(extension));
            EXPECT_EQ(info.bitRate, c.kbps) << extension << " " << c.bitRate.value_or(-1);
            EXPECT_EQ(info.duration, c.seconds) << extension << " " << c.duration.value_or(-1);
        }
    }
    // No hint was recorded, so the audio properties were not asked for in any of the cases above.
    EXPECT_TRUE(fake->hints.isEmpty());

    // The comparison is exact: "M4B" is read as any other audio file.
    fake->properties = QVSongFileBackend::AudioProperties{96000, 10.0};
    QVSongInfo info;
    // Remembered because the loop above has already raised the counter; what matters is that the
    // next call leaves it unchanged.
    const int itemCalls = fake->itemCalls;
    faked.songDurationWithURL(QStringLiteral("/BOOK.M4B"), info, std::nullopt);
    EXPECT_EQ(fake->itemCalls, itemCalls);
    EXPECT_EQ(info.bitRate, 96u);
}

// A failed attribute lookup must not cost the tags: the title survives, both numbers stay 0 and
// the failure is logged.
TEST_F(SongTagCntrlTest, MissingItemAttributesLeaveZerosAndLogThePath)
{
    fake->attributes = std::nullopt;
    fake->tags = QVSongFileBackend::Tags{QStringLiteral("Chapter"), {}, {}, {}, {}};
    // Has to exist before the call, or the line would go to the previous handler.
    LogCapture log;
    const std::optional<QVSongInfo> info = faked.songMetatadaWithURL(QStringLiteral("/books/a.m4b"), std::nullopt, true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->songName, QStringLiteral("Chapter"));
    EXPECT_EQ(info->duration, 0u);
    EXPECT_EQ(info->bitRate, 0u);
    // Matching on the path and the message leaves out whatever else was logged. One line is
    // expected for the pair of attributes, not one for each.
    const QStringList lines = LogCapture::lines().filter(
        QStringLiteral("Song file at path /books/a.m4b kMDItemAudioBitRate and kMDItemDurationSeconds error"));
    EXPECT_EQ(lines.size(), 1) << LogCapture::lines().join(u'\n').toStdString();
}

// Extensions are compared case by case, so "MP3" misses the "mp3" entry. Whatever has no entry,
// including "ogg" and no extension at all, falls back to "adts".
TEST_F(SongTagCntrlTest, HintsFollowTheExtensionExactly)
{
    struct Case
    {
        const char *extension;
        quint32 hint;
    };
    const Case cases[] = {
        {"mp3", code("MPG3")},  {"wav", code("WAVE")}, {"aifc", code("AIFC")}, {"aiff", code("AIFF")},
        {"m4a", code("m4af")},  {"mp4", code("mp4f")}, {"caf", code("caff")},  {"aac", code("adts")},
        {"flac", code("flac")}, {"MP3", code("adts")}, {"ogg", code("adts")},  {"", code("adts")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVSongTagCntrl::hintForFileExtension(QLatin1String(c.extension)), c.hint) << c.extension;

    // The settled extension picks the hint: the given one, else the path's.
    fake->properties = QVSongFileBackend::AudioProperties{1000, 1.0};
    fake->hints.clear();
    QVSongInfo info;
    // In turn: the path's extension is used, a given "mp3" beats the path's "flac", and a path
    // without an extension gets the fallback. The record is reused because just the hints are
    // checked.
    faked.songDurationWithURL(QStringLiteral("/a/song.flac"), info, std::nullopt);
    faked.songDurationWithURL(QStringLiteral("/a/song.flac"), info, QStringLiteral("mp3"));
    faked.songDurationWithURL(QStringLiteral("/a/song"), info, std::nullopt);
    EXPECT_EQ(fake->hints, (QList<quint32>{code("flac"), code("MPG3"), code("adts")}));
}

// With no tags, the call without a duration gives nothing, while the other still returns the
// numbers: 192000 bit/s as 192 and 61.5 s as 61.
TEST_F(SongTagCntrlTest, ARecordAlwaysComesBackWithIsDuration)
{
    fake->tags = std::nullopt;
    fake->properties = QVSongFileBackend::AudioProperties{192000, 61.5};
    EXPECT_EQ(faked.songMetatadaWithURL(QStringLiteral("/x.wav"), std::nullopt, false), std::nullopt);
    const std::optional<QVSongInfo> info = faked.songMetatadaWithURL(QStringLiteral("/x.wav"), std::nullopt, true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bitRate, 192u);
    EXPECT_EQ(info->duration, 61u);
    EXPECT_FALSE(info->songName);
    EXPECT_EQ(QVSongTagCntrl::metadataAttributes(),
              (QStringList{QStringLiteral("kMDItemDurationSeconds"), QStringLiteral("kMDItemAudioBitRate")}));
}

// A song whose name is not UTF-8 is read under its own bytes.
TEST_F(SongTagCntrlTest, SongsWhoseNamesAreNotUtf8AreReadUnderTheirOwnBytes)
{
    const SongTags tags{QStringLiteral("Caf\u00e9"), QStringLiteral("Artist"), QStringLiteral("Album"),
                        QStringLiteral("Jazz"), QStringLiteral("1999")};
    // Tagged under a plain name first and renamed afterwards, so writing the fixture does not
    // depend on the odd name.
    const QString written = tree.path(QStringLiteral("written.mp3"));
    ASSERT_TRUE(writeSong(written, mpegStream(), tags));
    // Byte E9 followed by "-" is not valid UTF-8. The "-" also ends the hex escape, which would
    // take in a following digit or a letter from a to f. The path must turn back into exactly
    // these bytes for the file to be found.
    const QString path = platform::pathFromBytes(platform::bytesOfPath(tree.root()) + "/caf\xe9-latin1.mp3");
    ASSERT_EQ(::rename(platform::bytesOfPath(written).constData(), platform::bytesOfPath(path).constData()), 0);
    const std::optional<QVSongInfo> info = QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->songName, tags.title);
    EXPECT_EQ(info->year, 1999);
    EXPECT_EQ(info->duration, kMpegSeconds);
}
