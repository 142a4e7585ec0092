#pragma once

#include "library/QVReadOnlySQLite.h"
#include "sources/store/QVLeftOutCounts.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class QVSQLiteConnectionState;
class QVSQLiteStatement;

// The folders of src/sources, lowest first: store < model < search < indexer
// < watcher < registry. A file includes headers of its own folder and of the
// folders below it only; a call upward goes through a small interface or a
// function that the lower folder declares and the higher one fills in.
//
// The store is the bottom: what it asks of others (the rebuild of a damaged
// index) it asks through setDamageHandler().

// The only component that talks to SQLite. It owns the format of a source's
// index database ("QVVinfo", "QVVfiles", "path_idx", the per-connection
// "temp_table"), writes and reads its rows, and runs single statements against
// any SQLite file.
//
// Two kinds of instance:
// - one per source (plain constructor), with a recursive sqlLock held by a
//   Handle from openHandleAtPath() until the handle goes (or, through the
//   older pair of calls, from openDatabaseAtPath() to closeDatabase() on one
//   thread) and around every operation that opens a file itself. New code
//   takes a Handle and a Transaction guard: no early return or exception
//   leaves the lock held or a transaction open;
// - the shared one (sharedControl()), which takes no lock; each of its calls uses
//   a connection of its own. It reads other applications' databases, so its
//   dataFromSQLDatabase() opens files read-only.
//
// Result codes are SQLite's (0 = SQLITE_OK). Every step is checked: an operation
// succeeds only when each of its statements ran to its end. Every connection
// waits up to busyTimeout() for a lock held by another connection.
//
// Transactions: a job groups its writes with beginTransaction()/commitTransaction()
// (a full index commits its rows by the age of the batch; one commit per row
// costs several disk flushes each).
// When SQLite rolls the whole transaction back on its own (full disk, I/O error,
// busy, no memory), every later operation on that connection answers SQLITE_ABORT
// until the caller calls rollbackTransaction(); nothing runs on in autocommit mode.
// The files stay in the rollback-journal mode.
class QVVelmoraSQLite
{
public:
    QVVelmoraSQLite();
    ~QVVelmoraSQLite();
    QVVelmoraSQLite(const QVVelmoraSQLite &) = delete;
    QVVelmoraSQLite &operator=(const QVVelmoraSQLite &) = delete;

    static QVVelmoraSQLite *sharedControl();

    // An open connection together with the instance's sqlLock, taken before
    // the open: both are given up when the handle is closed or destroyed, so no
    // early return or exception leaves the lock held. Move-only; used on the
    // thread that opened it.
    class Handle
    {
    public:
        Handle() = default;
        Handle(Handle &&other) noexcept;
        Handle &operator=(Handle &&other) noexcept;
        ~Handle();
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;

        sqlite3 *get() const { return m_db; }
        QVVelmoraSQLite *store() const { return m_store; }
        explicit operator bool() const { return m_db != nullptr; }
        // Closes the connection, then releases the lock; nothing when empty.
        void close();

    private:
        friend class QVVelmoraSQLite;
        Handle(QVVelmoraSQLite *store, sqlite3 *db, std::unique_lock<std::recursive_mutex> lock);

        QVVelmoraSQLite *m_store = nullptr;
        sqlite3 *m_db = nullptr;
        std::unique_lock<std::recursive_mutex> m_lock; // empty for the shared instance
    };

    // A transaction (BEGIN IMMEDIATE) that is rolled back when the guard goes
    // without commit(): a job that returns early or throws leaves the file as
    // it was. Move-only.
    class Transaction
    {
    public:
        Transaction(QVVelmoraSQLite *store, sqlite3 *db);
        explicit Transaction(const Handle &handle) : Transaction(handle.store(), handle.get()) {}
        Transaction(Transaction &&other) noexcept;
        Transaction &operator=(Transaction &&other) = delete;
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

        // SQLite's code of the BEGIN; the guard is active only when it is 0.
        int beginCode() const { return m_beginCode; }
        bool isActive() const { return m_active; }
        // Commits (on failure the transaction is rolled back); the code.
        int commit();
        int rollback();

    private:
        QVVelmoraSQLite *m_store = nullptr;
        sqlite3 *m_db = nullptr;
        int m_beginCode = 0;
        bool m_active = false;
    };

