#pragma once

// Helpers for the store's tests: a raw SQLite connection to look at files the
// store wrote (or to damage and lock them), and row dictionaries.
#include "platform/PathBytes.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "TestEnv.h"

#include <QFile>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <optional>

namespace storetest {

// A text column as the store reads it back: its bytes, which need not be UTF-8.
inline QString storedText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return platform::pathFromBytes(QByteArrayView(text, text ? sqlite3_column_bytes(stmt, column) : 0));
}

class RawDb
{
public:
    explicit RawDb(const QString &path, int flags = SQLITE_OPEN_READWRITE)
    {
        if (sqlite3_open_v2(platform::bytesOfPath(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        // A test reads while a job of the code under test may be committing.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    sqlite3 *handle() const { return m_db; }

    int exec(const QString &sql) const
    {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }

    // First column of the first row: integer, real, text or an invalid value.
    QVariant scalar(const QString &sql) const
    {
        sqlite3_stmt *stmt = nullptr;
        QVariant value;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW) {
            switch (sqlite3_column_type(stmt, 0)) {
            case SQLITE_INTEGER:
                value = qint64(sqlite3_column_int64(stmt, 0));
                break;
            case SQLITE_FLOAT:
                value = sqlite3_column_double(stmt, 0);
                break;
            case SQLITE_TEXT:
                value = storedText(stmt, 0);
                break;
            default:
                break;
            }
        }
        sqlite3_finalize(stmt);
        return value;
    }

    qint64 count(const QString &table) const
    {
        return scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong();
    }

private:
    sqlite3 *m_db = nullptr;
};

inline QVariantMap fileRow(qint64 id, const QString &partialPath, qint64 size = 100, double date = 600000000.5,
                           const QString &hash = QStringLiteral("0123456789abcdef0123456789abcdef"))
{
    return {{qvvdb::kFileID, id},
            {qvvdb::kPartialPath, partialPath},
            {qvvdb::kTotSize, size},
            {qvvdb::kFileModifiedDate, date},
            {qvvdb::kHash, hash}};
}

inline QVariantMap infoRow(const QString &folder, qint64 size, qint64 count, qint64 lastID, bool stopped)
{
    return {{qvvdb::kFolderPath, folder},
            {qvvdb::kTotSize, size},
            {qvvdb::kItemsCount, count},
            {qvvdb::kLastFileID, lastID},
            {qvvdb::kIndexStopped, stopped}};
}

inline QStringList column(const std::optional<QVariantList> &rows, const QString &key)
{
    QStringList values;
    if (rows) {
        for (const QVariant &row : *rows)
            values << row.toMap().value(key).toString();
    }
    return values;
}

// A per-source store and an index file with its tables, open on the test's thread.
class IndexFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        path = tree.path(QStringLiteral("Databases/Pictures/Photos.vdb"));
        tree.createDir(QStringLiteral("Databases/Pictures"));
        ASSERT_TRUE(store.createDatabaseWithFilePath(path));
        db = store.openDatabaseAtPath(path);
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(store.createFileTableIntoDatabase(db), SQLITE_OK);
        ASSERT_EQ(store.createInfoTableToDatabase(db), SQLITE_OK);
    }
    void TearDown() override { store.closeDatabase(db); }

    // The rows of "QVVfiles" by path, as the search reads them.
    std::optional<QVariantList> allFiles(sqlite3 *connection = nullptr)
    {
        return store.dataFromDatabase(connection ? connection : db,
                                      QStringLiteral("SELECT file_ID, partial_path, tot_size, file_modified_date, "
                                                     "hash, duplicate_is_accepted, duplicate_accepted_date, "
                                                     "hidden_by_the_system FROM QVVfiles ORDER BY partial_path"),
                                      kAllFields);
    }

    const QString kAllFields = QStringLiteral("file_ID, partial_path, tot_size, file_modified_date, hash, "
                                              "duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system");
    testenv::TempTree tree;
    QVVelmoraSQLite store;
    QString path;
    sqlite3 *db = nullptr;
};

} // namespace storetest
