/*
 * Opens SQLite index files, writes and reads their rows, and groups writes into transactions and
 * savepoints. A connection gets a state object when it is opened, which holds its kept statements,
 * its damage code and what is known of its transaction; the writers and most readers ask it first
 * whether SQLite has dropped that transaction, and stop if so. An ordinary instance holds a
 * recursive lock for the life of a Handle, while the shared one has no lock and reads files by
 * path through QVReadOnlySQLite. A file is checked when first opened, and one found damaged is
 * renamed when its connection closes.
 */
#include "sources/store/QVVelmoraSQLite.h"

#include "platform/FileError.h"
#include "platform/Log.h"
#include "platform/files/FileOps.h"
#include "platform/PathBytes.h"
#include "sources/store/QVSQLiteConnectionState.h"
#include "sources/store/QVSQLiteStatement.h"
#include "sources/store/QVVIndexSchema.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace qvvdb;

namespace {

const QString kBusyText = QStringLiteral("database is busy");
const QString kRowSavepoint = QStringLiteral("QVVrow");
// Statements whose failure notes a busy database in errString.
constexpr bool kNotesBusy = true;

const char *message(sqlite3 *db)
{
    // For a null connection SQLite itself would answer "out of memory", which would mislead in the
    // log.
    return db ? sqlite3_errmsg(db) : "no database connection";
}

bool stepSucceeded(int rc)
{
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool isValidSavepointName(const QString &name)
{
    // SQLite cannot bind a savepoint's name as a parameter, so the name is pasted into the
    // statement text. ASCII letters, digits and underscores pass, with no digit in front: "row_1"
    // is accepted, while "1row", "a b" and an empty name are refused.
    if (name.isEmpty() || name.at(0).isDigit())
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

QString infoTableSQL()
{
    // The first arg() call fills %1 to %9, which leaves %10 as the one marker for the second. The
    // table has no unique key on the folder path; addInfoData() keeps one row per folder by
    // deleting before it inserts.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS '%1' ('%2' TEXT, '%3' UNSIGNED BIG INT, '%4' INTEGER, "
                          "'%5' INTEGER, '%6' Boolean, '%7' INTEGER, '%8' UNSIGNED BIG INT, '%9' INTEGER, "
                          "'%10' UNSIGNED BIG INT);")
        .arg(kInfoTable, kFolderPath, kTotSize, kItemsCount, kLastFileID, kIndexStopped, kHiddenDuplicateCount,
             kHiddenDuplicateSize, kDuplicateCountToShow)
        .arg(kDuplicateSizeToShow);
}

QString fileTableSQL()
{
    // SQLite derives a column's affinity from its declared type: the ones with INT store integers,
    // DOUBLE stores reals, and Boolean is numeric. A TEXT primary key is not the rowid, so the
    // rows keep a separate rowid, on which removeFilesAfterRow() works. The file ID and the path
    // are each unique, so an insert can fail on either; writeFileRow() tells the two cases apart.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS '%1' ('%2' UNSIGNED BIG INT UNIQUE, '%3' TEXT PRIMARY KEY, "
                          "'%4' UNSIGNED BIG INT, '%5' DOUBLE, '%6' TEXT, '%7' INTEGER, '%8' Boolean, "
                          "'%9' DOUBLE, '%10' Boolean);")
        .arg(kFilesTable, kFileID, kPartialPath, kTotSize, kFileModifiedDate, kHash, kDuplicateGroupID,
             kDuplicateIsAccepted, kDuplicateAcceptedDate)
        .arg(kHiddenByTheSystem);
}

QString pathIndexSQL()
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3);").arg(kPathIndex, kFilesTable, kPartialPath);
}

QString tempTableSQL()
{
    // A TEMP table belongs to the connection that made it: it is not part of the index file, other
    // connections do not see it, and it is gone at close.
    return QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2 UNSIGNED BIG INT, %3 INTEGER, %4 Boolean);")
        .arg(kTempTable, kFileID, kDuplicateGroupID, kHiddenByTheSystem);
}

QString deleteRowSQL(const QString &table, const QString &key)
{
    // Table and column names cannot be bound, so they are set into the text; they come from the
    // schema's constants. The value to match stays a parameter.
    return QStringLiteral("DELETE FROM %1 WHERE %2= ?").arg(table, key);
}

// The key and every value bound: nothing from the row enters the statement text,
// and the stored values and types are those of the plain decimal texts after
// the columns' affinity.
QString insertInfoSQL()
{
    // The nine parameters stand in the order in which addInfoData() lists its keys for
    // collectValues(). A column moved here has to move there too, or values land in the wrong
    // columns.
    return QStringLiteral("INSERT INTO '%1' ('%2', %3, '%4', '%5', '%6', '%7', '%8', '%9', '%10') "
                          "values (?, ?, ?, ?, ?, ?, ?, ?, ?);")
        .arg(kInfoTable, kFolderPath, kTotSize, kItemsCount, kLastFileID, kIndexStopped, kHiddenDuplicateCount,
             kHiddenDuplicateSize, kDuplicateCountToShow)
        .arg(kDuplicateSizeToShow);
}

QString insertFileSQL()
{
    // This order is relied on twice: by the key lists in addFileData() and by the parameter
    // numbers 1 to 9 in addFileRow().
    return QStringLiteral("INSERT INTO '%1' ('%2', '%3', '%4', '%5', '%6', '%7', '%8', '%9', '%10') "
                          "values (?, ?, ?, ?, ?, ?, ?, ?, ?);")
        .arg(kFilesTable, kFileID, kPartialPath, kTotSize, kFileModifiedDate, kHash, kDuplicateGroupID,
             kDuplicateIsAccepted, kDuplicateAcceptedDate)
        .arg(kHiddenByTheSystem);
}

QString insertTempSQL()
{
    return QStringLiteral("INSERT INTO %1 ('%2', %3, %4) values (?, ?, ?);")
        .arg(kTempTable, kFileID, kDuplicateGroupID, kHiddenByTheSystem);
}

QString infoFields()
{
    // One list serves both as the columns of the SELECT and as the field names handed to
    // readRows(), so names and values stay in step. The folder path is not among them: the caller
    // already has it as the search key.
    return QStringLiteral("%1, %2, %3, %4, %5, %6, %7, %8")
        .arg(kTotSize, kItemsCount, kLastFileID, kIndexStopped, kHiddenDuplicateCount, kDuplicateCountToShow,
             kHiddenDuplicateSize, kDuplicateSizeToShow);
}

// The statement texts are built once; the writers run once per file.
struct StatementTexts
{
    // Held as UTF-8 bytes, the form in which prepare() looks up a kept statement, so that a row
    // written costs no conversion of its SQL.
    QByteArray infoTable = infoTableSQL().toUtf8();
    QByteArray fileTable = fileTableSQL().toUtf8();
    QByteArray pathIndex = pathIndexSQL().toUtf8();
    QByteArray tempTable = tempTableSQL().toUtf8();
    QByteArray deleteInfo = deleteRowSQL(kInfoTable, kFolderPath).toUtf8();
    QByteArray deleteFile = deleteRowSQL(kFilesTable, kPartialPath).toUtf8();
    QByteArray findFile = QStringLiteral("SELECT 1 FROM %1 WHERE %2= ?").arg(kFilesTable, kPartialPath).toUtf8();
    QByteArray insertInfo = insertInfoSQL().toUtf8();
    QByteArray insertFile = insertFileSQL().toUtf8();
    QByteArray insertTemp = insertTempSQL().toUtf8();
    QByteArray removeAllFiles = QStringLiteral("DELETE FROM '%1'").arg(kFilesTable).toUtf8();
    QByteArray removeFilesAfter = QStringLiteral("DELETE FROM '%1' WHERE rowid > ?").arg(kFilesTable).toUtf8();
    QString infoFieldList = infoFields();
    QByteArray selectInfo =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3= ?").arg(infoFields(), kInfoTable, kFolderPath).toUtf8();
    QByteArray rowSavepoint = QStringLiteral("SAVEPOINT %1").arg(kRowSavepoint).toUtf8();
    QByteArray releaseRow = QStringLiteral("RELEASE %1").arg(kRowSavepoint).toUtf8();
    QByteArray rollbackRow = QStringLiteral("ROLLBACK TO %1").arg(kRowSavepoint).toUtf8();
};

