#pragma once

#include "library/libraries/QVPhotosSupport.h"

#include <QString>

#include <functional>
#include <vector>

// The reader of a photo library (a Photos library package that is not the
// system photo library): its albums and photos, read from the library's own
// database. The database belongs to another application: it is read as an
// immutable file, so a read creates, changes and locks nothing in the library.
class QVBRPhotosSupport
{
public:
    static QVBRPhotosSupport *sharedControl();

    // The library's database: "database/Photos.db", or "database/Library.apdb"
    // on systems before 10.12 (SystemVersion()); empty when no file is there.
    QString databasePathWithPath(const QString &libraryPath) const;

    // The albums of the library, the pseudo-album of photos in no album among
    // them, ordered by name; empty when nothing could be read (no database,
    // not a database, a table or column missing, busy in another process).
    // wasStopped is asked between the steps; YES ends the reading with what
    // was built so far. *failed (optional) tells a failed read from an empty library.
    std::vector<QVPhotosSupport::Album> albumsWithPath(const QString &libraryPath,
                                                       const std::function<bool()> &wasStopped = {},
                                                       bool *failed = nullptr) const;

    // Whether to read the database again after an empty result: never.
    bool manageOpenDatabase(const QString &databasePath) const;

private:
    QVBRPhotosSupport() = default;
};
