#pragma once

#include "platform/media/MediaLibrary.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

// A media library for tests that plays a script: each property answers
// "pending" at its first read and is announced loaded, with the scripted
// state, on a callback thread of its own. Records what was read.
class ScriptedMediaLibrary final : public MediaLibrary
{
public:
    struct Script
    {
        State source = State::Present;
        State rootGroup = State::Present;
        std::vector<MediaObject> objects;
        // The media objects load only when release() is called.
        bool holdObjects = false;
    };

    explicit ScriptedMediaLibrary(Script script);
    ~ScriptedMediaLibrary() override;

    void setChangeHandler(std::function<void(Property)> handler) override;
    State mediaSource(const QString &sourceIdentifier) override;
    State rootMediaGroup(const QString &sourceIdentifier) override;
    std::optional<std::vector<MediaObject>> mediaObjects(const QString &sourceIdentifier) override;

    // Lets held media objects load.
    void release();
    // Every read so far, as "source:<id>", "root:<id>", "objects:<id>".
    QStringList reads() const;
    // The thread the changes are announced on.
    std::thread::id callbackThread() const { return m_thread.get_id(); }
    // How many changes were announced.
    int announced() const;

private:
    enum Stage { Unread, Loading, Loaded };
    void load(Property property);
    void run();

    const Script m_script;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void(Property)> m_handler;
    Stage m_stages[3] = {Unread, Unread, Unread};
    bool m_objectsAsked = false;
    bool m_released = false;
    std::deque<Property> m_queue;
    QStringList m_reads;
    int m_announced = 0;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace platform
