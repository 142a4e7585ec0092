#include "results/list/QVListRowCells.h"

#include "library/QVDateUtilities.h"
#include "library/QVFilesUtilities.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"
#include "sources/search/QVSearchItem.h"

#include <QSize>

QVListRowCells QVListRowCells::cellsOfItem(const QVFoundItem &item, bool withKind)
{
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    QVListRowCells cells;
    // The stored place: the item's url field, not a look at the disk.
    const QString local = item.urlField().toLocalFile();
    cells.name = local.mid(local.lastIndexOf(QLatin1Char('/')) + 1);
    cells.pathToDisplay = local;
    cells.extension = QVSearchItem::pathExtension(cells.name).toString();
    cells.kind = withKind ? item.kind() : files->kindOfFileName(cells.name, false);
    cells.isInvisible = cells.name.startsWith(QLatin1Char('.'));
    cells.icon = files->iconOfFileName(cells.name, false, QSize(32, 32));
    cells.size = item.storedSize();
    cells.dateModified = item.indexedDateModified();
    // Linux keeps no date of addition to a folder.
    cells.dateAdded = QVDateUtilities::sharedControl()->wrongDate();
    if (const auto *song = dynamic_cast<const QVFoundSong *>(&item)) {
        cells.isSong = true;
        cells.detailsPending = true;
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
    if (const auto *image = dynamic_cast<const QVFoundImage *>(&item))
        cells->dateTaken = image->dateTaken();
    if (const auto *song = dynamic_cast<const QVFoundSong *>(&item)) {
        cells->songName = song->songName();
        cells->artist = song->artist();
        cells->album = song->album();
        cells->duration = song->formattedTime();
    }
}

bool QVListRowCells::showsDetails(const QString &identifier)
{
    return identifier == QVFoundItem::kDateTakenCol || identifier == QVFoundItem::kSongNameCol
           || identifier == QVFoundItem::kArtistCol || identifier == QVFoundItem::kAlbumCol
           || identifier == QVFoundItem::kDurationCol;
}