const StatementTexts &texts()
{
    // A local static is built at the first call, once even when several threads arrive together,
    // and is read without a lock afterwards.
    static const StatementTexts t;
    return t;
}

// As QVSQLiteStatement::bindValue() binds a qulonglong and a UTF-8 text.
int bindUnsigned(sqlite3_stmt *stmt, int index, quint64 value)
{
    if (value > quint64(std::numeric_limits<qint64>::max()))
        return sqlite3_bind_double(stmt, index, double(value));
    return sqlite3_bind_int64(stmt, index, qint64(value));
}

// Text as it is stored: UTF-8, or a path's own bytes (platform/PathBytes.h).
int bindUtf8(sqlite3_stmt *stmt, int index, const QByteArray &text)
{
    return sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The values of a row dictionary in column order: the required keys, then the
// optional ones (0 when absent). Answers the first required key that is missing
// (a clear error instead of a row of "(null)"s), or the empty text.
QString collectValues(const QVariantMap &row, std::initializer_list<const QString *> required,
                      std::initializer_list<const QString *> optional, QVariantList *values)
{
    values->reserve(qsizetype(required.size() + optional.size()));
    for (const QString *key : required) {
        const auto it = row.constFind(*key);
        // An invalid QVariant counts as missing, but an empty string is a value: a file whose hash
        // is "" is accepted, one without the hash key is reported by that key's name.
        if (it == row.constEnd() || !it->isValid())
            return *key;
        values->append(*it);
    }
    for (const QString *key : optional) {
        const auto it = row.constFind(*key);
        values->append(it != row.constEnd() && it->isValid() ? *it : QVariant(qint64(0)));
    }
    return QString();
}

} // namespace

// ---- Instances ------------------------------------------------------------------

QVVelmoraSQLite::QVVelmoraSQLite() : m_sqlLock(std::make_unique<std::recursive_mutex>())
{
}

// m_sqlLock stays null here, which turns lock() and unlock() into no-ops for this instance.
QVVelmoraSQLite::QVVelmoraSQLite(SharedTag)
{
}

QVVelmoraSQLite::~QVVelmoraSQLite() = default;

QVVelmoraSQLite *QVVelmoraSQLite::sharedControl()
{
    static QVVelmoraSQLite instance{SharedTag{}}; // once-only, also when first calls race
    return &instance;
}

QString QVVelmoraSQLite::errString() const
{
    // The text has a mutex of its own, so it can be read while another thread holds the SQL lock
    // through a long job.
    std::lock_guard<std::mutex> locker(m_errMutex);
    return m_errString;
}

void QVVelmoraSQLite::setErrString(const QString &text)
{
    std::lock_guard<std::mutex> locker(m_errMutex);
    m_errString = text;
}

void QVVelmoraSQLite::noteBusy(int rc)
{
    // Other codes leave the former text in place, so errString() can still tell of an earlier busy
    // database after a different failure.
    if (rc == SQLITE_BUSY)
        setErrString(kBusyText);
}

QVReadOnlySQLite::Options QVVelmoraSQLite::readOnlyOptions() const
{
    QVReadOnlySQLite::Options options;
    options.busyTimeout = m_busyTimeout.load();
    return options;
}

void QVVelmoraSQLite::setBusyTimeout(int milliseconds)
{
    // Read when a connection is opened, so connections already open keep their former timeout.
    // Zero, which negative values become, means that SQLite answers busy at once instead of
    // waiting.
    m_busyTimeout.store(qMax(0, milliseconds));
}

void QVVelmoraSQLite::lock()
{
    if (m_sqlLock)
        m_sqlLock->lock();
}

void QVVelmoraSQLite::unlock()
{
    if (m_sqlLock)
        m_sqlLock->unlock();
}

// ---- Connections ----------------------------------------------------------------

