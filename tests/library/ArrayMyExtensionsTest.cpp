/*
 * Checks the list searches that find a stored source by path, or a plain text by equality, and the
 * conversion of script answers into nested lists. Path searches bring both sides into the absolute
 * key form before comparing, so the startup volume name must be set first; the fixture does that.
 * Bookmark entries go through a resolver passed in by the caller, replaced here by a counting
 * fake. A failed search answers kNotFound, which is a large positive number.
 */
#include "library/ArrayMyExtensions.h"
#include "library/QVFilesUtilities.h"

#include <QHash>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using platform::ScriptValue;

namespace {

// Bookmarks in these tests are plain path texts; "broken" ones do not resolve.
class FakeResolver
{
public:
    // Counts the call before deciding, so failed resolutions are included. A "broken" bookmark
    // gives an empty URL, as an item that cannot be found would.
    QUrl operator()(const QByteArray &bookmark)
    {
        ++(*calls);
        if (bookmark.startsWith("broken"))
            return QUrl();
        return QUrl::fromLocalFile(QString::fromUtf8(bookmark));
    }
    // Held by shared pointer so that copies of the resolver made on the way into the search still
    // count into the number the test reads.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
};

// A null bookmark leaves the key out altogether, which differs from an entry whose bookmark is
// present but does not resolve.
QVariantMap entry(const char *bookmark)
{
    QVariantMap map{{QStringLiteral("switch_is_on"), true}};
    if (bookmark)
        map.insert(QStringLiteral("bookmark"), QByteArray(bookmark));
    return map;
}

// The smallest type the record search accepts: it needs nothing but a path() method.
struct Record
{
    QString m_path;
    QString path() const { return m_path; }
};

class ArrayMyExtensionsTest : public testing::Test
{
protected:
    // With this name, "/Users/ann/Music" and "/Volumes/Main/Users/ann/Music" have the same key,
    // which the searches below depend on.
    void SetUp() override { setDefaultVolumeNameForTesting(QStringLiteral("Main")); }
    void TearDown() override { setDefaultVolumeNameForTesting(QString()); }
};

} // namespace

TEST_F(ArrayMyExtensionsTest, BookmarkSearchComparesInTheAbsoluteForm)
{
    // The broken entry at index 0 is skipped but keeps its place, so the first real match is 1.
    const QVariantList entries{entry("broken-1"), entry("/Users/ann/Pictures"), entry("/Volumes/Main/Users/ann/Music"),
                               entry("/Volumes/Backup/r\u00e9sum\u00e9 \"%@\" %1")};
    FakeResolver resolve;
    struct Case
    {
        const char *path;
        qint64 index;
    };
    // Entry 1 is stored as a plain path and entry 2 as a key; both are found from the other form
    // as well. Comparison is otherwise exact: a trailing slash, a shortened name or different case
    // finds nothing.
    const Case cases[] = {
        {"/Users/ann/Pictures", 1},
        {"/Volumes/Main/Users/ann/Pictures", 1},
        {"/Users/ann/Music", 2},
        {"/Volumes/Backup/r\u00e9sum\u00e9 \"%@\" %1", 3},
        {"/Users/ann/Pictures/", kNotFound}, // no normalisation
        {"/Users/ann/Pic", kNotFound},
        {"/users/ann/pictures", kNotFound},
    };
    for (const Case &c : cases)
        EXPECT_EQ(indexOfVelmoraBookmarkItemInArray(entries, QString::fromUtf8(c.path), resolve), c.index) << c.path;
    EXPECT_EQ(indexOfVelmoraBookmarkItemInArray(QVariantList(), QStringLiteral("/Users/ann"), resolve), kNotFound);
}

TEST_F(ArrayMyExtensionsTest, AnEmptyPathNeverMatchesAnUnresolvableEntry)
{
    // An entry without a path (an unplugged disk) must not be taken for the
    // record whose path was lost: the caller would rewrite or remove it.
    const QVariantList entries{entry("broken-1"), entry(nullptr), QVariant(QStringLiteral("not a map")),
                               entry("/Users/ann")};
    FakeResolver resolve;
    EXPECT_EQ(indexOfVelmoraBookmarkItemInArray(entries, QString(), resolve), kNotFound);
    EXPECT_EQ(indexOfVelmoraBookmarkItemInArray(entries, QStringLiteral(""), resolve), kNotFound);
    // Checked before the next search, which does resolve entries and would raise the count.
    EXPECT_EQ(*resolve.calls, 0) << "an empty target resolves nothing";
    // Broken, bookmark-less and non-map entries are passed over without ending the search, and
    // they still count towards the index.
    EXPECT_EQ(indexOfVelmoraBookmarkItemInArray(entries, QStringLiteral("/Users/ann"), resolve), 3);
    // Without a usable resolver no entry has a path, so even the stored "/Users/ann" is not found.
    EXPECT_EQ(indexOfVelmoraBookmarkItemInArray(entries, QStringLiteral("/Users/ann"), BookmarkResolver()), kNotFound);
}

