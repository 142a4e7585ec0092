#include "library/QVReadOnlySQLite.h"

#include "platform/Log.h"
#include "platform/Utf8.h"
#include "platform/PathBytes.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// SQLite's lock bytes (os_unix.c): the pending byte, the reserved byte and
// the shared range. A writer holds a write lock somewhere in them.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;

// Whether another process holds a write lock on the file, asked without
// taking any lock. Closing the probe's descriptor drops whatever POSIX locks
// this process holds on the file: only files we never write are probed.
bool writeLockIsHeld(const QByteArray &encodedPath)
{
    const int fd = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false; // the open below reports it
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kPendingByte;
    probe.l_len = kLockBytes;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// "file:" URI of the path with every byte but the unreserved ones escaped, so
// that no "?" or "#" of a file name reaches SQLite's URI parser.
QByteArray immutableUri(const QByteArray &encodedPath)
{
    QByteArray uri("file:");
    uri.reserve(encodedPath.size() * 3 + 20);
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : encodedPath) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '/' || u == '-'
            || u == '.' || u == '_' || u == '~') {
            uri.append(c);
        } else {
            uri.append('%');
            uri.append(hex[u >> 4]);
            uri.append(hex[u & 0xf]);
        }
    }
    uri.append("?immutable=1");
    return uri;
}

sqlite3 *openReadOnly(const QString &path, const QVReadOnlySQLite::Options &options, int *code)
{
    *code = SQLITE_CANTOPEN;
    if (path.isEmpty())
        return nullptr; // SQLite would open a private temporary database
    int rc = SQLITE_OK;
    sqlite3 *db = nullptr;
    if (options.foreignFile) {
        const QByteArray encoded = platform::bytesOfPath(QDir(path).absolutePath());
        if (writeLockIsHeld(encoded)) {
            *code = SQLITE_BUSY;
            return nullptr;
        }
        rc = sqlite3_open_v2(immutableUri(encoded).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    } else {
        rc = sqlite3_open_v2(platform::bytesOfPath(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        *code = rc;
        return nullptr;
    }
    sqlite3_busy_timeout(db, qMax(0, options.busyTimeout));
    *code = SQLITE_OK;
    return db;
}

// Opens the file, prepares the statement and hands it to step; SQLite's code.
int runStatement(const QString &path, const QString &sqlFormula, const QVReadOnlySQLite::Options &options,
                 const std::function<int(sqlite3_stmt *)> &step)
{
    int rc = SQLITE_CANTOPEN;
    sqlite3 *db = openReadOnly(path, options, &rc);
    if (!db)
        return rc;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = sqlFormula.toUtf8();
    rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = stmt ? step(stmt) : SQLITE_MISUSE; // only blanks or a comment: no rows stand for a table
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return rc;
}

} // namespace

QVariant QVReadOnlySQLite::Value::toVariant() const
{
    switch (type) {
    case SQLITE_INTEGER:
        return integer;
    case SQLITE_FLOAT:
        return real;
    default:
        return platform::pathFromBytes(QByteArrayView(text.data(), qsizetype(text.size())));
    }
}

int QVReadOnlySQLite::stepRows(sqlite3_stmt *stmt, int count, const std::function<void(const Value *)> &visit,
                               Text textRule)
{
    std::vector<Value> values(size_t(qMax(0, count)));
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return SQLITE_OK;
        if (rc != SQLITE_ROW) {
            // Busy, I/O error, a damaged file: the rows so far are not the table.
            qCWarning(lcVelmora, "getData: %s", sqlite3_errmsg(sqlite3_db_handle(stmt)));
            return rc;
        }
        int usable = 0;
        for (; usable < count; ++usable) {
            Value &value = values[size_t(usable)];
            value.type = sqlite3_column_type(stmt, usable);
            switch (value.type) {
            case SQLITE_INTEGER:
                value.integer = qint64(sqlite3_column_int64(stmt, usable));
                continue;
            case SQLITE_FLOAT:
                value.real = sqlite3_column_double(stmt, usable);
                continue;
            case SQLITE_TEXT: {
                const unsigned char *text = sqlite3_column_text(stmt, usable);
                const int bytes = sqlite3_column_bytes(stmt, usable);
                const std::string_view view(reinterpret_cast<const char *>(text), size_t(bytes));
                if (!text || (textRule == Text::Utf8Only && !platform::isValidUtf8(view)))
                    break;
                value.text = view;
                continue;
            }
            default: // NULL, BLOB, or a column the statement does not have
                break;
            }
            break;
        }
        if (usable == count)
            visit(values.data());
    }
}

int QVReadOnlySQLite::readRows(sqlite3_stmt *stmt, const QString &fields, QVariantList *rows, Text text)
{
    const QStringList keys = fields.split(QStringLiteral(", "));
    const int count = int(keys.size());
    return stepRows(
        stmt, count,
        [&](const Value *values) {
            QVariantMap row;
            for (int i = 0; i < count; ++i)
                row.insert(keys.at(i), values[i].toVariant());
            rows->append(row);
        },
        text);
}

namespace {

QVReadOnlySQLite::Text textRuleOf(const QVReadOnlySQLite::Options &options)
{
    return options.foreignFile ? QVReadOnlySQLite::Text::Utf8Only : QVReadOnlySQLite::Text::PathBytes;
}

} // namespace

std::optional<QVariantList> QVReadOnlySQLite::dataFromSQLDatabase(const QString &path, const QString &sqlFormula,
                                                                  const QString &fields, const Options &options,
                                                                  int *code)
{
    QVariantList rows;
    const int rc = runStatement(path, sqlFormula, options,
                                [&](sqlite3_stmt *stmt) { return readRows(stmt, fields, &rows, textRuleOf(options)); });
    if (code)
        *code = rc;
    if (rc != SQLITE_OK)
        return std::nullopt;
    return rows;
}

int QVReadOnlySQLite::forEachRowInSQLDatabase(const QString &path, const QString &sqlFormula, int fieldCount,
                                              const std::function<void(const Value *values)> &visit,
                                              const Options &options)
{
    return runStatement(path, sqlFormula, options,
                        [&](sqlite3_stmt *stmt) { return stepRows(stmt, fieldCount, visit, textRuleOf(options)); });
}
