#pragma once

#include "sources/store/QVVelmoraSQLite.h"

#include <QtGlobal>

#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

// The rows of a files table as a full index finds them, read in one pass: a
// fixed-size record per row and the texts in one buffer.
//
// Each row answers two questions:
// - what it lends the file of its path: the hash, date and size, and the
//   user's flags, read as a lookup of the row by its path reads them (a row
//   holding NULL, a BLOB or broken text in one of those six columns lends
//   nothing; of several rows of one path the last lends);
// - whether it is, column for column, the row that the index writes for a
//   file (QVVelmoraSQLite::addFileRow()) at the same place in the table.
class QVStoredFileRows
{
public:
    struct Row
    {
        qint64 rowid = 0;
        quint64 fileID = 0; // exact rows only
        // What the row lends.
        quint64 size = 0;
        double date = 0.0;
        double acceptedDate = 0.0;
        quint64 textOffset = 0; // partial path, then the hash text, in the buffer
        quint32 pathLength = 0;
        quint32 hashLength = 0;
        bool accepted = false;
        bool hidden = false;
        bool hashIsText = false; // a number in the hash column is no hash
        bool pathIsText = false; // only a text path can be looked up
        bool lends = false;      // the six values above could all be read
        // Every column holds the type and the value that addFileRow() stores
        // (and no group): then fileID and the values above are the stored ones.
        bool exact = false;
    };

    // Reads the whole table on the caller's connection, in rowid order.
    // Answers SQLite's code: 0 when every row was read; otherwise no rows are
    // kept (a part of the table is not the table).
    int readFromDatabase(sqlite3 *db);

    quint64 count() const { return quint64(m_rows.size()); }
    const Row &row(quint64 index) const { return m_rows[index]; }
    std::string_view partialPath(const Row &row) const
    {
        return std::string_view(m_texts.data() + row.textOffset, row.pathLength);
    }
    std::string_view hash(const Row &row) const
    {
        return std::string_view(m_texts.data() + row.textOffset + row.pathLength, row.hashLength);
    }

    // The row that lends to the file of this path (UTF-8), or none. The row
    // at hint is tried first: a walk meets the files of an unchanged folder
    // in the order of their rows.
    const Row *lenderFor(std::string_view partialPath, quint64 hint = kNoHint) const;
    static constexpr quint64 kNoHint = std::numeric_limits<quint64>::max();
    // No two rows share a text path (the table's key held).
    bool pathsAreUnique() const;
    // The row at index (0 for the first) has the rowid index + 1 and holds
    // exactly what writing file would store.
    bool holds(quint64 index, const QVVelmoraSQLite::FileRow &file) const;

    void clear();

private:
    std::vector<Row> m_rows;
    std::string m_texts;
    // Every text path, with the row that lends to it; views into m_texts.
    // Made when a path is first looked up past its hint (by the one thread
    // that looks rows up), or at once when no index keeps the paths unique.
    void makeLenders() const;
    static constexpr quint32 kNoLender = std::numeric_limits<quint32>::max();
    mutable std::unordered_map<std::string_view, quint32> m_lenders;
    mutable bool m_lendersMade = false;
    mutable bool m_pathsAreUnique = true;
    bool m_uniqueByIndex = false; // a unique index on the path alone
};
