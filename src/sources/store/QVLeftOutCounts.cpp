#include "sources/store/QVLeftOutCounts.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"

#include <sqlite3.h>

#include <iterator>

namespace {

const QString kUnreadableFilesKey = QStringLiteral("left_out_unreadable_files");
const QString kFirstUnreadableFileKey = QStringLiteral("left_out_first_unreadable_file");
const QString kUnreadableFoldersKey = QStringLiteral("left_out_unreadable_folders");
const QString kFirstUnreadableFolderKey = QStringLiteral("left_out_first_unreadable_folder");
const QString kInvalidNameKey = QStringLiteral("left_out_invalid_name");
const QString kFirstInvalidNameKey = QStringLiteral("left_out_first_invalid_name");
const QString kTooDeepKey = QStringLiteral("left_out_too_deep");
const QString kFirstTooDeepKey = QStringLiteral("left_out_first_too_deep");
const QString kPseudoKey = QStringLiteral("left_out_pseudo_file_system");
const QString kFirstPseudoPathKey = QStringLiteral("left_out_first_pseudo_path");
const QString kVanishedKey = QStringLiteral("left_out_vanished");
const QString kKindsApartKey = QStringLiteral("left_out_kinds_apart");
const QString kFirstOfAllKey = QStringLiteral("left_out_first_path");

// "unreadable" and "first_path" keep their first meaning (files and folders
// together, the first item of any kind a user can mend), so that a program
// that reads only them still tells the truth; the columns after them tell
// the kinds apart.
constexpr const char *kCreateSQL = "CREATE TABLE IF NOT EXISTS 'QVVleft_out' ('folder_path' TEXT PRIMARY KEY, "
                                   "'unreadable' INTEGER, 'invalid_name' INTEGER, 'too_deep' INTEGER, "
                                   "'vanished' INTEGER, 'first_path' TEXT, 'pseudo_file_system' INTEGER, "
                                   "'first_pseudo_path' TEXT, 'unreadable_folders' INTEGER, "
                                   "'first_unreadable_file' TEXT, 'first_unreadable_folder' TEXT, "
                                   "'first_invalid_name' TEXT, 'first_too_deep' TEXT)";
// Columns added after the table's first form, in order; a table of before gets them at its next write.
constexpr const char *kAddedColumnsSQL[] = {
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_path' TEXT",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'pseudo_file_system' INTEGER",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_pseudo_path' TEXT",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'unreadable_folders' INTEGER",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_unreadable_file' TEXT",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_unreadable_folder' TEXT",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_invalid_name' TEXT",
    "ALTER TABLE 'QVVleft_out' ADD COLUMN 'first_too_deep' TEXT",
};
constexpr const char *kWriteSQL =
    "INSERT OR REPLACE INTO 'QVVleft_out' ('folder_path', 'unreadable', 'invalid_name', 'too_deep', 'vanished', "
    "'first_path', 'pseudo_file_system', 'first_pseudo_path', 'unreadable_folders', 'first_unreadable_file', "
    "'first_unreadable_folder', 'first_invalid_name', 'first_too_deep') "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// From the newest form of the table to the first: the columns a read asks for.
constexpr const char *kReadSQL[] = {
    "SELECT unreadable, invalid_name, too_deep, vanished, first_path, pseudo_file_system, first_pseudo_path, "
    "unreadable_folders, first_unreadable_file, first_unreadable_folder, first_invalid_name, first_too_deep "
    "FROM 'QVVleft_out' WHERE folder_path = ?",
    "SELECT unreadable, invalid_name, too_deep, vanished, first_path, pseudo_file_system, first_pseudo_path "
    "FROM 'QVVleft_out' WHERE folder_path = ?",
    "SELECT unreadable, invalid_name, too_deep, vanished, first_path FROM 'QVVleft_out' WHERE folder_path = ?",
    "SELECT unreadable, invalid_name, too_deep, vanished FROM 'QVVleft_out' WHERE folder_path = ?",
};
constexpr int kReadColumns[] = {12, 7, 5, 4};
constexpr const char *kHasTableSQL = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'QVVleft_out'";

struct Statement
{
    sqlite3_stmt *statement = nullptr;
    ~Statement() { sqlite3_finalize(statement); }
};

// Paths are kept as their bytes, as in the index's other text columns.
int bindPath(sqlite3_stmt *statement, int index, const QString &path)
{
    const QByteArray bytes = platform::bytesOfPath(path);
    return sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

} // namespace

QString QVLeftOutCounts::firstPath() const
{
    if (!kindsApart)
        return firstOfAll;
    for (const Kind *kind : {&unreadableFiles, &unreadableFolders, &invalidName, &tooDeep})
        if (kind->count > 0)
            return kind->firstPath;
    return QString();
}

QVariantMap QVLeftOutCounts::toInfo() const
{
    return {{kUnreadableFilesKey, unreadableFiles.count},
            {kFirstUnreadableFileKey, unreadableFiles.firstPath},
            {kUnreadableFoldersKey, unreadableFolders.count},
            {kFirstUnreadableFolderKey, unreadableFolders.firstPath},
            {kInvalidNameKey, invalidName.count},
            {kFirstInvalidNameKey, invalidName.firstPath},
            {kTooDeepKey, tooDeep.count},
            {kFirstTooDeepKey, tooDeep.firstPath},
            {kPseudoKey, pseudoFileSystem.count},
            {kFirstPseudoPathKey, pseudoFileSystem.firstPath},
            {kVanishedKey, vanished},
            {kKindsApartKey, kindsApart},
            {kFirstOfAllKey, firstOfAll}};
}

QVLeftOutCounts QVLeftOutCounts::fromInfo(const QVariantMap &info)
{
    const auto kind = [&info](const QString &count, const QString &first) {
        return Kind{info.value(count).toLongLong(), info.value(first).toString()};
    };
    QVLeftOutCounts counts;
    counts.unreadableFiles = kind(kUnreadableFilesKey, kFirstUnreadableFileKey);
    counts.unreadableFolders = kind(kUnreadableFoldersKey, kFirstUnreadableFolderKey);
    counts.invalidName = kind(kInvalidNameKey, kFirstInvalidNameKey);
    counts.tooDeep = kind(kTooDeepKey, kFirstTooDeepKey);
    counts.pseudoFileSystem = kind(kPseudoKey, kFirstPseudoPathKey);
    counts.vanished = info.value(kVanishedKey).toLongLong();
    counts.kindsApart = info.value(kKindsApartKey, true).toBool();
    counts.firstOfAll = info.value(kFirstOfAllKey).toString();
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
    // A row of the earlier form written again (nothing does today) keeps its meaning.
    const qint64 folders = kindsApart ? unreadableFolders.count : 0;
    const struct
    {
        qint64 number = 0;
        const QString *text = nullptr;
    } values[] = {
        {0, &folderPath},
        {unreadableFiles.count + folders},
        {invalidName.count},
        {tooDeep.count},
        {vanished},
        {0, nullptr}, // first_path, below
        {pseudoFileSystem.count},
        {0, &pseudoFileSystem.firstPath},
        {folders},
        {0, &unreadableFiles.firstPath},
        {0, &unreadableFolders.firstPath},
        {0, &invalidName.firstPath},
        {0, &tooDeep.firstPath},
    };
    const QString first = firstPath();
    for (int i = 0; i < int(std::size(values)) && rc == SQLITE_OK; ++i) {
        const QString *text = i == 5 ? &first : values[i].text;
        rc = text ? bindPath(write.statement, i + 1, *text)
                  : sqlite3_bind_int64(write.statement, i + 1, values[i].number);
    }
    if (rc == SQLITE_OK && !kindsApart) {
        // No kinds to tell: the columns that tell them stay empty.
        for (int column = 9; column <= 13 && rc == SQLITE_OK; ++column)
            rc = sqlite3_bind_null(write.statement, column);
    }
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
    if (bindPath(read.statement, 1, folderPath) != SQLITE_OK)
        return std::nullopt;
    QVLeftOutCounts counts;
    const int rc = sqlite3_step(read.statement);
    if (rc == SQLITE_DONE)
        return counts;
    if (rc != SQLITE_ROW)
        return std::nullopt;
    sqlite3_stmt *row = read.statement;
    const auto pathAt = [row, columns](int column) {
        if (column >= columns)
            return QString();
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
        return text ? platform::pathFromBytes(QByteArrayView(text, sqlite3_column_bytes(row, column))) : QString();
    };
    const auto numberAt = [row, columns](int column) {
        return column < columns ? qMax<qint64>(0, sqlite3_column_int64(row, column)) : 0;
    };
    const qint64 unreadable = numberAt(0);
    counts.invalidName.count = numberAt(1);
    counts.tooDeep.count = numberAt(2);
    counts.vanished = numberAt(3);
    counts.pseudoFileSystem = {numberAt(5), pathAt(6)};
    // A row written before the kinds were kept apart (or in a table of an
    // earlier form) has nothing in the column of the unreadable folders.
    counts.kindsApart = columns > 7 && sqlite3_column_type(row, 7) != SQLITE_NULL;
    if (!counts.kindsApart) {
        counts.unreadableFiles.count = unreadable;
        counts.firstOfAll = pathAt(4);
        return counts;
    }
    counts.unreadableFolders = {qMin(numberAt(7), unreadable), pathAt(9)};
    counts.unreadableFiles = {unreadable - counts.unreadableFolders.count, pathAt(8)};
    counts.invalidName.firstPath = pathAt(10);
    counts.tooDeep.firstPath = pathAt(11);
    return counts;
}
