/*
 * Checks how stored bookmark data becomes a URL again, when a second attempt is made and when
 * replacement data is handed out. One group of tests scripts the resolver's answers and compares
 * the option flags it was called with; the other runs bookmarks of real files in a temporary tree.
 * Resolver and mount list are process-wide hooks, so the fixture installs harmless ones before a
 * test and clears them after it. Two forms of the call are compared: one with an update flag, and
 * a plain one for restoring.
 */
#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::BookmarkResolution;

namespace {

// The three values share the bit 0x100 for no UI; 0x200 forbids mounting and 0x400 asks for
// security scope. Dropping 0x400 from 0x700 gives the retry's 0x300.
constexpr quint64 kUpdateFlags = 0x700; // without UI, without mounting, with security scope
constexpr quint64 kAliasFlags = 0x500;  // without UI, with security scope
// Both forms of the call retry with these flags, so the restoring form also loses its permission
// to mount on the second attempt.
constexpr quint64 kRetryFlags = 0x300;  // without UI, without mounting

const QStringList kPathKey{QStringLiteral("NSURLPathKey")};

// A resolver that answers from a script, one answer per call, and records the
// options it was called with.
class BookmarksTest : public testing::Test
{
protected:
    // No test reads the machine's mounts: by default no file system has a UUID.
    void SetUp() override
    {
        platform::setMountedFileSystemsProvider([] { return QList<platform::MountedFileSystem>(); });
    }
    // The scripted resolver captures the fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override
    {
        platform::setBookmarkResolverForTesting({});
        platform::setMountedFileSystemsProvider({});
    }

    // Installs a new list of answers but keeps the recorded calls, which a test clears itself when
    // it counts them. Once the list runs out, further calls get an error and are still recorded,
    // so an unexpected extra attempt shows up in m_calls.
    void script(QList<BookmarkResolution> answers)
    {
        m_answers = std::move(answers);
        platform::setBookmarkResolverForTesting([this](const QByteArray &data, quint64 options) {
            m_calls.append(options);
            m_data.append(data);
            return m_answers.isEmpty() ? BookmarkResolution{QUrl(), false, platform::kFileReadUnknownError}
                                       : m_answers.takeFirst();
        });
    }

    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    testenv::TempTree tree;
    QList<BookmarkResolution> m_answers;
    // Options of each resolver call, in call order.
    QList<quint64> m_calls;
    // The bookmark bytes that came with those calls.
    QList<QByteArray> m_data;
};

BookmarkResolution resolved(const QString &path, bool stale)
{
    return {QUrl::fromLocalFile(path), stale, 0};
}

// An empty URL with an error code; the code decides whether a second attempt follows.
BookmarkResolution failed(qint64 code)
{
    return {QUrl(), false, code};
}

} // namespace

