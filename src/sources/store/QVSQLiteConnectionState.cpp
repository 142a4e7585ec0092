#include "sources/store/QVSQLiteConnectionState.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>

namespace {

// Enough for the writers and lookups of an index job; arbitrary texts beyond it
// are prepared again rather than kept.
constexpr size_t kMaxKeptStatements = 32;

struct Registry
{
    std::mutex mutex;
    std::unordered_map<sqlite3 *, std::unique_ptr<QVSQLiteConnectionState>> states;
};

// Never destroyed: at exit a job may still run a kept statement, which the
// registry's destructor would finalize under it.
Registry &registry()
{
    static Registry &instance = *new Registry;
    return instance;
}

} // namespace

QVSQLiteConnectionState::QVSQLiteConnectionState(sqlite3 *db) : m_db(db)
{
}

QVSQLiteConnectionState::~QVSQLiteConnectionState()
{
    for (auto &entry : m_kept)
        sqlite3_finalize(entry.second);
}

QVSQLiteConnectionState *QVSQLiteConnectionState::attach(sqlite3 *db)
{
    if (!db)
        return nullptr;
    Registry &r = registry();
    std::lock_guard<std::mutex> locker(r.mutex);
    auto &slot = r.states[db];
    // A handle value can come back after an earlier connection was closed
    // without detach(); start clean in that case.
    slot = std::make_unique<QVSQLiteConnectionState>(db);
    return slot.get();
}

void QVSQLiteConnectionState::detach(sqlite3 *db)
{
    std::unique_ptr<QVSQLiteConnectionState> state;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> locker(r.mutex);
        auto it = r.states.find(db);
        if (it == r.states.end())
            return;
        state = std::move(it->second);
        r.states.erase(it);
    }
    // finalized outside the table's lock
}

QVSQLiteConnectionState *QVSQLiteConnectionState::of(sqlite3 *db)
{
    if (!db)
        return nullptr;
    Registry &r = registry();
    std::lock_guard<std::mutex> locker(r.mutex);
    auto it = r.states.find(db);
    return it == r.states.end() ? nullptr : it->second.get();
}

sqlite3_stmt *QVSQLiteConnectionState::take(const QByteArray &sql)
{
    auto it = m_kept.find(sql);
    if (it == m_kept.end())
        return nullptr;
    sqlite3_stmt *stmt = it->second;
    m_kept.erase(it);
    return stmt;
}

void QVSQLiteConnectionState::give(const QByteArray &sql, sqlite3_stmt *stmt)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (m_kept.size() >= kMaxKeptStatements && m_kept.find(sql) == m_kept.end()) {
        for (auto &entry : m_kept)
            sqlite3_finalize(entry.second);
        m_kept.clear();
    }
    auto [it, inserted] = m_kept.emplace(sql, stmt);
    if (!inserted) // the same text was in use twice at once; keep one
        sqlite3_finalize(stmt);
}

bool QVSQLiteConnectionState::savepointEnded(const QString &name)
{
    const qsizetype at = m_savepoints.lastIndexOf(name);
    if (at < 0)
        return false;
    m_savepoints.resize(at);
    return true;
}

void QVSQLiteConnectionState::transactionEnded()
{
    m_transactionOpen = false;
    m_savepoints.clear();
    m_lost = false;
}

int QVSQLiteConnectionState::lostTransactionCode(bool *firstNotice)
{
    // SQLite back in autocommit mode while the caller believes a transaction is
    // open: SQLite rolled it back. Every write since would otherwise commit alone.
    if (!m_lost && hasOpenTransaction() && sqlite3_get_autocommit(m_db)) {
        m_lost = true;
        if (firstNotice)
            *firstNotice = true;
    }
    return m_lost ? SQLITE_ABORT : SQLITE_OK;
}

bool QVSQLiteConnectionState::isDamageCode(int rc)
{
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

void QVSQLiteConnectionState::noteResult(sqlite3 *db, int rc)
{
    if (!isDamageCode(rc))
        return;
    if (QVSQLiteConnectionState *state = of(db))
        state->noteDamage(rc);
}

void QVSQLiteConnectionState::noteDamage(int code)
{
    if (m_damageCode == 0)
        m_damageCode = code;
}
