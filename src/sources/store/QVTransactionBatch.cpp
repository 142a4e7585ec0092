/*
 * Turns a stream of row writes into a chain of transactions: begin() opens the first, rowWritten()
 * counts a row and, when the batch is full or old, commits and opens the next, and a last commit()
 * closes the chain. Once a begin or commit fails, or markLost() is called, m_failed stays set and
 * these three answer SQLITE_ABORT.
 */
#include "sources/store/QVTransactionBatch.h"

#include "platform/Log.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <sqlite3.h>

QVTransactionBatch::QVTransactionBatch(QVVelmoraSQLite *store, sqlite3 *db, qint64 rowsPerCommit,
                                       std::chrono::milliseconds maxAge)
    : m_store(store), m_db(db), m_rowsPerCommit(qMax<qint64>(1, rowsPerCommit)), m_maxAge(maxAge)
{
}

QVTransactionBatch::~QVTransactionBatch()
{
    if (m_open) {
        qCWarning(lcVelmora, "index batch: %s", "an uncommitted batch is rolled back");
        rollback();
    }
}

int QVTransactionBatch::begin()
{
    if (m_open)
        return SQLITE_OK;
    if (m_failed)
        return SQLITE_ABORT;
    const int rc = m_store->beginTransaction(m_db);
    if (rc != SQLITE_OK) {
        m_failed = true;
        return rc;
    }
    m_open = true;
    m_rows = 0;
    m_openedAt = std::chrono::steady_clock::now();
    return SQLITE_OK;
}

int QVTransactionBatch::rowWritten()
{
    if (!m_open)
        return m_failed ? SQLITE_ABORT : SQLITE_OK;
    ++m_rows;
    // The clock is read only every so often: a row costs a few microseconds.
    if (m_rows < m_rowsPerCommit && ((m_rows & 63) != 0 || std::chrono::steady_clock::now() - m_openedAt < m_maxAge))
        return SQLITE_OK;
    // With the default of 1000 rows, the age is tested at rows 64, 128 and so on up to 960; row
    // 1000 commits by its count alone.
    int rc = commit();
    if (rc == SQLITE_OK)
        rc = begin();
    return rc;
}

int QVTransactionBatch::commit()
{
    if (!m_open)
        return m_failed ? SQLITE_ABORT : SQLITE_OK;
    // Cleared before the call: no transaction is left whatever the commit answers, so the
    // destructor must not roll back again.
    m_open = false;
    const int rc = m_store->commitTransaction(m_db); // rolls back itself on failure
    if (rc != SQLITE_OK) {
        m_failed = true;
        return rc;
    }
    ++m_commits;
    return SQLITE_OK;
}

void QVTransactionBatch::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    m_store->rollbackTransaction(m_db);
}

void QVTransactionBatch::markLost()
{
    rollback();
    m_failed = true;
}