sqlite3 *QVVelmoraSQLite::openConnection(const QString &path, int flags, const char *logLabel, bool watchDamage,
                                         QString *why)
{
    if (path.isEmpty()) {
        // SQLite would open a private temporary database for an empty name.
        if (logLabel)
            qCWarning(lcVelmora, "%s: %s", logLabel, "no database path");
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(platform::bytesOfPath(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (logLabel)
            qCWarning(lcVelmora, "%s: %s", logLabel, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (why) {
            // The system's word says more than "unable to open database file".
            const int systemError = db ? sqlite3_system_errno(db) : 0;
            *why = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                                    : QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        }
        // A failed open usually still yields a handle, which the messages above are read from. It
        // has to be closed all the same, and after them; closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, m_busyTimeout.load());
    // Attached before the connection is handed out, because kept statements, damage codes and
    // transaction tracking are all found through of(db).
    QVSQLiteConnectionState::attach(db);
    // The file as opened: a damaged one is moved aside only while it is still
    // the one at its path.
    struct stat st = {};
    // Device and inode together name the file itself, whatever later happens to its path. Just the
    // connections recorded here get the first check and can have their file moved aside; a failed
    // stat() or something other than a regular file leaves the connection unwatched.
    if (watchDamage && !isShared() && ::stat(platform::bytesOfPath(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::lock_guard<std::mutex> locker(m_filesMutex);
        m_openFiles[db] = FileIdentity{path, quint64(st.st_dev), quint64(st.st_ino)};
    }
    return db;
}

void QVVelmoraSQLite::closeConnection(sqlite3 *db)
{
    if (!db)
        return;
    if (!sqlite3_get_autocommit(db))
        qCWarning(lcVelmora, "closeDatabase: %s", "an open transaction is rolled back");
    // The order matters. The damage code is copied before detach() ends the state that holds it,
    // and the file's record is taken out before the close, since a later connection may get the
    // same address and would then share the map's key. The rename comes last, when this connection
    // no longer uses the file.
    const QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db);
    const int damage = state ? state->damageCode() : 0;
    std::optional<FileIdentity> file;
    {
        std::lock_guard<std::mutex> locker(m_filesMutex);
        const auto it = m_openFiles.find(db);
        if (it != m_openFiles.end()) {
            file = std::move(it->second);
            m_openFiles.erase(it);
        }
    }
    QVSQLiteConnectionState::detach(db); // finalizes the kept statements first
    // Unlike sqlite3_close(), this accepts statements that are still alive: the connection then
    // lingers until the last of them is finalized, instead of answering busy and staying open.
    sqlite3_close_v2(db);
    if (damage != SQLITE_OK && file)
        moveAside(*file, damage);
}

bool QVVelmoraSQLite::passesFirstCheck(sqlite3 *db)
{
    // False means known damage; true also covers a file that is not watched, was checked before or
    // could not be checked now. The mutex is held for the lookups and not for the check itself,
    // which reads through the file and would block other opens and closes.
    std::pair<quint64, quint64> key;
    {
        std::lock_guard<std::mutex> locker(m_filesMutex);
        const auto it = m_openFiles.find(db);
        if (it == m_openFiles.end())
            return true; // not a file of this source's (or the shared instance)
        key = {it->second.device, it->second.inode};
        if (m_checkedFiles.count(key))
            return true;
    }
    // Once per file and run: a page damaged where no job of this run reads
    // would otherwise only be met, and the file rebuilt, much later.
    QVSQLiteStatement check;
    // The argument 1 ends the check at the first problem. Damage can show in two ways: as a text
    // other than "ok", or as an error code of prepare() or step(), which those report to the
    // connection's state themselves.
    int rc = check.prepare(db, QByteArrayLiteral("PRAGMA quick_check(1)"));
    QByteArray answer;
    if (rc == SQLITE_OK) {
        rc = check.step();
        if (rc == SQLITE_ROW) {
            answer = reinterpret_cast<const char *>(sqlite3_column_text(check.handle(), 0));
            rc = SQLITE_OK;
        }
    }
    QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db);
    if (rc == SQLITE_OK && answer != "ok" && state) {
        qCWarning(lcVelmora, "openDatabaseAtPath: quick_check: %s", answer.constData());
        // To SQLite a check that finds damage is a statement that succeeded, so the code has to be
        // noted by hand. closeConnection() reads it and moves the file aside.
        state->noteDamage(SQLITE_CORRUPT);
    }
    if (state && state->damageCode() != SQLITE_OK)
        return false;
    // Busy or an I/O error is no verdict: checked at a later open.
    if (rc == SQLITE_OK) {
        std::lock_guard<std::mutex> locker(m_filesMutex);
        m_checkedFiles.insert(key);
    }
    return true;
}

void QVVelmoraSQLite::setDamageHandler(DamageHandler handler)
{
    std::lock_guard<std::mutex> locker(m_filesMutex);
    m_damageHandler = std::move(handler);
}

void QVVelmoraSQLite::moveAside(const FileIdentity &file, int code)
{
    const QByteArray path = platform::bytesOfPath(file.path);
    struct stat st = {};
    // Another connection met the same damage first, or a new file took the path.
    if (::stat(path.constData(), &st) != 0 || quint64(st.st_dev) != file.device || quint64(st.st_ino) != file.inode)
        return;
    const platform::FileOps ops;
    QString aside;
    platform::FileError error;
    bool moved = false;
    // A taken name makes the rename fail with EEXIST, and the next one is tried: "x.damaged",
    // "x.damaged-2", up to "x.damaged-100". A different error would be the same for the next name,
    // so it ends the loop.
    for (int n = 1; n <= 100 && !moved; ++n) {
        aside = file.path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        moved = ops.renameNoReplace(file.path, aside, &error);
        if (!moved && error.code != EEXIST)
            break;
    }
    if (!moved) {
        qCWarning(lcVelmora, "index database %s is damaged (%s) and could not be moved aside: %s",
                  qUtf8Printable(file.path), sqlite3_errstr(code), std::strerror(error.code));
        return;
    }
    // A journal left beside the path would be played into the next file made there.
    const QString journal = file.path + QStringLiteral("-journal");
    // SQLite looks for a journal at the database's name plus "-journal", so the new name keeps it
    // with the damaged file. A failure here is logged, and the move still counts as done.
    if (::access(platform::bytesOfPath(journal).constData(), F_OK) == 0
        && !ops.renameNoReplace(journal, aside + QStringLiteral("-journal"), &error))
        qCWarning(lcVelmora, "the journal of %s could not be moved aside: %s", qUtf8Printable(file.path),
                  std::strerror(error.code));
    qCWarning(lcVelmora, "index database %s is damaged (%s); moved aside to %s", qUtf8Printable(file.path),
              sqlite3_errstr(code), qUtf8Printable(aside));
    ++m_movedAside;
    DamageHandler handler;
    {
        // Copied under the mutex and called outside it, so a handler that opens a database or sets
        // another handler does not deadlock on m_filesMutex. It runs on the thread that closes the
        // connection, which for a Handle still holds the SQL lock.
        std::lock_guard<std::mutex> locker(m_filesMutex);
        handler = m_damageHandler;
    }
    if (handler)
        handler(DamagedDatabase{file.path, aside, code});
}

bool QVVelmoraSQLite::createDatabaseWithFilePath(const QString &path)
{
    return createDatabaseWithFilePath(path, nullptr);
}

bool QVVelmoraSQLite::createDatabaseWithFilePath(const QString &path, QString *why)
{
    lock();
    // What is in the way of a new file is not moved aside here: it was never ours.
    sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr, false, why);
    // The lock was taken by hand, so each way out from here has to release it.
    if (!db) {
        unlock();
        return false;
    }
    // auto_vacuum first: application_id writes page 1, after which auto_vacuum
    // can no longer leave NONE.
    const QString settings[] = {
        QStringLiteral("PRAGMA auto_vacuum = FULL"),
        QStringLiteral("PRAGMA application_id = %1").arg(kApplicationID),
        QStringLiteral("PRAGMA user_version = %1").arg(kUserVersion),
        QStringLiteral("PRAGMA case_sensitive_like = true"),
    };
    bool ok = true;
    for (const QString &sql : settings) {
        // Run once per file, so the statements are not kept. The message is read before the
        // connection closes, and a failure leaves on disk the file as far as it was made.
        if (runStatement(db, sql.toUtf8(), false) != SQLITE_OK) {
            qCWarning(lcVelmora, "createDatabaseWithFilePath: %s", sqlite3_errmsg(db));
            if (why)
                *why = QString::fromUtf8(sqlite3_errmsg(db));
            ok = false;
            break;
        }
    }
    closeConnection(db);
    unlock();
    return ok;
}

QVVelmoraSQLite::Handle QVVelmoraSQLite::openHandleAtPath(const QString &path)
{
    return openHandleAtPath(path, {});
}

QVVelmoraSQLite::Handle QVVelmoraSQLite::openHandleAtPath(const QString &path,
                                                          const std::function<void(sqlite3 *reader)> &alongside)
{
    // Taken before the open and moved into the Handle at the end. On the ways out with an empty
    // Handle, it is released when this variable goes out of scope.
    std::unique_lock<std::recursive_mutex> held;
    if (m_sqlLock)
        held = std::unique_lock<std::recursive_mutex>(*m_sqlLock);
    sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, "openDatabaseAtPath");
    const auto readAlongside = [this, &path, &alongside] {
        // Not watched for damage: the check on the handle's connection says
        // what becomes of the file.
        sqlite3 *reader = openConnection(path, SQLITE_OPEN_READONLY, nullptr, false);
        // The reader is null when the second open failed, so alongside has to cope with that.
        alongside(reader);
        closeConnection(reader);
    };
    std::thread reading;
    bool readLater = false;
    if (db && alongside) {
        try {
            // The caller's read runs while this thread checks the file, so opening takes about the
            // longer of the two times and not their sum. The new thread does not own the SQL lock,
            // and this one holds it until the join: a call from alongside to a method of this
            // instance that takes the lock would wait forever.
            reading = std::thread(readAlongside);
        } catch (const std::system_error &) {
            readLater = true; // no thread: after the check, on this one
        }
    }
    const bool passed = db && passesFirstCheck(db);
    // The thread uses this call's parameters by reference, so it has to end before the call does.
    // It also has to close its reader before a damaged file is renamed below.
    if (reading.joinable())
        reading.join();
    else if (readLater)
        readAlongside();
    // The caller learns from the empty Handle that whatever alongside read came from a damaged
    // file.
    if (db && !passed) {
        closeConnection(db); // moves the file aside
        db = nullptr;
    }
    if (!db)
        return Handle();
    return Handle(this, db, std::move(held));
}

sqlite3 *QVVelmoraSQLite::openDatabaseAtPath(const QString &path)
{
    Handle handle = openHandleAtPath(path);
    if (!handle)
        return nullptr;
    // The lock goes on to closeDatabase().
    sqlite3 *db = std::exchange(handle.m_db, nullptr);
    // release() gives up the lock without unlocking it, and the exchange has emptied the
    // connection, so the Handle's destructor has nothing left to do.
    handle.m_lock.release();
    // The lock is recursive, so one thread may open several databases: the depth goes 0, 1, 2, the
    // owner is recorded at the first open and cleared at the last close.
    if (m_sqlLock && m_openDepth.fetch_add(1) == 0)
        m_openOwner.store(std::this_thread::get_id());
    return db;
}

// ---- Handle and transaction guard ------------------------------------------------

QVVelmoraSQLite::Handle::Handle(QVVelmoraSQLite *store, sqlite3 *db, std::unique_lock<std::recursive_mutex> lock)
    : m_store(store), m_db(db), m_lock(std::move(lock))
{
}

// The source is left without store, connection and lock, so a connection has one Handle that
// closes it.
QVVelmoraSQLite::Handle::Handle(Handle &&other) noexcept
    : m_store(std::exchange(other.m_store, nullptr)), m_db(std::exchange(other.m_db, nullptr)),
      m_lock(std::move(other.m_lock))
{
}

QVVelmoraSQLite::Handle &QVVelmoraSQLite::Handle::operator=(Handle &&other) noexcept
{
    if (this != &other) {
        // What this Handle held is closed and unlocked first; overwriting the members would leak
        // the connection.
        close();
        m_store = std::exchange(other.m_store, nullptr);
        m_db = std::exchange(other.m_db, nullptr);
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

QVVelmoraSQLite::Handle::~Handle()
{
    close();
}

void QVVelmoraSQLite::Handle::close()
{
    // The connection closes before the lock is released, so no other thread of this store gets in
    // while the file is being closed or moved aside.
    if (m_db)
        m_store->closeConnection(std::exchange(m_db, nullptr));
    // A mutex has to be unlocked by the thread that locked it, so a Handle must end on the thread
    // that opened it, even after being moved.
    if (m_lock.owns_lock())
        m_lock.unlock();
    m_lock = std::unique_lock<std::recursive_mutex>();
}

QVVelmoraSQLite::Transaction::Transaction(QVVelmoraSQLite *store, sqlite3 *db) : m_store(store), m_db(db)
{
    // The code is kept and not thrown: a caller may write on the guard's word and learn from
    // commit() that the transaction was not begun, though it should test this before it writes.
    m_beginCode = store && db ? store->beginTransaction(db) : SQLITE_MISUSE;
    m_active = m_beginCode == SQLITE_OK;
}

QVVelmoraSQLite::Transaction::Transaction(Transaction &&other) noexcept
    : m_store(other.m_store), m_db(other.m_db), m_beginCode(other.m_beginCode),
      m_active(std::exchange(other.m_active, false))
{
}

QVVelmoraSQLite::Transaction::~Transaction()
{
    if (m_active) {
        qCDebug(lcVelmora, "a transaction left without commit is rolled back");
        rollback();
    }
}

int QVVelmoraSQLite::Transaction::commit()
{
    // Without an active transaction, the answer is the failure of the begin or, after an earlier
    // commit, rollback or move, SQLITE_MISUSE.
    if (!m_active)
        return m_beginCode != SQLITE_OK ? m_beginCode : SQLITE_MISUSE;
    // Cleared whatever the commit answers: commitTransaction() rolls back by itself when it fails,
    // and the destructor must not do it again.
    m_active = false;
    return m_store->commitTransaction(m_db);
}

int QVVelmoraSQLite::Transaction::rollback()
{
    if (!m_active)
        return SQLITE_OK;
    m_active = false;
    return m_store->rollbackTransaction(m_db);
}

void QVVelmoraSQLite::closeDatabase(sqlite3 *db)
{
    if (!db)
        return;
    if (m_sqlLock) {
        // The owner is set by a thread that holds the lock and cleared before it lets go, so a
        // thread finds its own ID here just when it has a database open.
        const bool owner = m_openDepth.load() > 0 && m_openOwner.load() == std::this_thread::get_id();
        if (!owner) {
            // Unlocking a mutex another thread holds is undefined; leave it all to its owner.
            qCWarning(lcVelmora, "closeDatabase: %s", "called on a thread that did not open the database");
            assert(!"closeDatabase on a thread that did not open the database");
            return;
        }
    }
    closeConnection(db);
    if (m_sqlLock) {
        // fetch_sub() answers the value before the subtraction, so 1 means that the last database
        // was closed. The owner is cleared before the unlock; afterwards it could wipe out the ID
        // of the next thread to open one.
        if (m_openDepth.fetch_sub(1) == 1)
            m_openOwner.store(std::thread::id());
        m_sqlLock->unlock();
    }
}

sqlite3 *QVVelmoraSQLite::openOldDatabaseAtPath(const QString &path)
{
    // A copy made for one job and deleted after it: not moved aside.
    return openConnection(path, SQLITE_OPEN_READWRITE, "openOldDatabaseAtPath", false);
}

void QVVelmoraSQLite::closeOldDatabase(sqlite3 *db)
{
    // openOldDatabaseAtPath() takes no lock, so none is released here. A connection must be closed
    // by the method that matches its open, or the lock's count goes wrong.
    closeConnection(db);
}

// ---- Statement helpers ----------------------------------------------------------

int QVVelmoraSQLite::runStatement(sqlite3 *db, const QByteArray &sql, bool reuse)
{
    QVSQLiteStatement statement;
    int rc = statement.prepare(db, sql, reuse);
    if (rc != SQLITE_OK)
        return rc;
    // One step is enough for statements run for their effect; rows they might answer are not read.
    // The statement ends with this call and so leaves no read open.
    rc = statement.step();
    return stepSucceeded(rc) ? SQLITE_OK : rc;
}

int QVVelmoraSQLite::lostTransaction(sqlite3 *db, const char *what)
{
    return lostTransaction(QVSQLiteConnectionState::of(db), what);
}

int QVVelmoraSQLite::lostTransaction(QVSQLiteConnectionState *state, const char *what)
{
    // Writers ask this before they touch the database. SQLite can end a transaction by itself, on
    // a full disk for instance; the writes after that would run in autocommit mode and be
    // committed one by one. A non-zero answer is the code to return.
    if (!state)
        return SQLITE_OK;
    bool firstNotice = false;
    // The state tells whether this loss is being noticed for the first time, so a loop over many
    // rows does not log it for every row.
    const int rc = state->lostTransactionCode(&firstNotice);
    if (rc != SQLITE_OK && firstNotice)
        qCWarning(lcVelmora, "%s: %s", what, "the transaction was rolled back by SQLite; roll back before going on");
    return rc;
}

// Runs work inside a savepoint of its own: what it did stays only when all of it
// succeeded. work logs its own failure.
int QVVelmoraSQLite::rowSavepoint(sqlite3 *db, const char *what, const std::function<int()> &work)
{
    // Inside a transaction the savepoint is a nested step. Without one it opens a transaction
    // itself, and its release below is then the commit, which can fail as a commit can.
    int rc = runStatement(db, texts().rowSavepoint);
    if (rc != SQLITE_OK) {
        qCWarning(lcVelmora, "%s errString: %s", what, sqlite3_errmsg(db));
        return rc;
    }
    rc = work();
    if (rc == SQLITE_OK) {
        rc = runStatement(db, texts().releaseRow);
        if (rc == SQLITE_OK)
            return SQLITE_OK;
        qCWarning(lcVelmora, "%s errString: %s", what, sqlite3_errmsg(db));
    }
    // SQLite may have rolled back more than the statement (the whole transaction
    // and the savepoint with it); then there is nothing left to undo here.
    if (!sqlite3_get_autocommit(db)) {
        // ROLLBACK TO undoes the changes but leaves the savepoint in place, so it has to be
        // released as well. The codes of both are dropped: the caller gets the failure that led
        // here.
        runStatement(db, texts().rollbackRow);
        runStatement(db, texts().releaseRow);
    }
    return rc;
}

// ---- Tables ---------------------------------------------------------------------

struct QVVelmoraSQLite::PlainStatement
{
    QByteArray sql;
    const char *failure; // the warning's words before SQLite's message
    // Set to false for texts that are rarely run or differ from call to call, so that they do not
    // fill the connection's kept statements.
    bool reuse = true;
};

int QVVelmoraSQLite::runPlainStatements(sqlite3 *db, const char *what, std::initializer_list<PlainStatement> statements,
                                        bool notesBusy)
{
    if (int lost = lostTransaction(db, what))
        return lost;
    // The first failure ends the list, and what ran before it stays unless the caller's
    // transaction is rolled back: with a failing index, for instance, the table made just before
    // remains.
    for (const PlainStatement &statement : statements) {
        const int rc = runStatement(db, statement.sql, statement.reuse);
        if (rc != SQLITE_OK) {
            if (notesBusy)
                noteBusy(rc);
            qCWarning(lcVelmora, "%s%s", statement.failure, message(db));
            return rc;
        }
    }
    return SQLITE_OK;
}

int QVVelmoraSQLite::createInfoTableToDatabase(sqlite3 *db)
{
    return runPlainStatements(db, "createInfoTableToDatabase",
                              {{texts().infoTable, "createInfoTableToDatabase errString: "}});
}

int QVVelmoraSQLite::createFileTableIntoDatabase(sqlite3 *db)
{
    // The table comes first because the index refers to it. Both texts say IF NOT EXISTS, so a
    // second call changes nothing.
    return runPlainStatements(
        db, "createFileTableIntoDatabase",
        {{texts().fileTable, "errString: "}, {texts().pathIndex, "createFileTableIntoDatabase errString: "}});
}

int QVVelmoraSQLite::createTempTableToDatabase(sqlite3 *db)
{
    return runPlainStatements(db, "createTempTableToDatabase",
                              {{texts().tempTable, "createTempTableToDatabase errString: "}});
}

// ---- Row writers ----------------------------------------------------------------

int QVVelmoraSQLite::addInfoData(const QVariantMap &info, sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    if (int lost = lostTransaction(db, "addInfoData"))
        return lost;
    QVariantList values;
    // The keys stand in the order of the statement's parameters. The five required ones come
    // first; the four duplicate figures become 0 when absent.
    const QString missing = collectValues(
        info, {&kFolderPath, &kTotSize, &kItemsCount, &kLastFileID, &kIndexStopped},
        {&kHiddenDuplicateCount, &kHiddenDuplicateSize, &kDuplicateCountToShow, &kDuplicateSizeToShow}, &values);
    if (!missing.isEmpty()) {
        qCWarning(lcVelmora, "addInfoData errString: missing value for %s", qUtf8Printable(missing));
        return SQLITE_MISUSE;
    }
    const QString folder = values.at(0).toString();
    // The delete and the insert share a savepoint, so a failed insert brings the folder's former
    // row back instead of leaving it without a summary.
    return rowSavepoint(db, "addInfoData", [&]() -> int {
        // The table first, so that the delete has something to run on.
        int rc = runStatement(db, texts().infoTable);
        if (rc != SQLITE_OK) {
            qCWarning(lcVelmora, "createInfoTableToDatabase errString: %s", sqlite3_errmsg(db));
            return rc;
        }
        QVSQLiteStatement remove;
        rc = remove.prepare(db, texts().deleteInfo, true);
        if (rc == SQLITE_OK)
            rc = remove.bindText(1, folder);
        if (rc == SQLITE_OK) {
            rc = remove.step();
            rc = stepSucceeded(rc) ? SQLITE_OK : rc;
        }
        if (rc != SQLITE_OK) {
            qCWarning(lcVelmora, "addInfoData errString: %s", sqlite3_errmsg(db));
            return rc;
        }
        QVSQLiteStatement insert;
        rc = insert.prepare(db, texts().insertInfo, true);
        if (rc == SQLITE_OK)
            rc = insert.bindValues(values);
        if (rc == SQLITE_OK) {
            rc = insert.step();
            rc = stepSucceeded(rc) ? SQLITE_OK : rc;
        }
        if (rc != SQLITE_OK)
            qCWarning(lcVelmora, "addInfoData errString: %s", sqlite3_errmsg(db));
        return rc;
    });
}

int QVVelmoraSQLite::addFileData(const QVariantMap &file, sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    // Once per file of a full index: the connection's state is looked up once.
    QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db);
    if (int lost = lostTransaction(state, "addFileData"))
        return lost;
    QVariantList values;
    const QString missing =
        collectValues(file, {&kFileID, &kPartialPath, &kTotSize, &kFileModifiedDate, &kHash},
                      {&kDuplicateGroupID, &kDuplicateIsAccepted, &kDuplicateAcceptedDate, &kHiddenByTheSystem}, &values);
    if (!missing.isEmpty()) {
        qCWarning(lcVelmora, "addFileData errString: missing value for %s", qUtf8Printable(missing));
        return SQLITE_MISUSE;
    }
    values[1] = platform::bytesOfPath(values.at(1).toString()); // the key, bound twice: converted once
    // bindValue() binds a byte array as text, so the insert, the lookup and the delete all use the
    // same bytes for the path, even where these are not UTF-8.
    return writeFileRow(db, state, values.at(1).toByteArray(),
                        [&](QVSQLiteStatement &insert) { return insert.bindValues(values); });
}

int QVVelmoraSQLite::addFileRow(const FileRow &file, sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db);
    if (int lost = lostTransaction(state, "addFileData"))
        return lost;
    // The values and types addFileData() binds for the same row.
    return writeFileRow(db, state, file.partialPath, [&](QVSQLiteStatement &statement) {
        // readFromDatabase() of QVStoredFileRows calls a row exact when its columns have these
        // types and values: integers for ID and size, reals for the dates, group 0 and flags 0 or
        // 1. A change to a bind here has to be made there too, or holds() no longer recognises
        // rows written by this method.
        sqlite3_stmt *insert = statement.handle();
        int rc = bindUnsigned(insert, 1, file.fileID);
        if (rc == SQLITE_OK)
            rc = bindUtf8(insert, 2, file.partialPath);
        if (rc == SQLITE_OK)
            rc = bindUnsigned(insert, 3, file.size);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_double(insert, 4, file.date);
        if (rc == SQLITE_OK)
            rc = bindUtf8(insert, 5, file.hash.toUtf8());
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(insert, 6, 0);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(insert, 7, file.accepted ? 1 : 0);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_double(insert, 8, file.acceptedDate);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(insert, 9, file.hidden ? 1 : 0);
        return rc;
    });
}

int QVVelmoraSQLite::writeFileRow(sqlite3 *db, QVSQLiteConnectionState *state, const QByteArray &partialPath,
                                  const std::function<int(QVSQLiteStatement &)> &bind)
{
    // This may run twice for one file, before and after the delete, with a fresh statement each
    // time. So bind has to leave its values unchanged.
    auto insertRow = [&](bool logFailure) -> int {
        QVSQLiteStatement insert;
        int rc = insert.prepare(db, texts().insertFile, state);
        if (rc == SQLITE_OK)
            rc = bind(insert);
        if (rc == SQLITE_OK) {
            rc = insert.step();
            rc = stepSucceeded(rc) ? SQLITE_OK : rc;
        }
        if (rc != SQLITE_OK && logFailure)
            qCWarning(lcVelmora, "addFileData errString: %s", sqlite3_errmsg(db));
        return rc;
    };

    // A new key (every row of a full index) is inserted at once: a plain insert
    // changes nothing when it fails on a constraint, and needs neither the
    // delete nor the savepoint, which would copy the touched pages to the
    // statement journal for every file. Only when it fails on a constraint is
    // the key looked up, and an existing row replaced.
    const int inserted = insertRow(false);
    // The low byte holds the primary code, also when SQLite answers extended ones:
    // SQLITE_CONSTRAINT_UNIQUE is 2067, that is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    if ((inserted & 0xff) != SQLITE_CONSTRAINT) {
        if (inserted != SQLITE_OK)
            qCWarning(lcVelmora, "addFileData errString: %s", sqlite3_errmsg(db));
        return inserted;
    }
    // Saved now, because the lookup below replaces the connection's last message.
    const QByteArray insertError = sqlite3_errmsg(db);
    // The block ends the lookup statement before the row it found is deleted.
    int exists = SQLITE_OK;
    {
        QVSQLiteStatement lookup;
        exists = lookup.prepare(db, texts().findFile, state);
        if (exists == SQLITE_OK)
            exists = bindUtf8(lookup.handle(), 1, partialPath);
        if (exists == SQLITE_OK)
            exists = lookup.step();
        if (exists != SQLITE_ROW && exists != SQLITE_DONE) {
            qCWarning(lcVelmora, "addFileData errString: %s", sqlite3_errmsg(db));
            return exists;
        }
    }
    // For example, a new path comes with a file ID that another path already has: no row of this
    // path exists, and the other path's row is left as it is.
    if (exists == SQLITE_DONE) {
        // Another constraint than the key's: this row's own problem.
        qCWarning(lcVelmora, "addFileData errString: %s", insertError.constData());
        return inserted;
    }

    // If the second insert fails too, say because its file ID belongs to another path, the
    // savepoint brings the deleted row back. A row replaced this way gets a new rowid, normally
    // one past the highest, and so moves to the end of the table's order.
    return rowSavepoint(db, "addFileData", [&]() -> int {
        QVSQLiteStatement remove;
        int rc = remove.prepare(db, texts().deleteFile, state);
        if (rc == SQLITE_OK)
            rc = bindUtf8(remove.handle(), 1, partialPath);
        if (rc == SQLITE_OK) {
            rc = remove.step();
            rc = stepSucceeded(rc) ? SQLITE_OK : rc;
        }
        if (rc != SQLITE_OK) {
            qCWarning(lcVelmora, "addFileData errString: %s", sqlite3_errmsg(db));
            return rc;
        }
        return insertRow(true);
    });
}

int QVVelmoraSQLite::addTempData(const QVariantMap &row, sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    if (int lost = lostTransaction(db, "addTempData"))
        return lost;
    QVariantList values;
    const QString missing = collectValues(row, {&kFileID, &kDuplicateGroupID, &kHiddenByTheSystem}, {}, &values);
    if (!missing.isEmpty()) {
        qCWarning(lcVelmora, "addTempData errString: missing value for %s", qUtf8Printable(missing));
        return SQLITE_MISUSE;
    }
    // createTempTableToDatabase() has to have run on this same connection, or the prepare fails
    // for want of the table. A single insert is undone by SQLite itself when it fails, so no
    // savepoint is needed.
    QVSQLiteStatement insert;
    int rc = insert.prepare(db, texts().insertTemp, true);
    if (rc == SQLITE_OK)
        rc = insert.bindValues(values);
    if (rc == SQLITE_OK) {
        rc = insert.step();
        rc = stepSucceeded(rc) ? SQLITE_OK : rc;
    }
    if (rc != SQLITE_OK)
        qCWarning(lcVelmora, "addTempData errString: %s", sqlite3_errmsg(db));
    return rc;
}

int QVVelmoraSQLite::removeFilesAllRows(sqlite3 *db)
{
    // The table and its indexes stay. With the table empty, SQLite numbers new rows from 1 again,
    // which is the order that QVStoredFileRows::holds() expects of a full index.
    return runPlainStatements(db, "removeFilesAllRows",
                              {{texts().removeAllFiles, "removeFilesAllRows errString: ", false}});
}

int QVVelmoraSQLite::removeFilesAfterRow(sqlite3 *db, qint64 rowid)
{
    if (!db)
        return SQLITE_MISUSE;
    if (int lost = lostTransaction(db, "removeFilesAfterRow"))
        return lost;
    // Cuts off the tail of the table and keeps the given row itself: with five rows and rowid 3,
    // rows 4 and 5 go. With 0, all rows with a positive rowid go.
    QVSQLiteStatement remove;
    int rc = remove.prepare(db, texts().removeFilesAfter, true);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(remove.handle(), 1, rowid);
    if (rc == SQLITE_OK) {
        rc = remove.step();
        rc = stepSucceeded(rc) ? SQLITE_OK : rc;
    }
    if (rc != SQLITE_OK)
        qCWarning(lcVelmora, "removeFilesAfterRow errString: %s", message(db));
    return rc;
}

int QVVelmoraSQLite::fileRowTotals(sqlite3 *db, FileRowTotals *totals)
{
    if (!db || !totals)
        return SQLITE_MISUSE;
    // Take rows with IDs 1, 2 and 3 and sizes 10, 20 and 5, the last with an empty hash: the count
    // is 2 and the size 30, but the last file ID is 3, since MAX() looks at all rows and so counts
    // an ID as used whether or not its file could be read.
    QVSQLiteStatement read;
    // A row without its file's hash (the content could not be read) is no file indexed.
    int rc = read.prepare(db, QStringLiteral("SELECT SUM(%4 IS NOT ''), SUM(CASE WHEN %4 IS NOT '' THEN %1 END), "
                                             "MAX(%2) FROM %3")
                                  .arg(qvvdb::kTotSize, qvvdb::kFileID, qvvdb::kFilesTable, qvvdb::kHash));
    if (rc == SQLITE_OK) {
        rc = read.step();
        if (rc == SQLITE_ROW) {
            // IS NOT yields 0 or 1 even for NULL, so a row whose hash is NULL is counted. On an
            // empty table the sums and the maximum are NULL, which SQLite reads as 0. The clamp
            // keeps a negative number from becoming a huge unsigned one.
            totals->count = quint64(qMax<sqlite3_int64>(0, sqlite3_column_int64(read.handle(), 0)));
            totals->size = quint64(qMax<sqlite3_int64>(0, sqlite3_column_int64(read.handle(), 1)));
            totals->lastFileID = quint64(qMax<sqlite3_int64>(0, sqlite3_column_int64(read.handle(), 2)));
            rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK)
        qCWarning(lcVelmora, "fileRowTotals errString: %s", message(db));
    return rc;
}

// ---- Queries --------------------------------------------------------------------

// The rows as QVReadOnlySQLite steps them; a failure is also noted on the
// connection (a damaged file) and in errString (busy).
int QVVelmoraSQLite::noteStepResult(sqlite3_stmt *stmt, int rc)
{
    if (rc != SQLITE_OK) {
        // The readers are given just a statement, so its connection is asked from SQLite.
        QVSQLiteConnectionState::noteResult(sqlite3_db_handle(stmt), rc);
        noteBusy(rc);
    }
    return rc;
}

int QVVelmoraSQLite::stepRows(sqlite3_stmt *stmt, int count, const std::function<void(const Value *)> &visit)
{
    return noteStepResult(stmt, QVReadOnlySQLite::stepRows(stmt, count, visit));
}

int QVVelmoraSQLite::readRows(sqlite3_stmt *stmt, const QString &fields, QVariantList *rows)
{
    return noteStepResult(stmt, QVReadOnlySQLite::readRows(stmt, fields, rows));
}

std::optional<QVariantList> QVVelmoraSQLite::getData(sqlite3_stmt *stmt, const QString &fields)
{
    if (!stmt)
        return std::nullopt;
    // An empty list means that the query matched nothing, and no value that it failed, so callers
    // have to test for the two separately. Rows read before a failure are dropped.
    QVariantList rows;
    if (readRows(stmt, fields, &rows) != SQLITE_OK)
        return std::nullopt;
    return rows;
}

std::optional<QVariantList> QVVelmoraSQLite::dataFromDatabase(sqlite3 *db, const QString &sqlFormula,
                                                              const QString &fields)
{
    if (!db || lostTransaction(db, "dataFromDatabase") != SQLITE_OK)
        return std::nullopt;
    QVSQLiteStatement statement;
    // Not kept for reuse: the text is the caller's and may hold its values written out, so the
    // same one need not come again.
    const int rc = statement.prepare(db, sqlFormula);
    if (rc != SQLITE_OK) {
        noteBusy(rc);
        return std::nullopt;
    }
    return getData(statement.handle(), fields);
}

std::optional<QVariantList> QVVelmoraSQLite::dataFromDatabaseWithWhere(sqlite3 *db, const QString &sqlFormula,
                                                                       const QString &fields,
                                                                       const QString &whereString, int *error)
{
    return dataFromDatabaseWithWhere(db, sqlFormula, fields, QVariantList{whereString}, error);
}

std::optional<QVariantList> QVVelmoraSQLite::dataFromDatabaseWithWhere(sqlite3 *db, const QString &sqlFormula,
                                                                       const QString &fields,
                                                                       const QVariantList &values, int *error)
{
    // Each step runs only while rc is SQLITE_OK, so the first failure is the one reported. error,
    // when given, is set on success too, and the caller need not clear it beforehand.
    int rc = db ? lostTransaction(db, "dataFromDatabaseWithWhere") : SQLITE_MISUSE;
    QVSQLiteStatement statement;
    if (rc == SQLITE_OK)
        rc = statement.prepare(db, sqlFormula, true);
    if (rc == SQLITE_OK)
        rc = statement.bindValues(values);
    if (rc != SQLITE_OK) {
        noteBusy(rc);
        qCWarning(lcVelmora, "dataFromDatabaseWithWhere: %s", message(db));
        if (error)
            *error = rc;
        return std::nullopt;
    }
    QVariantList rows;
    rc = readRows(statement.handle(), fields, &rows);
    if (error)
        *error = rc;
    if (rc != SQLITE_OK)
        return std::nullopt;
    return rows;
}

std::optional<QVariantList> QVVelmoraSQLite::dataFromSQLDatabase(const QString &path, const QString &sqlFormula,
                                                                 const QString &fields)
{
    // The shared instance reads other applications' databases: never write them,
    // not even by rolling back a journal they left.
    if (isShared()) {
        // Taken even though the caller gets no code: a busy database is told through errString.
        int rc = SQLITE_OK;
        auto rows = QVReadOnlySQLite::dataFromSQLDatabase(path, sqlFormula, fields, readOnlyOptions(), &rc);
        noteBusy(rc);
        return rows;
    }
    // A file of this store's own is opened for writing even to be read, so that SQLite can roll
    // back a journal left by an interrupted write. An open that fails is not logged here and
    // answers no value.
    lock();
    std::optional<QVariantList> rows;
    if (sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, nullptr)) {
        rows = dataFromDatabase(db, sqlFormula, fields);
        closeConnection(db);
    }
    unlock();
    return rows;
}

int QVVelmoraSQLite::forEachRowInSQLDatabase(const QString &path, const QString &sqlFormula, int fieldCount,
                                             const std::function<void(const Value *values)> &visit)
{
    if (isShared()) {
        const int rc = QVReadOnlySQLite::forEachRowInSQLDatabase(path, sqlFormula, fieldCount, visit, readOnlyOptions());
        noteBusy(rc);
        return rc;
    }
    lock();
    // This answer stands when the file cannot be opened, whatever the reason was.
    int rc = SQLITE_CANTOPEN;
    if (sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, nullptr)) {
        {
            // The inner block ends the statement before its connection is closed. visit is called
            // while the lock is held, so it should be brief.
            QVSQLiteStatement statement;
            rc = statement.prepare(db, sqlFormula);
            if (rc == SQLITE_OK)
                rc = stepRows(statement.handle(), fieldCount, visit);
            else
                noteBusy(rc);
        }
        closeConnection(db);
    }
    unlock();
    return rc;
}

