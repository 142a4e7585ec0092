// The query and update operations as the indexer, the search and the results
// subsystem call them, on a small index made by the test.
#include "StoreTestSupport.h"
#include "sources/store/QVVIndexSchema.h"

#include <QFileInfo>

using namespace qvvdb;
using storetest::column;
using storetest::fileRow;
using storetest::infoRow;
using storetest::RawDb;

namespace {

// Fixture for the tests that need rows: the store, the open connection db and the file's path come
// from the base fixture. A test that closes db clears the pointer and opens it again before it
// ends.
class IndexStoreQueryTest : public storetest::IndexFileTest
{
protected:
    void SetUp() override
    {
        // Must come first: the rows below are written through the db that the base set-up
        // provides.
        IndexFileTest::SetUp();
        qint64 id = 2; // sizes 300, 400, 500, 600
        for (const char *p : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"}) {
            // The identifiers run from 2 to 5 in path order, so "/b.jpg" is file 3 with 100 * (3 +
            // 1) = 400. The expected values in the tests rely on this pairing.
            ASSERT_EQ(store.addFileData(fileRow(id, QString::fromUtf8(p), 100 * (id + 1)), db), SQLITE_OK);
            ++id;
        }
        ASSERT_EQ(store.addInfoData(infoRow(kFolder, 1400, 4, 5, false), db), SQLITE_OK);
    }

    // Reads one cell through a RawDb on the same file, so a test does not check the store's writes
    // with the store's own queries. Both arguments are pasted into the statement text, so a path
    // with a single quote would break it.
    QVariant valueOf(const QString &col, const QString &partialPath)
    {
        RawDb raw(path);
        return raw.scalar(QStringLiteral("SELECT %1 FROM QVVfiles WHERE partial_path = '%2'").arg(col, partialPath));
    }

    const QString kFolder = QStringLiteral("/Volumes/Root/home/me/Pictures");
};

} // namespace

TEST_F(IndexStoreQueryTest, ExactLookupBindsItsKey)
{
    // Starts at a value that is not SQLITE_OK, so the check below passes only if the call has set
    // it.
    int error = -1;
    const auto rows = store.dataFromDatabaseWithWhere(
        db,
        QStringLiteral("SELECT partial_path, file_modified_date, tot_size, hash FROM QVVfiles WHERE partial_path = ?"),
        QStringLiteral("partial_path, file_modified_date, tot_size, hash"), QStringLiteral("/b.jpg"), &error);
    EXPECT_EQ(error, SQLITE_OK);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().toMap().value(kTotSize).toLongLong(), 400);

    // A key that is SQL stays a key.
    const auto none =
        store.dataFromDatabaseWithWhere(db, QStringLiteral("SELECT file_ID FROM QVVfiles WHERE partial_path = ?"),
                                        qvvdb::kFileID, QStringLiteral("x' OR '1'='1"), &error);
    EXPECT_EQ(error, SQLITE_OK);
    // No match is a valid but empty result; a failed statement gives no result at all, as the last
    // checks of this test show.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    // Several parameters with their own types.
    const auto typed = store.dataFromDatabaseWithWhere(
        db, QStringLiteral("SELECT partial_path FROM QVVfiles WHERE file_ID > ? AND tot_size < ?"), qvvdb::kPartialPath,
        QVariantList{qint64(2), 500}, &error);
    // Identifiers above 2 leave sizes 400, 500 and 600, and both comparisons are strict, so a
    // limit of 500 keeps only the 400 of "/b.jpg".
    EXPECT_EQ(column(typed, kPartialPath), QStringList{QStringLiteral("/b.jpg")});

    // Reset to success so that the failing call has to overwrite it.
    error = SQLITE_OK;
    EXPECT_FALSE(store.dataFromDatabaseWithWhere(db, QStringLiteral("SELECT nope FROM QVVfiles WHERE hash = ?"),
                                                 QStringLiteral("nope"), QStringLiteral("x"), &error));
    EXPECT_EQ(error, SQLITE_ERROR);
    EXPECT_FALSE(store.dataFromDatabaseWithWhere(nullptr, QStringLiteral("SELECT 1"), QStringLiteral("a"),
                                                 QStringLiteral("x"), &error));
    EXPECT_NE(error, SQLITE_OK);
}

TEST_F(IndexStoreQueryTest, WholeTableReadThroughTheFilePath)
{
    // One string serves as the select list and as the list of result keys, which keeps the two in
    // the same order.
    const QString fields = QStringLiteral("file_ID, partial_path, tot_size, file_modified_date, hash, "
                                          "duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system");
    const auto rows = store.dataFromSQLDatabase(path, QStringLiteral("SELECT %1 FROM QVVfiles").arg(fields), fields);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 4);
    EXPECT_EQ(rows->first().toMap().keys().size(), 8);
    EXPECT_FALSE(store.dataFromSQLDatabase(path, QStringLiteral("SELECT broken FROM"), fields));
}

