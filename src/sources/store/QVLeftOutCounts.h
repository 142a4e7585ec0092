#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

struct sqlite3;

// What the last full index of a source left out, by kind: kept in the index
// database beside its summary row, in a table of its own ("QVVleft_out", one
// row per "folder_path"), so that a database written before the table existed
// reads as nothing left out and the summary's own table keeps its columns.
// Columns added since the table's first form come at the next write; until
// then a row reads with what it has. A row written before files and folders
// (and the first item of each kind) were kept apart reads with
// kindsApart false: its unreadable items and their first path are all it can
// tell.
struct QVLeftOutCounts
{
    // Items of one kind: how many, and the first met.
    struct Kind
    {
        qint64 count = 0;
        QString firstPath;
        bool operator==(const Kind &other) const = default;
    };

    Kind unreadableFiles;   // files whose content could not be read (their rows hold no hash)
    Kind unreadableFolders; // folders that could not be opened or read to the end
    Kind invalidName;       // names the index could not store (read from an index an earlier version wrote)
    Kind tooDeep;           // folders too deep below the source's folder to be entered
    Kind pseudoFileSystem;  // folders of proc, sysfs and the like, not entered
    qint64 vanished = 0;    // gone before the walk could take them in
    // False for a row of the earlier form: unreadableFiles then holds the
    // files and folders that could not be read, and firstPath() is the only
    // first item known.
    bool kindsApart = true;
    // The earlier form's single first item, when kindsApart is false.
    QString firstOfAll;

    qint64 total() const { return shownCount() + vanished + pseudoFileSystem.count; }
    // What the window tells the user as not read or stored: all but the
    // vanished items and the folders not entered (told apart).
    qint64 shownCount() const
    {
        return unreadableFiles.count + unreadableFolders.count + invalidName.count + tooDeep.count;
    }
    // The first item met of the first kind a user can mend (not a vanished
    // one, nor a folder not entered).
    QString firstPath() const;
    bool operator==(const QVLeftOutCounts &other) const = default;

    // The same as keys of an info dictionary ("left_out_unreadable_files",
    // ...); absent keys read as 0 (or no path).
    QVariantMap toInfo() const;
    static QVLeftOutCounts fromInfo(const QVariantMap &info);

    // Replaces the row of folderPath (creating the table, or adding the
    // columns it lacks, when needed), on the caller's connection under the
    // caller's lock. SQLite's result code.
    int writeToDatabase(sqlite3 *db, const QString &folderPath) const;
    // The row of folderPath; all 0 without the table or the row; none when
    // the database could not be read. Never writes.
    static std::optional<QVLeftOutCounts> readFromDatabase(sqlite3 *db, const QString &folderPath);
};
