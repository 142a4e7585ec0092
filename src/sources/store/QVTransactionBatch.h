#pragma once

#include <QtGlobal>

#include <chrono>

struct sqlite3;
class QVVelmoraSQLite;

// Groups the row writes of an index job into transactions: one commit per
// batch of rows instead of one per statement (each commit flushes the disk
// several times). A batch is committed once it holds rowsPerCommit rows or is
// older than maxAge, and whenever the job asks (at a stop, before the summary).
//
// A failed commit, or a transaction SQLite rolled back on its own (full disk,
// I/O error), loses the open batch: failed() turns true, the transaction is
// rolled back, and no further transaction is opened, so nothing runs on in
// autocommit mode. The job then records its index as incomplete.
//
// Used on the thread that holds the connection.
class QVTransactionBatch
{
public:
    static constexpr qint64 kDefaultRowsPerCommit = 1000;
    static constexpr std::chrono::milliseconds kDefaultMaxAge{500};

    QVTransactionBatch(QVVelmoraSQLite *store, sqlite3 *db, qint64 rowsPerCommit = kDefaultRowsPerCommit,
                       std::chrono::milliseconds maxAge = kDefaultMaxAge);
    // An open batch is rolled back (with a log line): the job forgot to commit.
    ~QVTransactionBatch();
    QVTransactionBatch(const QVTransactionBatch &) = delete;
    QVTransactionBatch &operator=(const QVTransactionBatch &) = delete;

    // Opens a transaction unless one is open; SQLite's code.
    int begin();
    // After each row written: commits and opens the next batch when this one is
    // full or old. SQLite's code of that commit (0 when none was due).
    int rowWritten();
    // Commits the open batch, if any.
    int commit();
    // Drops the open batch, if any.
    void rollback();
    // A write failed in a way that lost the batch: rolls back and marks the
    // batch failed.
    void markLost();

    bool isOpen() const { return m_open; }
    bool failed() const { return m_failed; }
    qint64 commitsDone() const { return m_commits; }

private:
    QVVelmoraSQLite *m_store;
    sqlite3 *m_db;
    qint64 m_rowsPerCommit;
    std::chrono::milliseconds m_maxAge;
    std::chrono::steady_clock::time_point m_openedAt;
    qint64 m_rows = 0;
    qint64 m_commits = 0;
    bool m_open = false;
    bool m_failed = false;
};
