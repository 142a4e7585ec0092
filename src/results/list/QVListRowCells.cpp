#include "results/list/QVListRowCells.h"

#include "library/QVFilesUtilities.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"

QVListRowCells QVListRowCells::cellsOfItem(const QVFoundItem &item, bool withKind)
{
    QVListRowCells cells;
    cells.name = item.name();
    // The absolute form "/Volumes/<startup volume>/..." is only a key here:
    // the user is shown the real path.
    const QString display = item.pathToDisplayInCell();
    const QString real = QVFilesUtilities::sharedControl()->fileSystemPathFromKeyForm(display);
    cells.pathToDisplay = real.isEmpty() ? display : real;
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
