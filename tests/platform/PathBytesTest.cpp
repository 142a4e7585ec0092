#include "platform/PathBytes.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(const char *text)
{
    return QByteArray(text);
}

} // namespace

// Every name comes back as the same bytes, and a valid one is the string
// QString::fromUtf8 gives, so an index of valid names reads as it did.
TEST(PathBytesTest, EveryNameRoundTripsAndValidNamesDecodeAsBefore)
{
    struct Case
    {
        QByteArray name;
        bool valid;
        QString shown;
    };
    const Case cases[] = {
        {bytes("plain.txt"), true, QStringLiteral("plain.txt")},
        {bytes("caf\xc3\xa9.txt"), true, QStringLiteral(u"café.txt")},
        {bytes("caf\xe9.txt"), false, QStringLiteral("caf\\xE9.txt")},
        {bytes("bad-\xff\xfe-name.bin"), false, QStringLiteral("bad-\\xFF\\xFE-name.bin")},
        {bytes("\xff"), false, QStringLiteral("\\xFF")},
        {bytes("cut\xc3"), false, QStringLiteral("cut\\xC3")},
        {bytes("\xed\xa0\x80 surrogate"), false, QStringLiteral("\\xED\\xA0\\x80 surrogate")},
        {bytes("\xc0\xaf overlong"), false, QStringLiteral("\\xC0\\xAF overlong")},
        // U+10080: its low surrogate, U+DC80, lies in the escapes' range.
        {bytes("\xf0\x90\x82\x80 and \xe9"), false, QString::fromUtf8("\xf0\x90\x82\x80") + QStringLiteral(" and \\xE9")},
        {bytes("\xf0\x90\x82\x80"), true, QString::fromUtf8("\xf0\x90\x82\x80")},
        {bytes("/dir\xe9/\xc3\xa9\xe9"), false, QStringLiteral(u"/dir\\xE9/é\\xE9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toHex().toStdString());
        const QString path = platform::pathFromBytes(c.name);
        EXPECT_EQ(platform::bytesOfPath(path), c.name);
        EXPECT_EQ(platform::hasEscapedBytes(path), !c.valid);
        EXPECT_EQ(platform::displayedPath(path), c.shown);
        if (c.valid) {
            EXPECT_EQ(path, QString::fromUtf8(c.name));
        }
    }
}

// An escape never stands for a character a valid name holds: the Latin-1
// twin of a UTF-8 name is another path.
TEST(PathBytesTest, ALatin1NameIsNotItsUtf8Twin)
{
    const QString latin1 = platform::pathFromBytes(bytes("caf\xe9"));
    const QString utf8 = platform::pathFromBytes(bytes("caf\xc3\xa9"));
    EXPECT_NE(latin1, utf8);
    EXPECT_NE(platform::bytesOfPath(latin1), platform::bytesOfPath(utf8));
}

TEST(PathBytesTest, TheShellFormQuotesOnlyNamesThatNeedIt)
{
    EXPECT_EQ(platform::shellFormOfPath(QStringLiteral("/home/a b.txt")), QStringLiteral("/home/a b.txt"));
    EXPECT_EQ(platform::shellFormOfPath(platform::pathFromBytes(bytes("/tmp/it's caf\xe9\\x"))),
              QStringLiteral("$'/tmp/it\\'s caf\\xE9\\\\x'"));
}
