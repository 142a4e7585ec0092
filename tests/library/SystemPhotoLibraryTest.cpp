/*
 * Runs the loading of Photos items against a scripted media library, and the recognition of the
 * system library against preference files written into the test home. In the loading tests a
 * script fixes which objects exist, which stage is missing and whether the objects are held back.
 * The utilities object then owns the library, while the test keeps a raw pointer to read its log
 * and release the objects. The path tests share a fixture that builds two library folders and
 * rewrites the service's preferences before asking about a path.
 */
#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QVPhotosSupport.h"
#include "library/libraries/QVPhotosUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/media/ScriptedMediaLibrary.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/PropertyList.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::MediaLibrary;
using platform::ScriptedMediaLibrary;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the list, so that the tests can check items by index.
std::vector<std::shared_ptr<QVPhotosItem>> photosOf(const QVariantList &items)
{
    std::vector<std::shared_ptr<QVPhotosItem>> photos;
    for (const QVariant &item : items)
        photos.push_back(platform::sharedFromVariant<QVPhotosItem>(item));
    return photos;
}

// A null argument leaves its field default-constructed. That is how a script gets an object
// without a URL or without an identifier.
MediaLibrary::MediaObject object(const char *path, const char *identifier)
{
    MediaLibrary::MediaObject o;
    if (path)
        o.originalURL = QUrl::fromLocalFile(QString::fromUtf8(path));
    if (identifier)
        o.identifier = QString::fromUtf8(identifier);
    return o;
}

} // namespace

TEST(SystemPhotoLibraryTest, TheStandInHasNoPhotosSourceAndSaysSoAtOnce)
{
    MediaLibrary::Options options;
    QVPhotosUtilities utilities(platform::createMediaLibrary(options), QVPhotosUtilities::kDefaultWaitBound);
    // Known before anyone waits: no 60-second wait can follow.
    EXPECT_TRUE(utilities.hasNoPhotosSource());
    // True here means that the wait is over, not that photos came: photosAreLoaded() stays false
    // two lines below.
    EXPECT_TRUE(utilities.waitUntilPhotosAreLoaded());
    EXPECT_TRUE(utilities.photosItems().isEmpty());
    EXPECT_FALSE(utilities.photosAreLoaded());
}

TEST(SystemPhotoLibraryTest, PhotosArriveStageByStageOnTheServicesThread)
{
    ScriptedMediaLibrary::Script script;
    // Of the four objects the second has no URL and the third no identifier, so the first and the
    // last remain, in script order: id-a, then id-c.
    script.objects = {object("/p/a.jpg", "id-a"), object(nullptr, "id-remote"), object("/p/b.mov", nullptr),
                      object("/p/c.heic", "id-c")};
    auto library = std::make_unique<ScriptedMediaLibrary>(script);
    // Taken before the move, because the unique pointer is empty afterwards. It stays valid for as
    // long as the utilities object that now owns the library.
    ScriptedMediaLibrary *fake = library.get();
    // Bound far beyond the test's timeout: the wait must end with the callback.
    QVPhotosUtilities utilities(std::move(library), std::chrono::hours(1));
    const auto photos = photosOf(utilities.photosItems());
    EXPECT_TRUE(utilities.photosAreLoaded());
    ASSERT_EQ(photos.size(), 2u) << "an object without URL or identifier is left out";
    EXPECT_EQ(photos[0]->url(), QUrl::fromLocalFile(QStringLiteral("/p/a.jpg")));
    EXPECT_EQ(photos[0]->itemID(), QStringLiteral("id-a"));
    EXPECT_EQ(photos[1]->itemID(), QStringLiteral("id-c"));
    for (const auto &photo : photos)
        EXPECT_TRUE(photo->projectID().isEmpty());
    EXPECT_EQ(fake->announced(), 3);
    const QStringList reads = fake->reads();
    ASSERT_GE(reads.size(), 6);
    EXPECT_EQ(reads.mid(0, 2),
              (QStringList{QStringLiteral("source:com.apple.Photos"), QStringLiteral("source:com.apple.Photos")}))
        << "read once at creation, once more when announced";
    EXPECT_EQ(reads.count(QStringLiteral("root:com.apple.Photos")), 2);

    // A second call does not wait: the objects are there.
    EXPECT_EQ(photosOf(utilities.photosItems()).size(), 2u);
}

TEST(SystemPhotoLibraryTest, PhotosThatDoNotComeWithinTheBoundGiveNothingUntilTheyCome)
{
    ScriptedMediaLibrary::Script script;
    script.objects = {object("/p/a.jpg", "id-a")};
    // Keeps the objects back until release(), so that the bound below runs out first.
    script.holdObjects = true;
    auto library = std::make_unique<ScriptedMediaLibrary>(script);
    ScriptedMediaLibrary *fake = library.get();
    // Two of the calls below run into this bound, so the test spends about 40 ms waiting.
    QVPhotosUtilities utilities(std::move(library), 20ms);
    EXPECT_TRUE(utilities.photosItems().isEmpty());
    EXPECT_FALSE(utilities.photosAreLoaded());
    EXPECT_TRUE(utilities.photosItems().isEmpty()) << "every call waits its own bound again";
    fake->release();
    // The late arrival is not tied to a call of this test, so the state is polled before the items
    // are read again.
    ASSERT_TRUE(testenv::waitFor([&] { return utilities.photosAreLoaded(); }));
    EXPECT_EQ(photosOf(utilities.photosItems()).size(), 1u);
}