std::optional<QVariantMap> QVVelmoraSQLite::infoOfDatabase(sqlite3 *db, const QString &watchingFolderPath, int *error)
{
    int rc = db ? lostTransaction(db, "infoOfDatabase") : SQLITE_MISUSE;
    QVSQLiteStatement statement;
    if (rc == SQLITE_OK) {
        rc = statement.prepare(db, texts().selectInfo, true);
        if (rc == SQLITE_OK)
            rc = statement.bindText(1, watchingFolderPath);
        if (rc != SQLITE_OK) {
            noteBusy(rc);
            qCWarning(lcVelmora, "infoOfDatabase: %s", sqlite3_errmsg(db));
        }
    }
    QVariantList rows;
    if (rc == SQLITE_OK)
        rc = readRows(statement.handle(), texts().infoFieldList, &rows);
    if (error)
        *error = rc;
    // A missing row also answers no value, but with error at SQLITE_OK; that is how a caller tells
    // a folder not yet indexed from a failed read.
    if (rc != SQLITE_OK || rows.isEmpty())
        return std::nullopt;
    // The table itself does not forbid several rows for one folder; then the one read last is
    // taken.
    return rows.last().toMap();
}

std::optional<QVariantMap> QVVelmoraSQLite::infoOfDatabaseAtPath(const QString &path, const QString &watchingFolderPath,
                                                                 int *error)
{
    lock();
    std::optional<QVariantMap> info;
    sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, "infoOfDatabaseAtPath");
    if (db) {
        info = infoOfDatabase(db, watchingFolderPath, error);
        closeConnection(db);
    } else if (error) {
        *error = SQLITE_CANTOPEN;
    }
    unlock();
    return info;
}

