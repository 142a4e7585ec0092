// The index file as the store creates and writes it: settings, schema, row
// writers and readers.
#include "StoreTestSupport.h"
#include "platform/PathBytes.h"
#include "sources/search/QVSearchRows.h"
#include "sources/store/QVStoredFileRows.h"
#include "sources/store/QVVIndexSchema.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

using namespace qvvdb;
using storetest::fileRow;
using storetest::infoRow;
using storetest::RawDb;

namespace {

using IndexStoreFormatTest = storetest::IndexFileTest;

struct ColumnInfo
{
    const char *name;
    const char *type;
};

// Walks the rows of table_info and the expected list in step, so the order of the columns is
// checked along with names and types. A fatal assertion in here returns from this helper; the
// calling test goes on to its next line.
void expectColumns(const RawDb &raw, const QString &table, std::initializer_list<ColumnInfo> expected,
                   const QString &schema = QStringLiteral("main"))
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA %1.table_info('%2')").arg(schema, table).toUtf8();
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
    auto it = expected.begin();
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // This has to come before the two comparisons below: with one column too many, the
        // iterator is already at the end and must not be dereferenced.
        ASSERT_NE(it, expected.end()) << "extra column in " << qPrintable(table);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), it->name);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)), it->type);
        ++it;
    }
    // table_info answers an unknown table with no rows instead of an error. A missing table
    // therefore shows up here, with the iterator still at the first expected column.
    EXPECT_EQ(it, expected.end()) << "missing columns in " << qPrintable(table);
    sqlite3_finalize(stmt);
}

} // namespace

TEST(IndexStoreCreationTest, SettingsReadBackInANewFile)
{
    testenv::TempTree tree;
    const QString path = tree.path(QStringLiteral("new.vdb"));
    QVVelmoraSQLite store;
    ASSERT_TRUE(store.createDatabaseWithFilePath(path));

    // A second, plain connection reads the settings, so they come from the file and not from state
    // the store's own connection had.
    RawDb raw(path);
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA application_id")).toLongLong(), 5665060);
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")).toLongLong(), 1);
    // FULL (1), not the NONE a file gets when application_id is written first.
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA auto_vacuum")).toLongLong(), 1);
    // WAL is the journal mode a database file remembers. On a file that is not in WAL, a new
    // connection reports its default, "delete", so this rules out a file left in WAL.
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
    EXPECT_EQ(raw.count(QStringLiteral("sqlite_master")), 0) << "no table before the first full index";

    // Header bytes 18 and 19: 1 = rollback journal (2 would be WAL).
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The SQLite header is the first 100 bytes. SQLite can leave a new database at zero bytes
    // until something is written, so finding the header also shows that the settings reached the
    // disk.
    const QByteArray header = file.read(100);
    // The magic text has 15 visible characters and a closing zero byte. The explicit length 16
    // keeps that zero in the comparison.
    EXPECT_EQ(header.left(16), QByteArray("SQLite format 3\0", 16));
    EXPECT_EQ(header.at(18), 1);
    EXPECT_EQ(header.at(19), 1);
    // In "delete" mode the journal goes away when its transaction ends, so one left here would
    // mean an unfinished write.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

// SQLite opens a file without looking at its content and notices a wrong header at the first
// access. The text file therefore tests that a failure after the open itself still comes back as
// false and leaves the file alone.
TEST(IndexStoreCreationTest, FailsWithoutHarmForNonDatabasesAndMissingFolders)
{
    testenv::TempTree tree;
    const QByteArray text = "These are my notes, not a database.\n";
    const QString notes = tree.createFile(QStringLiteral("notes.vdb"), text);
    QVVelmoraSQLite store;
    EXPECT_FALSE(store.createDatabaseWithFilePath(notes));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing the whole text, not just the size, also catches a header written over the start of
    // the notes.
    EXPECT_EQ(file.readAll(), text);

    // SQLite can create a missing file but not the folders above it.
    EXPECT_FALSE(store.createDatabaseWithFilePath(tree.path(QStringLiteral("missing/folder/x.vdb"))));
    // SQLite itself accepts an empty name and opens a private temporary database for it. The store
    // has to answer false instead of reporting a database that has no file.
    EXPECT_FALSE(store.createDatabaseWithFilePath(QString()));
}

// The calls that take a path are run one after another against the same absent file. The existence
// check after them covers the whole group, so a file created by one of them fails the test there.
TEST(IndexStoreCreationTest, OpeningNeverCreatesAFile)
{
    testenv::TempTree tree;
    const QString path = tree.path(QStringLiteral("absent.vdb"));
    QVVelmoraSQLite store;
    EXPECT_EQ(store.openDatabaseAtPath(path), nullptr);
    EXPECT_EQ(store.openOldDatabaseAtPath(path), nullptr);
    EXPECT_FALSE(store.dataFromSQLDatabase(path, QStringLiteral("SELECT 1 AS a"), QStringLiteral("a")));
    EXPECT_FALSE(QVVelmoraSQLite::sharedControl()->dataFromSQLDatabase(path, QStringLiteral("SELECT 1 AS a"),
                                                                       QStringLiteral("a")));
    // Starts at 0, which is SQLITE_OK, so the check two lines down passes only if the call really
    // wrote an error code.
    int error = 0;
    EXPECT_FALSE(store.infoOfDatabaseAtPath(path, QStringLiteral("/Volumes/Root/x"), &error));
    EXPECT_NE(error, SQLITE_OK);
    EXPECT_NE(store.updateDatabaseWithPath(path, QStringLiteral("UPDATE QVVfiles SET hash = ?"), QStringLiteral("")),
              SQLITE_OK);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(store.openDatabaseAtPath(QString()), nullptr);

    // The lock was given back each time: another thread can open at once.
    const QString made = tree.path(QStringLiteral("made.vdb"));
    ASSERT_TRUE(store.createDatabaseWithFilePath(made));
    // The other thread writes this flag and this thread reads it after join(), which orders the
    // two accesses; no atomic is needed.
    bool opened = false;
    // The check needs a second thread, because a recursive lock would let this thread in again and
    // hide one that was still held. With a lock left behind, join() would not return, so the
    // failure would show as a hang.
    std::thread other([&] {
        sqlite3 *db = store.openDatabaseAtPath(made);
        opened = db != nullptr;
        store.closeDatabase(db);
    });
    other.join();
    EXPECT_TRUE(opened);
}

TEST_F(IndexStoreFormatTest, TablesHaveTheExactColumnsTypesAndIndexes)
{
    ASSERT_EQ(store.createTempTableToDatabase(db), SQLITE_OK);
    // Creating again changes nothing.
    EXPECT_EQ(store.createFileTableIntoDatabase(db), SQLITE_OK);
    EXPECT_EQ(store.createInfoTableToDatabase(db), SQLITE_OK);
    EXPECT_EQ(store.createTempTableToDatabase(db), SQLITE_OK);

    // This separate connection sees what is committed to the file, which is why it can check the
    // permanent tables and also prove that the temporary one is out of its reach.
    RawDb raw(path);
    expectColumns(raw, qvvdb::kInfoTable,
                  {{"folder_path", "TEXT"},
                   {"tot_size", "UNSIGNED BIG INT"},
                   {"items_count", "INTEGER"},
                   {"last_file_id", "INTEGER"},
                   {"index_stopped", "Boolean"},
                   {"hidden_duplicate_count", "INTEGER"},
                   {"hidden_duplicate_size", "UNSIGNED BIG INT"},
                   {"duplicate_count_to_show", "INTEGER"},
                   {"duplicate_size_to_show", "UNSIGNED BIG INT"}});
    // The declared types matter beyond their spelling, since SQLite derives the affinity from
    // them. "UNSIGNED BIG INT" contains INT and gives INTEGER, "DOUBLE" gives REAL, and "Boolean"
    // matches no rule and gives NUMERIC. Changing a type can change how values are stored.
    expectColumns(raw, qvvdb::kFilesTable,
                  {{"file_ID", "UNSIGNED BIG INT"},
                   {"partial_path", "TEXT"},
                   {"tot_size", "UNSIGNED BIG INT"},
                   {"file_modified_date", "DOUBLE"},
                   {"hash", "TEXT"},
                   {"duplicate_group_id", "INTEGER"},
                   {"duplicate_is_accepted", "Boolean"},
                   {"duplicate_accepted_date", "DOUBLE"},
                   {"hidden_by_the_system", "Boolean"}});
    // pk is the column's place in the primary key counted from 1, and 0 for a column outside it.
    EXPECT_EQ(
        raw.scalar(QStringLiteral("SELECT pk FROM pragma_table_info('QVVfiles') WHERE name='partial_path'")).toLongLong(),
        1);
    // sqlite_master keeps the text of the statement from the index name on, so even a change of
    // spacing in the CREATE INDEX fails here.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='path_idx'")).toString(),
              QStringLiteral("CREATE INDEX path_idx ON QVVfiles (partial_path)"));
    // Both unique indexes are made by SQLite for the constraints: a TEXT primary key is not the
    // rowid and needs an index of its own. path_idx is not unique and so is not counted. The
    // quotes are there because UNIQUE is an SQL keyword.
    EXPECT_EQ(
        raw.scalar(QStringLiteral("SELECT count(*) FROM pragma_index_list('QVVfiles') WHERE \"unique\" = 1")).toLongLong(),
        2)
        << "partial_path primary key and file_ID unique";

    // The temporary table belongs to the store's connection only.
    EXPECT_EQ(raw.count(QStringLiteral("sqlite_master WHERE name='temp_table'")), 0);
    // The table is still empty, so this also fixes that a query without rows gives a result that
    // tests true, while a failed query gives one that tests false.
    EXPECT_TRUE(store.dataFromDatabase(db, QStringLiteral("SELECT file_ID FROM temp.temp_table"), qvvdb::kFileID));
    EXPECT_EQ(raw.exec(QStringLiteral("SELECT * FROM temp_table")), SQLITE_ERROR);
}

