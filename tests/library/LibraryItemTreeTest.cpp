/*
 * Pins down how library items and containers read their fields from dictionaries and what they
 * report when a value is missing. Items and containers come from static factories that take a
 * key-to-QVariant map; the tests then ask the result for its IDs, URL or path. The track and
 * playlist side uses optional integers, so zero and "none" stay apart, while the photo side uses
 * text, where empty means none. The remaining tests cover display titles, the parent link between
 * containers and the search for the container flagged as holding all items.
 */
#include "library/libraries/QVAppSourceContainerItem.h"
#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QVPhotosLibrary.h"
#include "library/libraries/QViTunesItem.h"
#include "library/libraries/QViTunesLibrary.h"
#include "PinnedLocale.h"
#include "TestEnv.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

// Scanning skips leading white space and an optional 0x, then stops at the first character that is
// no hex digit, so "2azz" gives 0x2A. Text that yields no digit gives nullopt, which callers can
// tell from a real ID of 0.
TEST(LibraryItemTreeTest, PersistentIdIsReadAsUnsignedHexFromTheStartOfTheText)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const struct
    {
        const char *text;
        std::optional<uint64_t> id;
    } cases[] = {
        {"0123456789ABCDEF", 0x0123456789ABCDEFull},
        {"fedcba9876543210", 0xFEDCBA9876543210ull},
        {"0x1F", 0x1F},
        {"0X1f", 0x1F},
        {"  \t\n2a", 0x2A},
        {"2azz", 0x2A},
        {"0", 0}, // a real ID, not "none"
        {"0000000000000000", 0},
        {"FFFFFFFFFFFFFFFF", kMax},
        {"1FFFFFFFFFFFFFFFF", kMax}, // too large: saturates
        {"123456789abcdef0123", kMax},
        {"0xg", 0},           // the "0" is the number
        {"-1", std::nullopt}, // no sign, as a persistent ID never has one
        {"+5", std::nullopt},
        {"zz", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0x", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are optionals, so a result of 0 does not match an expected nullopt.
        EXPECT_EQ(QViTunesItem::scanHexLongLong(QString::fromLatin1(c.text)), c.id);
    }
}

// Covers full, empty and wrongly typed dictionaries in turn. The "uuid" of a track is hex text
// that becomes a number, "00000000000000FF" giving 0xFF, while its other two IDs arrive as
// integers.
TEST(LibraryItemTreeTest, ItemsTakeTheirFieldsFromTheDictionaryAndLeaveMissingOnesEmpty)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/music/a.mp3"));
    auto track = QViTunesItem::iTunesItemWithDictionary({{QStringLiteral("url"), url},
                                                         {QStringLiteral("projectUuid"), qint64(77)},
                                                         {QStringLiteral("Track ID"), qint64(12)},
                                                         {QStringLiteral("uuid"), QStringLiteral("00000000000000FF")}});
    EXPECT_EQ(track->url(), url);
    EXPECT_EQ(track->projectID(), 77);
    EXPECT_EQ(track->trackID(), 12);
    EXPECT_EQ(track->itemID(), 0xFFu);

    // The three IDs must be unset here, not 0, since 0 is a valid number for them.
    auto bare = QViTunesItem::iTunesItemWithDictionary({});
    EXPECT_TRUE(bare->url().isEmpty());
    EXPECT_FALSE(bare->projectID());
    EXPECT_FALSE(bare->trackID());
    EXPECT_FALSE(bare->itemID());

    // Values of another type count as missing.
    auto wrong = QViTunesItem::iTunesItemWithDictionary({{QStringLiteral("url"), QStringLiteral("/music/a.mp3")},
                                                         {QStringLiteral("Track ID"), QStringLiteral("12")},
                                                         {QStringLiteral("uuid"), qint64(255)}});
    EXPECT_TRUE(wrong->url().isEmpty());
    EXPECT_FALSE(wrong->trackID());
    EXPECT_FALSE(wrong->itemID());

    // Photo IDs are kept as text without any conversion, so a missing one shows as an empty string
    // instead of an unset optional.
    auto photo = QVPhotosItem::photosItemWithDictionary({{QStringLiteral("url"), url},
                                                         {QStringLiteral("projectUuid"), QStringLiteral("album-1")},
                                                         {QStringLiteral("uuid"), QStringLiteral("version-1")}});
    EXPECT_EQ(photo->url(), url);
    EXPECT_EQ(photo->projectID(), QStringLiteral("album-1"));
    EXPECT_EQ(photo->itemID(), QStringLiteral("version-1"));
    auto barePhoto = QVPhotosItem::photosItemWithDictionary({{QStringLiteral("url"), url}});
    EXPECT_TRUE(barePhoto->projectID().isEmpty());
    EXPECT_TRUE(barePhoto->itemID().isEmpty());
}

// The path is worked out at the time of the call: both items are built while the file exists, and
// the same objects answer differently after it is removed. The space in the name also checks that
// the path is not returned percent-encoded.
TEST(LibraryItemTreeTest, PathIsEmptyOnceTheFileIsGone)
{
    testenv::TempTree tree;
    const QString file = tree.createFile(QStringLiteral("Masters/a b.jpg"), "jpeg");
    auto photo = QVPhotosItem::photosItemWithDictionary({{QStringLiteral("url"), QUrl::fromLocalFile(file)}});
    auto track = QViTunesItem::iTunesItemWithDictionary({{QStringLiteral("url"), QUrl::fromLocalFile(file)}});
    EXPECT_EQ(photo->path(), file);
    EXPECT_EQ(track->path(), file);
    ASSERT_TRUE(tree.removeFile(QStringLiteral("Masters/a b.jpg")));
    EXPECT_EQ(photo->path(), QString());
    EXPECT_EQ(track->path(), QString());
    // An item without a URL takes the same empty answer as one whose file is gone.
    EXPECT_EQ(QVPhotosItem().path(), QString());
}

