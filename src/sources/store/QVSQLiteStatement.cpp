/*
 * Carries one SQL text through its life on a connection: prepare() gets a compiled statement, the
 * bind methods fill its parameters, step() runs it, and the destructor or the next prepare() lets
 * it go. Given a connection state, prepare() first asks it for a kept statement of the same text,
 * and release() hands the statement back there instead of finalizing it. Codes of failed compiles
 * and steps go to the connection's state as well as to the caller.
 */
#include "sources/store/QVSQLiteStatement.h"

#include "platform/PathBytes.h"
#include "sources/store/QVSQLiteConnectionState.h"

#include <sqlite3.h>

#include <limits>

QVSQLiteStatement::~QVSQLiteStatement()
{
    release();
}

void QVSQLiteStatement::release()
{
    if (!m_stmt)
        return;
    // The text goes along as the key by which a later take() finds the statement.
    if (m_keptBy)
        m_keptBy->give(m_sql, m_stmt);
    else
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_keptBy = nullptr;
}

int QVSQLiteStatement::prepare(sqlite3 *db, const QString &sql, bool reuse)
{
    return prepare(db, sql.toUtf8(), reuse);
}

int QVSQLiteStatement::prepare(sqlite3 *db, const QByteArray &utf8Sql, bool reuse)
{
    return prepare(db, utf8Sql, reuse ? QVSQLiteConnectionState::of(db) : nullptr);
}

int QVSQLiteStatement::prepare(sqlite3 *db, const QByteArray &utf8Sql, QVSQLiteConnectionState *state)
{
    // Lets go of a former statement while m_sql still holds its text; were the new text assigned
    // first, it would become the key of the old statement.
    release();
    m_db = db;
    if (!db)
        return SQLITE_MISUSE;
    m_sql = utf8Sql;
    if (state) {
        if (sqlite3_stmt *kept = state->take(m_sql)) {
            m_stmt = kept;
            m_keptBy = state;
            return SQLITE_OK;
        }
    }
    const unsigned flags = state ? SQLITE_PREPARE_PERSISTENT : 0;
    // No tail is asked for, so one statement is compiled and text after it is ignored.
    const int rc = sqlite3_prepare_v3(db, m_sql.constData(), int(m_sql.size()), flags, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        QVSQLiteConnectionState::noteResult(db, rc);
        return rc;
    }
    if (!m_stmt) // only blanks or a comment: nothing to run
        return SQLITE_MISUSE;
    m_keptBy = state;
    return SQLITE_OK;
}

int QVSQLiteStatement::bindText(int index, const QString &text)
{
    if (!m_stmt)
        return SQLITE_MISUSE;
    // A path's own bytes, which need not be UTF-8; any other text is UTF-8.
    const QByteArray bytes = platform::bytesOfPath(text);
    return sqlite3_bind_text64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

int QVSQLiteStatement::bindValue(int index, const QVariant &value)
{
    if (!m_stmt)
        return SQLITE_MISUSE;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return sqlite3_bind_int64(m_stmt, index, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // 2^63 (9223372036854775808) is one above the signed range, so it goes in as a double
        // instead of wrapping to a negative number.
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return sqlite3_bind_double(m_stmt, index, double(v));
        return sqlite3_bind_int64(m_stmt, index, qint64(v));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return sqlite3_bind_double(m_stmt, index, value.toDouble());
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return sqlite3_bind_null(m_stmt, index);
    // Bytes already encoded go in as text: in SQLite a BLOB does not equal a text of the same
    // bytes.
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_text64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    default:
        return bindText(index, value.toString());
    }
}

int QVSQLiteStatement::bindValues(const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int rc = bindValue(int(i + 1), values.at(i));
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int QVSQLiteStatement::step()
{
    if (!m_stmt)
        return SQLITE_MISUSE;
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        QVSQLiteConnectionState::noteResult(m_db, rc);
    return rc;
}

void QVSQLiteStatement::reset()
{
    // sqlite3_reset() repeats the code of a failed step, which step() has already answered, so it
    // is dropped. The bound values stay.
    if (m_stmt)
        sqlite3_reset(m_stmt);
}
