#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace platform {

// The immutable flag of a file (chattr +i), Linux's nearest thing to the
// Finder's "locked". Setting it takes root, so tests replace the reader.
class FileFlags
{
public:
    using Reader = std::function<std::optional<bool>(const QString &path)>;

    // Whether the item itself (a link is not followed) is immutable; none when
    // the flags cannot be read. Only regular files and folders are opened, and
    // never blocking, so a FIFO or a device is answered at once with false.
    static std::optional<bool> isImmutable(const QString &path);

    // Tests only: answer from this reader instead (an empty reader restores the system's).
    static void setReaderForTesting(Reader reader);
};

} // namespace platform
