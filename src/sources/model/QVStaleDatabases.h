#pragma once

#include <QString>
#include <QVariantList>

// The clean-up of index databases that no source uses any more: old copies
// left by a full index and the databases of removed sources, listed in the
// setting "database_path_to_remove", and the exported results listed there. The application runs it once at launch.
class QVStaleDatabases
{
public:
    // For each listed path, last first: deletes it when it is a stale database
    // (see isDeletableDatabasePath) that exists and that no entry of
    // "folders_to_observe" uses as its "database_path". Every path is taken off
    // the list, deleted or not, except one an index job holds: it stays listed
    // for the next launch. Answers how many files were deleted.
    static qint64 removeDatabasees();

    // The first entry whose "database_path" is the path (both cleaned); kNotFound.
    static qint64 indexOfDatabasePathInArray(const QVariantList &entries, const QString &path);

    // The list is outside input, so a file is deleted only when it is a regular
    // file (not a link, not a folder) whose name ends in ".vdb", lying below the
    // folder (whole components, after cleaning), and the real location of its
    // parent folder is below the real location of the folder: no link leads out.
    static bool isDeletableDatabasePath(const QString &path, const QString &databasesFolder);
    // The results exported to the companion application are listed too. One
    // is deleted only when it is a regular file named
    // "<digits>.<six digits>.vrs" directly in the export folder, whose real
    // location is that folder's: no link leads out.
    static bool isDeletableExportPath(const QString &path, const QString &exportFolder);

    // An index job holds the old copy it made for as long as it reads it, so a
    // clean-up running meanwhile leaves it alone. Counted; any thread.
    static void holdDatabasePath(const QString &path);
    static void releaseDatabasePath(const QString &path);
    static bool isDatabasePathHeld(const QString &path);
};
