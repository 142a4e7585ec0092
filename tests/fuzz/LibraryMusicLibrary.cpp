// A music library's property list comes from outside (a folder copied from
// another machine, a file the music application rewrites). Whatever it
// holds, reading it must not crash, and the tree must hold together: every
// item a file track with a number, each list's count its items.

#include "FuzzSupport.h"

#include "library/libraries/QVBRiTunesSupport.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/PropertyList.h"

#include <QVariantMap>

namespace {

void checkItems(const QVariantList &items)
{
    for (const QVariant &value : items) {
        const auto item = platform::sharedFromVariant<QViTunesItem>(value);
        fuzz::check(item != nullptr, "a list holds tracks only");
        fuzz::check(item->trackID().has_value(), "a listed track has its number");
        fuzz::check(item->url().isValid() && item->url().isLocalFile(), "a listed track has a file URL");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QVariant> plist = platform::propertyListFromData(fuzz::bytes(data, size));
    if (!plist)
        return 0;
    const QVariantMap library = plist->toMap();
    const QVBRiTunesSupport *reader = QVBRiTunesSupport::sharedControl();
    QVBRiTunesSupport::TrackTable table;
    const auto all = reader->allSongsLibraryWithDictionary(library.value(QStringLiteral("Tracks")).toMap(), &table);
    fuzz::check(all->itemsToSearchCount() == quint64(all->itemsToSearch().size()), "the all-tracks count");
    fuzz::check(size_t(all->itemsToSearch().size()) >= table.size(), "every entry of the table is listed");
    checkItems(all->itemsToSearch());
    const auto list = reader->allPlaylistsLibraryWithArray(
        QVBRiTunesSupport::orderedPlaylists(library.value(QStringLiteral("Playlists")).toList()), table);
    fuzz::check(list->itemsToSearchCount() == quint64(list->containers().size()), "the playlists' count");
    for (const auto &playlist : list->containers()) {
        fuzz::check(playlist->itemsToSearchCount() == quint64(playlist->itemsToSearch().size()), "a playlist's count");
        fuzz::check(playlist->parentCollection() == list, "a playlist's list");
        checkItems(playlist->itemsToSearch());
    }
    return 0;
}
