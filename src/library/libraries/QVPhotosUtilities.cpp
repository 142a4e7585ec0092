/*
 * Walks the Photos source through three stages (source, root group, media objects) and turns the
 * objects into QVPhotosItem values. At the first two stages a Present answer leads straight on to
 * the next one, a Missing answer ends the waiting, and a Pending answer returns, to be resumed by
 * observeValueForKeyPath when the service announces that property. Callers block on m_loaded until
 * m_photosAreLoaded or m_noPhotosSource is set.
 */
#include "library/libraries/QVPhotosUtilities.h"

#include "library/libraries/QVPhotosItem.h"
#include "platform/notifications/VariantPointer.h"

using platform::MediaLibrary;

namespace {

const QString kPhotosSource = QString::fromLatin1(platform::kMediaSourcePhotosIdentifier);

} // namespace

QVPhotosUtilities *QVPhotosUtilities::sharedControl()
{
    static QVPhotosUtilities instance{[] {
                                          MediaLibrary::Options options;
                                          options.sourceTypes = 6;
                                          options.includeSources = QStringList{kPhotosSource};
                                          return platform::createMediaLibrary(options);
                                      }(),
                                      kDefaultWaitBound};
    return &instance;
}

QVPhotosUtilities::QVPhotosUtilities(std::unique_ptr<MediaLibrary> mediaLibrary, std::chrono::milliseconds waitBound)
    : m_mediaLibrary(std::move(mediaLibrary)), m_waitBound(waitBound)
{
    // Set before loadSources() asks anything, so that the announcement following a Pending answer
    // finds its handler.
    m_mediaLibrary->setChangeHandler([this](MediaLibrary::Property property) { observeValueForKeyPath(property); });
    loadSources();
}

QVPhotosUtilities::~QVPhotosUtilities()
{
    // The service's callbacks reach this object: they end with it first.
    m_mediaLibrary.reset();
}

void QVPhotosUtilities::observeValueForKeyPath(MediaLibrary::Property property)
{
    switch (property) {
    case MediaLibrary::Property::MediaSources:
        loadSources();
        break;
    case MediaLibrary::Property::RootMediaGroup:
        loadRootGroup();
        break;
    case MediaLibrary::Property::MediaObjects:
        mediaObjectsDidArrive();
        break;
    }
}

void QVPhotosUtilities::loadSources()
{
    switch (m_mediaLibrary->mediaSource(kPhotosSource)) {
    case MediaLibrary::State::Present:
        loadRootGroup();
        break;
    case MediaLibrary::State::Missing:
        noPhotosSource();
        break;
    case MediaLibrary::State::Pending:
        break; // announced later
    }
}

void QVPhotosUtilities::loadRootGroup()
{
    switch (m_mediaLibrary->rootMediaGroup(kPhotosSource)) {
    case MediaLibrary::State::Present:
        triggerLoadMediaGroupRecursive();
        break;
    case MediaLibrary::State::Missing:
        noPhotosSource();
        break;
    case MediaLibrary::State::Pending:
        break;
    }
}

void QVPhotosUtilities::triggerLoadMediaGroupRecursive()
{
    // The root group can be reported more than once, directly and by announcement; exchange lets
    // only the first report through.
    if (m_objectsAsked.exchange(true))
        return; // only the root group is loaded, once
    // Counted before the request: an arrival announced while mediaObjects() still runs must find 1
    // here, not 0.
    ++m_loadMediaObjectsCounter;
    if (m_mediaLibrary->mediaObjects(kPhotosSource))
        mediaObjectsDidArrive();
}

void QVPhotosUtilities::mediaObjectsDidArrive()
{
    // The same objects may be reported by the direct answer and by an announcement; a second
    // decrement would wrap the unsigned counter.
    if (m_objectsArrived.exchange(true))
        return;
    // fetch_sub returns the value before the subtraction, so 1 means that no request is
    // outstanding any more.
    if (m_loadMediaObjectsCounter.fetch_sub(1) == 1) {
        // The flag is atomic, yet set under the mutex: otherwise a waiter that has just tested it
        // but does not sleep yet would miss the notify.
        std::lock_guard<std::mutex> locker(m_mutex);
        m_photosAreLoaded = true;
    }
    m_loaded.notify_all();
}

void QVPhotosUtilities::noPhotosSource()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_noPhotosSource = true;
    }
    m_loaded.notify_all();
}

bool QVPhotosUtilities::waitUntilPhotosAreLoaded()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    // Gives the predicate's last value, so a flag set just as the bound passes still counts as
    // true.
    return m_loaded.wait_for(locker, m_waitBound, [&] { return m_photosAreLoaded.load() || m_noPhotosSource.load(); });
}

QVariantList QVPhotosUtilities::photosItems()
{
    QVariantList items;
    // The wait also succeeds when there is no Photos source, hence the second test.
    if (!waitUntilPhotosAreLoaded() || !m_photosAreLoaded.load())
        return items;
    const auto objects = m_mediaLibrary->mediaObjects(kPhotosSource);
    if (!objects)
        return items;
    for (const MediaLibrary::MediaObject &object : *objects) {
        if (!object.originalURL || !object.identifier)
            continue;
        auto item = std::make_shared<QVPhotosItem>();
        item->setUrl(*object.originalURL);
        item->setItemID(*object.identifier);
        items.append(platform::variantFromPointer(item));
    }
    return items;
}