std::optional<QVariantMap> QVVelmoraSQLite::infoOfDatabaseAtPath(const QString &path, const QString &watchingFolderPath,
                                                                 QVLeftOutCounts *leftOut)
{
    lock();
    std::optional<QVariantMap> info;
    if (sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, "infoOfDatabaseAtPath")) {
        info = infoOfDatabase(db, watchingFolderPath);
        // An index cut short (a full disk, a kill) may have kept a summary
        // from before its last rows: the rows are what it holds.
        FileRowTotals rows;
        // The totals need a pass over the whole file table, so they are computed just for an index
        // marked as stopped. Only size and count are replaced, and when the totals cannot be read
        // the stored ones remain.
        if (info && info->value(kIndexStopped).toBool() && fileRowTotals(db, &rows) == SQLITE_OK) {
            info->insert(kTotSize, qulonglong(rows.size));
            info->insert(kItemsCount, qulonglong(rows.count));
        }
        // leftOut keeps what the caller put there when no counts could be read.
        if (info && leftOut) {
            if (std::optional<QVLeftOutCounts> counts = QVLeftOutCounts::readFromDatabase(db, watchingFolderPath))
                *leftOut = std::move(*counts);
        }
        closeConnection(db);
    }
    unlock();
    return info;
}

bool QVVelmoraSQLite::isHeldByAnotherThread() const
{
    if (!m_sqlLock)
        return false;
    // The answer describes this moment: the lock is not kept, so another thread can take it before
    // the caller acts on the result.
    if (!m_sqlLock->try_lock())
        return true;
    m_sqlLock->unlock(); // recursive: the caller's own hold counts as free
    return false;
}

