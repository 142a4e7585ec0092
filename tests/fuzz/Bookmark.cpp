// Bookmark data comes back from restore files in the Trash, where any program
// can write. Decoding is bounds-checked; what decodes encodes again to data
// that decodes to the same bookmark.

#include "FuzzSupport.h"

#include "platform/files/Bookmark.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const std::optional<platform::Bookmark> bookmark = platform::Bookmark::fromData(input);
    fuzz::check(platform::pathFromBookmarkData(input) == (bookmark ? bookmark->path() : QString()),
                "the path read without resolving is the decoded one");
    if (!bookmark)
        return 0;
    const QByteArray encoded = bookmark->data();
    fuzz::check(!encoded.isEmpty(), "a decoded bookmark encodes");
    const std::optional<platform::Bookmark> again = platform::Bookmark::fromData(encoded);
    fuzz::check(again.has_value(), "encoded data decodes");
    fuzz::check(again->path() == bookmark->path() && again->device() == bookmark->device()
                    && again->inode() == bookmark->inode() && again->fileSystemUUID() == bookmark->fileSystemUUID()
                    && again->birthTime() == bookmark->birthTime()
                    && again->isSecurityScoped() == bookmark->isSecurityScoped()
                    && again->extraValues() == bookmark->extraValues(),
                "encoding keeps every field");
    return 0;
}