// The search's resets, the modified job's update and the accept write-backs.
TEST_F(IndexStoreQueryTest, UpdatesAsTheirCallersRunThem)
{
    // Gives each row a group other than 0, so that the reset further down has something to change.
    ASSERT_EQ(store.updateDatabase(db, QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 3"), QVariantList{}),
              SQLITE_OK);
    store.closeDatabase(db);
    // Cleared while the operations that take a path run, so nothing can use the closed connection.
    db = nullptr;

    // Search reset through the file path: the text "0" is stored as the integer 0.
    EXPECT_EQ(store.updateDatabaseWithPath(path,
                                           QStringLiteral("UPDATE QVVinfo SET duplicate_count_to_show='0', "
                                                          "duplicate_size_to_show='0' WHERE folder_path= ?"),
                                           kFolder),
              SQLITE_OK);
    // There is no WHERE clause, so the one bound text resets all four rows.
    EXPECT_EQ(store.updateDatabaseWithPath(path, QStringLiteral("UPDATE QVVfiles SET duplicate_group_id= ?"),
                                           QStringLiteral("0")),
              SQLITE_OK);
    RawDb raw(path);
    // Counts a row only when both the stored type and the value are right, so a "0" kept as text
    // would be missed and the count would fall below 4.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE typeof(duplicate_group_id) = "
                                        "'integer' AND duplicate_group_id = 0"))
                  .toLongLong(),
              4);

    // The modified job's update, every value bound.
    db = store.openDatabaseAtPath(path);
    // Doubles of this size are about 0.000000119 apart, so this is the next one after the whole
    // number 612345678. A trip through text with 15 significant digits would drop the fraction,
    // and the exact comparison below would fail.
    const double date = 612345678.000000119;
    EXPECT_EQ(store.updateDatabase(db,
                                   QStringLiteral("UPDATE QVVfiles SET file_modified_date = ?, hash = ?, tot_size = ? "
                                                  "WHERE partial_path= ?"),
                                   QVariantList{date, QStringLiteral("ffff"), qint64(77), QStringLiteral("/c.jpg")}),
              SQLITE_OK);
    EXPECT_EQ(valueOf(kFileModifiedDate, QStringLiteral("/c.jpg")).toDouble(), date);
    EXPECT_EQ(valueOf(kHash, QStringLiteral("/c.jpg")).toString(), QStringLiteral("ffff"));
    EXPECT_EQ(valueOf(kTotSize, QStringLiteral("/c.jpg")).toLongLong(), 77);

    // The accept write-back: pairs of texts, one run per pair, in one transaction.
    store.closeDatabase(db);
    db = nullptr;
    // Marks all rows as accepted first; the batch then clears files 2 and 4, which leaves 3 and 5.
    ASSERT_EQ(store.updateDatabaseWithPath(path, QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 1"),
                                           QVariantList{}),
              SQLITE_OK);
    EXPECT_EQ(
        store.updateDatabaseInBatch(path,
                                    {QStringList{QStringLiteral("0"), QStringLiteral("2")},
                                     QStringList{QStringLiteral("0"), QStringLiteral("4")}},
                                    QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = ? WHERE file_ID = ?")),
        SQLITE_OK);
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT group_concat(file_ID) FROM QVVfiles WHERE duplicate_is_accepted = 1 "
                                        "ORDER BY file_ID"))
                  .toString(),
              QStringLiteral("3,5"));
    // A rollback journal still beside the database would mean that the batch's transaction had not
    // ended.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
    db = store.openDatabaseAtPath(path);
}

TEST_F(IndexStoreQueryTest, BatchSkipsAFailingElementAndReportsIt)
{
    // The second pair moves file 3 onto file 4's identifier: a UNIQUE conflict.
    const int rc = store.updateBatchDatabase(db,
                                             {QStringList{QStringLiteral("10"), QStringLiteral("2")},
                                              QStringList{QStringLiteral("4"), QStringLiteral("3")},
                                              QStringList{QStringLiteral("11"), QStringLiteral("5")}},
                                             QStringLiteral("UPDATE QVVfiles SET file_ID = ? WHERE file_ID = ?"));
    // The error of the second pair is returned although the third pair still ran: 2 became 10, 3
    // stayed because 4 was taken, and 5 became 11.
    EXPECT_EQ(rc, SQLITE_CONSTRAINT);
    RawDb raw(path);
    // The inner query sorts the identifiers before they are joined, so the text can be compared as
    // a whole.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT group_concat(file_ID) FROM (SELECT file_ID FROM QVVfiles ORDER BY "
                                        "file_ID)"))
                  .toString(),
              QStringLiteral("3,4,10,11"));
    // An empty batch does not hide a statement that names a missing table.
    EXPECT_EQ(store.updateBatchDatabase(db, {}, QStringLiteral("UPDATE nowhere SET x = ?")), SQLITE_ERROR);
}