int QVVelmoraSQLite::queryUserVersion(sqlite3 *db)
{
    static const char *const kName = "queryUserVersion";
    QVSQLiteStatement statement;
    if (statement.prepare(db, QStringLiteral("PRAGMA user_version;")) != SQLITE_OK) {
        qCWarning(lcVelmora, "%s: ERROR Preparing: , %s", kName, message(db));
        return 0;
    }
    // 0 is also the answer when the version could not be read, and SQLite gives it for a file
    // where none was set. Index files made here carry kUserVersion, which is 1.
    int version = 0;
    if (statement.step() == SQLITE_ROW) {
        version = sqlite3_column_int(statement.handle(), 0);
        qCDebug(lcVelmora, "%s: version %d", kName, version);
    }
    qCDebug(lcVelmora, "%s: the databaseVersion is: %d", kName, version);
    return version;
}

// ---- Updates --------------------------------------------------------------------

int QVVelmoraSQLite::updateDatabase(sqlite3 *db, const QString &sqlFormula, const QString &whereString)
{
    return updateDatabase(db, sqlFormula, QVariantList{whereString});
}

int QVVelmoraSQLite::updateDatabase(sqlite3 *db, const QString &sqlFormula, const QVariantList &values)
{
    int rc = db ? lostTransaction(db, "updateDatabase") : SQLITE_MISUSE;
    if (rc != SQLITE_OK)
        return rc;
    QVSQLiteStatement statement;
    rc = statement.prepare(db, sqlFormula, true);
    if (rc == SQLITE_OK)
        rc = statement.bindValues(values);
    // Success says that the statement ran, not that a row matched: an UPDATE that changes nothing
    // also answers SQLITE_OK.
    if (rc == SQLITE_OK) {
        rc = statement.step();
        rc = stepSucceeded(rc) ? SQLITE_OK : rc;
    }
    if (rc != SQLITE_OK)
        qCWarning(lcVelmora, "updateDatabase: %s", sqlite3_errmsg(db));
    return rc;
}

