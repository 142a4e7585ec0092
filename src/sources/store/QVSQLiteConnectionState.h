#pragma once

#include <QByteArray>
#include <QStringList>

#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// What the store keeps per open connection: the prepared statements kept for
// reuse, and the transaction the caller opened, so that a transaction SQLite
// rolled back on its own (full disk, I/O error, busy, no memory) is noticed
// instead of letting the following statements run one by one in autocommit mode.
//
// A connection is used by one thread at a time, so a state needs no lock of
// its own; only the table from connection to state is shared.
class QVSQLiteConnectionState
{
public:
    explicit QVSQLiteConnectionState(sqlite3 *db);
    ~QVSQLiteConnectionState(); // finalizes the kept statements
    QVSQLiteConnectionState(const QVSQLiteConnectionState &) = delete;
    QVSQLiteConnectionState &operator=(const QVSQLiteConnectionState &) = delete;

    // The table of open connections. attach() when a connection is opened,
    // detach() before it is closed; of() answers nullptr for a connection the
    // store did not open.
    static QVSQLiteConnectionState *attach(sqlite3 *db);
    static void detach(sqlite3 *db);
    static QVSQLiteConnectionState *of(sqlite3 *db);

    // Kept statements, by statement text. take() hands one out (nullptr when
    // none is kept), give() takes it back reset; beyond a small number the
    // kept ones are finalized, so passing many different texts stays bounded.
    sqlite3_stmt *take(const QByteArray &sql);
    void give(const QByteArray &sql, sqlite3_stmt *stmt);

    // The caller's own transaction and savepoints.
    bool hasOpenTransaction() const { return m_transactionOpen || !m_savepoints.isEmpty(); }
    void transactionBegan() { m_transactionOpen = true; }
    void savepointBegan(const QString &name) { m_savepoints.append(name); }
    // Forgets the savepoint and those opened after it; answers false when unknown.
    bool savepointEnded(const QString &name);
    void transactionEnded();

    // 0 while the caller's transaction is intact; otherwise the code with which
    // the connection refuses work until the caller rolls back. *firstNotice is
    // set when the loss is seen for the first time.
    int lostTransactionCode(bool *firstNotice = nullptr);

    // A damaged file: the first SQLITE_CORRUPT or SQLITE_NOTADB met on the
    // connection (0: none). noteResult() looks at any code a statement answered.
    static void noteResult(sqlite3 *db, int rc);
    void noteDamage(int code);
    int damageCode() const { return m_damageCode; }
    static bool isDamageCode(int rc);

private:
    // Statement texts are a few hundred bytes and looked up twice per statement
    // run; std::hash of the bytes is several times cheaper than qHash.
    struct TextHash
    {
        size_t operator()(const QByteArray &text) const noexcept
        {
            return std::hash<std::string_view>()(std::string_view(text.constData(), size_t(text.size())));
        }
    };

    sqlite3 *m_db;
    std::unordered_map<QByteArray, sqlite3_stmt *, TextHash> m_kept;
    bool m_transactionOpen = false;
    QStringList m_savepoints;
    bool m_lost = false;
    int m_damageCode = 0;
};
