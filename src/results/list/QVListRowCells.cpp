/*
 * Makes the values shown in a row from the item's stored path and index data. cellsOfItem takes
 * the icon, and usually the kind, from a cache keyed by file type. It calls readDetails at once
 * only when the song or picture has been read already; otherwise detailsPending stays set for a
 * later call. readDetails fills a fresh Details object and clears that flag.
 */
#include "results/list/QVListRowCells.h"

#include "library/QVDateUtilities.h"
#include "library/QVFilesUtilities.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"
#include "sources/search/QVSearchItem.h"

#include <QSize>

namespace {

QStringView nameView(const QVFoundItem &item)
{
    // A path without a slash gives lastIndexOf -1, so mid(0) takes all of it. The result is a view
    // into the stored text, which callers copy to keep.
    const QStringView local = item.storedLocalPath();
    return local.mid(local.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString QVListRowCells::nameOf(const QVFoundItem &item)
{
    return nameView(item).toString();
}

QString QVListRowCells::pathOf(const QVFoundItem &item)
{
    return item.storedLocalPath().toString();
}

QString QVListRowCells::extensionOf(const QVFoundItem &item)
{
    return QVSearchItem::pathExtension(nameView(item)).toString();
}

bool QVListRowCells::isInvisible(const QVFoundItem &item)
{
    return nameView(item).startsWith(QLatin1Char('.'));
}

QVListRowCells QVListRowCells::cellsOfItem(const QVFoundItem &item, bool withKind)
{
    TypeCache cache;
    return cellsOfItem(item, withKind, cache);
}

QVListRowCells QVListRowCells::cellsOfItem(const QVFoundItem &item, bool withKind, TypeCache &cache)
{
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    QVListRowCells cells;
    // The stored place, not a look at the disk. The type follows from the
    // extension (the whole name without one); an invisible file has an icon
    // of its own.
    const QStringView name = nameView(item);
    // A dot at 0 starts an invisible name, not an extension: "Photo.JPG" gives the key "=.jpg",
    // ".a.txt" gives "!.txt" and ".profile" gives "!.profile".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString key = (name.startsWith(QLatin1Char('.')) ? QStringLiteral("!") : QStringLiteral("="))
                        + (dot > 0 ? name.mid(dot) : name).toString().toLower();
    auto found = cache.byKey.constFind(key);
    if (found == cache.byKey.constEnd()) {
        const QString text = name.toString();
        found = cache.byKey.insert(
            key, {files->kindOfFileName(text, false), files->iconOfFileName(text, false, QSize(32, 32))});
    }
    // The item's own kind can differ between files of one extension, so it bypasses the cache.
    cells.kind = withKind ? item.kind() : found->first;
    cells.icon = found->second;
    cells.size = item.storedSize();
    cells.dateModified = item.indexedDateModified();
    if (const auto *song = dynamic_cast<const QVFoundSong *>(&item)) {
        cells.isSong = true;
        cells.detailsPending = true;
        // Tags the item already holds are copied now, which spares the row a later read.
        if (song->tagAlreadyTaken())
            readDetails(item, &cells);
    } else if (const auto *image = dynamic_cast<const QVFoundImage *>(&item)) {
        cells.detailsPending = true;
        if (image->exifAlreadyRead())
            readDetails(item, &cells);
    }
    return cells;
}

void QVListRowCells::readDetails(const QVFoundItem &item, QVListRowCells *cells)
{
    cells->detailsPending = false;
    // A new object each time: details is shared and const, so copies of the cells made earlier
    // keep the one they hold.
    auto details = std::make_shared<Details>();
    if (const auto *image = dynamic_cast<const QVFoundImage *>(&item))
        details->dateTaken = image->dateTaken();
    if (const auto *song = dynamic_cast<const QVFoundSong *>(&item)) {
        details->songName = song->songName();
        details->artist = song->artist();
        details->album = song->album();
        details->duration = song->formattedTime();
    }
    cells->details = std::move(details);
}

bool QVListRowCells::showsDetails(const QString &identifier)
{
    return identifier == QVFoundItem::kDateTakenCol || identifier == QVFoundItem::kSongNameCol
           || identifier == QVFoundItem::kArtistCol || identifier == QVFoundItem::kAlbumCol
           || identifier == QVFoundItem::kDurationCol;
}