TEST(SystemPhotoLibraryTest, AWaitingCallerIsWokenByTheArrival)
{
    ScriptedMediaLibrary::Script script;
    script.objects = {object("/p/a.jpg", "id-a")};
    script.holdObjects = true;
    auto library = std::make_unique<ScriptedMediaLibrary>(script);
    ScriptedMediaLibrary *fake = library.get();
    QVPhotosUtilities utilities(std::move(library), std::chrono::hours(1));
    // No list has the size -1, so a thread that stored nothing could not be mistaken for one that
    // got an empty list.
    std::atomic<int> count{-1};
    std::thread waiter([&] { count = int(utilities.photosItems().size()); });
    // The release has to come after the objects were asked for. Otherwise the photos could be
    // there before the load reaches the held stage, and nothing would be woken.
    ASSERT_TRUE(testenv::waitFor([&] { return fake->reads().contains(QStringLiteral("objects:com.apple.Photos")); }));
    fake->release();
    waiter.join();
    EXPECT_EQ(count.load(), 1);
}

TEST(SystemPhotoLibraryTest, ASourceOrRootGroupThatIsMissingEndsTheWaitWithNothing)
{
    for (const bool sourceMissing : {true, false}) {
        SCOPED_TRACE(sourceMissing ? "no source" : "no root group");
        ScriptedMediaLibrary::Script script;
        // The script does hold a complete photo, so an empty result below comes from the missing
        // stage and not from an empty library.
        script.objects = {object("/p/a.jpg", "id-a")};
        (sourceMissing ? script.source : script.rootGroup) = MediaLibrary::State::Missing;
        // With a bound of one hour, a missing stage that did not end the wait would hang the test
        // instead of passing slowly.
        QVPhotosUtilities utilities(std::make_unique<ScriptedMediaLibrary>(script), std::chrono::hours(1));
        EXPECT_TRUE(utilities.photosItems().isEmpty());
        // A missing root group counts as having no source too, even though the source itself was
        // found.
        EXPECT_TRUE(utilities.hasNoPhotosSource());
    }
}

// The photo-library service's preferences, as our bookmark format records a path.
class SystemLibraryPathTest : public testing::Test
{
protected:
    // May be called repeatedly in one test: an existing folder is accepted and the old content is
    // truncated. A failed ASSERT leaves just this helper, not the calling test.
    void writePreferences(const QByteArray &content)
    {
        const QString folder =
            testenv::home() + QStringLiteral("/Library/Containers/com.apple.photolibraryd/Data/Library/Preferences");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/com.apple.photolibraryd.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed when the helper returns, which flushes the content before the caller
        // asks about a path.
        file.write(content);
    }
    // Nests the value under WellKnownLibraryPathCache, cache and kRDLibraryKey_Canonical. It takes
    // a QVariant so that a test can also store something of the wrong type there.
    static QByteArray preferencesWith(const QVariant &bookmark)
    {
        const QVariantMap cache{{QStringLiteral("kRDLibraryKey_Canonical"), bookmark}};
        return platform::propertyListToXml(
            QVariantMap{{QStringLiteral("WellKnownLibraryPathCache"), QVariantMap{{QStringLiteral("cache"), cache}}}});
    }

    // Must stay ahead of the two paths: members are initialised in declaration order, and both
    // initialisers create folders in this tree.
    testenv::TempTree tree;
    QString library = tree.createDir(QStringLiteral("Pictures/Photos Library.photoslibrary"));
    QString other = tree.createDir(QStringLiteral("Pictures/Other.photoslibrary"));
    const QVPhotosSupport *support = QVPhotosSupport::sharedControl();
};

TEST_F(SystemLibraryPathTest, WithoutTheServicesPreferencesNoLibraryIsTheSystemOne)
{
    // This system has no photo-library service: every library is read from its database.
    EXPECT_FALSE(support->isPathSystemPhotoLibrary(library));
    // An empty path is tried because a plain comparison with an absent, and so empty, record would
    // match.
    EXPECT_FALSE(support->isPathSystemPhotoLibrary(QString()));
}

TEST_F(SystemLibraryPathTest, ThePreferencesNameTheSystemLibraryByItsRecordedPath)
{
    const QByteArray bookmark = platform::bookmarkDataWithURL(QUrl::fromLocalFile(library), 0, {});
    ASSERT_FALSE(bookmark.isEmpty());
    writePreferences(preferencesWith(bookmark));
    EXPECT_TRUE(support->isPathSystemPhotoLibrary(library));
    // The other library exists on disk as well, so the answer must come from the recorded path and
    // not from the folder being there.
    EXPECT_FALSE(support->isPathSystemPhotoLibrary(other));
    EXPECT_FALSE(support->isPathSystemPhotoLibrary(QString()));
}

TEST_F(SystemLibraryPathTest, DamagedOrForeignPreferencesNameNoLibrary)
{
    const struct
    {
        const char *name;
        // The foreign bookmark is given a length because its bytes include zeros, at which a plain
        // C string would end. The 24 bytes are the 23 written ones plus the literal's terminator.
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a plist", "<?xml version=\"1.0\"?><plist><dict><key>x"},
        {"array at the top", platform::propertyListToXml(QVariantList{1, 2})},
        {"no bookmark", platform::propertyListToXml(QVariantMap{{QStringLiteral("a"), 1}})},
        {"bookmark as text", preferencesWith(library)},
        {"foreign bookmark", preferencesWith(QByteArray("book\0\0\0\0mark\x30\x00\x00\x00garbage", 24))},
        {"random bytes", preferencesWith(QByteArray(300, '\x7f'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writePreferences(c.content);
        // The library folder exists in every case, and one case even names it, but as text instead
        // of bookmark data.
        EXPECT_FALSE(support->isPathSystemPhotoLibrary(library));
    }
}
