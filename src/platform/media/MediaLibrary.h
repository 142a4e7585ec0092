#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The platform's media-library service (photos and movies of the system
// photo library). It loads asynchronously: reading a property that is not
// loaded yet starts its loading and answers "pending"; the change is
// announced later through the change handler, on a thread of the service's
// own, never on the reader's.
//
// This system has no such service: the stand-in (createMediaLibrary) answers
// at once that the library has no source, as the platform does when there is
// no photo library. Tests drive the system with ScriptedMediaLibrary.
class MediaLibrary
{
public:
    enum class Property { MediaSources, RootMediaGroup, MediaObjects };
    enum class State { Pending, Missing, Present };

    struct MediaObject
    {
        std::optional<QUrl> originalURL;
        std::optional<QString> identifier;
    };

    // The options the service is created with.
    struct Options
    {
        int sourceTypes = 6; // images (2) and movies (4)
        QStringList includeSources;
    };

    virtual ~MediaLibrary() = default;

    // Called on the service's thread after a property changed. Set before the
    // first read.
    virtual void setChangeHandler(std::function<void(Property)> handler) = 0;

    // Whether the library has the source with this identifier.
    virtual State mediaSource(const QString &sourceIdentifier) = 0;
    // Whether that source has its root group.
    virtual State rootMediaGroup(const QString &sourceIdentifier) = 0;
    // The media objects of that root group; none while pending.
    virtual std::optional<std::vector<MediaObject>> mediaObjects(const QString &sourceIdentifier) = 0;
};

inline constexpr char kMediaSourcePhotosIdentifier[] = "com.apple.Photos";

// The service of this system (the stand-in, unless a test set a factory).
std::unique_ptr<MediaLibrary> createMediaLibrary(const MediaLibrary::Options &options);
// Tests only: the factory createMediaLibrary() uses; an empty one restores the stand-in.
void setMediaLibraryFactoryForTesting(std::function<std::unique_ptr<MediaLibrary>(const MediaLibrary::Options &)> factory);

} // namespace platform