    // A file the store found damaged (SQLite answered SQLITE_CORRUPT or
    // SQLITE_NOTADB, or the check at the first open failed). A per-source
    // instance moves such a file aside, with its journal, and never deletes
    // it; the shared instance reads other applications' files and leaves them.
    struct DamagedDatabase
    {
        QString path;    // where the file was
        QString movedTo; // where it is now
        int code = 0;    // SQLite's code
    };
    // Called once per file moved aside, on the thread that met the damage,
    // after the move (sqlLock may be held: the handler must not wait on it).
    using DamageHandler = std::function<void(const DamagedDatabase &)>;
    void setDamageHandler(DamageHandler handler);
    quint64 damagedFilesMovedAside() const { return m_movedAside.load(); }

    bool isShared() const { return !m_sqlLock; }

    // The last error text: "database is busy" after a query met a busy database.
    // Never cleared.
    QString errString() const;

    static constexpr int kDefaultBusyTimeout = 5000; // milliseconds
    int busyTimeout() const { return m_busyTimeout.load(); }
    void setBusyTimeout(int milliseconds); // for connections opened afterwards

    // ---- Files ---------------------------------------------------------------
    // Creates (or opens) the file and writes its settings; true when all took.
    bool createDatabaseWithFilePath(const QString &path);
    // The same; on failure why is set to what the system or SQLite said.
    bool createDatabaseWithFilePath(const QString &path, QString *why);
    // Takes sqlLock and opens the file read-write (never creating it); the
    // handle holds both. A per-source instance checks each file once
    // (PRAGMA quick_check) at its first open: a damaged one is moved aside and
    // answers an empty handle. Empty when the file cannot be opened (the lock
    // is then not held).
    Handle openHandleAtPath(const QString &path);
    // The same, with alongside run meanwhile on a thread of its own, given a
    // read-only connection of its own to the file (none when it cannot be
    // opened; closed when alongside returns): the first check reads the whole
    // file, and work that reads it as well need not wait for it. Returns once
    // both are done; what alongside read stands only when the handle is
    // given. The lock is held from before either begins, so nobody writes
    // the file meanwhile. alongside must not throw.
    Handle openHandleAtPath(const QString &path, const std::function<void(sqlite3 *reader)> &alongside);
    // The same, the lock staying held until closeDatabase() on the same thread.
    sqlite3 *openDatabaseAtPath(const QString &path);
    void closeDatabase(sqlite3 *db);
    // A second connection (the old copy during a full index): no lock.
    sqlite3 *openOldDatabaseAtPath(const QString &path);
    void closeOldDatabase(sqlite3 *db);

    // ---- Tables (on the caller's connection, under the caller's lock) --------
    int createInfoTableToDatabase(sqlite3 *db);
    int createFileTableIntoDatabase(sqlite3 *db);
    int createTempTableToDatabase(sqlite3 *db);

    // ---- Row writers ---------------------------------------------------------
    // Replace the row of the key ("folder_path", "partial_path"): delete, then
    // insert, both inside one savepoint, so a failed insert keeps the old row.
    // (A file path without a row is only inserted: there is nothing to delete.)
    // info: "folder_path", "tot_size", "items_count", "last_file_id",
    //   "index_stopped" and optionally the four duplicate values (default 0).
    int addInfoData(const QVariantMap &info, sqlite3 *db);
    // file: "file_ID", "partial_path", "tot_size", "file_modified_date", "hash" and
    //   optionally "duplicate_group_id", "duplicate_is_accepted",
    //   "duplicate_accepted_date", "hidden_by_the_system" (default 0).
    int addFileData(const QVariantMap &file, sqlite3 *db);
    // The same row as addFileData() with these values and no group, bound
    // straight from the fields: the writer of a full index, once per file.
    struct FileRow
    {
        quint64 fileID = 0;
        QByteArray partialPath; // UTF-8
        quint64 size = 0;
        double date = 0.0;
        QString hash;
        bool accepted = false;
        double acceptedDate = 0.0;
        bool hidden = false;
    };
    int addFileRow(const FileRow &file, sqlite3 *db);
    // row: "file_ID", "duplicate_group_id", "hidden_by_the_system".
    int addTempData(const QVariantMap &row, sqlite3 *db);
    int removeFilesAllRows(sqlite3 *db);
    // Deletes the file rows whose rowid is above the given one.
    int removeFilesAfterRow(sqlite3 *db, qint64 rowid);
    // What the file rows hold: the number of files indexed (rows with their
    // file's hash; one whose content could not be read has none) and the sum
    // of their sizes, and the highest "file_ID" of all rows (0 without rows). A summary that must agree with the
    // rows (an index cut short) is written from these. SQLite's code.
    struct FileRowTotals
    {
        quint64 count = 0;
        quint64 size = 0;
        quint64 lastFileID = 0;
    };
    int fileRowTotals(sqlite3 *db, FileRowTotals *totals);

