/*
 * Chooses the media library a caller gets: one made by the installed factory, or else a fallback
 * that reports everything missing. The factory sits in a function-local static, and both setting
 * and reading it go through one mutex. A replacement affects later creations only.
 */
#include "platform/media/MediaLibrary.h"

#include <mutex>

namespace platform {

namespace {

// No photo library service here: no source, at once, and nothing ever changes.
class NoMediaLibrary final : public MediaLibrary
{
public:
    void setChangeHandler(std::function<void(Property)>) override {}
    State mediaSource(const QString &) override { return State::Missing; }
    State rootMediaGroup(const QString &) override { return State::Missing; }
    std::optional<std::vector<MediaObject>> mediaObjects(const QString &) override
    {
        // An empty list is a final answer; nullopt would mean pending, leaving the reader waiting
        // for a change that this class never announces.
        return std::vector<MediaObject>();
    }
};

std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<std::unique_ptr<MediaLibrary>(const MediaLibrary::Options &)> &factory()
{
    static std::function<std::unique_ptr<MediaLibrary>(const MediaLibrary::Options &)> f;
    return f;
}

} // namespace

std::unique_ptr<MediaLibrary> createMediaLibrary(const MediaLibrary::Options &options)
{
    std::function<std::unique_ptr<MediaLibrary>(const MediaLibrary::Options &)> make;
    {
        // Only the copy is made under the lock, so a factory may itself call the setter without
        // deadlocking.
        std::lock_guard<std::mutex> locker(factoryMutex());
        make = factory();
    }
    if (make)
        return make(options);
    return std::make_unique<NoMediaLibrary>();
}

void setMediaLibraryFactoryForTesting(std::function<std::unique_ptr<MediaLibrary>(const MediaLibrary::Options &)> f)
{
    std::lock_guard<std::mutex> locker(factoryMutex());
    factory() = std::move(f);
}

} // namespace platform
