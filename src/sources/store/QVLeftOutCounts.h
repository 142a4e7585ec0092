#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

struct sqlite3;

// What the last full index of a source left out, by kind: kept in the index
// database beside its summary row, in a table of its own ("QVVleft_out", one
// row per "folder_path"), so that a database written before the table existed
// reads as nothing left out and the summary's own table keeps its columns. A
// table written before the first path was kept gets its column at the next
// write and reads as no path until then; the same for the columns of the
// folders not entered.
struct QVLeftOutCounts
{
    qint64 unreadable = 0;       // files and folders that could not be read
    qint64 invalidName = 0;      // names that are not valid UTF-8
    qint64 tooDeep = 0;          // folders too deep below the source's folder to be entered
    qint64 vanished = 0;         // gone before the walk could take them in
    qint64 pseudoFileSystem = 0; // folders of proc, sysfs and the like, not entered
    // The first item met of the first kind a user can mend (not a vanished
    // one, nor a folder not entered).
    QString firstPath;
    // The first folder not entered for being on a pseudo file system.
    QString firstPseudoPath;

    qint64 total() const { return unreadable + invalidName + tooDeep + vanished + pseudoFileSystem; }
    // What the window tells the user as not read or stored: all but the
    // vanished items and the folders not entered (told apart).
    qint64 shownCount() const { return unreadable + invalidName + tooDeep; }
    bool operator==(const QVLeftOutCounts &other) const = default;

    // The same as keys of an info dictionary ("left_out_unreadable", ...,
    // "left_out_first_path"); absent keys read as 0 (or no path).
    QVariantMap toInfo() const;
    static QVLeftOutCounts fromInfo(const QVariantMap &info);

    // Replaces the row of folderPath (creating the table when needed), on the
    // caller's connection under the caller's lock. SQLite's result code.
    int writeToDatabase(sqlite3 *db, const QString &folderPath) const;
    // The row of folderPath; all 0 without the table or the row; none when
    // the database could not be read.
    static std::optional<QVLeftOutCounts> readFromDatabase(sqlite3 *db, const QString &folderPath);
};