TEST_F(BookmarksTest, RetriesOnceWithoutSecurityScopeAfterError259)
{
    const QString folder = tree.createDir(QStringLiteral("Photos"));
    struct Case
    {
        const char *what;
        QList<BookmarkResolution> answers;
        // The number of flags listed is also the number of attempts expected. For errors 256 and 4
        // a good second answer is scripted but must stay unused.
        QList<quint64> updateCalls; // calls made by urlWithDataAlias(data, &flag)
        bool resolves;
    };
    const Case cases[] = {
        {"first attempt succeeds", {resolved(folder, false)}, {kUpdateFlags}, true},
        {"259, then the retry succeeds", {failed(259), resolved(folder, false)}, {kUpdateFlags, kRetryFlags}, true},
        {"259 twice", {failed(259), failed(259)}, {kUpdateFlags, kRetryFlags}, false},
        {"another error is not retried", {failed(256), resolved(folder, false)}, {kUpdateFlags}, false},
        {"not found is not retried", {failed(4), resolved(folder, false)}, {kUpdateFlags}, false},
    };
    for (const Case &c : cases) {
        // The cases share one fixture, so calls left from the previous row would be counted again.
        m_calls.clear();
        m_data.clear();
        script(c.answers);
        // Starts as true to show that the call itself writes false, on failure as well as for a
        // bookmark that is not stale.
        bool updated = true;
        const QUrl url = fu->urlWithDataAlias(QByteArrayLiteral("data"), &updated);
        EXPECT_EQ(url.isEmpty(), !c.resolves) << c.what;
        EXPECT_FALSE(updated) << c.what;
        EXPECT_EQ(m_calls, c.updateCalls) << c.what;
        for (const QByteArray &d : m_data)
            EXPECT_EQ(d, QByteArrayLiteral("data")) << c.what << ": the retry resolves the same data";

        // The restore-file form: mounting allowed at first, the same retry.
        m_calls.clear();
        script(c.answers);
        QList<quint64> aliasCalls = c.updateCalls;
        // Just the first attempt differs between the two forms: {0x700, 0x300} becomes {0x500,
        // 0x300}.
        aliasCalls[0] = kAliasFlags;
        EXPECT_EQ(fu->urlWithDataAlias(QByteArrayLiteral("data")).isEmpty(), !c.resolves) << c.what;
        EXPECT_EQ(m_calls, aliasCalls) << c.what;
    }
}

TEST_F(BookmarksTest, StaleBookmarkHandsOutFreshData)
{
    const QString folder = tree.createDir(QStringLiteral("Renamed"));
    // The stale answer of the retry counts, not the first attempt's.
    for (const QList<BookmarkResolution> &answers : {QList<BookmarkResolution>{resolved(folder, true)},
                                                     QList<BookmarkResolution>{failed(259), resolved(folder, true)}}) {
        script(answers);
        bool updated = false;
        QByteArray fresh;
        EXPECT_EQ(fu->urlWithDataAlias(QByteArrayLiteral("old"), &updated, &fresh), QUrl::fromLocalFile(folder));
        EXPECT_TRUE(updated);
        // The new data describes where the item was found, not the old bytes passed in.
        EXPECT_EQ(platform::pathFromBookmarkData(fresh), folder);
        const auto bookmark = platform::Bookmark::fromData(fresh);
        // Asserted because the bookmark is dereferenced on the next line. It has security scope
        // even when the retry without scope found the item.
        ASSERT_TRUE(bookmark);
        EXPECT_TRUE(bookmark->isSecurityScoped());
    }

    // Not stale: flag NO and no data, whatever the caller's variable held.
    script({resolved(folder, false)});
    // Both outputs are preloaded with the opposite of what is expected, so leftovers would be
    // noticed.
    bool updated = true;
    QByteArray fresh = "left over";
    EXPECT_EQ(fu->urlWithDataAlias(QByteArrayLiteral("old"), &updated, &fresh), QUrl::fromLocalFile(folder));
    EXPECT_FALSE(updated);
    EXPECT_TRUE(fresh.isEmpty());

    // Stale, but fresh data cannot be made (the item went away meanwhile):
    // the URL is still answered, the flag stays NO and the old data remains.
    script({resolved(tree.path(QStringLiteral("gone")), true)});
    updated = true;
    EXPECT_EQ(fu->urlWithDataAlias(QByteArrayLiteral("old"), &updated, &fresh),
              QUrl::fromLocalFile(tree.path(QStringLiteral("gone"))));
    // The flag tells the caller to store the new data. Were it true here, the caller would replace
    // a usable bookmark with empty data.
    EXPECT_FALSE(updated);
    EXPECT_TRUE(fresh.isEmpty());

    // The flag may be left out; the restore form ignores staleness.
    script({resolved(folder, true)});
    EXPECT_EQ(fu->urlWithDataAlias(QByteArrayLiteral("old"), nullptr), QUrl::fromLocalFile(folder));
    script({resolved(folder, true)});
    EXPECT_EQ(fu->urlWithDataAlias(QByteArrayLiteral("old")), QUrl::fromLocalFile(folder));
}

