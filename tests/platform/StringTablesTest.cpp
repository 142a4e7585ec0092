/*
 * Checks string lookup in `key = value` table files and the filling of `%@` placeholders. The
 * fixture writes two small tables into a temporary folder and points the lookup at it before a
 * test, then hands back an empty path afterwards, because that folder setting outlives the fixture
 * object. The placeholder cases need no files and run from a table of inputs and results.
 */
#include "platform/settings/StringTables.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using platform::fillPlaceholders;
using platform::localizedString;

namespace {

class StringTablesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // `\\n` in the literal puts a backslash and an n into the file, so two_lines shows that
        // the reader turns the escape into a line break. The crlf entry ends in a real CR LF, and
        // its CR must not stay in the value.
        tree.createFile(QStringLiteral("Localizable.strings"), "# comment\n"
                                                               "ok_button = OK\n"
                                                               "two_lines = first\\nsecond\n"
                                                               "with_equals = a = b\n"
                                                               "\n"
                                                               "crlf = text\r\n"
                                                               "not an entry\n");
        // The same key as in the default table but another value, so a lookup that ignored its
        // table argument would be noticed.
        tree.createFile(QStringLiteral("Errors.strings"), "ok_button = Error OK\n");
        platform::setStringTablesFolderForTesting(tree.root());
    }
    void TearDown() override { platform::setStringTablesFolderForTesting(QString()); }
    testenv::TempTree tree;
};

} // namespace

TEST_F(StringTablesTest, LooksUpByKeyAndTable)
{
    EXPECT_EQ(localizedString(QStringLiteral("ok_button")), QStringLiteral("OK"));
    EXPECT_EQ(localizedString(QStringLiteral("ok_button"), QStringLiteral("Errors")), QStringLiteral("Error OK"));
    EXPECT_EQ(localizedString(QStringLiteral("two_lines")), QStringLiteral("first\nsecond"));
    EXPECT_EQ(localizedString(QStringLiteral("with_equals")), QStringLiteral("a = b"));
    EXPECT_EQ(localizedString(QStringLiteral("crlf")), QStringLiteral("text"));
}

TEST_F(StringTablesTest, MissingKeyOrTableAnswersTheKey)
{
    EXPECT_EQ(localizedString(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
    EXPECT_EQ(localizedString(QStringLiteral("ok_button"), QStringLiteral("NoTable")), QStringLiteral("ok_button"));
    EXPECT_EQ(localizedString(QString()), QString());
}

TEST(FillPlaceholdersTest, OnePassLeftToRight)
{
    struct Case
    {
        const char *text;
        QStringList names;
        const char *expected;
    };
    // In the second row the first name itself holds `%@`. Scanning inserted text again would put X
    // there and give "aXb to %@". Placeholders without a name stay as they are, and names left
    // over are dropped.
    const Case cases[] = {
        {"Cannot move %@ to %@", {"a", "b"}, "Cannot move a to b"},
        {"Cannot move %@ to %@", {"a%@b", "X"}, "Cannot move a%@b to X"},
        {"%@ and %1", {"%1"}, "%1 and %1"},
        {"%@ %@", {"only"}, "only %@"},
        {"none", {"extra"}, "none"},
        {"100%", {"x"}, "100%"},
        {"%@%@", {"", "z"}, "z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fillPlaceholders(QString::fromUtf8(c.text), c.names), QString::fromUtf8(c.expected)) << c.text;
}
