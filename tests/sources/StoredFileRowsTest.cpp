// The rows of a files table as a full index reads them before it writes: what
// each lends to a file of its path, and which are exactly what the index
// writes.
#include "StoreTestSupport.h"

#include "library/QVSearchCriteria.h"
#include "sources/indexer/QVIndexWalk.h"
#include "sources/store/QVStoredFileRows.h"

using namespace qvvdb;
using storetest::RawDb;

namespace {

const char *const kDigest = "0123456789abcdef0123456789abcdef";

QVVelmoraSQLite::FileRow written(quint64 id, const char *path, quint64 size, double date, const char *hash)
{
    QVVelmoraSQLite::FileRow row;
    row.fileID = id;
    row.partialPath = QByteArray(path);
    row.size = size;
    row.date = date;
    row.hash = QString::fromLatin1(hash);
    return row;
}

class StoredFileRowsTest : public storetest::IndexFileTest
{
protected:
    QVStoredFileRows read(sqlite3 *connection = nullptr)
    {
        QVStoredFileRows rows;
        EXPECT_EQ(rows.readFromDatabase(connection ? connection : db), SQLITE_OK);
        return rows;
    }
    std::string_view view(const char *text) { return std::string_view(text); }
};

} // namespace

// What a row lends is what the old copy's lookup by path answered: rows with
// an unreadable value lend nothing, numbers read as the row dictionary reads
// them, and the hint finds the same row as the lookup.
TEST_F(StoredFileRowsTest, RowsLendWhatTheLookupByPathAnswered)
{
    for (const QVVelmoraSQLite::FileRow &row :
         {written(2, "/a.jpg", 10, 600000000.5, kDigest), written(3, "/b.jpg", 20, 1.0, kDigest),
          written(4, "/c.jpg", 30, 2.0, "not a digest"), written(5, "/d.jpg", 40, 3.0, kDigest)})
        ASSERT_EQ(store.addFileRow(row, db), SQLITE_OK);
    RawDb raw(path);
    ASSERT_EQ(raw.exec(QStringLiteral("UPDATE QVVfiles SET hash = NULL WHERE partial_path = '/b.jpg'")), SQLITE_OK);
    ASSERT_EQ(raw.exec(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 2.5, duplicate_accepted_date = 7, "
                                      "file_modified_date = '12.25' WHERE partial_path = '/d.jpg'")),
              SQLITE_OK);

    const QVStoredFileRows rows = read();
    ASSERT_EQ(rows.count(), 4u);
    EXPECT_TRUE(rows.pathsAreUnique());
    QVIndexWalk walk(&store, db, db, QVSearchCriteria::initWithSearchDict({}), nullptr, 1);
    for (const char *p : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg"}) {
        SCOPED_TRACE(p);
        const std::optional<QVIndexWalk::OldRow> old = walk.oldRow(QString::fromLatin1(p));
        for (quint64 hint : {quint64(0), quint64(3), QVStoredFileRows::kNoHint}) {
            const QVStoredFileRows::Row *lender = rows.lenderFor(view(p), hint);
            ASSERT_EQ(lender != nullptr, old.has_value()) << hint;
            if (!lender)
                continue;
            EXPECT_EQ(QString::fromUtf8(rows.hash(*lender).data(), qsizetype(rows.hash(*lender).size())), old->hash);
            EXPECT_EQ(lender->date, old->date);
            EXPECT_EQ(lender->size, old->size);
            EXPECT_EQ(lender->accepted, old->accepted);
            EXPECT_EQ(lender->acceptedDate, old->acceptedDate);
            EXPECT_EQ(lender->hidden, old->hidden);
        }
    }
    // Only rows of the writer's kind, at their place, count as the writer's.
    EXPECT_TRUE(rows.holds(0, written(2, "/a.jpg", 10, 600000000.5, kDigest)));
    EXPECT_FALSE(rows.holds(0, written(2, "/a.jpg", 10, 600000000.5, "other")));
    EXPECT_FALSE(rows.holds(1, written(2, "/a.jpg", 10, 600000000.5, kDigest))) << "another place";
    EXPECT_FALSE(rows.holds(1, written(3, "/b.jpg", 20, 1.0, ""))) << "a NULL hash is no text";
    EXPECT_TRUE(rows.holds(2, written(4, "/c.jpg", 30, 2.0, "not a digest")));
    EXPECT_FALSE(rows.holds(3, written(5, "/d.jpg", 40, 12.25, kDigest))) << "a flag that is neither 0 nor 1";
}

// A table without its key (an old copy from elsewhere) may hold a path twice:
// the last row that lends counts, and the walk may not take a row for its own.
TEST_F(StoredFileRowsTest, APathTwiceLendsTheLastRowAndMakesTheRowsNoKeys)
{
    const QString other = tree.path(QStringLiteral("keyless.vdb"));
    RawDb raw(other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(raw.exec(QStringLiteral(
                  "CREATE TABLE QVVfiles (file_ID, partial_path, tot_size, file_modified_date, hash, "
                  "duplicate_group_id, duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system);"
                  "INSERT INTO QVVfiles VALUES (2, '/a.jpg', 1, 1.0, 'first', 0, 0, 0.0, 0);"
                  "INSERT INTO QVVfiles VALUES (3, '/a.jpg', 2, 2.0, 'second', 0, 1, 0.0, 0);"
                  "INSERT INTO QVVfiles VALUES (4, '/a.jpg', 3, 3.0, NULL, 0, 0, 0.0, 0);")),
              SQLITE_OK);
    QVStoredFileRows rows;
    ASSERT_EQ(rows.readFromDatabase(raw.handle()), SQLITE_OK);
    EXPECT_FALSE(rows.pathsAreUnique());
    for (quint64 hint : {quint64(0), quint64(2), QVStoredFileRows::kNoHint}) {
        const QVStoredFileRows::Row *lender = rows.lenderFor(view("/a.jpg"), hint);
        ASSERT_NE(lender, nullptr);
        EXPECT_EQ(rows.hash(*lender), "second") << hint;
        EXPECT_TRUE(lender->accepted);
    }
}
