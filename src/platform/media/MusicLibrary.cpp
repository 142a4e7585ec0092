/*
 * Opens a music library through a replaceable opener kept in one process-wide guarded slot, and
 * gives null when the slot is empty.
 */
#include "platform/media/MusicLibrary.h"

#include "platform/threads/GuardedValue.h"

namespace platform {

namespace {

using Opener = std::function<std::shared_ptr<MusicLibrary>(const QString &)>;

GuardedValue<Opener> &opener()
{
    static GuardedValue<Opener> slot;
    return slot;
}

} // namespace

std::shared_ptr<MusicLibrary> openMusicLibrary(const QString &apiVersion)
{
    // The test and the call use this one local opener, even if the slot changes meanwhile.
    const Opener open = opener().load();
    // No music-library framework here: nothing opens.
    return open ? open(apiVersion) : nullptr;
}

void setMusicLibraryOpenerForTesting(Opener o)
{
    opener().store(std::move(o));
}

} // namespace platform
