#pragma once

#include "results/QVFoundItem.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <memory>

// What the cells of one row show, made on the list's queue when the row is
// made. Name, folder, kind and icon come from the stored path and its
// extension, size and date from the index row: showing a list reads nothing
// from the disk. A picture's date taken and a song's tags are the file's
// own: they are read later, only for rows that are shown (detailsPending
// until then). The flags (marked, accepted, hidden) are read live from the
// item, as they change on the main thread.
struct QVListRowCells
{
    // A song's tags or a picture's date taken, once read from the file.
    struct Details
    {
        QString songName;
        QString artist;
        QString album;
        QString duration;
        double dateTaken = 0;
    };

    // One per extension, shared by every row of it: a row costs no text.
    QString kind;
    QImage icon;
    std::shared_ptr<const Details> details;
    quint64 size = 0;
    double dateModified = 0;
    bool isSong = false;
    // A picture or a song whose details are still to be read from the file.
    bool detailsPending = false;

    // The texts of the stored path, made when a cell asks: the item holds
    // the path, so a row keeps no copy of it.
    static QString nameOf(const QVFoundItem &item);
    static QString pathOf(const QVFoundItem &item);
    static QString extensionOf(const QVFoundItem &item);
    static bool isInvisible(const QVFoundItem &item);

    // Off the main thread; reads no file. withKind: the kind the file's
    // content gives (read once the user sorted by kind), else the
    // extension's.
    static QVListRowCells cellsOfItem(const QVFoundItem &item, bool withKind);
    // The kind and icon of each type met so far, for one thread making many
    // rows: a row of a type met before costs no lock and no type lookup.
    struct TypeCache
    {
        QHash<QString, std::pair<QString, QImage>> byKey;
    };
    static QVListRowCells cellsOfItem(const QVFoundItem &item, bool withKind, TypeCache &cache);
    // Reads the details of a picture or a song from the file (off the main thread).
    static void readDetails(const QVFoundItem &item, QVListRowCells *cells);
    // The columns whose text needs the details.
    static bool showsDetails(const QString &columnIdentifier);
};
