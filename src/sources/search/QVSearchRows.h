#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// The rows of a source's files table as one search pass holds them between
// reading the table and making the files' search items: a fixed-size record
// per row and the texts of all rows in one buffer, about 100 bytes a file
// where row dictionaries would take nearly a kilobyte.
//
// The rows are those the store's dataFromDatabase() answers for the search's
// statement, in table order: a row holding NULL, a BLOB or text that is not
// valid UTF-8 in one of the eight columns is left out, and each value reads as
// the row dictionary's value would (a number where a text belongs, or a text
// where a number belongs, reads as no text or 0).
class QVSearchRows
{
public:
    struct Row
    {
        quint64 fileID = 0;
        quint64 size = 0;
        double dateModified = 0.0;
        double dupeAcceptedDate = 0.0;
        quint64 textOffset = 0; // partial path, then the hash text, in texts()
        quint32 pathLength = 0; // bytes of UTF-8
        quint32 hashLength = 0;
        bool dupeIsAccepted = false;
        bool hiddenBySystem = false;
        bool hashIsText = false; // false: the hash column held a number (no hash)
        bool pathIsText = false; // false: the path column held a number (no path)
    };

    // The statement and field list of the search (the column order of Row).
    static const char *selectStatement();
    static const char *fieldList();

    // Reads the whole table on the caller's open connection. Answers SQLite's
    // code: 0 when every row was read; otherwise the rows are dropped (a part
    // of the table is not the table).
    int readFromDatabase(sqlite3 *db);
    // The same for the rows of these sizes only.
    int readFromDatabase(sqlite3 *db, const std::vector<quint64> &sizes);

    quint64 count() const { return quint64(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const Row &row(quint64 index) const { return m_rows[index]; }
    std::string_view partialPath(const Row &row) const
    {
        return std::string_view(m_texts.data() + row.textOffset, row.pathLength);
    }
    std::string_view hash(const Row &row) const
    {
        return std::string_view(m_texts.data() + row.textOffset + row.pathLength, row.hashLength);
    }

    // Frees every row.
    void clear();

private:
    int read(sqlite3 *db, const char *select, bool wholeTable);
    std::vector<Row> m_rows;
    std::string m_texts;
};