// The file opens here but the tables do not exist, so the statement cannot be compiled. The caller
// gets the same false as for a missing file.
TEST(IndexStoreCreationTest, NewFileHasNoTablesSoQueriesFail)
{
    testenv::TempTree tree;
    const QString path = tree.path(QStringLiteral("fresh.vdb"));
    QVVelmoraSQLite store;
    ASSERT_TRUE(store.createDatabaseWithFilePath(path));
    EXPECT_FALSE(store.dataFromSQLDatabase(path, QStringLiteral("SELECT hash FROM QVVfiles"), qvvdb::kHash));
    int error = -1;
    EXPECT_FALSE(store.infoOfDatabaseAtPath(path, QStringLiteral("/Volumes/Root/x"), &error));
    EXPECT_NE(error, SQLITE_OK);
}

// SQLite's LIKE folds the letters A to Z unless a connection turns that off, and that setting is
// not kept in the file. The pattern '/photos/%' must therefore find '/Photos/a.jpg' on the
// connection used here.
TEST_F(IndexStoreFormatTest, LikeIgnoresAsciiCaseOnLaterConnections)
{
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/Photos/a.jpg")), db), SQLITE_OK);
    const auto rows = store.dataFromDatabase(
        db, QStringLiteral("SELECT partial_path FROM QVVfiles WHERE partial_path LIKE '/photos/%'"), qvvdb::kPartialPath);
    EXPECT_EQ(storetest::column(rows, kPartialPath), QStringList{QStringLiteral("/Photos/a.jpg")});
}

// ---- Writers ------------------------------------------------------------------

