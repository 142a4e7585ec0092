/*
 * Plays a scripted library on one worker thread. The first read of a property moves it from Unread
 * to Loading and queues it; run() takes the queue in order, marks the property Loaded and calls
 * the handler. Until then reads answer Pending, or nullopt for the objects. One mutex guards the
 * state that changes, and the handler runs with it released.
 */
#include "platform/media/ScriptedMediaLibrary.h"

namespace platform {

// m_thread is declared last in the class, so the mutex, queue and flags exist before run() uses
// them.
ScriptedMediaLibrary::ScriptedMediaLibrary(Script script)
    : m_script(std::move(script)), m_released(!m_script.holdObjects), m_thread([this] { run(); })
{
}

ScriptedMediaLibrary::~ScriptedMediaLibrary()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // Set under the mutex so that the worker cannot miss the wake between testing its
        // condition and going to sleep. Properties still queued are dropped unannounced.
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ScriptedMediaLibrary::setChangeHandler(std::function<void(Property)> handler)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_handler = std::move(handler);
}

// Under m_mutex: the first read starts loading.
void ScriptedMediaLibrary::load(Property property)
{
    Stage &stage = m_stages[int(property)];
    if (stage != Unread)
        return;
    if (property == Property::MediaObjects) {
        // While held, the objects stay Unread and out of the queue; this flag tells release() that
        // a read is waiting for them.
        m_objectsAsked = true;
        if (!m_released)
            return;
    }
    stage = Loading;
    m_queue.push_back(property);
    m_wake.notify_all();
}

MediaLibrary::State ScriptedMediaLibrary::mediaSource(const QString &sourceIdentifier)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_reads.append(QStringLiteral("source:") + sourceIdentifier);
    load(Property::MediaSources);
    return m_stages[int(Property::MediaSources)] == Loaded ? m_script.source : State::Pending;
}

MediaLibrary::State ScriptedMediaLibrary::rootMediaGroup(const QString &sourceIdentifier)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_reads.append(QStringLiteral("root:") + sourceIdentifier);
    load(Property::RootMediaGroup);
    return m_stages[int(Property::RootMediaGroup)] == Loaded ? m_script.rootGroup : State::Pending;
}

std::optional<std::vector<MediaLibrary::MediaObject>> ScriptedMediaLibrary::mediaObjects(const QString &sourceIdentifier)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_reads.append(QStringLiteral("objects:") + sourceIdentifier);
    load(Property::MediaObjects);
    if (m_stages[int(Property::MediaObjects)] != Loaded)
        return std::nullopt;
    return m_script.objects;
}

void ScriptedMediaLibrary::release()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_released = true;
    // If nobody has asked yet, the next read queues the objects itself. The Unread test keeps a
    // second release() from queuing them twice.
    if (m_objectsAsked && m_stages[int(Property::MediaObjects)] == Unread) {
        m_stages[int(Property::MediaObjects)] = Loading;
        m_queue.push_back(Property::MediaObjects);
        m_wake.notify_all();
    }
}

QStringList ScriptedMediaLibrary::reads() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_reads;
}

int ScriptedMediaLibrary::announced() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_announced;
}

void ScriptedMediaLibrary::run()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    for (;;) {
        m_wake.wait(locker, [&] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        const Property property = m_queue.front();
        m_queue.pop_front();
        // Loaded before the handler runs, so a handler that reads the property back gets the
        // scripted answer instead of Pending.
        m_stages[int(property)] = Loaded;
        ++m_announced;
        // Copied because setChangeHandler may replace it once the lock is gone. The lock must go,
        // since a read from the handler takes the same non-recursive mutex.
        const auto handler = m_handler;
        locker.unlock();
        if (handler)
            handler(property);
        locker.lock();
    }
}

} // namespace platform