int QVVelmoraSQLite::updateDb(sqlite3 *db, const QString &sqlFormula)
{
    if (!db)
        return SQLITE_MISUSE;
    // Takes a complete text without parameters and does not keep it, since such a text usually
    // differs from call to call.
    return runPlainStatements(db, "updateDb", {{sqlFormula.toUtf8(), "updateDb: ", false}});
}

int QVVelmoraSQLite::updateBatchDatabase(sqlite3 *db, const QVariantList &dataToUpdate, const QString &sqlFormula)
{
    // The flags per row are needed by updateEachRow() but not passed on; the caller of this method
    // gets the first failure's code alone.
    std::vector<char> written;
    return updateEachRow(
        db, sqlFormula, size_t(dataToUpdate.size()),
        [&](QVSQLiteStatement &statement, size_t i) { return statement.bindValues(dataToUpdate[qsizetype(i)].toList()); },
        written, "updateBatchDatabase");
}

int QVVelmoraSQLite::updateEachRow(sqlite3 *db, const QString &sqlFormula, size_t count,
                                   const std::function<int(QVSQLiteStatement &, size_t)> &bindRow,
                                   std::vector<char> &written, const char *what)
{
    // Cleared before the first way out, so that after an early failure the flags show no row as
    // written.
    written.assign(count, 0);
    int rc = db ? lostTransaction(db, what) : SQLITE_MISUSE;
    if (rc != SQLITE_OK)
        return rc;
    QVSQLiteStatement statement;
    rc = statement.prepare(db, sqlFormula, true);
    if (rc != SQLITE_OK) {
        qCWarning(lcVelmora, "%s: %s", what, sqlite3_errmsg(db));
        return rc;
    }
    int firstFailure = SQLITE_OK;
    for (size_t i = 0; i < count; ++i) {
        // A reset keeps the bound values. Without this, a row that binds one value after a row
        // that bound two would reuse the second value of the former row; now that parameter is
        // NULL.
        sqlite3_clear_bindings(statement.handle());
        rc = bindRow(statement, i);
        if (rc == SQLITE_OK) {
            rc = statement.step();
            rc = stepSucceeded(rc) ? SQLITE_OK : rc;
        }
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
        // before the next row, after a failure too. The reset repeats the step's error, so the
        // message below is still this row's.
        statement.reset();
        if (rc == SQLITE_OK) {
            // Says that the row's statement ran. A transaction that is lost or rolled back
            // afterwards takes the row back without changing the flag.
            written[i] = 1;
            continue;
        }
        // A row that fails is left out and the next ones are still tried; the first code is kept
        // for the answer.
        qCWarning(lcVelmora, "%s: %s", what, sqlite3_errmsg(db));
        if (firstFailure == SQLITE_OK)
            firstFailure = rc;
        if (lostTransaction(db, what) != SQLITE_OK)
            break; // the rest would commit one by one
    }
    return firstFailure;
}