TEST_F(ArrayMyExtensionsTest, BookmarksAreResolvedOnlyUpToTheMatch)
{
    const QVariantList entries{entry("/a"), entry("/b"), entry("/c"), entry("/d")};
    FakeResolver resolve;
    EXPECT_EQ(indexOfVelmoraBookmarkItemInArray(entries, QStringLiteral("/b"), resolve), 1);
    // "/a" and "/b" are resolved; the match ends the loop before "/c" and "/d".
    EXPECT_EQ(*resolve.calls, 2);
}

TEST_F(ArrayMyExtensionsTest, SourceRecordSearchComparesInTheAbsoluteForm)
{
    const std::vector<Record> records{{QStringLiteral("")},
                                      {QStringLiteral("/Users/ann/Pictures")},
                                      {QStringLiteral("/Volumes/Main/Users/ann/Music")}};
    // Record 1 holds the short form and is searched by its key; the next line does the reverse
    // with record 2.
    EXPECT_EQ(indexOfPathSourceItemInArray(records, QStringLiteral("/Volumes/Main/Users/ann/Pictures")), 1);
    EXPECT_EQ(indexOfPathSourceItemInArray(records, QStringLiteral("/Users/ann/Music")), 2);
    EXPECT_EQ(indexOfPathSourceItemInArray(records, QStringLiteral("/Users/ann")), kNotFound);
    // A record whose path is lost ("") matches nothing, not even an empty path.
    EXPECT_EQ(indexOfPathSourceItemInArray(records, QString()), kNotFound);
    EXPECT_EQ(indexOfPathSourceItemInArray(records, QStringLiteral("")), kNotFound);
    EXPECT_EQ(indexOfPathSourceItemInArray(std::vector<Record>(), QStringLiteral("/x")), kNotFound);

    // Records held by pointer, as the registry holds them.
    QList<std::shared_ptr<Record>> shared{std::make_shared<Record>(Record{QStringLiteral("/x")}),
                                          std::make_shared<Record>(Record{QStringLiteral("/y")})};
    EXPECT_EQ(indexOfPathSourceItemInArray(shared, QStringLiteral("/y")), 1);
}

TEST_F(ArrayMyExtensionsTest, StringSearchIsExactAndAnswersTheFirst)
{
    const QVariantList mixed{QVariant(42), QStringLiteral("iTunes"), QStringLiteral("Photos"), QStringLiteral("Photos")};
    // Index 2 is the first of two equal texts, and the number at index 0 still counts as a
    // position.
    EXPECT_EQ(indexOfStringInArray(mixed, QStringLiteral("Photos")), 2);
    EXPECT_EQ(indexOfStringInArrayMatching(mixed, QStringLiteral("itunes")), kNotFound);
    // The number 42 is not turned into text for the comparison, although QVariant could convert
    // it.
    EXPECT_EQ(indexOfStringInArray(mixed, QStringLiteral("42")), kNotFound);
    EXPECT_EQ(indexOfStringInArray(QVariantList(), QStringLiteral("x")), kNotFound);
    const QStringList names{QStringLiteral("a"), QStringLiteral("%@"), QStringLiteral("%1")};
    EXPECT_EQ(indexOfStringInArray(names, QStringLiteral("%1")), 2);
    EXPECT_EQ(indexOfStringInArrayMatching(names, QStringLiteral("b")), kNotFound);
    // Callers have to compare with kNotFound itself: a test such as "index >= 0" would accept a
    // failed search.
    EXPECT_EQ(kNotFound, INT64_MAX);
}

TEST(ArrayFromDescriptorTest, ListsBecomeNestedArraysOfTexts)
{
    // Covers the shapes an item can take: a filled list, a list with a textless item, an empty
    // list, no value and a plain text.
    const ScriptValue answer = ScriptValue::list({
        ScriptValue::list({ScriptValue::text(QStringLiteral("id1")), ScriptValue::text(QStringLiteral("a \"b\""))}),
        ScriptValue::list({ScriptValue::text(QStringLiteral("id2")), ScriptValue()}),
        ScriptValue::list({}),
        ScriptValue(),
        ScriptValue::text(QStringLiteral("%@")),
    });
    const QVariantList expected{
        QVariantList{QStringLiteral("id1"), QStringLiteral("a \"b\"")},
        QVariantList{QStringLiteral("id2"), QStringLiteral("")},
        QStringLiteral(""), // an empty list inside a list
        QStringLiteral(""), // an item without a text
        QStringLiteral("%@"),
    };
    EXPECT_EQ(arrayFromDescriptor(answer), expected);
    // At the top level an empty list, or a value that is no list, gives an empty array. The empty
    // text above is used just for items inside a list.
    EXPECT_EQ(arrayFromDescriptor(ScriptValue::list({})), QVariantList());
    EXPECT_EQ(arrayFromDescriptor(ScriptValue::text(QStringLiteral("no items"))), QVariantList());
}