TEST(LibraryItemTreeTest, TitleFillsTheFirstPlaceholderWithTheCountAndPathNameStopsAtTheDash)
{
    // The count is grouped by locale, so 1234 becomes "1,234" only under a pinned English locale.
    testlocale::PinnedLocale locale("en_US.UTF-8", "UTC");
    // Names may hold percent signs of their own. "%1 and %2 - (%@)" with 2 must fill just the %@,
    // so substituting through QString::arg on the name would break that row. "Trip -Rome - (%@)"
    // shows that the path name ends at the first dash, with the space before it dropped.
    const struct
    {
        const char *name;
        quint64 count;
        const char *title;
        const char *pathName;
    } cases[] = {
        {"Holidays - (%@)", 12, "Holidays - (12)", "Holidays"},
        {"Holidays - (%@)", 1234, "Holidays - (1,234)", "Holidays"},
        {"All Photos", 5, "All Photos", "All Photos"},
        {"50% off - (%@)", 3, "50% off - (3)", "50% off"},
        {"%1 and %2 - (%@)", 2, "%1 and %2 - (2)", "%1 and %2"},
        {"Trip -Rome - (%@)", 4, "Trip -Rome - (4)", "Trip"},
        {"", 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVPhotosLibrary album;
        album.setName(QString::fromUtf8(c.name));
        album.setItemsToSearchCount(c.count);
        EXPECT_EQ(album.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(album.pathName(), QString::fromUtf8(c.pathName));
    }
}

TEST(LibraryItemTreeTest, ContainersKeepTheirProjectIdAndAWeakParent)
{
    auto album = QVPhotosLibrary::photosLibraryWithDictionary({{QStringLiteral("uuid"), QStringLiteral("A1")}});
    EXPECT_EQ(album->projectID(), QStringLiteral("A1"));
    EXPECT_TRUE(QVPhotosLibrary::photosLibraryWithDictionary({})->projectID().isEmpty());
    // A playlist numbered 0 has to stay distinct from one without a number, which the next check
    // covers.
    auto playlist = QViTunesLibrary::iTunesLibraryWithDictionary({{QStringLiteral("uuid"), qint64(0)}});
    EXPECT_EQ(playlist->projectID(), 0) << "0 is an ID";
    EXPECT_FALSE(QViTunesLibrary::iTunesLibraryWithDictionary({})->projectID());
    EXPECT_FALSE(
        QViTunesLibrary::iTunesLibraryWithDictionary({{QStringLiteral("uuid"), QStringLiteral("7")}})->projectID());

    // The base class ignores the dictionary it is given and answers with neutral defaults.
    QVAppSourceContainerItem base;
    base.setItemsWithDict({{QStringLiteral("uuid"), QStringLiteral("ignored")}});
    EXPECT_FALSE(base.isParent());
    EXPECT_FALSE(base.isAllItems());
    EXPECT_EQ(base.tickStatus(), 0);
    EXPECT_EQ(base.itemsToSearchCount(), 0u);

    // Watches the list without keeping it alive, so its release at the end of the block can be
    // observed.
    std::weak_ptr<QVAppSourceContainerItem> gone;
    {
        auto list = std::make_shared<QVPhotosLibrary>();
        // The list owns the album through its containers. If the album owned the list in return,
        // the two would form a cycle and neither would be freed.
        list->containers().push_back(album);
        album->setParentCollection(list);
        EXPECT_EQ(album->parentCollection(), list);
        gone = list;
    }
    EXPECT_TRUE(gone.expired()) << "a child holds its list weakly";
    // The album outlives its list because this test holds its own reference, and its parent must
    // then read as null rather than dangle.
    EXPECT_EQ(album->parentCollection(), nullptr);

    std::vector<std::shared_ptr<QVAppSourceContainerItem>> containers{std::make_shared<QVPhotosLibrary>(),
                                                                      std::make_shared<QVPhotosLibrary>()};
    // With no container flagged the answer is -1, which must be checked before using the result as
    // an index.
    EXPECT_EQ(QVAppSourceContainerItem::indexOfAllItemsInArray(containers), -1);
    containers[1]->setIsAllItems(true);
    EXPECT_EQ(QVAppSourceContainerItem::indexOfAllItemsInArray(containers), 1);
}

// QVariant would convert true, 12.0 and "12" to a number on request, so the type has to be checked
// before the value is taken. An unsigned value counts only if it fits: 1 << 63 is one more than
// the largest qint64 and would turn negative if it were cast.
TEST(LibraryItemTreeTest, OnlyAnIntegerIsATrackOrPlaylistNumber)
{
    const struct
    {
        const char *name;
        QVariant value;
        std::optional<qint64> id;
    } cases[] = {
        {"integer", QVariant(qint64(12)), 12},
        {"int", QVariant(int(-3)), -3},
        {"unsigned in range", QVariant(quint64(9)), 9},
        {"unsigned beyond qint64", QVariant(quint64(1) << 63), std::nullopt},
        {"boolean", QVariant(true), std::nullopt},
        {"real", QVariant(12.0), std::nullopt},
        {"text", QVariant(QStringLiteral("12")), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same value goes through the track and the playlist reader, so the two must keep to
        // one rule.
        EXPECT_EQ(QViTunesItem::iTunesItemWithDictionary({{QStringLiteral("Track ID"), c.value}})->trackID(), c.id);
        EXPECT_EQ(QViTunesLibrary::iTunesLibraryWithDictionary({{QStringLiteral("uuid"), c.value}})->projectID(), c.id);
    }
}
