/*
 * Checks how a search item turns an index row and a location into typed values. Two tests build
 * the item from a map keyed by the index columns, one complete and one damaged; the others set a
 * path, a URL or a hash on an empty item, or call the static extension helper, and read back what
 * is derived. Null and empty strings are told apart: null stands for no value at all, empty for a
 * value without characters. Each test makes its own items, so their order does not matter.
 */
#include "sources/search/QVSearchItem.h"

#include "sources/store/QVVIndexSchema.h"

#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Every value differs from what an absent column reads as (0, false, null), so a column that is
// not read shows up. The fractions .25 and .5 are exact in binary, which lets the dates be
// compared with EXPECT_EQ.
QVariantMap fullRow()
{
    return QVariantMap{
        {qvvdb::kFileID, qint64(42)},
        {qvvdb::kTotSize, qint64(1234)},
        {qvvdb::kFileModifiedDate, 700000000.25},
        {qvvdb::kHash, QStringLiteral("0123456789abcdef0123456789abcdef")},
        {qvvdb::kDuplicateGroupID, qint64(7)},
        {qvvdb::kDuplicateIsAccepted, qint64(1)},
        {qvvdb::kDuplicateAcceptedDate, 710000000.5},
        {qvvdb::kHiddenByTheSystem, qint64(1)},
    };
}

} // namespace

