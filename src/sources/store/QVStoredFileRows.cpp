#include "sources/store/QVStoredFileRows.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "sources/store/QVFileTableScan.h"
#include "sources/store/QVSQLiteStatement.h"

#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <limits>

namespace {

enum Column {
    kRowid,
    kFileID,
    kPartialPath,
    kTotSize,
    kModified,
    kHash,
    kGroup,
    kAccepted,
    kAcceptedDate,
    kHidden,
    kColumns
};

const char *selectStatement()
{
    return "SELECT rowid, file_ID, partial_path, tot_size, file_modified_date, hash, duplicate_group_id, "
           "duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system FROM QVVfiles ORDER BY rowid";
}

// A unique index, not partial, on partial_path alone.
const char *uniqueIndexStatement()
{
    return "SELECT 1 FROM pragma_index_list('QVVfiles') AS l WHERE l.\"unique\" = 1 AND l.partial = 0 "
           "AND (SELECT count(*) FROM pragma_index_info(l.name)) = 1 "
           "AND (SELECT name FROM pragma_index_info(l.name)) = 'partial_path'";
}

// The values are read through sqlite3_column_value() once per column: each
// sqlite3_column_*() call takes the connection's mutex. The connection is this
// thread's alone while it reads.
std::string_view textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string_view(text, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

// As the store's row reader hands a column on: a number, or text (a path's
// bytes, which need not be UTF-8); false for NULL or a BLOB.
bool readable(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return true;
    case SQLITE_TEXT:
        return true;
    default:
        return false;
    }
}

// The row dictionary's value of a readable column, for its conversions.
QVariant variantOf(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return sqlite3_value_double(value);
    default: {
        const std::string_view text = textOf(value);
        return platform::pathFromBytes(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    }
}

// The conversions of the row dictionary's values (QVariant's), the numbers
// read without making one.
double doubleOf(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return double(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return sqlite3_value_double(value);
    default:
        return variantOf(value).toDouble();
    }
}

bool isNonZero(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_INTEGER)
        return sqlite3_value_int64(value) != 0;
    return variantOf(value).toLongLong() != 0;
}

quint64 unsignedOf(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_INTEGER && sqlite3_value_int64(value) >= 0)
        return quint64(sqlite3_value_int64(value));
    return variantOf(value).toULongLong();
}

bool isInteger(sqlite3_value *value, sqlite3_int64 *number)
{
    if (sqlite3_value_type(value) != SQLITE_INTEGER)
        return false;
    *number = sqlite3_value_int64(value);
    return true;
}

// A text and stored bytes are the same, as the store writes the text. An
// ASCII text (a digest, or none) is compared without converting it.
bool sameText(const QString &text, std::string_view stored)
{
    if (size_t(text.size()) == stored.size()) {
        bool ascii = true;
        for (size_t i = 0; i < stored.size() && ascii; ++i)
            ascii = uchar(stored[i]) < 0x80;
        if (ascii)
            return text == QLatin1StringView(stored.data(), qsizetype(stored.size()));
    }
    const QByteArray bytes = platform::bytesOfPath(text);
    return std::string_view(bytes.constData(), size_t(bytes.size())) == stored;
}

bool isFlag(sqlite3_value *value)
{
    sqlite3_int64 number = 0;
    return isInteger(value, &number) && (number == 0 || number == 1);
}

} // namespace

