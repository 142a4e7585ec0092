#pragma once

#include "platform/media/MediaLibrary.h"

#include <QVariantList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The photos of the system photo library, read through the platform's media
// library (the Photos source's root group; no albums). The service loads
// asynchronously, stage by stage; callers wait, within a bound, until the
// photos are there. Where the service answers that there is no Photos source
// (always, on this system), the wait ends at once with no photos.
class QVPhotosUtilities
{
public:
    static constexpr std::chrono::milliseconds kDefaultWaitBound{60000};

    // The process-wide instance: the platform's service, the default bound.
    // Created once, also when two threads ask at the same moment; starts loading.
    static QVPhotosUtilities *sharedControl();

    QVPhotosUtilities(std::unique_ptr<platform::MediaLibrary> mediaLibrary, std::chrono::milliseconds waitBound);
    ~QVPhotosUtilities();
    QVPhotosUtilities(const QVPhotosUtilities &) = delete;
    QVPhotosUtilities &operator=(const QVPhotosUtilities &) = delete;

    // One QVPhotosItem (a QVariant of std::shared_ptr<QVPhotosItem>) per media
    // object of the root group that has both an original URL and an
    // identifier: url the original URL, itemID the identifier, no projectID.
    // Waits first; empty when the photos did not come within the bound.
    QVariantList photosItems();
    // True when the photos are there (or it is known that there are none);
    // false when the bound passed first.
    bool waitUntilPhotosAreLoaded();

    bool photosAreLoaded() const { return m_photosAreLoaded.load(); }
    // The service answered that it has no Photos source (or no root group).
    bool hasNoPhotosSource() const { return m_noPhotosSource.load(); }

private:
    void observeValueForKeyPath(platform::MediaLibrary::Property property);
    void loadSources();
    void loadRootGroup();
    void triggerLoadMediaGroupRecursive();
    void mediaObjectsDidArrive();
    void noPhotosSource();

    std::unique_ptr<platform::MediaLibrary> m_mediaLibrary;
    const std::chrono::milliseconds m_waitBound;
    std::atomic<bool> m_photosAreLoaded{false};
    std::atomic<bool> m_noPhotosSource{false};
    std::atomic<quint64> m_loadMediaObjectsCounter{0};
    std::atomic<bool> m_objectsAsked{false};
    std::atomic<bool> m_objectsArrived{false};
    std::mutex m_mutex;
    std::condition_variable m_loaded;
};