TEST_F(IndexStoreQueryTest, FailedUpdateStepIsAFailure)
{
    // Prepared and bound fine; the step breaks the UNIQUE identifier.
    EXPECT_EQ(store.updateDatabase(db, QStringLiteral("UPDATE QVVfiles SET file_ID = 3 WHERE partial_path= ?"),
                                   QStringLiteral("/a.jpg")),
              SQLITE_CONSTRAINT);
    // Without a WHERE clause this gives each row the same identifier, so it conflicts as soon as a
    // second row is reached. SQLite then undoes the whole statement, which is why "/a.jpg" still
    // has 2 at the end.
    EXPECT_EQ(store.updateDb(db, QStringLiteral("UPDATE QVVfiles SET file_ID = 2")), SQLITE_CONSTRAINT);
    EXPECT_EQ(store.updateDb(db, QStringLiteral("UPDATE nowhere SET x = 1")), SQLITE_ERROR);
    EXPECT_EQ(valueOf(kFileID, QStringLiteral("/a.jpg")).toLongLong(), 2);
}

// Needs no fixture, as the pattern is built by a static function without a database.
TEST(LikePatternTest, EscapesColonPercentAndUnderscore)
{
    struct Case
    {
        const char *key;
        const char *pattern;
    };
    // The colon is the escape character, so one in the key must be doubled: "/a_b:c/" becomes
    // "/a:_b::c/" plus a bare "%" as the wildcard. A quote stays as it is because the pattern is
    // bound, and an empty key gives a pattern that matches any path.
    const Case cases[] = {
        {"/Photos/", "/Photos/%"}, {"/a_b:c/", "/a:_b::c/%"}, {"/50%/", "/50:%/%"}, {"/it's/", "/it's/%"}, {"", "%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVVelmoraSQLite::likePatternWithPrefix(QString::fromUtf8(c.key)), QString::fromUtf8(c.pattern))
            << c.key;
}

// The rows below a folder, with the key bound: quotes, "%", "_" and ":" are
// matched literally and nothing in a name reaches the statement text.
TEST_F(IndexStoreQueryTest, PrefixLookupMatchesFolderNamesLiterally)
{
    // Removes the fixture's rows, so identifiers can start at 2 again without a UNIQUE conflict
    // and the final count covers only the paths below.
    ASSERT_EQ(store.removeFilesAllRows(db), SQLITE_OK);
    // Most entries are near misses for another one: an unescaped "_" would let "/a_b:c/" also find
    // "/aXb:c/2.jpg", and an unescaped "%" would let "/50%/" find "/50x/6.jpg" and "/500/7.jpg".
    // "/a_b:c d/11.jpg" is kept out by the slash that ends the key.
    const char *paths[] = {
        "/a_b:c/1.jpg",    "/aXb:c/2.jpg", "/a_b::c/3.jpg", "/A_B:C/4.jpg", "/50%/5.jpg",
        "/50x/6.jpg",      "/500/7.jpg",   "/it's/8.jpg",   "/its/9.jpg",   "/x'); DROP TABLE QVVfiles; --/10.jpg",
        "/a_b:c d/11.jpg",
    };
    int id = 2;
    for (const char *p : paths)
        ASSERT_EQ(store.addFileData(fileRow(id++, QString::fromUtf8(p)), db), SQLITE_OK) << p;

    struct Case
    {
        const char *folder;
        QStringList expected;
    };
    // The expected lists are in the query's order, where capitals sort before small letters, so
    // "/A_B:C/4.jpg" comes first.
    const Case cases[] = {
        // ASCII case is ignored by LIKE on these connections (the removed job checks the disk again).
        {"/a_b:c/", {"/A_B:C/4.jpg", "/a_b:c/1.jpg"}},
        {"/a_b::c/", {"/a_b::c/3.jpg"}},
        {"/50%/", {"/50%/5.jpg"}},
        {"/it's/", {"/it's/8.jpg"}},
        {"/x'); DROP TABLE QVVfiles; --/", {"/x'); DROP TABLE QVVfiles; --/10.jpg"}},
        {"/nothing/", {}},
    };
    // The ESCAPE character must be the one that likePatternWithPrefix puts in, or the escaped
    // signs would act as wildcards again.
    const QString sql = QStringLiteral("SELECT file_ID, partial_path FROM QVVfiles WHERE partial_path LIKE ? "
                                       "ESCAPE ':' ORDER BY partial_path");
    for (const Case &c : cases) {
        int error = -1;
        const auto rows =
            store.dataFromDatabaseWithWhere(db, sql, QStringLiteral("file_ID, partial_path"),
                                            QVVelmoraSQLite::likePatternWithPrefix(QString::fromUtf8(c.folder)), &error);
        EXPECT_EQ(error, SQLITE_OK) << c.folder;
        EXPECT_EQ(column(rows, kPartialPath), c.expected) << c.folder;
    }
    RawDb raw(path);
    // All the rows are still there, so the folder name containing DROP TABLE was only ever treated
    // as data, both when it was stored and when it was looked up.
    EXPECT_EQ(raw.count(qvvdb::kFilesTable), qint64(std::size(paths)));
}
