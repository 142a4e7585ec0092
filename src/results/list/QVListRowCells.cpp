#include "results/list/QVListRowCells.h"

#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"

QVListRowCells QVListRowCells::cellsOfItem(const QVFoundItem &item, bool withKind)
{
    QVListRowCells cells;
    cells.name = item.name();
    cells.pathToDisplay = item.pathToDisplayInCell();
    cells.extension = item.extension();
    if (withKind)
        cells.kind = item.kind();
    cells.icon = item.fileIcon();
    cells.isInvisible = item.isInvisible();
    cells.size = item.sizeUpdateListIfNeeded(true);
    cells.dateAdded = item.dateAdded();
    cells.dateModified = item.dateModified();
    if (const auto *image = dynamic_cast<const QVFoundImage *>(&item))
        cells.dateTaken = image->dateTaken();
    if (const auto *song = dynamic_cast<const QVFoundSong *>(&item)) {
        cells.isSong = true;
        cells.songName = song->songName();
        cells.artist = song->artist();
        cells.album = song->album();
        cells.duration = song->formattedTime();
    }
    return cells;
}
