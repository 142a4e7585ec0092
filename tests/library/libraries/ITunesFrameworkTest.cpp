// The music library framework's metadata of a track, through a fake library
// (this system has no framework: the stand-in never opens).
#include "library/libraries/QViTunesSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using platform::MusicLibrary;

// Answers with a fixed list of items and counts each fetch, so a test can tell an answer kept from
// before from a fresh read of the library.
class FakeMusicLibrary : public MusicLibrary
{
public:
    explicit FakeMusicLibrary(std::vector<MediaItem> items) : m_items(std::move(items)) {}
    std::vector<MediaItem> mediaItems() const override
    {
        ++reads;
        return m_items;
    }
    std::optional<QUrl> musicFolderLocation() const override { return QUrl::fromLocalFile(QStringLiteral("/music")); }
    // Mutable because mediaItems() is const and still has to count its calls.
    mutable std::atomic<int> reads{0};

private:
    std::vector<MediaItem> m_items;
};

// Builds an item whose location follows from its title: "one" gives /music/one.mp3. No such file
// is created; only the metadata matters here.
MusicLibrary::MediaItem item(quint64 id, const QString &title, quint64 ms,
                             MusicLibrary::LocationType type = MusicLibrary::LocationType::File)
{
    MusicLibrary::MediaItem media;
    media.persistentID = id;
    media.title = title;
    media.artistName = QStringLiteral("Artist");
    media.albumTitle = QStringLiteral("Album");
    media.genre = QStringLiteral("Jazz");
    media.totalTimeMs = ms;
    media.bitrate = 256;
    media.location = QUrl::fromLocalFile(QStringLiteral("/music/") + title + QStringLiteral(".mp3"));
    media.locationType = type;
    return media;
}

// The support object is one shared instance, so a library set in one test would still answer in
// the next. Telling it that the library was updated, before and after each test, makes it drop
// what it holds.
class ITunesFrameworkTest : public testing::Test
{
protected:
    void SetUp() override { QViTunesSupport::sharedControl()->noteUpdatedLibrary(); }
    void TearDown() override
    {
        // The opener goes first: it captures locals of the test body by reference, and those are
        // gone by now.
        platform::setMusicLibraryOpenerForTesting({});
        QViTunesSupport::sharedControl()->noteUpdatedLibrary();
    }
};

} // namespace

TEST_F(ITunesFrameworkTest, WithoutTheFrameworkEveryAnswerIsNoneAndTheOpeningIsTriedAgain)
{
    QViTunesSupport *support = QViTunesSupport::sharedControl();
    ASSERT_NE(support, nullptr);
    EXPECT_FALSE(support->songMetadataWithTrackID(1));
    EXPECT_TRUE(support->mediaItems().isEmpty());

    std::atomic<int> opens{0};
    std::shared_ptr<FakeMusicLibrary> library;
    // The library is captured by reference, so the opener returns null, a failed open, until the
    // test assigns one further down.
    platform::setMusicLibraryOpenerForTesting([&](const QString &version) -> std::shared_ptr<MusicLibrary> {
        EXPECT_EQ(version, QStringLiteral("1.0"));
        ++opens;
        return library;
    });
    EXPECT_FALSE(support->songMetadataWithTrackID(1));
    EXPECT_FALSE(support->songMetadataWithTrackID(1));
    EXPECT_EQ(opens.load(), 2) << "a failed open is tried again at each call";

    library =
        std::make_shared<FakeMusicLibrary>(std::vector<MusicLibrary::MediaItem>{item(1, QStringLiteral("one"), 1000)});
    EXPECT_TRUE(support->songMetadataWithTrackID(1));
    EXPECT_TRUE(support->songMetadataWithTrackID(1));
    EXPECT_EQ(opens.load(), 3) << "an opened library is kept";
    EXPECT_EQ(library->reads.load(), 1) << "its items are read once";
    // The update drops the kept library, so the next question opens it once more and the count
    // goes from 3 to 4.
    support->noteUpdatedLibrary();
    EXPECT_TRUE(support->songMetadataWithTrackID(1));
    EXPECT_EQ(opens.load(), 4);
}

TEST_F(ITunesFrameworkTest, FillsTheSongFromTheMediaItemOfThatPersistentID)
{
    QViTunesSupport::sharedControl()->setLibrary(std::make_shared<FakeMusicLibrary>(std::vector<MusicLibrary::MediaItem>{
        item(0xff, QStringLiteral("short"), 999), item(0x1f, QStringLiteral("long"), 61500),
        item(0x1f, QStringLiteral("later twin"), 1000),
        item(7, QStringLiteral("stream"), 1000, MusicLibrary::LocationType::Url)}));
    // Durations come out in whole seconds, rounded down: 999 ms gives 0, and 61500 ms gives 61.
    const struct
    {
        quint64 id;
        std::optional<QString> title;
        quint64 seconds;
    } cases[] = {
        {0xff, QStringLiteral("short"), 0},
        {0x1f, QStringLiteral("long"), 61}, // the first item with the ID
        {42, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<QVSongInfo> info = QViTunesSupport::sharedControl()->songMetadataWithTrackID(c.id);
        // For ID 42 both sides are empty, and the loop moves on before it would dereference a
        // missing song.
        ASSERT_EQ(info.has_value(), c.title.has_value());
        if (!info)
            continue;
        EXPECT_EQ(info->songName, c.title);
        EXPECT_EQ(info->artist, QStringLiteral("Artist"));
        EXPECT_EQ(info->album, QStringLiteral("Album"));
        EXPECT_EQ(info->genre, QStringLiteral("Jazz"));
        EXPECT_EQ(info->duration, c.seconds);
        EXPECT_EQ(info->bitRate, 256u);
    }
    // A URL (stream) item is no file of the library.
    const QVariantList items = QViTunesSupport::sharedControl()->mediaItems();
    // Four items went in and three come out: the stream is dropped, while both items with ID 0x1f
    // stay, as the list doesn't merge duplicates.
    ASSERT_EQ(items.size(), 3);
    // The track ID is handed over as hexadecimal text without a prefix, so 0xff reads "ff".
    EXPECT_EQ(items.at(0).toMap().value(QStringLiteral("trackID")).toString(), QStringLiteral("ff"));
    // The answer is a position, not an ID: the item with ID 5 stands second, at index 1.
    EXPECT_EQ(QViTunesSupport::indexOfTrackInArray({item(3, QStringLiteral("a"), 1), item(5, QStringLiteral("b"), 1)}, 5),
              std::optional<size_t>(1));
}
