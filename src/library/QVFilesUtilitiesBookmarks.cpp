#include "library/QVFilesUtilities.h"

#include "platform/files/Bookmark.h"

namespace {

using platform::BookmarkResolution;

// Data that resolves as corrupt (259) under security scope is tried once more
// without it; any other failure stands.
BookmarkResolution resolveWithRetry(const QByteArray &data, quint64 firstOptions)
{
    BookmarkResolution result = platform::resolveBookmarkData(data, firstOptions);
    if (result.url.isEmpty() && result.errorCode == platform::kFileReadCorruptFileError)
        result = platform::resolveBookmarkData(data, platform::kBookmarkResolutionWithoutUI
                                                         | platform::kBookmarkResolutionWithoutMounting);
    return result;
}

} // namespace

QByteArray QVFilesUtilities::bookmarkWithURL(const QUrl &url, const QStringList &includePathValueKey) const
{
    return platform::bookmarkDataWithURL(url, platform::kBookmarkCreationWithSecurityScope, includePathValueKey);
}

QUrl QVFilesUtilities::urlWithDataAlias(const QByteArray &data, bool *updateIfNeeded, QByteArray *updatedData) const
{
    if (updateIfNeeded)
        *updateIfNeeded = false;
    if (updatedData)
        updatedData->clear();
    // Never mounts: a source on an unplugged disk must answer none at once.
    const BookmarkResolution result =
        resolveWithRetry(data, platform::kBookmarkResolutionWithoutUI | platform::kBookmarkResolutionWithoutMounting
                                   | platform::kBookmarkResolutionWithSecurityScope);
    if (result.url.isEmpty())
        return QUrl();
    if (result.stale) {
        // When fresh data cannot be made the old data stays in use.
        const QByteArray fresh = bookmarkWithURL(result.url, {QString::fromLatin1(platform::kBookmarkPathKey)});
        if (!fresh.isEmpty()) {
            if (updateIfNeeded)
                *updateIfNeeded = true;
            if (updatedData)
                *updatedData = fresh;
        }
    }
    return result.url;
}

QUrl QVFilesUtilities::urlWithDataAlias(const QByteArray &data) const
{
    // Mounting would be allowed here, but the resolver never mounts on Linux.
    return resolveWithRetry(data, platform::kBookmarkResolutionWithoutUI | platform::kBookmarkResolutionWithSecurityScope)
        .url;
}
