#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;
class QVSQLiteConnectionState;

// One prepared statement of one connection. With reuse, the statement comes from
// the connection's kept statements and goes back to them, reset, when this object
// ends; otherwise it is finalized then.
class QVSQLiteStatement
{
public:
    QVSQLiteStatement() = default;
    ~QVSQLiteStatement();
    QVSQLiteStatement(const QVSQLiteStatement &) = delete;
    QVSQLiteStatement &operator=(const QVSQLiteStatement &) = delete;

    // Compiles the whole text (its full UTF-8 length); answers SQLite's code.
    int prepare(sqlite3 *db, const QString &sql, bool reuse = false);
    int prepare(sqlite3 *db, const QByteArray &utf8Sql, bool reuse = false);
    // Reuse through a state the caller looked up already (the hot path of a job).
    int prepare(sqlite3 *db, const QByteArray &utf8Sql, QVSQLiteConnectionState *keptBy);

    int bindText(int index, const QString &text);
    // Numbers bound as numbers (bool as 0/1, unsigned above the signed range as
    // a double, as SQLite's integer affinity stores such a text), strings as text.
    int bindValue(int index, const QVariant &value);
    // Binds values to parameters 1, 2, ...; answers the first failing code.
    int bindValues(const QVariantList &values);

    int step();
    void reset();

    sqlite3_stmt *handle() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    void release();

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QVSQLiteConnectionState *m_keptBy = nullptr;
    QByteArray m_sql;
};