int QVVelmoraSQLite::updateDatabaseInBatch(const QString &path, const QVariantList &dataToUpdate,
                                           const QString &sqlFormula)
{
    lock();
    int rc = SQLITE_CANTOPEN;
    if (sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, "updateDatabaseInBatch")) {
        rc = beginTransaction(db);
        if (rc == SQLITE_OK) {
            rc = updateBatchDatabase(db, dataToUpdate, sqlFormula);
            // Committed even when some rows failed, so the others are kept while the caller still
            // gets the first failure. If SQLite dropped the transaction on the way, this call
            // answers that loss and clears it from the connection's state.
            const int committed = commitTransaction(db);
            if (rc == SQLITE_OK)
                rc = committed;
        }
        closeConnection(db);
    }
    unlock();
    return rc;
}

int QVVelmoraSQLite::updateDatabaseWithPath(const QString &path, const QString &sqlFormula, const QString &whereString)
{
    return updateDatabaseWithPath(path, sqlFormula, QVariantList{whereString});
}

int QVVelmoraSQLite::updateDatabaseWithPath(const QString &path, const QString &sqlFormula, const QVariantList &values)
{
    lock();
    int rc = SQLITE_CANTOPEN;
    if (sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, "updateDatabaseWithPath")) {
        // No transaction is opened: in autocommit mode the one statement is a transaction of its
        // own.
        rc = updateDatabase(db, sqlFormula, values);
        closeConnection(db);
    }
    unlock();
    return rc;
}

// ---- Transactions ---------------------------------------------------------------

int QVVelmoraSQLite::beginTransaction(sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    // IMMEDIATE takes the write lock now. A busy database thus shows here, after the busy timeout,
    // and not at the first write in the middle of a job. SQLite does not nest transactions, so a
    // second begin fails.
    if (int rc = runPlainStatements(db, "beginTransaction",
                                    {{QByteArrayLiteral("BEGIN IMMEDIATE"), "beginTransaction: "}}, kNotesBusy))
        return rc;
    // Told only after the BEGIN succeeded; a state that believed in a transaction SQLite never
    // opened would report it as lost.
    if (QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db))
        state->transactionBegan();
    return SQLITE_OK;
}

int QVVelmoraSQLite::commitTransaction(sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db);
    const int rc =
        runPlainStatements(db, "commitTransaction", {{QByteArrayLiteral("COMMIT"), "commitTransaction: "}}, kNotesBusy);
    // A COMMIT that fails with busy leaves the transaction open. It is rolled back here, since
    // Transaction and QVTransactionBatch both count it as ended after this call. In autocommit
    // mode SQLite has ended it already.
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db))
        runStatement(db, QByteArrayLiteral("ROLLBACK"));
    // Done after a failure as well, so that the next beginTransaction() is not turned away because
    // of a transaction that is over.
    if (state)
        state->transactionEnded();
    return rc;
}

int QVVelmoraSQLite::rollbackTransaction(sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    int rc = SQLITE_OK;
    // When SQLite has already rolled back, another ROLLBACK would be an error, so it is skipped
    // and the answer is SQLITE_OK. This method does not ask lostTransaction() first, because it is
    // the way on after such a loss: the state is told below that the transaction has ended.
    if (!sqlite3_get_autocommit(db)) {
        rc = runStatement(db, QByteArrayLiteral("ROLLBACK"));
        if (rc != SQLITE_OK)
            qCWarning(lcVelmora, "rollbackTransaction: %s", sqlite3_errmsg(db));
    }
    if (QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db))
        state->transactionEnded();
    return rc;
}

bool QVVelmoraSQLite::isInTransaction(sqlite3 *db) const
{
    return db && !sqlite3_get_autocommit(db);
}

int QVVelmoraSQLite::beginSavepoint(sqlite3 *db, const QString &name)
{
    if (!db || !isValidSavepointName(name))
        return SQLITE_MISUSE;
    if (int rc = runPlainStatements(db, "beginSavepoint",
                                    {{QStringLiteral("SAVEPOINT %1").arg(name).toUtf8(), "beginSavepoint: "}}))
        return rc;
    // The state is told the name as well, because a savepoint outside a transaction opens one that
    // SQLite can drop just the same.
    if (QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db))
        state->savepointBegan(name);
    return SQLITE_OK;
}

int QVVelmoraSQLite::releaseSavepoint(sqlite3 *db, const QString &name)
{
    if (!db || !isValidSavepointName(name))
        return SQLITE_MISUSE;
    // Releasing the outermost savepoint is a commit and can find the database busy, hence the
    // note. After a failure the state is left as it was, and the caller can try again or roll
    // back.
    if (int rc =
            runPlainStatements(db, "releaseSavepoint",
                               {{QStringLiteral("RELEASE %1").arg(name).toUtf8(), "releaseSavepoint: "}}, kNotesBusy))
        return rc;
    if (QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db)) {
        state->savepointEnded(name);
        if (sqlite3_get_autocommit(db)) // the outermost savepoint was the transaction
            state->transactionEnded();
    }
    return SQLITE_OK;
}

int QVVelmoraSQLite::rollbackToSavepoint(sqlite3 *db, const QString &name)
{
    if (!db || !isValidSavepointName(name))
        return SQLITE_MISUSE;
    // ROLLBACK TO keeps the savepoint open, so the RELEASE after it is needed to remove the name.
    // For an outermost savepoint it also ends the transaction, with nothing of the undone work
    // written.
    if (int rc = runPlainStatements(db, "rollbackToSavepoint",
                                    {{QStringLiteral("ROLLBACK TO %1").arg(name).toUtf8(), "rollbackToSavepoint: "},
                                     {QStringLiteral("RELEASE %1").arg(name).toUtf8(), "rollbackToSavepoint: "}}))
        return rc;
    if (QVSQLiteConnectionState *state = QVSQLiteConnectionState::of(db)) {
        state->savepointEnded(name);
        if (sqlite3_get_autocommit(db))
            state->transactionEnded();
    }
    return SQLITE_OK;
}

QString QVVelmoraSQLite::likePatternWithPrefix(const QString &key)
{
    // The colon is the escape character, so the LIKE that uses the pattern has to say ESCAPE ':'.
    // The key "a_b:c%" becomes "a:_b::c:%%", where just the last % is a wildcard. An empty key
    // gives "%", which matches every text.
    QString pattern;
    pattern.reserve(key.size() + 8);
    for (QChar c : key) {
        if (c == QLatin1Char(':'))
            pattern += QLatin1String("::");
        else if (c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern += QLatin1Char(':') + c;
        else
            pattern += c;
    }
    pattern += QLatin1Char('%');
    return pattern;
}