int QVStoredFileRows::readFromDatabase(sqlite3 *db)
{
    clear();
    const auto reserve = [this](sqlite3_int64 rows) {
        m_rows.reserve(size_t(rows));
        m_texts.reserve(size_t(rows) * 120);
    };
    const int rc = scanFileTable(db, selectStatement(), reserve, [this](sqlite3_stmt *stmt) {
        sqlite3_value *values[kColumns];
        for (int column = 0; column < kColumns; ++column)
            values[column] = sqlite3_column_value(stmt, column);

        Row row;
        row.rowid = sqlite3_value_int64(values[kRowid]);
        row.textOffset = m_texts.size();
        row.pathIsText = sqlite3_value_type(values[kPartialPath]) == SQLITE_TEXT;
        row.hashIsText = sqlite3_value_type(values[kHash]) == SQLITE_TEXT;
        const std::string_view path = row.pathIsText ? textOf(values[kPartialPath]) : std::string_view();
        const std::string_view hash = row.hashIsText ? textOf(values[kHash]) : std::string_view();
        if (path.size() > std::numeric_limits<quint32>::max() || hash.size() > std::numeric_limits<quint32>::max())
            return SQLITE_TOOBIG;
        row.pathLength = quint32(path.size());
        row.hashLength = quint32(hash.size());
        m_texts.append(path);
        m_texts.append(hash);

        // The lookup by path reads these six columns and converts them as a
        // row dictionary's values.
        row.lends = readable(values[kHash]) && readable(values[kModified]) && readable(values[kAccepted])
                    && readable(values[kAcceptedDate]) && readable(values[kHidden]) && readable(values[kTotSize]);
        if (row.lends) {
            row.date = doubleOf(values[kModified]);
            row.accepted = isNonZero(values[kAccepted]);
            row.acceptedDate = doubleOf(values[kAcceptedDate]);
            row.hidden = isNonZero(values[kHidden]);
            row.size = unsignedOf(values[kTotSize]);
        }

        // What addFileRow() stores: integers, a real date, texts, no group,
        // flags 0 or 1. (A path is compared byte for byte with the walk's.)
        sqlite3_int64 fileID = 0;
        sqlite3_int64 size = 0;
        sqlite3_int64 group = 1;
        row.exact = row.lends && row.pathIsText && row.hashIsText && isInteger(values[kFileID], &fileID) && fileID >= 0
                    && isInteger(values[kTotSize], &size) && size >= 0
                    && sqlite3_value_type(values[kModified]) == SQLITE_FLOAT && isInteger(values[kGroup], &group)
                    && group == 0 && isFlag(values[kAccepted])
                    && sqlite3_value_type(values[kAcceptedDate]) == SQLITE_FLOAT && isFlag(values[kHidden]);
        if (row.exact)
            row.fileID = quint64(fileID);
        m_rows.push_back(row);
        return SQLITE_OK;
    });
    if (rc != SQLITE_OK) {
        clear();
        return rc;
    }

    // The table's key: a unique index on the path alone, on every row.
    QVSQLiteStatement unique;
    m_uniqueByIndex = unique.prepare(db, QByteArray(uniqueIndexStatement())) == SQLITE_OK && unique.step() == SQLITE_ROW;
    if (!m_uniqueByIndex)
        makeLenders();
    return SQLITE_OK;
}

void QVStoredFileRows::makeLenders() const
{
    if (m_lendersMade)
        return;
    m_lendersMade = true;
    // The texts are all in place: the views into them stay valid.
    m_lenders.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        if (!row.pathIsText)
            continue;
        const auto [it, isNew] = m_lenders.try_emplace(partialPath(row), kNoLender);
        if (!isNew)
            m_pathsAreUnique = false;
        if (row.lends)
            it->second = quint32(i); // the last one counts
    }
}

bool QVStoredFileRows::pathsAreUnique() const
{
    if (m_uniqueByIndex)
        return true;
    makeLenders();
    return m_pathsAreUnique;
}

const QVStoredFileRows::Row *QVStoredFileRows::lenderFor(std::string_view partialPath, quint64 hint) const
{
    // With unique paths the row of the path is its only row.
    if (m_uniqueByIndex && hint < m_rows.size()) {
        const Row &row = m_rows[hint];
        if (row.pathIsText && this->partialPath(row) == partialPath)
            return row.lends ? &row : nullptr;
    }
    makeLenders();
    const auto it = m_lenders.find(partialPath);
    return it == m_lenders.end() || it->second == kNoLender ? nullptr : &m_rows[it->second];
}

bool QVStoredFileRows::holds(quint64 index, const QVVelmoraSQLite::FileRow &file) const
{
    if (index >= m_rows.size())
        return false;
    const Row &row = m_rows[index];
    return row.exact && row.rowid == qint64(index + 1) && row.fileID == file.fileID && row.size == file.size
           && row.date == file.date && row.accepted == file.accepted && row.acceptedDate == file.acceptedDate
           && row.hidden == file.hidden
           && partialPath(row) == std::string_view(file.partialPath.constData(), size_t(file.partialPath.size()))
           && sameText(file.hash, hash(row));
}

void QVStoredFileRows::clear()
{
    m_lenders.clear();
    m_lendersMade = false;
    m_uniqueByIndex = false;
    std::vector<Row>().swap(m_rows);
    std::string().swap(m_texts);
    m_pathsAreUnique = true;
}