TEST_F(IndexStoreFormatTest, FileRowWriterReplacesTheRowOfItsPath)
{
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/a.jpg"), 10), db), SQLITE_OK);
    ASSERT_EQ(store.addFileData(fileRow(3, QStringLiteral("/b.jpg"), 20), db), SQLITE_OK);
    // The path is the key, so this row takes the place of the one with file_ID 2, although its own
    // file_ID is new. Two rows remain, with the ids 7 and 3.
    ASSERT_EQ(store.addFileData(fileRow(7, QStringLiteral("/a.jpg"), 30), db), SQLITE_OK);

    const auto rows = allFiles();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2);
    // allFiles() returns the rows in path order, so "/a.jpg" comes first even though it was
    // written last.
    const QVariantMap a = rows->at(0).toMap();
    EXPECT_EQ(a.value(kPartialPath).toString(), QStringLiteral("/a.jpg"));
    EXPECT_EQ(a.value(kFileID).toLongLong(), 7);
    EXPECT_EQ(a.value(kTotSize).toLongLong(), 30);
    EXPECT_EQ(rows->at(1).toMap().value(kFileID).toLongLong(), 3);
}

TEST_F(IndexStoreFormatTest, FileRowDefaultsAndValuesReadBackExactly)
{
    // A date with all 53 bits of its mantissa in use, and a size beyond 32 bits.
    const double date = std::nextafter(757382400.123456789, 1e12);
    // 2^53 + 1 is 9007199254740993, the first positive whole number a double cannot hold. If the
    // size passed through a double on its way in or out, it would come back as 9007199254740992.
    const qint64 size = (qint64(1) << 53) + 1;
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/big.mov"), size, date), db), SQLITE_OK);

    // The third argument repeats the selected columns; its names are the keys under which the
    // values are looked up below. Keep both lists in step when adding a column.
    const auto rows = store.dataFromDatabase(
        db,
        QStringLiteral("SELECT tot_size, file_modified_date, duplicate_group_id, duplicate_is_accepted, "
                       "duplicate_accepted_date, hidden_by_the_system FROM QVVfiles"),
        QStringLiteral("tot_size, file_modified_date, duplicate_group_id, duplicate_is_accepted, "
                       "duplicate_accepted_date, hidden_by_the_system"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    const QVariantMap row = rows->first().toMap();
    // The type is checked on its own because toLongLong() would also turn a text or a double into
    // a number and hide a wrong storage class.
    EXPECT_EQ(row.value(kTotSize).typeId(), QMetaType::LongLong);
    EXPECT_EQ(row.value(kTotSize).toLongLong(), size);
    EXPECT_EQ(row.value(kFileModifiedDate).typeId(), QMetaType::Double);
    EXPECT_EQ(row.value(kFileModifiedDate).toDouble(), date); // exact, not near
    // From here on the values are ones this test did not pass to fileRow().
    EXPECT_EQ(row.value(kDuplicateGroupID).toLongLong(), 0);
    EXPECT_EQ(row.value(kDuplicateIsAccepted).toLongLong(), 0);
    // The column has REAL affinity, so even a whole 0 is stored as a floating-point value and must
    // come back as a Double.
    EXPECT_EQ(row.value(kDuplicateAcceptedDate).typeId(), QMetaType::Double);
    EXPECT_EQ(row.value(kDuplicateAcceptedDate).toDouble(), 0.0);
    EXPECT_EQ(row.value(kHiddenByTheSystem).toLongLong(), 0);
}

// Binding the values stores what the statement with the values quoted into its
// text stored: same values, same storage classes after the columns' affinity.
TEST_F(IndexStoreFormatTest, BoundValuesStoreWhatQuotedTextStored)
{
    // The two rows hold the same values apart from file_ID and partial_path, which are both unique
    // in the table. Those two columns are therefore left out of the comparison loop.
    QVariantMap bound = fileRow(2, QStringLiteral("/bound.jpg"), 4096, 600000000.25, QStringLiteral("ab12"));
    bound.insert(kDuplicateGroupID, 5);
    bound.insert(kDuplicateIsAccepted, true);
    // A whole number on purpose: the REAL affinity of the column has to turn it into a
    // floating-point value, just as it does with the text '610000000' in the other row.
    bound.insert(kDuplicateAcceptedDate, 610000000);
    bound.insert(kHiddenByTheSystem, false);
    ASSERT_EQ(store.addFileData(bound, db), SQLITE_OK);
    // The values here are text literals that the columns' affinity converts: '4096' becomes an
    // integer, '600000000.25' a real, and 'ab12' stays text. SQLite accepts the single-quoted
    // table and column names as identifiers in these places.
    ASSERT_EQ(store.updateDatabase(db,
                                   QStringLiteral("INSERT INTO 'QVVfiles' ('file_ID', 'partial_path', 'tot_size', "
                                                  "'file_modified_date', 'hash', 'duplicate_group_id', "
                                                  "'duplicate_is_accepted', 'duplicate_accepted_date', "
                                                  "'hidden_by_the_system') values ('3', ?, '4096', '600000000.25', "
                                                  "'ab12', '5', '1', '610000000', '0');"),
                                   QStringLiteral("/quoted.jpg")),
              SQLITE_OK);

    RawDb raw(path);
    for (const QString &columnName : {kTotSize, kFileModifiedDate, kHash, kDuplicateGroupID, kDuplicateIsAccepted,
                                      kDuplicateAcceptedDate, kHiddenByTheSystem}) {
        // %2 is a function name. With "typeof" the query gives the storage class; with an empty
        // string what remains is the column in parentheses, which is its plain value.
        const QString of = QStringLiteral("SELECT %2(%1) FROM QVVfiles WHERE partial_path = '%3'");
        // The storage class is compared apart from the value because 5 and '5' can look the same
        // once they are read into a variant.
        EXPECT_EQ(raw.scalar(of.arg(columnName, QStringLiteral("typeof"), QStringLiteral("/bound.jpg"))),
                  raw.scalar(of.arg(columnName, QStringLiteral("typeof"), QStringLiteral("/quoted.jpg"))))
            << qPrintable(columnName);
        EXPECT_EQ(raw.scalar(of.arg(columnName, QString(), QStringLiteral("/bound.jpg"))),
                  raw.scalar(of.arg(columnName, QString(), QStringLiteral("/quoted.jpg"))))
            << qPrintable(columnName);
    }
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT typeof(file_ID) FROM QVVfiles WHERE file_ID = 2")).toString(),
              QStringLiteral("integer"));
}

// The full index's writer binds its fields straight; the table it leaves is
// the one the dictionary writer leaves for the same rows, replacements and
// refusals included: rowids, storage classes and values alike.
TEST_F(IndexStoreFormatTest, FieldWriterLeavesTheTableTheDictionaryWriterLeaves)
{
    // Works out to 2^63 + 2047, above the largest signed 64-bit integer SQLite can store. The test
    // fixes no stored value for it; it requires that both writers deal with the overflow in the
    // same way, as a size and as a file_ID.
    const quint64 beyondSigned = quint64(std::numeric_limits<qint64>::max()) + 2048;
    // One row handed to both writers, together with the code both must return. duplicate_group_id
    // is absent because no case sets it.
    struct Case
    {
        quint64 fileID;
        const char *path;
        quint64 size;
        double date;
        const char *hash;
        bool accepted;
        double acceptedDate;
        bool hidden;
        int expected; // SQLite's primary code
    };
    // The order matters, because later cases collide with earlier ones. The second "/a.jpg"
    // replaces the first by its path. "/clash.jpg" has a new path but the file_ID of b.jpg and
    // must be refused; a plain REPLACE would instead delete b.jpg's row. The last case shows that
    // writing goes on after a refusal.
    const Case cases[] = {
        {2, "/a.jpg", 10, 600000000.5, "0123456789abcdef0123456789abcdef", false, 0.0, false, SQLITE_OK},
        {3, "/caf\xc3\xa9/b.jpg", 0, 0.0, "", true, 610000000.25, true, SQLITE_OK},
        {4, "/big.mov", beyondSigned, std::nextafter(757382400.1, 1e12), "x", false, 1.0, true, SQLITE_OK},
        {beyondSigned, "/far.jpg", 7, -1.5, "ab", true, 0.0, false, SQLITE_OK},
        {9, "/a.jpg", 30, 600000001.0, "replaced", true, 2.0, false, SQLITE_OK},     // the key again: replaced
        {3, "/clash.jpg", 5, 1.0, "id taken", false, 0.0, false, SQLITE_CONSTRAINT}, // file_ID of another row
        {11, "/last.jpg", 1, 2.0, "", false, 0.0, false, SQLITE_OK},
    };
    // The second writer gets a database of its own, so both start from an empty table and their
    // rowids can be compared.
    const QString fieldPath = tree.path(QStringLiteral("Databases/Pictures/Fields.vdb"));
    ASSERT_TRUE(store.createDatabaseWithFilePath(fieldPath));
    sqlite3 *fieldDb = store.openDatabaseAtPath(fieldPath);
    ASSERT_NE(fieldDb, nullptr);
    ASSERT_EQ(store.createFileTableIntoDatabase(fieldDb), SQLITE_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The zeros for id and size are overwritten just below with unsigned 64-bit values, so
        // that the dictionary carries the same numbers as the field row, including the one beyond
        // the signed range.
        QVariantMap dictionary = fileRow(0, QString::fromUtf8(c.path), 0, c.date, QString::fromUtf8(c.hash));
        dictionary.insert(kFileID, qulonglong(c.fileID));
        dictionary.insert(kTotSize, qulonglong(c.size));
        dictionary.insert(kDuplicateIsAccepted, c.accepted);
        dictionary.insert(kDuplicateAcceptedDate, c.acceptedDate);
        dictionary.insert(kHiddenByTheSystem, c.hidden);
        // The mask cuts an extended result code down to its primary code: SQLITE_CONSTRAINT_UNIQUE
        // is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
        EXPECT_EQ(store.addFileData(dictionary, db) & 0xff, c.expected);

        QVVelmoraSQLite::FileRow fields;
        fields.fileID = c.fileID;
        // The field row takes the path as bytes, while the dictionary carries it as a QString. The
        // case with an accented folder checks that both end up as the same stored text.
        fields.partialPath = QByteArray(c.path);
        fields.size = c.size;
        fields.date = c.date;
        fields.hash = QString::fromUtf8(c.hash);
        fields.accepted = c.accepted;
        fields.acceptedDate = c.acceptedDate;
        fields.hidden = c.hidden;
        EXPECT_EQ(store.addFileRow(fields, fieldDb) & 0xff, c.expected);
    }
    store.closeDatabase(fieldDb);

    // rowid is in the list because it shows how a row was replaced: an update in place keeps it,
    // while a delete and insert may give a new one. duplicate_group_id is there to compare what
    // each writer leaves when no case sets it.
    const QString columns =
        QStringLiteral("rowid, file_ID, partial_path, tot_size, file_modified_date, hash, duplicate_group_id, "
                       "duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system");
    QStringList typed;
    // Each column becomes its storage class and its SQL literal, such as integer:10. quote() also
    // turns NULL into the word NULL; joining a bare NULL with || would make the whole row NULL,
    // and group_concat would skip it without a sign.
    for (const QString &column : columns.split(QStringLiteral(", ")))
        typed << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(column);
    // The inner ORDER BY puts the rows into rowid order before they are joined into one string, so
    // a single comparison covers the whole table.
    const QString dump = QStringLiteral("SELECT group_concat(r, '|') FROM (SELECT %1 AS r FROM QVVfiles ORDER BY rowid)")
                             .arg(typed.join(QStringLiteral(" || ' ' || ")));
    const QString dictionaryTable = RawDb(path).scalar(dump).toString();
    EXPECT_EQ(RawDb(fieldPath).scalar(dump).toString(), dictionaryTable);
    // Seven cases, one refused and one replacing an earlier row, leave five.
    EXPECT_EQ(RawDb(fieldPath).count(qvvdb::kFilesTable), 5);
    // Two empty dumps would also be equal. This shows that the dump has content and that the
    // replacement reached the table.
    EXPECT_TRUE(dictionaryTable.contains(QStringLiteral("'replaced'"))) << qPrintable(dictionaryTable);
}

TEST_F(IndexStoreFormatTest, InfoRowWriterReplacesAndReaderAnswersEightKeys)
{
    const QString folder = QStringLiteral("/Volumes/Root/home/me/Pictures");
    ASSERT_EQ(store.addInfoData(infoRow(folder, 100, 2, 3, true), db), SQLITE_OK);
    // Same folder as the first row but other numbers throughout, so a value left over from the
    // first row would show in the checks below.
    QVariantMap second = infoRow(folder, 5000, 40, 41, false);
    second.insert(kHiddenDuplicateCount, 4);
    second.insert(kHiddenDuplicateSize, 400);
    ASSERT_EQ(store.addInfoData(second, db), SQLITE_OK);
    ASSERT_EQ(store.addInfoData(infoRow(QStringLiteral("/Volumes/Root/other"), 1, 1, 2, false), db), SQLITE_OK);

    RawDb raw(path);
    // Three writes leave two rows, because the second write replaced the first one for the same
    // folder.
    EXPECT_EQ(raw.count(qvvdb::kInfoTable), 2);

    int error = -1;
    const auto info = store.infoOfDatabase(db, folder, &error);
    EXPECT_EQ(error, SQLITE_OK);
    ASSERT_TRUE(info);
    // The table has nine columns. The folder path is left out of the answer, as the caller passed
    // it in to find the row.
    EXPECT_EQ(info->size(), 8);
    EXPECT_FALSE(info->contains(kFolderPath));
    EXPECT_EQ(info->value(kTotSize).toLongLong(), 5000);
    EXPECT_EQ(info->value(kItemsCount).toLongLong(), 40);
    EXPECT_EQ(info->value(kLastFileID).toLongLong(), 41);
    EXPECT_EQ(info->value(kIndexStopped).toLongLong(), 0);
    EXPECT_EQ(info->value(kHiddenDuplicateCount).toLongLong(), 4);
    EXPECT_EQ(info->value(kHiddenDuplicateSize).toLongLong(), 400);
    EXPECT_EQ(info->value(kDuplicateCountToShow).toLongLong(), 0);
    EXPECT_EQ(info->value(kDuplicateSizeToShow).toLongLong(), 0);

    // The same through a connection of its own, and through the shared instance.
    store.closeDatabase(db);
    // Cleared while no connection is open, so that the fixture does not get a closed handle if the
    // test stops before the reopening below.
    db = nullptr;
    EXPECT_EQ(store.infoOfDatabaseAtPath(path, folder), info);
    EXPECT_EQ(QVVelmoraSQLite::sharedControl()->infoOfDatabaseAtPath(path, folder), info);
    db = store.openDatabaseAtPath(path);

    // Set to a value that is not SQLITE_OK, so the check after the call proves that the reader
    // wrote the code itself.
    error = -1;
    // An empty answer has two meanings, and the error code tells them apart: SQLITE_OK here for a
    // folder without a row, another code when the query could not run.
    EXPECT_FALSE(store.infoOfDatabase(db, QStringLiteral("/Volumes/Root/never"), &error));
    EXPECT_EQ(error, SQLITE_OK) << "no row is not a failure";
    EXPECT_FALSE(store.infoOfDatabase(nullptr, folder));
}

TEST(IndexStoreCreationTest, InfoRowWriterCreatesItsTable)
{
    testenv::TempTree tree;
    const QString path = tree.path(QStringLiteral("fresh.vdb"));
    QVVelmoraSQLite store;
    ASSERT_TRUE(store.createDatabaseWithFilePath(path));
    sqlite3 *db = store.openDatabaseAtPath(path);
    // No table has been created on this connection before, so the write succeeds only because
    // addInfoData() makes the info table when it is missing.
    EXPECT_EQ(store.addInfoData(infoRow(QStringLiteral("/Volumes/Root/a"), 1, 1, 2, false), db), SQLITE_OK);
    EXPECT_TRUE(store.infoOfDatabase(db, QStringLiteral("/Volumes/Root/a")));
    store.closeDatabase(db);
}

// Incomplete rows are answered with SQLITE_MISUSE and not filled up with defaults. One missing key
// is enough, and a complete row without a connection gets the same code. The counts at the end
// show that no partial row was left.
TEST_F(IndexStoreFormatTest, WritersRefuseRowsWithoutTheirKeys)
{
    QVariantMap noHash = fileRow(2, QStringLiteral("/a.jpg"));
    noHash.remove(kHash);
    EXPECT_EQ(store.addFileData(noHash, db), SQLITE_MISUSE);
    EXPECT_EQ(store.addFileData({}, db), SQLITE_MISUSE);
    EXPECT_EQ(store.addInfoData({{kFolderPath, QStringLiteral("/x")}}, db), SQLITE_MISUSE);
    EXPECT_EQ(store.addTempData({{kFileID, 2}}, db), SQLITE_MISUSE);
    EXPECT_EQ(store.addFileData(fileRow(2, QStringLiteral("/a.jpg")), nullptr), SQLITE_MISUSE);
    RawDb raw(path);
    EXPECT_EQ(raw.count(qvvdb::kFilesTable), 0);
    EXPECT_EQ(raw.count(qvvdb::kInfoTable), 0);
}

TEST_F(IndexStoreFormatTest, RemoveFilesAllRowsEmptiesOnlyTheFilesTable)
{
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/a")), db), SQLITE_OK);
    ASSERT_EQ(store.addFileData(fileRow(3, QStringLiteral("/b")), db), SQLITE_OK);
    // A row in the other table, so that clearing too much would be noticed.
    ASSERT_EQ(store.addInfoData(infoRow(QStringLiteral("/Volumes/Root/s"), 200, 2, 3, false), db), SQLITE_OK);
    EXPECT_EQ(store.removeFilesAllRows(db), SQLITE_OK);
    RawDb raw(path);
    EXPECT_EQ(raw.count(qvvdb::kFilesTable), 0);
    EXPECT_EQ(raw.count(qvvdb::kInfoTable), 1);
}

// The result controller's write-back: group numbers and hidden flags through the
// connection's temporary table and one REPLACE ... JOIN.
TEST_F(IndexStoreFormatTest, TempTableWriteBackRewritesGroupAndHiddenOnly)
{
    // Acceptance values that differ from the defaults, so that losing them in the write-back would
    // be visible.
    QVariantMap accepted = fileRow(2, QStringLiteral("/a.jpg"), 10, 600000000.5, QStringLiteral("h1"));
    accepted.insert(kDuplicateIsAccepted, true);
    accepted.insert(kDuplicateAcceptedDate, 610000000.75);
    ASSERT_EQ(store.addFileData(accepted, db), SQLITE_OK);
    ASSERT_EQ(store.addFileData(fileRow(3, QStringLiteral("/b.jpg"), 10, 600000001.5, QStringLiteral("h1")), db),
              SQLITE_OK);
    // This row gets no entry in the temporary table. The inner join passes it over, and it must
    // keep group 0.
    ASSERT_EQ(store.addFileData(fileRow(4, QStringLiteral("/c.jpg"), 11), db), SQLITE_OK);

    // A temporary table exists for one connection, so creating it, filling it and running the
    // REPLACE must all go through the same db.
    ASSERT_EQ(store.createTempTableToDatabase(db), SQLITE_OK);
    // The result rows carry decimal texts for the numbers and a boolean flag.
    ASSERT_EQ(
        store.addTempData(
            {{kFileID, QStringLiteral("2")}, {kDuplicateGroupID, QStringLiteral("1")}, {kHiddenByTheSystem, false}}, db),
        SQLITE_OK);
    ASSERT_EQ(
        store.addTempData(
            {{kFileID, QStringLiteral("3")}, {kDuplicateGroupID, QStringLiteral("1")}, {kHiddenByTheSystem, true}}, db),
        SQLITE_OK);
    // REPLACE deletes the old row and inserts a new one, so a column missing from the list would
    // fall back to its default. That is why all nine are named: seven are copied from QVVfiles,
    // and the group and the hidden flag come from temp_table. The ids were handed over as text,
    // and the join matches them with the integers in file_ID.
    ASSERT_EQ(store.updateDb(
                  db, QStringLiteral("REPLACE INTO QVVfiles (file_ID, partial_path, duplicate_is_accepted, "
                                     "duplicate_accepted_date, hidden_by_the_system, hash, file_modified_date, tot_size, "
                                     "duplicate_group_id) SELECT QVVfiles.file_ID, QVVfiles.partial_path, "
                                     "QVVfiles.duplicate_is_accepted, QVVfiles.duplicate_accepted_date, "
                                     "temp_table.hidden_by_the_system, QVVfiles.hash, QVVfiles.file_modified_date, "
                                     "QVVfiles.tot_size, temp_table.duplicate_group_id FROM temp_table INNER JOIN "
                                     "QVVfiles ON QVVfiles.file_ID = temp_table.file_ID")),
              SQLITE_OK);

    // The replaced rows may have moved within the table, so the explicit order is what makes a, b
    // and c the files 2, 3 and 4.
    const auto rows = store.dataFromDatabase(
        db,
        QStringLiteral("SELECT file_ID, duplicate_group_id, hidden_by_the_system, duplicate_is_accepted, "
                       "duplicate_accepted_date, file_modified_date, hash FROM QVVfiles ORDER BY file_ID"),
        QStringLiteral("file_ID, duplicate_group_id, hidden_by_the_system, duplicate_is_accepted, "
                       "duplicate_accepted_date, file_modified_date, hash"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3);
    const QVariantMap a = rows->at(0).toMap(), b = rows->at(1).toMap(), c = rows->at(2).toMap();
    // The group went in as the text "1". The INTEGER affinity of the column must have made it a
    // number again.
    EXPECT_EQ(a.value(kDuplicateGroupID).typeId(), QMetaType::LongLong);
    EXPECT_EQ(a.value(kDuplicateGroupID).toLongLong(), 1);
    EXPECT_EQ(a.value(kHiddenByTheSystem).toLongLong(), 0);
    EXPECT_EQ(a.value(kDuplicateIsAccepted).toLongLong(), 1);
    EXPECT_EQ(a.value(kDuplicateAcceptedDate).toDouble(), 610000000.75);
    EXPECT_EQ(b.value(kDuplicateGroupID).toLongLong(), 1);
    EXPECT_EQ(b.value(kHiddenByTheSystem).toLongLong(), 1);
    EXPECT_EQ(b.value(kFileModifiedDate).toDouble(), 600000001.5);
    EXPECT_EQ(b.value(kHash).toString(), QStringLiteral("h1"));
    EXPECT_EQ(c.value(kDuplicateGroupID).toLongLong(), 0) << "outside the result";
}

// ---- Readers ------------------------------------------------------------------

TEST_F(IndexStoreFormatTest, ReadersDropRowsWithNullOrBlobAndKeepEveryText)
{
    // The kind is needed beside the bytes because an empty hash, which is kept, and NULL, which is
    // dropped, would look alike as an empty QByteArray.
    struct Case
    {
        const char *path;
        QByteArray hash; // bytes stored as text; empty with kind "null"/"blob"
        const char *kind;
        bool kept;
    };
    const Case cases[] = {
        {"/plain.jpg", "0123abcd", "text", true},
        {"/Café/naïve.jpg", "h\xc3\xa9", "text", true}, // valid UTF-8 outside ASCII
        {"/empty-hash.jpg", "", "text", true},          // an unreadable file's empty hash
        {"/null.jpg", "", "null", false},
        {"/blob.jpg", "\x01\x02", "blob", false},
        // Text that is not UTF-8: a path's own bytes, read back as they are.
        {"/bad-byte.jpg",
         "ab\xff"
         "cd",
         "text", true},
        {"/overlong.jpg", "\xc0\xaf", "text", true},
        {"/surrogate.jpg", "\xed\xa0\x80", "text", true},
        {"/cut-short.jpg", "ab\xe2\x82", "text", true},
    };
    // The rows go in through plain SQLite, since the test needs NULL, a blob and malformed text in
    // the hash column exactly as given. TEXT affinity leaves a blob a blob, so that case is not
    // turned into text.
    RawDb raw(path);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                                 "INSERT INTO QVVfiles (file_ID, partial_path, tot_size, file_modified_date, hash) "
                                 "VALUES (?, ?, 1, 600000000.5, ?)",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    int id = 2;
    QStringList expected;
    for (const Case &c : cases) {
        // The ids count up from 2. All three parameters are bound again in each round, because
        // sqlite3_reset() keeps the earlier bindings.
        sqlite3_bind_int(stmt, 1, id++);
        sqlite3_bind_text(stmt, 2, c.path, -1, SQLITE_TRANSIENT);
        if (qstrcmp(c.kind, "null") == 0)
            sqlite3_bind_null(stmt, 3);
        else if (qstrcmp(c.kind, "blob") == 0)
            sqlite3_bind_blob(stmt, 3, c.hash.constData(), int(c.hash.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(stmt, 3, c.hash.constData(), int(c.hash.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_reset(stmt);
        if (c.kept)
            expected << QString::fromUtf8(c.path);
    }
    sqlite3_finalize(stmt);

    const auto rows = store.dataFromDatabase(db, QStringLiteral("SELECT partial_path, hash FROM QVVfiles"),
                                             QStringLiteral("partial_path, hash"));
    EXPECT_EQ(storetest::column(rows, kPartialPath), expected);
    const QStringList hashes = storetest::column(rows, kHash);
    // Nine cases less the NULL and the blob. The assertion must stop the test before the fixed
    // positions below are read from a shorter list.
    ASSERT_EQ(hashes.size(), 7);
    EXPECT_EQ(hashes.at(1), QStringLiteral("h\u00e9"));
    // Position 3 among the kept rows is bad-byte.jpg. Turning the text back into bytes shows that
    // \xff survived the reading. The literal is split because a hex escape would otherwise take
    // the following "cd" as more digits.
    EXPECT_EQ(platform::bytesOfPath(hashes.at(3)), QByteArray("ab\xff"
                                                              "cd"));
    EXPECT_EQ(platform::bytesOfPath(hashes.at(6)), QByteArray("ab\xe2\x82"));

    // A column that is not selected does not matter.
    const auto paths =
        store.dataFromDatabase(db, QStringLiteral("SELECT partial_path FROM QVVfiles"), qvvdb::kPartialPath);
    // With the hash left out of the query, all nine rows come back: a row is dropped for a NULL or
    // blob among the values read, not for one elsewhere in it.
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->size(), int(std::size(cases)));
}

// The path has 15 characters but 17 bytes in UTF-8. A statement length counted in characters would
// cut off the last two bytes, including the closing quote, and the statement would not compile.
TEST_F(IndexStoreFormatTest, NonAsciiStatementTextIsCompiledWhole)
{
    ASSERT_EQ(store.addFileData(fileRow(2, QStringLiteral("/Café/naïve.jpg")), db), SQLITE_OK);
    const auto rows = store.dataFromDatabase(
        db, QStringLiteral("SELECT file_ID FROM QVVfiles WHERE partial_path = '/Café/naïve.jpg'"), qvvdb::kFileID);
    EXPECT_EQ(storetest::column(rows, kFileID), QStringList{QStringLiteral("2")});
}

TEST_F(IndexStoreFormatTest, QueryUserVersionAnswersOne)
{
    EXPECT_EQ(store.queryUserVersion(db), 1);
}

// ---- Names that are bytes -----------------------------------------------------

namespace {

QByteArray fileBytes(const QString &path)
{
    return testenv::contents(path);
}

// Keeps the nanoseconds, since a rewrite within the same second would leave the seconds unchanged.
struct timespec modifiedAt(const QString &path)
{
    return testenv::statOf(path).st_mtim;
}

} // namespace

// A file as the store wrote it before names could be bytes: valid names as
// their UTF-8 text. It reads back unchanged through every reader, and reading
// it writes nothing (its bytes and date stay).
TEST_F(IndexStoreFormatTest, AnIndexFileOfTheEarlierFormReadsUnchangedAndIsNotRewritten)
{
    // The names cover plain ASCII, accents, a character outside the basic plane, which takes two
    // units in a QString, and the quote, percent sign and underscore that mean something in SQL.
    const QStringList names = {QStringLiteral("/plain.jpg"), QStringLiteral("/\u00e9t\u00e9/caf\u00e9.jpg"),
                               QStringLiteral("/\u65e5\u672c/\U0001F600.png"), QStringLiteral("/a b/it's 50%_x.jpg")};
    // Written before the file's bytes and date are recorded, since from that point on the test
    // must not change the file.
    ASSERT_EQ(store.addInfoData(infoRow(QStringLiteral("/Volumes/Root/Caf\u00e9"), 40, 4, 5, false), db), SQLITE_OK);
    store.closeDatabase(db);
    db = nullptr;
    {
        // As the earlier writer bound them: the text's UTF-8.
        RawDb raw(path);
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                                     "INSERT INTO QVVfiles (file_ID, partial_path, tot_size, file_modified_date, hash, "
                                     "duplicate_group_id, duplicate_is_accepted, duplicate_accepted_date, "
                                     "hidden_by_the_system) VALUES (?, ?, 10, 600000000.5, 'h', 0, 0, 0.0, 0)",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        int id = 2;
        for (const QString &name : names) {
            const QByteArray utf8 = name.toUtf8();
            sqlite3_bind_int(stmt, 1, id++);
            sqlite3_bind_text(stmt, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_reset(stmt);
        }
        // The statement is finalized before the block ends and its connection goes out of scope,
        // so the file is complete and at rest when its bytes are recorded.
        sqlite3_finalize(stmt);
    }
    const QByteArray before = fileBytes(path);
    const struct timespec dateBefore = modifiedAt(path);

    db = store.openDatabaseAtPath(path);
    ASSERT_NE(db, nullptr);
    // allFiles() answers in path order, while the list above is in the order of insertion.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(storetest::column(allFiles(), kPartialPath), sorted);
    const std::optional<QVariantMap> info = store.infoOfDatabase(db, QStringLiteral("/Volumes/Root/Caf\u00e9"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value(kItemsCount).toLongLong(), 4);
    QVStoredFileRows stored;
    ASSERT_EQ(stored.readFromDatabase(db), SQLITE_OK);
    ASSERT_EQ(stored.count(), quint64(names.size()));
    QVSearchRows searched;
    ASSERT_EQ(searched.readFromDatabase(db), SQLITE_OK);
    ASSERT_EQ(searched.count(), quint64(names.size()));
    // These rows are compared with the names in insertion order, unlike the sorted list used for
    // allFiles().
    for (quint64 i = 0; i < stored.count(); ++i) {
        const QByteArray utf8 = names.at(qsizetype(i)).toUtf8();
        // The comparison is on raw bytes. The view merely points into utf8, which therefore stays
        // alive as a local variable.
        EXPECT_EQ(stored.partialPath(stored.row(i)), std::string_view(utf8.constData(), size_t(utf8.size())));
        EXPECT_TRUE(stored.row(i).exact) << "a row the walk can take over as it is";
    }
    // Closed before the file is compared, so that anything written on closing would be caught as
    // well. The reopening comes before the comparison too and must leave no trace either.
    store.closeDatabase(db);
    db = store.openDatabaseAtPath(path); // for TearDown

    EXPECT_EQ(fileBytes(path), before) << "reading rewrote the file";
    const struct timespec dateAfter = modifiedAt(path);
    EXPECT_EQ(dateAfter.tv_sec, dateBefore.tv_sec);
    EXPECT_EQ(dateAfter.tv_nsec, dateBefore.tv_nsec);
}

// What the store writes for a path is the path's bytes: a valid name its
// UTF-8, as before; a name that is not UTF-8 its own bytes. The lookups by
// "= ?" and the order by path go by those bytes, so a Latin-1 name and its
// UTF-8 twin are two rows. SQLite's text functions do not: they read each
// byte that is not UTF-8 as U+FFFD, which is why the rows below a folder are
// checked by their bytes after LIKE.
TEST_F(IndexStoreFormatTest, PathsAreStoredAndLookedUpAsTheirOwnBytes)
{
    const QList<QByteArray> paths = {"/caf\xc3\xa9.bin",       "/caf\xe9.bin",     "/caf\xe9-latin1.bin",
                                     "/bad-\xff\xfe-name.bin", "/dir-\xe9/x.bin",  "/dir-\xff/x.bin",
                                     "/dir-\xc3\xa9/x.bin",    "/\xed\xb3\xa9.bin"}; // the bytes of U+DCE9 itself
    // The ids follow the list from 2 on, so the id of a path is its index plus 2; the hex query
    // below relies on that.
    int id = 2;
    for (const QByteArray &bytes : paths)
        ASSERT_EQ(store.addFileData(fileRow(id++, platform::pathFromBytes(bytes)), db), SQLITE_OK);

    QList<QByteArray> sorted = paths;
    // The bytes are sorted before they are turned into text, since the order of the QStrings need
    // not be the same. For example, "/caf\xe9-latin1.bin" comes before "/caf\xe9.bin", because '-'
    // is 0x2D and '.' is 0x2E.
    std::sort(sorted.begin(), sorted.end());
    QStringList inOrder;
    for (const QByteArray &bytes : sorted)
        inOrder << platform::pathFromBytes(bytes);
    EXPECT_EQ(storetest::column(allFiles(), kPartialPath), inOrder) << "ORDER BY goes by the bytes";

    RawDb raw(path);
    for (const QByteArray &bytes : paths) {
        SCOPED_TRACE(bytes.toHex().constData());
        const QString text = platform::pathFromBytes(bytes);
        // hex() shows the stored bytes without reading them as characters: "/caf\xe9.bin" gives
        // 2F636166E92E62696E.
        EXPECT_EQ(raw.scalar(QStringLiteral("SELECT hex(partial_path) FROM QVVfiles WHERE file_ID = %1")
                                 .arg(2 + paths.indexOf(bytes)))
                      .toString(),
                  QString::fromLatin1(bytes.toHex().toUpper()))
            << "stored as its own bytes";
        int error = -1;
        // One row must come back, and with the same text. A lookup that folded malformed bytes
        // together would also return a neighbour, such as "/dir-\xff/x.bin" for "/dir-\xe9/x.bin".
        const auto rows = store.dataFromDatabaseWithWhere(
            db, QStringLiteral("SELECT partial_path FROM QVVfiles WHERE partial_path = ?"), kPartialPath,
            QVariantList{text}, &error);
        EXPECT_EQ(error, SQLITE_OK);
        EXPECT_EQ(storetest::column(rows, kPartialPath), QStringList{text});
    }

    // SQLite's own reading of such text: each of these bytes is one U+FFFD.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT length(partial_path) FROM QVVfiles WHERE file_ID = 3")).toLongLong(),
              QStringLiteral("/caf?.bin").size());
    // The pattern is made from the folder's prefix, and ESCAPE ':' names the character that lets %
    // and _ in a folder name stand for themselves. "/dir-\xc3\xa9/x.bin" stays out because its
    // accent is valid UTF-8 and is read as a real letter, so two of the three folders match.
    const auto like = store.dataFromDatabaseWithWhere(
        db,
        QStringLiteral("SELECT partial_path FROM QVVfiles WHERE partial_path LIKE ? ESCAPE ':' ORDER BY partial_path"),
        kPartialPath, QVariantList{QVVelmoraSQLite::likePatternWithPrefix(platform::pathFromBytes("/dir-\xe9/"))},
        nullptr);
    EXPECT_EQ(storetest::column(like, kPartialPath),
              (QStringList{platform::pathFromBytes("/dir-\xe9/x.bin"), platform::pathFromBytes("/dir-\xff/x.bin")}))
        << "LIKE cannot tell \\xE9 from \\xFF: the folder's rows are checked by their bytes";
}