    // ---- Queries -------------------------------------------------------------
    // fields: the column names joined by ", ", as between SELECT and FROM; they
    // are the keys of the answered row dictionaries. A row holding NULL, a BLOB or
    // text that is not valid UTF-8 in one of them is left out. None (nullopt) when
    // the file cannot be opened or a statement fails.
    std::optional<QVariantList> dataFromSQLDatabase(const QString &path, const QString &sqlFormula,
                                                    const QString &fields);
    std::optional<QVariantList> dataFromDatabase(sqlite3 *db, const QString &sqlFormula, const QString &fields);
    // A column as the row readers take it (QVReadOnlySQLite::Value).
    using Value = QVReadOnlySQLite::Value;
    // The rows dataFromSQLDatabase() answers (the same rows left out), each
    // handed to visit as its fieldCount values in column order instead of a
    // dictionary: a whole table read in a fraction of the time, so that the
    // lock is soon free again. SQLite's code: 0 when every row was read (the
    // rows handed on before a failure are not the table).
    int forEachRowInSQLDatabase(const QString &path, const QString &sqlFormula, int fieldCount,
                                const std::function<void(const Value *values)> &visit);
    // One parameter bound as text, or (second form) parameters 1, 2, ... bound
    // with their types. *error: SQLite's code, 0 on success.
    std::optional<QVariantList> dataFromDatabaseWithWhere(sqlite3 *db, const QString &sqlFormula, const QString &fields,
                                                          const QString &whereString, int *error);
    std::optional<QVariantList> dataFromDatabaseWithWhere(sqlite3 *db, const QString &sqlFormula, const QString &fields,
                                                          const QVariantList &values, int *error);
    std::optional<QVariantList> getData(sqlite3_stmt *stmt, const QString &fields);

    // The summary row of a source folder (absolute-path form): the eight values
    // but "folder_path". None when there is no such row or the read failed;
    // *error (optional) tells the two apart (0: the read worked).
    std::optional<QVariantMap> infoOfDatabaseAtPath(const QString &path, const QString &watchingFolderPath,
                                                    int *error = nullptr);
    // The same, and with it what the last full index left out (leftOut stays
    // as it was when that cannot be read).
    std::optional<QVariantMap> infoOfDatabaseAtPath(const QString &path, const QString &watchingFolderPath,
                                                    QVLeftOutCounts *leftOut);
    std::optional<QVariantMap> infoOfDatabase(sqlite3 *db, const QString &watchingFolderPath, int *error = nullptr);
    // Whether another thread holds sqlLock (a job), asked without waiting.
    bool isHeldByAnotherThread() const;

    int queryUserVersion(sqlite3 *db);

    // ---- Updates -------------------------------------------------------------
    // Runs the statement once per element (a list of values for parameters 1, 2,
    // ...); a failing element is logged and skipped. Answers 0 when every element
    // ran, else the first failing code. The path form groups the elements in one
    // transaction.
    int updateDatabaseInBatch(const QString &path, const QVariantList &dataToUpdate, const QString &sqlFormula);
    int updateBatchDatabase(sqlite3 *db, const QVariantList &dataToUpdate, const QString &sqlFormula);
    // The same with the values bound by bindRow (row i; SQLite's code), in
    // place of a list of lists; written[i] tells whether row i was written.
    // After a transaction SQLite rolled back, no row is tried. what names
    // the caller in the log.
    int updateEachRow(sqlite3 *db, const QString &sqlFormula, size_t count,
                      const std::function<int(QVSQLiteStatement &, size_t)> &bindRow, std::vector<char> &written,
                      const char *what = "updateEachRow");
    int updateDatabaseWithPath(const QString &path, const QString &sqlFormula, const QString &whereString);
    int updateDatabaseWithPath(const QString &path, const QString &sqlFormula, const QVariantList &values);
    int updateDatabase(sqlite3 *db, const QString &sqlFormula, const QString &whereString);
    int updateDatabase(sqlite3 *db, const QString &sqlFormula, const QVariantList &values);
    int updateDb(sqlite3 *db, const QString &sqlFormula);

