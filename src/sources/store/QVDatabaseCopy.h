#pragma once

#include <QString>

#include <time.h>

struct sqlite3;

// The old copy of a source's index that a full index reads stored hashes and
// the user's flags from while it rewrites the index itself.
class QVDatabaseCopy
{
public:
    // "<database path without its extension><seconds since 1970, six
    // decimals>.vdb", the time written with "." whatever the locale:
    // ".../Photos-1a2b3c4d5e6f.vdb" at 1718000000.5 s gives
    // ".../Photos-1a2b3c4d5e6f1718000000.500000.vdb".
    static QString oldCopyPath(const QString &databasePath, const struct timespec &sinceEpoch);
    // The same for now (CLOCK_REALTIME); a name already taken gets the next
    // microsecond.
    static QString newOldCopyPath(const QString &databasePath);

    // Writes what the open connection's main database holds to a new file at
    // path, with SQLite's online backup (a consistent copy, the journal's
    // committed state, never a half-written page). The caller holds the
    // source's sqlLock, so no writer of ours runs meanwhile. True on success;
    // on failure no file is left at path.
    static bool backupDatabase(sqlite3 *db, const QString &path);
};
