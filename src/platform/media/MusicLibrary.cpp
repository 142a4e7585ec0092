#include "platform/media/MusicLibrary.h"

#include <mutex>

namespace platform {

namespace {

using Opener = std::function<std::shared_ptr<MusicLibrary>(const QString &)>;

std::mutex &openerMutex()
{
    static std::mutex mutex;
    return mutex;
}

Opener &opener()
{
    static Opener o;
    return o;
}

} // namespace

std::shared_ptr<MusicLibrary> openMusicLibrary(const QString &apiVersion)
{
    Opener open;
    {
        std::lock_guard<std::mutex> locker(openerMutex());
        open = opener();
    }
    // No music-library framework here: nothing opens.
    return open ? open(apiVersion) : nullptr;
}

void setMusicLibraryOpenerForTesting(Opener o)
{
    std::lock_guard<std::mutex> locker(openerMutex());
    opener() = std::move(o);
}

} // namespace platform