    // ---- Transactions --------------------------------------------------------
    // BEGIN IMMEDIATE: the write lock is taken (waiting up to the busy timeout)
    // before the first statement, not half-way through the job.
    int beginTransaction(sqlite3 *db);
    // On failure the transaction is rolled back; the code is answered.
    int commitTransaction(sqlite3 *db);
    int rollbackTransaction(sqlite3 *db);
    bool isInTransaction(sqlite3 *db) const;
    // name: letters, digits and "_", not starting with a digit.
    int beginSavepoint(sqlite3 *db, const QString &name);
    int releaseSavepoint(sqlite3 *db, const QString &name);
    // Undoes the work since the savepoint and ends it.
    int rollbackToSavepoint(sqlite3 *db, const QString &name);

    // The bound pattern of a prefix lookup "... LIKE ? ESCAPE ':'": the key with
    // ':' doubled, '%' and '_' escaped by ':', followed by '%'.
    static QString likePatternWithPrefix(const QString &key);

private:
    struct SharedTag
    {
    };
    explicit QVVelmoraSQLite(SharedTag);

    // watchDamage: a damaged file met on this connection is moved aside at its close.
    sqlite3 *openConnection(const QString &path, int flags, const char *logLabel, bool watchDamage = true,
                            QString *why = nullptr);
    void closeConnection(sqlite3 *db);
    // The check of a file's first open; false when it is damaged (the
    // connection then records it).
    bool passesFirstCheck(sqlite3 *db);
    struct FileIdentity
    {
        QString path;
        quint64 device = 0;
        quint64 inode = 0;
    };
    void moveAside(const FileIdentity &file, int code);
    void lock();
    void unlock();
    void setErrString(const QString &text);
    // How the shared instance's queries open a file (QVReadOnlySQLite).
    QVReadOnlySQLite::Options readOnlyOptions() const;
    void noteBusy(int rc);
    int runStatement(sqlite3 *db, const QByteArray &sql, bool reuse = true);
    // A statement without parameters, and the warning it gives when it fails.
    struct PlainStatement;
    // Checks the transaction under what, then runs the statements in order; the
    // first that fails gives its warning (noting a busy database first when
    // notesBusy) and its code.
    int runPlainStatements(sqlite3 *db, const char *what, std::initializer_list<PlainStatement> statements,
                           bool notesBusy = false);
    int lostTransaction(sqlite3 *db, const char *what);
    int lostTransaction(QVSQLiteConnectionState *state, const char *what);
    int rowSavepoint(sqlite3 *db, const char *what, const std::function<int()> &work);
    // The row of a new key is only inserted; an existing key's row is replaced
    // (delete, then insert, in one savepoint). bind binds the insert's values.
    int writeFileRow(sqlite3 *db, QVSQLiteConnectionState *state, const QByteArray &partialPath,
                     const std::function<int(QVSQLiteStatement &)> &bind);
    int readRows(sqlite3_stmt *stmt, const QString &fields, QVariantList *rows);
    int noteStepResult(sqlite3_stmt *stmt, int rc);
    int stepRows(sqlite3_stmt *stmt, int count, const std::function<void(const Value *)> &visit);

    std::unique_ptr<std::recursive_mutex> m_sqlLock; // none for the shared instance
    // Thread holding the lock through openDatabaseAtPath(), and how often.
    std::atomic<std::thread::id> m_openOwner{};
    std::atomic<int> m_openDepth{0};
    std::atomic<int> m_busyTimeout{kDefaultBusyTimeout};

    mutable std::mutex m_errMutex;
    QString m_errString;

    // Per-source instance: the file behind each open connection, and the files
    // checked already (device, inode).
    mutable std::mutex m_filesMutex;
    std::unordered_map<sqlite3 *, FileIdentity> m_openFiles;
    std::set<std::pair<quint64, quint64>> m_checkedFiles;
    DamageHandler m_damageHandler; // under m_filesMutex
    std::atomic<quint64> m_movedAside{0};
};
