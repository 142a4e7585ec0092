/*
 * Reads rows of the files table straight from SQLite values into two buffers: m_rows holds
 * fixed-size records, and m_texts holds the path and hash bytes of the kept rows end to end. Both
 * readFromDatabase() overloads choose a SELECT and hand it to read(), which drops the earlier
 * content, scans, and appends one Row for each usable table row. A Row finds its text by offset
 * and lengths, so it means nothing without m_texts. A failed scan leaves both buffers empty.
 */
#include "sources/search/QVSearchRows.h"

#include "platform/Log.h"
#include "sources/store/QVFileTableScan.h"
#include "sources/store/QVVIndexSchema.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Positions in the SELECT list, so the order here must match selectStatement() and fieldList(); a
// column moved in one place alone would be read as another.
enum Column { kFileID, kPartialPath, kTotSize, kModified, kHash, kAccepted, kAcceptedDate, kHidden, kColumns };

// The reads of a row dictionary's numbers (qvdict::toUnsigned, toDouble, toBool)
// on the column's stored type; a text reads as 0.
//
// The values are read through sqlite3_column_value() once per column: each
// sqlite3_column_*() call takes the connection's mutex, which cost more than
// the rest of the read together. The connection is this thread's alone (the
// store's lock is held), which is what reading an unprotected value needs.
quint64 unsignedOf(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 number = sqlite3_value_int64(value);
        return number < 0 ? 0 : quint64(number);
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(value);
        // NaN needs its own test: it fails every comparison and would reach the cast below.
        if (std::isnan(d) || d <= 0.0)
            return 0;
        // Converting a double outside the target's range is undefined in C++, so large values and
        // infinity are clamped first. In range the fraction is dropped: 3.9 gives 3.
        if (d >= 18446744073709551616.0) // 2^64
            return std::numeric_limits<quint64>::max();
        return quint64(d);
    }
    default:
        return 0;
    }
}

double doubleOf(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return double(sqlite3_value_int64(value));
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(value);
        // NaN and both infinities read as 0, so callers get only finite numbers.
        return std::isfinite(d) ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

bool boolOf(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return sqlite3_value_int64(value) != 0;
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(value);
        return !std::isnan(d) && d != 0.0;
    }
    default:
        return false;
    }
}

// The view points into memory owned by SQLite, so the bytes must be copied before the statement
// moves on. The length is asked for after the text, since fetching the text may convert the value
// and change its byte count.
std::string_view textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string_view(text, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

} // namespace

const char *QVSearchRows::selectStatement()
{
    return "SELECT file_ID, partial_path, tot_size, file_modified_date, hash, duplicate_is_accepted, "
           "duplicate_accepted_date, hidden_by_the_system FROM QVVfiles";
}

// The same columns in the same order as selectStatement(), without the SELECT around them.
const char *QVSearchRows::fieldList()
{
    return "file_ID, partial_path, tot_size, file_modified_date, hash, duplicate_is_accepted, "
           "duplicate_accepted_date, hidden_by_the_system";
}

int QVSearchRows::readFromDatabase(sqlite3 *db)
{
    return read(db, selectStatement(), true);
}

int QVSearchRows::readFromDatabase(sqlite3 *db, const std::vector<quint64> &sizes)
{
    std::string select = selectStatement();
    select += " WHERE tot_size IN " + qvvdb::sizeListSQL(sizes);
    // The local string outlives the call, which uses its pointer.
    return read(db, select.c_str(), false);
}

int QVSearchRows::read(sqlite3 *db, const char *select, bool wholeTable)
{
    clear();
    const auto reserve = [this, wholeTable](sqlite3_int64 rows) {
        // So that a million rows are not copied while the table is read.
        if (!wholeTable)
            return;
        m_rows.reserve(size_t(rows));
        // Only a starting capacity: a million rows reserve 80 million bytes, and longer texts
        // still make the string grow.
        m_texts.reserve(size_t(rows) * 80);
    };
    const int rc = scanFileTable(db, select, reserve, [this](sqlite3_stmt *stmt) {
        sqlite3_value *values[kColumns];
        bool usable = true;
        // The loop stops at the first null or blob, leaving later entries of values unset, so the
        // row must be given up before they are read.
        for (int column = 0; column < kColumns && usable; ++column) {
            values[column] = sqlite3_column_value(stmt, column);
            const int type = sqlite3_value_type(values[column]);
            // A text is a path's bytes, which need not be UTF-8.
            if (type == SQLITE_NULL || type == SQLITE_BLOB)
                usable = false;
        }
        // Returning SQLITE_OK leaves the row out without reporting an error.
        if (!usable)
            return SQLITE_OK;

        Row row;
        row.fileID = unsignedOf(values[kFileID]);
        row.size = unsignedOf(values[kTotSize]);
        row.dateModified = doubleOf(values[kModified]);
        row.dupeIsAccepted = boolOf(values[kAccepted]);
        row.dupeAcceptedDate = doubleOf(values[kAcceptedDate]);
        row.hiddenBySystem = boolOf(values[kHidden]);
        // Taken before anything is appended: the path starts here and the hash follows it
        // directly. With 100 bytes stored, a path of 20 and a hash of 32, the path is at 100, the
        // hash at 120 and the next row's offset is 152.
        row.textOffset = m_texts.size();
        // A number in this column adds no bytes, and the flag tells it from an empty text.
        row.pathIsText = sqlite3_value_type(values[kPartialPath]) == SQLITE_TEXT;
        if (row.pathIsText) {
            const std::string_view path = textOf(values[kPartialPath]);
            if (path.size() > std::numeric_limits<quint32>::max())
                return SQLITE_OK;
            row.pathLength = quint32(path.size());
            m_texts.append(path);
        }
        row.hashIsText = sqlite3_value_type(values[kHash]) == SQLITE_TEXT;
        if (row.hashIsText) {
            const std::string_view hash = textOf(values[kHash]);
            if (hash.size() > std::numeric_limits<quint32>::max()) {
                // The path is already appended here, so it is cut off again; the path check above
                // can return directly because nothing was added yet.
                m_texts.resize(row.textOffset);
                return SQLITE_OK;
            }
            row.hashLength = quint32(hash.size());
            m_texts.append(hash);
        }
        m_rows.push_back(row);
        return SQLITE_OK;
    });
    // Rows read before the error are dropped, so a partial table is not taken for a full one.
    if (rc != SQLITE_OK)
        clear();
    return rc;
}

void QVSearchRows::clear()
{
    // Swapping with an empty temporary gives the memory back, whereas the containers' own clear()
    // may keep their capacity.
    std::vector<Row>().swap(m_rows);
    std::string().swap(m_texts);
}
