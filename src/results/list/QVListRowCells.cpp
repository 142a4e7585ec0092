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
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    QVListRowCells cells;
    // The stored place, not a look at the disk.
    const QString name = nameOf(item);
    cells.kind = withKind ? item.kind() : files->kindOfFileName(name, false);
    cells.icon = files->iconOfFileName(name, false, QSize(32, 32));
    cells.size = item.storedSize();
    cells.dateModified = item.indexedDateModified();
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
