#pragma once

#include "results/QVFoundItem.h"

#include <QImage>
#include <QString>

// What the cells of one row show that the item reads from the disk or from
// tags: read on the list's queue when the row is made, so painting never
// waits on the file system. The flags (marked, accepted, hidden) are read
// live from the item, as they change on the main thread.
struct QVListRowCells
{
    QString name;
    QString pathToDisplay;
    QString kind;
    QString extension;
    QString songName;
    QString artist;
    QString album;
    QString duration;
    QImage icon;
    quint64 size = 0;
    double dateAdded = 0;
    double dateModified = 0;
    double dateTaken = 0;
    bool isInvisible = false;
    bool isSong = false;

    // Off the main thread. withKind: read the file kind too (slow: by content).
    static QVListRowCells cellsOfItem(const QVFoundItem &item, bool withKind);
};