TEST(SearchItemTest, ReadsEveryColumnOfARow)
{
    // The name holds a space, '#' and '%', which have a meaning of their own in URLs. path() must
    // return them unescaped.
    const QVSearchItem item =
        QVSearchItem::itemWithDictionary(fullRow(), QUrl::fromLocalFile(QStringLiteral("/src/Photos/a b#1%.JPG")), false);
    EXPECT_EQ(item.fileID(), 42u);
    EXPECT_EQ(item.size(), 1234u);
    EXPECT_EQ(item.dateModified(), 700000000.25);
    EXPECT_EQ(item.hashValue(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(item.dupeWithFileID(), 7u);
    EXPECT_TRUE(item.dupeIsAccepted());
    EXPECT_EQ(item.dupeAcceptedDate(), 710000000.5);
    EXPECT_TRUE(item.hiddenBySystem());
    // The row sets the hidden column, yet this flag stays false: the two are kept separately.
    EXPECT_FALSE(item.wasHiddenBySystem());
    EXPECT_EQ(item.path(), QStringLiteral("/src/Photos/a b#1%.JPG"));
    EXPECT_EQ(item.url(), QUrl::fromLocalFile(QStringLiteral("/src/Photos/a b#1%.JPG")));
    EXPECT_EQ(item.name(), QStringLiteral("a b#1%.JPG"));
    EXPECT_EQ(item.extension(), QStringLiteral("JPG"));
}

TEST(SearchItemTest, MissingOrMistypedColumnsReadAsNothing)
{
    // The search's own rows lack "duplicate_group_id"; a damaged row may hold anything.
    const QVariantMap row{
        {qvvdb::kTotSize, QStringLiteral("12")}, {qvvdb::kHash, qint64(5)}, {qvvdb::kFileModifiedDate, QVariant()}};
    // The size is the text "12", which QVariant could convert to 12, but 0 is expected: a column
    // of the wrong type counts as missing. Likewise the numeric hash gives a null string and not
    // "5".
    const QVSearchItem item = QVSearchItem::itemWithDictionary(row, QStringLiteral("/src/x"), true);
    EXPECT_EQ(item.fileID(), 0u);
    EXPECT_EQ(item.size(), 0u);
    EXPECT_EQ(item.dateModified(), 0.0);
    EXPECT_TRUE(item.hashValue().isNull());
    EXPECT_FALSE(item.hasContentDigest());
    EXPECT_EQ(item.dupeWithFileID(), 0u);
    EXPECT_FALSE(item.dupeIsAccepted());
    EXPECT_FALSE(item.hiddenBySystem());
    EXPECT_EQ(item.dupeAcceptedDate(), 0.0);
}

TEST(SearchItemTest, NameAndExtensionOfPaths)
{
    struct Case
    {
        const char *path;
        const char *name;      // nullptr: none
        const char *extension; // nullptr: none
    };
    // The extension is what follows the last dot, unless that dot is the first or last character
    // of the name: ".x" and "a." have none, "..x" has "x". Trailing slashes are dropped before the
    // name is taken, so "/a/pkg.app//" gives "pkg.app", while the root keeps "/" as its name.
    const Case cases[] = {
        {"/a/b/c.txt", "c.txt", "txt"},
        {"/a/.x", ".x", ""},
        {"/a/a.", "a.", ""},
        {"/a/a.b.c", "a.b.c", "c"},
        {"/a/noext", "noext", ""},
        {"/a/..x", "..x", "x"},
        {"/a/..", "..", ""},
        {"/a/folder/", "folder", ""},
        {"/a/pkg.app//", "pkg.app", "app"},
        {"/", "/", ""},
        {"relative.tar.GZ", "relative.tar.GZ", "GZ"},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        QVSearchItem item;
        item.setPath(QString::fromUtf8(c.path));
        SCOPED_TRACE(c.path);
        if (c.name) {
            EXPECT_EQ(item.name(), QString::fromUtf8(c.name));
            // QString compares null and empty as equal, so the comparison alone would let a null
            // name or extension pass as an empty one.
            EXPECT_FALSE(item.nameView().isNull());
        } else {
            EXPECT_TRUE(item.name().isNull());
            EXPECT_TRUE(item.nameView().isNull());
        }
        if (c.extension) {
            EXPECT_EQ(item.extension(), QString::fromUtf8(c.extension));
            EXPECT_FALSE(item.extension().isNull());
        } else {
            EXPECT_TRUE(item.extension().isNull());
        }
    }
}

TEST(SearchItemTest, PathExtensionTable)
{
    const std::pair<const char *, const char *> cases[] = {
        {".x", ""},   {"a.", ""},    {"a.b.c", "c"},       {"a", ""},          {"", ""}, {".", ""}, {"..", ""},
        {"..x", "x"}, {"a..b", "b"}, {"photo.JPG", "JPG"}, {"x.tar.gz", "gz"},
    };
    for (const auto &[name, extension] : cases) {
        const QString text = QString::fromUtf8(name);
        EXPECT_EQ(QVSearchItem::pathExtension(text).toString(), QString::fromUtf8(extension)) << name;
    }
    // A null view stays null; the table above cannot show this, as its comparison treats null and
    // empty alike.
    EXPECT_TRUE(QVSearchItem::pathExtension(QStringView()).isNull());
}

TEST(SearchItemTest, UrlWithoutLocalFileGivesNoLocation)
{
    QVSearchItem item;
    item.setUrl(QUrl(QStringLiteral("https://example.org/a.txt")));
    EXPECT_TRUE(item.path().isEmpty());
    EXPECT_TRUE(item.url().isEmpty());
    EXPECT_TRUE(item.name().isNull());
    // The same item is used again, to show that a URL without a local file does not stop a later
    // one from setting the name.
    item.setUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/é.txt")));
    EXPECT_EQ(item.name(), QStringLiteral("é.txt"));
}

TEST(SearchItemTest, HashTextIsKeptAndDigestIsRecognised)
{
    struct Case
    {
        QString text;
        bool digest;
    };
    // A digest is exactly 32 hex digits in either case. The last entry has the right length but
    // starts with a space, which a lenient number parser would skip.
    const Case cases[] = {
        {QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), true},
        {QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"), true},
        {QStringLiteral("D41d8cd98f00b204e9800998ecf8427e"), true},
        {QStringLiteral(""), false},
        {QString(), false},
        {QStringLiteral("d41d8cd98f00b204e9800998ecf8427"), false},   // 31
        {QStringLiteral("d41d8cd98f00b204e9800998ecf8427e0"), false}, // 33
        {QStringLiteral("g41d8cd98f00b204e9800998ecf8427e"), false},
        {QStringLiteral(" 41d8cd98f00b204e9800998ecf8427e"), false},
    };
    for (const Case &c : cases) {
        QVSearchItem item;
        item.setHashValue(c.text);
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(item.hashValue(), c.text);
        // The text is kept as given even when it is no digest, including whether it was null or
        // empty.
        EXPECT_EQ(item.hashValue().isNull(), c.text.isNull());
        EXPECT_EQ(item.hasContentDigest(), c.digest);
    }
    QVSearchItem lower, upper;
    lower.setHashValue(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    upper.setHashValue(QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    // The first 16 hex digits make the high half and the last 16 the low half. Letter case changes
    // the stored text but not these numbers.
    EXPECT_EQ(lower.digestHigh(), 0xd41d8cd98f00b204ull);
    EXPECT_EQ(lower.digestLow(), 0xe9800998ecf8427eull);
    EXPECT_EQ(upper.digestHigh(), lower.digestHigh());
    EXPECT_EQ(upper.digestLow(), lower.digestLow());
}