// No answers are scripted here, so the bookmark is made and resolved against real folders.
TEST_F(BookmarksTest, RenamedSourceResolvesOnDiskWithFreshData)
{
    const QString folder = tree.createDir(QStringLiteral("Pictures"));
    const QByteArray data = fu->bookmarkWithURL(QUrl::fromLocalFile(folder), kPathKey);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(platform::pathFromBookmarkData(data), folder);

    bool updated = true;
    QByteArray fresh;
    EXPECT_EQ(fu->urlWithDataAlias(data, &updated, &fresh), QUrl::fromLocalFile(folder));
    EXPECT_FALSE(updated);

    const QString renamed = tree.path(QStringLiteral("Pictures 2020"));
    // The old path no longer exists after this, so resolving has to recognise the folder by
    // something other than its path.
    ASSERT_EQ(::rename(platform::bytesOfPath(folder).constData(), platform::bytesOfPath(renamed).constData()), 0);
    EXPECT_EQ(fu->urlWithDataAlias(data, &updated, &fresh), QUrl::fromLocalFile(renamed));
    EXPECT_TRUE(updated);
    EXPECT_EQ(platform::pathFromBookmarkData(fresh), renamed);
    // The fresh data resolves without staleness.
    EXPECT_EQ(fu->urlWithDataAlias(fresh, &updated), QUrl::fromLocalFile(renamed));
    EXPECT_FALSE(updated);
}

TEST_F(BookmarksTest, CorruptOrUnmountedDataGivesNone)
{
    const QString file = tree.createFile(QStringLiteral("usb/a.jpg"), "a");
    // lstat supplies the device number that links the file to the invented file system UUID;
    // without that link the bookmark could not be tied to the disk.
    struct stat st = {};
    ASSERT_EQ(::lstat(platform::bytesOfPath(file).constData(), &st), 0);
    QList<platform::MountedFileSystem> mounted{{QStringLiteral("usb-uuid"), quint64(st.st_dev)}};
    // The list is captured by reference, so clearing it later takes the disk away without
    // installing another provider.
    platform::setMountedFileSystemsProvider([&] { return mounted; });
    const QByteArray data = fu->bookmarkWithURL(QUrl::fromLocalFile(file), kPathKey);
    ASSERT_FALSE(data.isEmpty());

    mounted.clear(); // the disk is unplugged
    bool updated = true;
    EXPECT_TRUE(fu->urlWithDataAlias(data, &updated).isEmpty());
    EXPECT_FALSE(updated);
    EXPECT_TRUE(fu->urlWithDataAlias(data).isEmpty()) << "the restore form never mounts either";

    // Empty data, four bytes alone, and real data that lacks its last byte. The flag is set to
    // true again for each, so a false from the previous round cannot hide a missing write.
    for (const QByteArray &corrupt : {QByteArray(), QByteArray("VLBK"), data.left(data.size() - 1)}) {
        updated = true;
        EXPECT_TRUE(fu->urlWithDataAlias(corrupt, &updated).isEmpty());
        EXPECT_FALSE(updated);
        EXPECT_TRUE(fu->urlWithDataAlias(corrupt).isEmpty());
    }
}

TEST_F(BookmarksTest, BookmarkOfNothingIsEmpty)
{
    // A file that does not exist, an empty URL and a URL that is not a local file give empty data
    // rather than an error the caller must handle.
    EXPECT_TRUE(fu->bookmarkWithURL(QUrl::fromLocalFile(tree.path(QStringLiteral("missing"))), kPathKey).isEmpty());
    EXPECT_TRUE(fu->bookmarkWithURL(QUrl(), kPathKey).isEmpty());
    EXPECT_TRUE(fu->bookmarkWithURL(QUrl(QStringLiteral("https://example.org/")), kPathKey).isEmpty());
}
