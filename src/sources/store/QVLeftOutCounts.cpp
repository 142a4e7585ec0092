#include "sources/store/QVLeftOutCounts.h"

#include "platform/Log.h"

#include <sqlite3.h>

#include <iterator>

namespace {

const QString kUnreadableKey = QStringLiteral("left_out_unreadable");
const QString kInvalidNameKey = QStringLiteral("left_out_invalid_name");
const QString kTooDeepKey = QStringLiteral("left_out_too_deep");
const QString kVanishedKey = QStringLiteral("left_out_vanished");
const QString kFirstPathKey = QStringLiteral("left_out_first_path");
const QString kPseudoKey = QStringLiteral("left_out_pseudo_file_system");
const QString kFirstPseudoPathKey = QStringLiteral("left_out_first_pseudo_path");

constexpr const char *kCreateSQL = "CREATE TABLE IF NOT EXISTS 'QVVleft_out' ('folder_path' TEXT PRIMARY KEY, "
                                   "'unreadable' INTEGER, 'invalid_name' INTEGER, 'too_deep' INTEGER, "
                                   "'vanished' INTEGER, 'first_path' TEXT, 'pseudo_file_system' INTEGER, "
                                   "'first_pseudo_path' TEXT)";
// Columns added after the table's first form, in order; a table of before gets them at its next write.
constexpr const char *kAddedColumnsSQL[] = {
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_path' TEXT",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'pseudo_file_system' INTEGER",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_pseudo_path' TEXT",
};
constexpr const char *kWriteSQL = "INSERT OR REPLACE INTO 'QVVleft_out' ('folder_path', 'unreadable', "
                                  "'invalid_name', 'too_deep', 'vanished', 'first_path', 'pseudo_file_system', "
                                  "'first_pseudo_path') VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// From the newest form of the table to the first: the columns a read asks for.
constexpr const char *kReadSQL[] = {
    "SELECT unreadable, invalid_name, too_deep, vanished, first_path, pseudo_file_system, first_pseudo_path "
    "FROM 'QVVleft_out' WHERE folder_path = ?",
    "SELECT unreadable, invalid_name, too_deep, vanished, first_path FROM 'QVVleft_out' WHERE folder_path = ?",
    "SELECT unreadable, invalid_name, too_deep, vanished FROM 'QVVleft_out' WHERE folder_path = ?",
};
constexpr int kReadColumns[] = {7, 5, 4};
constexpr const char *kHasTableSQL = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'QVVleft_out'";

struct Statement
{
    sqlite3_stmt *statement = nullptr;
    ~Statement() { sqlite3_finalize(statement); }
};

int bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

QVariantMap QVLeftOutCounts::toInfo() const
{
    return {{kUnreadableKey, unreadable},
            {kInvalidNameKey, invalidName},
            {kTooDeepKey, tooDeep},
            {kVanishedKey, vanished},
            {kFirstPathKey, firstPath},
            {kPseudoKey, pseudoFileSystem},
            {kFirstPseudoPathKey, firstPseudoPath}};
}

QVLeftOutCounts QVLeftOutCounts::fromInfo(const QVariantMap &info)
{
    QVLeftOutCounts counts;
    counts.unreadable = info.value(kUnreadableKey).toLongLong();
    counts.invalidName = info.value(kInvalidNameKey).toLongLong();
    counts.tooDeep = info.value(kTooDeepKey).toLongLong();
    counts.vanished = info.value(kVanishedKey).toLongLong();
    counts.firstPath = info.value(kFirstPathKey).toString();
    counts.pseudoFileSystem = info.value(kPseudoKey).toLongLong();
    counts.firstPseudoPath = info.value(kFirstPseudoPathKey).toString();
    return counts;
}

int QVLeftOutCounts::writeToDatabase(sqlite3 *db, const QString &folderPath) const
{
    if (!db)
        return SQLITE_MISUSE;
    int rc = sqlite3_exec(db, kCreateSQL, nullptr, nullptr, nullptr);
    Statement write;
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(db, kWriteSQL, -1, &write.statement, nullptr);
        // A table of an earlier form: it gets the columns it lacks (those it has refuse).
        if (rc != SQLITE_OK) {
            for (const char *add : kAddedColumnsSQL)
                sqlite3_exec(db, add, nullptr, nullptr, nullptr);
            rc = sqlite3_prepare_v2(db, kWriteSQL, -1, &write.statement, nullptr);
        }
    }
    if (rc == SQLITE_OK)
        rc = bindText(write.statement, 1, folderPath);
    const qint64 values[] = {unreadable, invalidName, tooDeep, vanished};
    for (int i = 0; i < 4 && rc == SQLITE_OK; ++i)
        rc = sqlite3_bind_int64(write.statement, i + 2, values[i]);
    if (rc == SQLITE_OK)
        rc = bindText(write.statement, 6, firstPath);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(write.statement, 7, pseudoFileSystem);
    if (rc == SQLITE_OK)
        rc = bindText(write.statement, 8, firstPseudoPath);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(write.statement);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK)
        qCWarning(lcVelmora, "left-out counts not written: %s", sqlite3_errmsg(db));
    return rc;
}

std::optional<QVLeftOutCounts> QVLeftOutCounts::readFromDatabase(sqlite3 *db, const QString &folderPath)
{
    if (!db)
        return std::nullopt;
    Statement hasTable;
    if (sqlite3_prepare_v2(db, kHasTableSQL, -1, &hasTable.statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    const int found = sqlite3_step(hasTable.statement);
    if (found == SQLITE_DONE)
        return QVLeftOutCounts(); // written before the table existed
    if (found != SQLITE_ROW)
        return std::nullopt;
    Statement read;
    int columns = 0;
    for (size_t form = 0; form < std::size(kReadSQL) && columns == 0; ++form) {
        if (sqlite3_prepare_v2(db, kReadSQL[form], -1, &read.statement, nullptr) == SQLITE_OK)
            columns = kReadColumns[form];
    }
    if (columns == 0)
        return std::nullopt;
    if (bindText(read.statement, 1, folderPath) != SQLITE_OK)
        return std::nullopt;
    QVLeftOutCounts counts;
    const int rc = sqlite3_step(read.statement);
    if (rc == SQLITE_DONE)
        return counts;
    if (rc != SQLITE_ROW)
        return std::nullopt;
    const auto textAt = [&](int column) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(read.statement, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(read.statement, column)) : QString();
    };
    counts.unreadable = sqlite3_column_int64(read.statement, 0);
    counts.invalidName = sqlite3_column_int64(read.statement, 1);
    counts.tooDeep = sqlite3_column_int64(read.statement, 2);
    counts.vanished = sqlite3_column_int64(read.statement, 3);
    if (columns > 4)
        counts.firstPath = textAt(4);
    if (columns > 5) {
        counts.pseudoFileSystem = sqlite3_column_int64(read.statement, 5);
        counts.firstPseudoPath = textAt(6);
    }
    return counts;
}
