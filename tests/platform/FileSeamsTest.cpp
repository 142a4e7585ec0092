/*
 * Fixes what callers receive from the platform's error types, its extended attribute reader and
 * its immutable flag query. An errno becomes a FileError with a readable text, which in turn
 * becomes an Error carrying that text in its userInfo. The attribute and flag queries answer with
 * optionals, so having no answer stays distinct from any value.
 */
#include "platform/Error.h"
#include "platform/FileError.h"
#include "platform/files/ExtendedAttributes.h"
#include "platform/files/FileFlags.h"

#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>

TEST(ErrorTest, PosixErrorsCarryTheSystemText)
{
    const platform::Error error = platform::Error::posix(ENOENT);
    EXPECT_EQ(error.domain, QStringLiteral("NSPOSIXErrorDomain"));
    EXPECT_EQ(error.code, 2);
    EXPECT_FALSE(error.userInfo.value(QStringLiteral("errorString")).toString().isEmpty());
    // The text is the only entry, so a new key in userInfo has to be matched here.
    EXPECT_EQ(error.userInfo.size(), 1);
    EXPECT_TRUE(platform::Error().isNull());
}

TEST(ErrorTest, AFileErrorBecomesAPosixErrorWithItsOwnText)
{
    // "%@" and "%1" stand for a file name that looks like a placeholder. They must come through
    // literally; passing the finished text through QString::arg() would replace "%1".
    const platform::FileError failure =
        platform::FileError::fromErrno(EACCES, QStringLiteral("Cannot open \u201C%@ %1\u201D"));
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("Cannot open \u201C%@ %1\u201D: ")));
    EXPECT_TRUE(failure.text.endsWith(platform::systemErrorText(EACCES)));
    const platform::Error error = failure.toError();
    EXPECT_EQ(error.domain, QStringLiteral("NSPOSIXErrorDomain"));
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(error.userInfo.value(QStringLiteral("errorString")).toString(), failure.text);
    // A FileError without a failure turns into a null Error, so converting a success does not
    // invent an error.
    EXPECT_TRUE(platform::FileError().toError().isNull());
    EXPECT_EQ(platform::Error::posix(ENOENT).userInfo.value(QStringLiteral("errorString")).toString(),
              platform::systemErrorText(ENOENT));
}

TEST(ExtendedAttributesTest, ReadsRealAttributesWhereTheFileSystemHasThem)
{
    testenv::TempTree tree;
    const QString file = tree.createFile(QStringLiteral("tagged"));
    const QByteArray data(100, '\x7f');
    // Written with the system call, so the reader is tested against data it did not produce. Any
    // failure to set the attribute skips the test, whatever the errno.
    if (::setxattr(platform::bytesOfPath(file).constData(), "user.velmora.test", data.constData(), size_t(data.size()), 0)
        != 0)
        GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(platform::ExtendedAttributes::value(file, "user.velmora.test"), data);
    // A missing attribute and a missing file both give an empty optional, which differs from an
    // attribute that exists with no bytes.
    EXPECT_FALSE(platform::ExtendedAttributes::value(file, "user.velmora.other"));
    EXPECT_FALSE(platform::ExtendedAttributes::value(tree.path(QStringLiteral("gone")), "user.velmora.test"));
}

TEST(ExtendedAttributesTest, TheReaderSeamAnswersInsteadOfTheSystem)
{
    platform::ExtendedAttributes::setReaderForTesting([](const QString &path, const QByteArray &name) {
        return path == QStringLiteral("/x") && name == "user.a" ? std::optional<QByteArray>("v") : std::nullopt;
    });
    EXPECT_EQ(platform::ExtendedAttributes::value(QStringLiteral("/x"), "user.a"), QByteArray("v"));
    EXPECT_FALSE(platform::ExtendedAttributes::value(QStringLiteral("/y"), "user.a"));
    EXPECT_FALSE(platform::ExtendedAttributes::value(QString(), "user.a"));
    // The reader is static state and outlives this test; an empty function takes the replacement
    // away again.
    platform::ExtendedAttributes::setReaderForTesting({});
}

// The answer has three states: true, false and none. Comparing with EXPECT_NE against true accepts
// both false and none for ordinary items, while the FIFO must give a definite false.
TEST(FileFlagsTest, OrdinaryItemsAreNotImmutableAndAFifoIsAnsweredAtOnce)
{
    testenv::TempTree tree;
    const QString file = tree.createFile(QStringLiteral("plain"));
    const QString fifo = tree.path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(fifo).constData(), 0600), 0);
    // Some file systems have no flags to read (none): never a locked answer.
    EXPECT_NE(platform::FileFlags::isImmutable(file), std::optional<bool>(true));
    EXPECT_NE(platform::FileFlags::isImmutable(tree.root()), std::optional<bool>(true));
    // A FIFO is never opened, so this cannot block.
    EXPECT_EQ(platform::FileFlags::isImmutable(fifo), std::optional<bool>(false));
    // Tests that there is no answer at all: an optional holding false would convert to true here
    // and fail.
    EXPECT_FALSE(platform::FileFlags::isImmutable(tree.path(QStringLiteral("gone"))));
}
