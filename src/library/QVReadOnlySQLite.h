#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string_view>

struct sqlite3_stmt;

// Single read-only queries against any SQLite file: our own index databases
// (through the store's shared instance) and other applications' libraries.
// Stateless; each call opens a connection of its own and closes it before it
// returns, so calls may run side by side on any thread.
class QVReadOnlySQLite
{
public:
    // A column as the row readers take it: an integer, a double, or text (a
    // view that lasts as long as the visit). Our own index holds paths as
    // their bytes, which need not be UTF-8; another application's text must
    // be valid UTF-8.
    struct Value
    {
        int type = 0; // SQLITE_INTEGER, SQLITE_FLOAT or SQLITE_TEXT
        qint64 integer = 0;
        double real = 0.0;
        std::string_view text;
        // What a row dictionary holds for it: text as a path's bytes read
        // back (platform/PathBytes.h), the same as UTF-8 for valid text.
        QVariant toVariant() const;
    };

    struct Options
    {
        // Milliseconds a query waits for a lock that another connection holds.
        int busyTimeout = 0;
        // For a file that another application owns: opened as immutable, so the
        // read takes no lock and creates no journal, -wal or -shm file, even in
        // a writable folder. A file whose write lock another process holds is
        // answered as busy at once instead of read half-written.
        bool foreignFile = false;
    };

    // fields: the column names joined by ", ", as between SELECT and FROM; they
    // are the keys of the answered row dictionaries. A row holding NULL or a
    // BLOB in one of them is left out, and so is one holding text that is not
    // valid UTF-8 when the file is another application's (foreignFile). None when the
    // file cannot be opened or the statement fails; *code: SQLite's code.
    static std::optional<QVariantList> dataFromSQLDatabase(const QString &path, const QString &sqlFormula,
                                                           const QString &fields, const Options &options,
                                                           int *code = nullptr);
    // The same rows, each handed to visit as its fieldCount values in column
    // order. SQLite's code: 0 when every row was read (the rows handed on
    // before a failure are not the table).
    static int forEachRowInSQLDatabase(const QString &path, const QString &sqlFormula, int fieldCount,
                                       const std::function<void(const Value *values)> &visit, const Options &options);

    // What a text column may hold.
    enum class Text { PathBytes, Utf8Only };
    // Steps a prepared statement to its end, leaving out the rows above.
    static int stepRows(sqlite3_stmt *stmt, int count, const std::function<void(const Value *)> &visit,
                        Text text = Text::PathBytes);
    static int readRows(sqlite3_stmt *stmt, const QString &fields, QVariantList *rows, Text text = Text::PathBytes);
};
