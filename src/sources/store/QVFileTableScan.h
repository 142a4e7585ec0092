#pragma once

#include "platform/Log.h"
#include "sources/store/QVSQLiteConnectionState.h"
#include "sources/store/QVSQLiteStatement.h"

#include <QByteArray>

#include <sqlite3.h>

// Reads a whole query over "QVVfiles" on db. The largest rowid goes first to
// reserve, unless it is implausibly large (it bounds the number of rows when
// rows were only ever appended, so room can be made up front); then each row's statement goes to visit, which
// answers SQLITE_OK to go on or a code that ends the read. Answers SQLITE_OK
// when every row was visited, else that code; SQLite's own failures are logged
// as "getData".
template<typename Reserve, typename Visit>
int scanFileTable(sqlite3 *db, const char *select, Reserve &&reserve, Visit &&visit)
{
    {
        QVSQLiteStatement last;
        if (last.prepare(db, QByteArrayLiteral("SELECT max(rowid) FROM QVVfiles")) == SQLITE_OK
            && last.step() == SQLITE_ROW) {
            const sqlite3_int64 rows = sqlite3_column_int64(last.handle(), 0);
            constexpr sqlite3_int64 kMaxReservedRows = 50000000;
            if (rows > 0 && rows <= kMaxReservedRows)
                reserve(rows);
        }
    }
    QVSQLiteStatement statement;
    int rc = statement.prepare(db, QByteArray(select));
    if (rc != SQLITE_OK) {
        qCWarning(lcVelmora, "getData: %s", db ? sqlite3_errmsg(db) : "no database connection");
        return rc;
    }
    sqlite3_stmt *stmt = statement.handle();
    for (;;) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return SQLITE_OK;
        if (rc != SQLITE_ROW) {
            QVSQLiteConnectionState::noteResult(db, rc);
            qCWarning(lcVelmora, "getData: %s", sqlite3_errmsg(db));
            return rc;
        }
        rc = visit(stmt);
        if (rc != SQLITE_OK)
            return rc;
    }
}
