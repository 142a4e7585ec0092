// A media library whose photos are there at the first read announces no
// change: the photos are taken at once, and a late announcement changes nothing.
#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QVPhotosUtilities.h"
#include "platform/notifications/VariantPointer.h"

#include <gtest/gtest.h>

namespace {

using platform::MediaLibrary;

class LoadedMediaLibrary final : public MediaLibrary
{
public:
    void setChangeHandler(std::function<void(Property)> handler) override { m_handler = std::move(handler); }
    State mediaSource(const QString &) override { return State::Present; }
    State rootMediaGroup(const QString &) override { return State::Present; }
    std::optional<std::vector<MediaObject>> mediaObjects(const QString &) override
    {
        return std::vector<MediaObject>{{QUrl::fromLocalFile(QStringLiteral("/p/a.jpg")), QStringLiteral("id-a")}};
    }
    void announce(Property property) { m_handler(property); }

private:
    std::function<void(Property)> m_handler;
};

} // namespace

TEST(SystemPhotoLibraryLoadedTest, PhotosThereAtTheFirstReadNeedNoAnnouncement)
{
    auto library = std::make_unique<LoadedMediaLibrary>();
    LoadedMediaLibrary *fake = library.get();
    // A bound far beyond the test's timeout: only photos already there end the wait.
    QVPhotosUtilities utilities(std::move(library), std::chrono::hours(1));
    ASSERT_EQ(utilities.photosItems().size(), 1);
    EXPECT_TRUE(utilities.photosAreLoaded());

    // Announcements after the fact (twice) leave the photos loaded.
    fake->announce(MediaLibrary::Property::MediaObjects);
    fake->announce(MediaLibrary::Property::MediaObjects);
    EXPECT_TRUE(utilities.photosAreLoaded());
    const QVariantList items = utilities.photosItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(platform::sharedFromVariant<QVPhotosItem>(items.front())->itemID(), QStringLiteral("id-a"));
}
