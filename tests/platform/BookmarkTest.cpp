/*
 * Checks bookmark data from its bytes up to resolving it on disk. RawBookmark builds records by
 * hand, valid or forged, to hold the reader and writer to the documented layout. The BookmarkTest
 * fixture supplies the list of mounted file systems, so tests can unplug or renumber a volume, and
 * BookmarkIdentityTest also rewrites the identity read for chosen paths. Most disk tests make a
 * bookmark, change the tree and compare the resolved URL, the stale flag and the error code.
 * Providers and resolvers are process-wide hooks, which the fixtures put back in TearDown.
 */
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/files/SecurityScope.h"
#include "platform/volumes/Volumes.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace platform;

namespace {

constexpr char kTestUUID[] = "0a1b2c3d-0000-4000-8000-00000000abcd";

// Uses lstat, so a symbolic link gives its own inode and not its target's, which is what the test
// on bookmarked links relies on.
struct stat lstatOf(const QString &path)
{
    struct stat st = {};
    EXPECT_EQ(::lstat(platform::bytesOfPath(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// A file named by its bytes, which need not be UTF-8.
void writeBytes(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Gives nothing when the call fails or the file system keeps no birth time: statx then succeeds
// but leaves STATX_BTIME out of the mask, and the time fields must not be read.
std::optional<Bookmark::BirthTime> birthTimeOf(const QString &path)
{
    struct statx stx = {};
    if (::statx(AT_FDCWD, platform::bytesOfPath(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0
        || !(stx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return Bookmark::BirthTime{qint64(stx.stx_btime.tv_sec), quint32(stx.stx_btime.tv_nsec)};
}

// Writes bookmark data by hand, after docs/bookmark-format.md, so the tests
// check the documented layout rather than the encoder's own idea of it.
class RawBookmark
{
public:
    // Each field is a 2-byte tag, a 4-byte length and the value, all big-endian. Nothing is
    // checked, so a test can repeat a field, leave one out or give it a wrong size. The end of
    // each field is kept for fieldEnds().
    RawBookmark &field(quint16 tag, const QByteArray &value)
    {
        appendBE<quint16>(m_fields, tag);
        appendBE<quint32>(m_fields, quint32(value.size()));
        m_fields.append(value);
        m_boundaries.append(m_fields.size());
        return *this;
    }
    RawBookmark &path(const QByteArray &p) { return field(1, p); }
    RawBookmark &device(quint64 d) { return field(2, be64(d)); }
    RawBookmark &inode(quint64 i) { return field(3, be64(i)); }
    RawBookmark &uuid(const QByteArray &u) { return field(4, u); }
    // The value takes 12 bytes: 8 for the seconds in two's complement and 4 for the nanoseconds.
    // Negative seconds are times before 1970, so -2 is written as FF FF FF FF FF FF FF FE.
    RawBookmark &birthTime(qint64 seconds, quint32 nanoseconds)
    {
        QByteArray v = be64(quint64(seconds));
        appendBE<quint32>(v, nanoseconds);
        return field(6, v);
    }
    // Only the key's length is written; the extra value runs to the end of the field. The key
    // "NSURLNameKey" with "Pictures" takes 2 + 12 + 8 = 22 bytes.
    RawBookmark &extra(const QByteArray &key, const QByteArray &value)
    {
        QByteArray v;
        appendBE<quint16>(v, quint16(key.size()));
        return field(5, v + key + value);
    }
    RawBookmark &version(quint16 v)
    {
        m_version = v;
        return *this;
    }
    RawBookmark &magic(const QByteArray &m)
    {
        m_magic = m;
        return *this;
    }
    // Makes the total length in the header wrong by this much, while the fields stay as they are.
    RawBookmark &lengthDelta(qint64 d)
    {
        m_lengthDelta = d;
        return *this;
    }

    QByteArray bytes() const
    {
        QByteArray out = m_magic;
        appendBE<quint16>(out, m_version);
        appendBE<quint16>(out, 1);
        // The header takes 12 bytes: magic 4, version 2, another 2-byte number and this length 4,
        // which counts the header too. The length therefore sits at offset 8, where the truncation
        // test rewrites it.
        appendBE<quint32>(out, quint32(12 + m_fields.size() + m_lengthDelta));
        return out + m_fields;
    }
    // Offsets (in bytes()) where a field ends.
    QList<qsizetype> fieldEnds() const
    {
        QList<qsizetype> ends;
        for (qsizetype b : m_boundaries)
            ends.append(12 + b);
        return ends;
    }

    // Path, device and inode, the three required fields, come first, so that in fieldEnds() the
    // entries from index 2 on mark a complete record. The truncation test depends on this order.
    static RawBookmark valid()
    {
        RawBookmark raw;
        raw.path("/home/ann/Pictures")
            .device(0x0801)
            .inode(4242)
            .uuid(kTestUUID)
            .extra("NSURLNameKey", "Pictures")
            .birthTime(-2, 999999999);
        return raw;
    }

    // The type argument sets the number of bytes written, so callers name it: quint16 for 2
    // registers as 00 02, quint32 as 00 00 00 02.
    template<typename T>
    static void appendBE(QByteArray &out, T v)
    {
        char b[sizeof(T)];
        qToBigEndian(v, b);
        out.append(b, sizeof(T));
    }
    static QByteArray be64(quint64 v)
    {
        QByteArray out;
        appendBE<quint64>(out, v);
        return out;
    }

private:
    QByteArray m_magic = "VLBK";
    quint16 m_version = 1;
    qint64 m_lengthDelta = 0;
    QByteArray m_fields;
    QList<qsizetype> m_boundaries;
};

// Every test sees one mounted file system, the test tree's, under a known UUID.
class BookmarkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_device = quint64(lstatOf(tree.root()).st_dev);
        m_mounted = {{QString::fromLatin1(kTestUUID), m_device}};
        // The provider reads the member each time it is called, so a test changes the mounted
        // volumes just by assigning m_mounted.
        setMountedFileSystemsProvider([this] { return m_mounted; });
    }
    void TearDown() override
    {
        // The provider captures the fixture, which is destroyed after the test, so it must not
        // stay installed.
        setMountedFileSystemsProvider({});
        setBookmarkResolverForTesting({});
        resetSecurityScopeCountsForTesting();
    }

    QByteArray bookmarkOf(const QString &path)
    {
        // Starts at a value that is not a success, so the check below also shows that the call
        // writes 0 when it succeeds.
        qint64 error = -1;
        const QByteArray data = bookmarkDataWithURL(QUrl::fromLocalFile(path), kBookmarkCreationWithSecurityScope,
                                                    {QString::fromLatin1(kBookmarkPathKey)}, &error);
        EXPECT_FALSE(data.isEmpty()) << path.toStdString();
        EXPECT_EQ(error, 0);
        return data;
    }

    testenv::TempTree tree;
    quint64 m_device = 0;
    QList<MountedFileSystem> m_mounted;
};

} // namespace

TEST_F(BookmarkTest, RoundTripKeepsEveryField)
{
    Bookmark bookmark;
    // The path mixes accents, quotes, Japanese and the placeholders %@ and %1, which must come
    // back as plain text and not be filled in.
    bookmark.setPath(QStringLiteral("/home/ann/r\u00e9sum\u00e9 \"%@\" %1/\u65e5\u672c"));
    // The top bit is set, so a conversion through a signed or a narrower number on the way would
    // show.
    bookmark.setDevice(0xfedcba9876543210ull);
    bookmark.setInode(0x0123456789abcdefull);
    bookmark.setFileSystemUUID(QString::fromLatin1(kTestUUID));
    bookmark.setBirthTime(Bookmark::BirthTime{0x7edcba9876543210ll, 999999999});
    bookmark.setSecurityScoped(true);
    bookmark.setExtraValue(QStringLiteral("NSURLNameKey"), QStringLiteral("\u65e5\u672c"));
    // An empty value is a valid entry and must not get lost; it is an empty key that the reader
    // refuses.
    bookmark.setExtraValue(QStringLiteral("empty"), QString());

    const auto back = Bookmark::fromData(bookmark.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path(), bookmark.path());
    EXPECT_EQ(back->device(), bookmark.device());
    EXPECT_EQ(back->inode(), bookmark.inode());
    EXPECT_EQ(back->fileSystemUUID(), bookmark.fileSystemUUID());
    EXPECT_EQ(back->birthTime(), bookmark.birthTime());
    EXPECT_TRUE(back->isSecurityScoped());
    EXPECT_EQ(back->extraValues(), bookmark.extraValues());
    EXPECT_EQ(back->data(), bookmark.data());
}

// The round trip alone would pass if reader and writer shared the same mistake. Here the bytes
// come from RawBookmark, and the writer must give back exactly these, field order included.
TEST_F(BookmarkTest, ReadsTheDocumentedLayout)
{
    const auto bookmark = Bookmark::fromData(RawBookmark::valid().bytes());
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->path(), QStringLiteral("/home/ann/Pictures"));
    EXPECT_EQ(bookmark->device(), 0x0801u);
    EXPECT_EQ(bookmark->inode(), 4242u);
    EXPECT_EQ(bookmark->fileSystemUUID(), QString::fromLatin1(kTestUUID));
    EXPECT_EQ(bookmark->birthTime(), (Bookmark::BirthTime{-2, 999999999}));
    EXPECT_TRUE(bookmark->isSecurityScoped());
    EXPECT_EQ(bookmark->extraValues().value(QStringLiteral("NSURLNameKey")), QStringLiteral("Pictures"));
    // The encoder writes the same bytes for the same record.
    EXPECT_EQ(bookmark->data(), RawBookmark::valid().bytes());
}

// A bookmark records the cleaned path together with the item's device, inode, birth time and
// volume UUID. These are compared with what the tests read from the disk themselves.
TEST_F(BookmarkTest, CreationRecordsPathIdentityAndVolume)
{
    const QString file = tree.createFile(QStringLiteral("a/photo.jpg"), "x");
    tree.createDir(QStringLiteral("a/sub"));
    // The path is recorded in its clean form, the only form readers accept.
    EXPECT_EQ(pathFromBookmarkData(bookmarkOf(tree.path(QStringLiteral("a/sub/../photo.jpg")))), file);
    EXPECT_EQ(pathFromBookmarkData(bookmarkOf(tree.path(QStringLiteral("a/")))), tree.path(QStringLiteral("a")));

    const auto made = Bookmark::fromData(bookmarkOf(tree.path(QStringLiteral("a//photo.jpg"))));
    ASSERT_TRUE(made);
    const struct stat st = lstatOf(file);
    EXPECT_EQ(made->path(), file);
    EXPECT_EQ(made->device(), quint64(st.st_dev));
    EXPECT_EQ(made->inode(), quint64(st.st_ino));
    EXPECT_EQ(made->fileSystemUUID(), QString::fromLatin1(kTestUUID));
    EXPECT_EQ(made->birthTime(), birthTimeOf(file)); // none where the file system keeps none
    EXPECT_TRUE(made->isSecurityScoped());

    // A file system without a UUID records none.
    m_mounted.clear();
    const auto plain = Bookmark::fromData(bookmarkOf(file));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->fileSystemUUID().isEmpty());
}

// A missing file and a URL that is not a file give different error codes, and an empty URL counts
// as the second kind. No data comes back in these cases.
TEST_F(BookmarkTest, CreationFailsWithoutAnItem)
{
    struct Case
    {
        QUrl url;
        qint64 error;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(tree.path(QStringLiteral("missing"))), kFileReadNoSuchFileError},
        {QUrl(QStringLiteral("https://example.org/x")), kFileReadUnsupportedSchemeError},
        {QUrl(), kFileReadUnsupportedSchemeError},
    };
    for (const Case &c : cases) {
        qint64 error = 0;
        EXPECT_TRUE(bookmarkDataWithURL(c.url, kBookmarkCreationWithSecurityScope, {}, &error).isEmpty())
            << c.url.toString().toStdString();
        EXPECT_EQ(error, c.error) << c.url.toString().toStdString();
    }
}

// The path can be shown to the user even when the item and its volume are gone: reading it does
// not touch the disk, while resolving the same data finds nothing.
TEST_F(BookmarkTest, PathIsReadableWithoutResolving)
{
    const QString folder = tree.createDir(QStringLiteral("Photos \"%@\""));
    const QByteArray data = bookmarkOf(folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    m_mounted.clear(); // its volume is gone too
    EXPECT_EQ(pathFromBookmarkData(data), folder);
    EXPECT_TRUE(resolveBookmarkData(data, kBookmarkResolutionWithoutUI).url.isEmpty());
    EXPECT_TRUE(pathFromBookmarkData(QByteArray()).isEmpty());
    EXPECT_TRUE(pathFromBookmarkData("garbage").isEmpty());
}

// Cuts the record after each possible number of bytes. As it stands, a cut record fails on its
// total length alone; the forged copy removes that hurdle so that the fields have to be checked
// one by one.
TEST_F(BookmarkTest, EveryTruncationFails)
{
    const RawBookmark raw = RawBookmark::valid();
    const QByteArray data = raw.bytes();
    ASSERT_TRUE(Bookmark::fromData(data));
    const QList<qsizetype> ends = raw.fieldEnds();
    for (qsizetype n = 0; n < data.size(); ++n) {
        const QByteArray cut = data.left(n);
        EXPECT_FALSE(Bookmark::fromData(cut)) << "cut at " << n;
        EXPECT_TRUE(pathFromBookmarkData(cut).isEmpty()) << "cut at " << n;

        // With the total length forged to match, the field walk itself must catch
        // a cut inside a field; a cut at a field end is a shorter, valid record
        // once the three required fields are there.
        if (n < 12)
            continue;
        QByteArray forged = cut;
        // Writes the cut size as the total length at offset 8. Below 12 bytes the header is not
        // complete, so those cuts are left out.
        qToBigEndian<quint32>(quint32(n), forged.data() + 8);
        // The fields end at 36, 50, 64, 106, 134 and 152. A cut at 50 ends a field but has no
        // inode and must fail; a cut at 64 has index 2 and is complete. In between, indexOf()
        // gives -1.
        const bool atRequiredEnd = ends.indexOf(n) >= 2;
        EXPECT_EQ(bool(Bookmark::fromData(forged)), atRequiredEnd) << "forged cut at " << n;
    }
}

// Each case starts from a valid record and breaks one rule, so the name in a failure points at the
// check that is missing. Limits are tried one step beyond the bound.
TEST_F(BookmarkTest, ForgedDataFails)
{
    struct Case
    {
        const char *what;
        QByteArray data;
    };
    auto base = [] {
        RawBookmark raw;
        raw.path("/home/ann/x").device(1).inode(2);
        return raw;
    };
    QByteArray hugeLength = base().bytes();
    // Offset 12 is the first field, and its length follows the 2-byte tag. A length near 4 GiB
    // must be compared with the bytes left, without an addition that could wrap around.
    qToBigEndian<quint32>(0xffffffffu, hugeLength.data() + 12 + 2); // the path's length field
    QByteArray pastEnd = base().bytes();
    // The path is 11 bytes long and now claims 12. It swallows the zero byte that begins the next
    // tag, 00 02, and what follows is read out of step.
    qToBigEndian<quint32>(quint32(strlen("/home/ann/x") + 1), pastEnd.data() + 12 + 2);
    QByteArray tooManyExtras;
    {
        RawBookmark raw = base();
        // The loop runs to the bound inclusive, giving one entry too many. The keys differ, so
        // that the count is at fault and not a repeated key.
        for (int i = 0; i <= Bookmark::kMaxExtraValues; ++i)
            raw.extra("k" + QByteArray::number(i), "v");
        tooManyExtras = raw.bytes();
    }

    const Case cases[] = {
        {"wrong magic", base().magic("VLBX").bytes()},
        {"empty magic", base().magic("").bytes()},
        {"version 0", base().version(0).bytes()},
        {"version 2", base().version(2).bytes()},
        {"huge version", base().version(0xffff).bytes()},
        {"total length one more", base().lengthDelta(1).bytes()},
        {"total length one less", base().lengthDelta(-1).bytes()},
        {"total length huge", base().lengthDelta(0x7fffffff).bytes()},
        {"field length huge", hugeLength},
        {"field length one past the end", pastEnd},
        {"device of 7 bytes", RawBookmark().path("/x").field(2, "1234567").inode(2).bytes()},
        {"inode of 9 bytes", RawBookmark().path("/x").device(1).field(3, "123456789").bytes()},
        {"no path", RawBookmark().device(1).inode(2).bytes()},
        {"no device", RawBookmark().path("/x").inode(2).bytes()},
        {"no inode", RawBookmark().path("/x").device(1).bytes()},
        {"two paths", base().path("/etc/passwd").bytes()},
        {"two devices", base().device(3).bytes()},
        {"two UUIDs", base().uuid("a").uuid("b").bytes()},
        {"empty path", RawBookmark().path("").device(1).inode(2).bytes()},
        {"relative path", RawBookmark().path("home/x").device(1).inode(2).bytes()},
        {"dot-dot in path",
         RawBookmark().path("/home/ann/.local/share/Trash/files/../../../../.ssh").device(1).inode(2).bytes()},
        {"dot in path", RawBookmark().path("/home/./x").device(1).inode(2).bytes()},
        {"double slash in path", RawBookmark().path("/home//x").device(1).inode(2).bytes()},
        {"leading double slash", RawBookmark().path("//home/x").device(1).inode(2).bytes()},
        {"trailing slash", RawBookmark().path("/home/x/").device(1).inode(2).bytes()},
        {"NUL in path", RawBookmark().path(QByteArray("/home/x\0/y", 10)).device(1).inode(2).bytes()},
        {"path above the bound",
         RawBookmark().path("/" + QByteArray(Bookmark::kMaxPathSize, 'a')).device(1).inode(2).bytes()},
        {"UUID with a blank", base().uuid("ab cd").bytes()},
        {"UUID with a control character", base().uuid("ab\ncd").bytes()},
        {"UUID above the bound", base().uuid(QByteArray(Bookmark::kMaxUUIDSize + 1, 'a')).bytes()},
        {"birth time of 11 bytes", base().field(6, QByteArray(11, '\0')).bytes()},
        {"birth time of 13 bytes", base().field(6, QByteArray(13, '\0')).bytes()},
        {"empty birth time", base().field(6, "").bytes()},
        {"birth time with a whole second of nanoseconds", base().birthTime(5, 1000000000).bytes()},
        {"birth time with huge nanoseconds", base().birthTime(5, 0xffffffffu).bytes()},
        {"two birth times", base().birthTime(5, 1).birthTime(5, 1).bytes()},
        {"extra value of one byte", base().field(5, "a").bytes()},
        {"extra key length past the value", base().field(5, QByteArray("\x00\x09key", 5)).bytes()},
        {"extra with empty key", base().extra("", "v").bytes()},
        {"extra key twice", base().extra("k", "1").extra("k", "2").bytes()},
        {"extra value invalid UTF-8", base().extra("k", "\xfe").bytes()},
        {"too many extra values", tooManyExtras},
        {"data above the bound", base().field(99, QByteArray(Bookmark::kMaxDataSize, 'z')).bytes()},
        {"a stray byte after the fields", base().lengthDelta(1).bytes() + 'x'},
        {"header only", RawBookmark().bytes()},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(Bookmark::fromData(c.data)) << c.what;
        EXPECT_TRUE(pathFromBookmarkData(c.data).isEmpty()) << c.what;
        // Calls the disk resolver directly, so that no resolver set for testing can stand in for
        // it.
        const BookmarkResolution r = resolveBookmarkDataOnDisk(c.data, 0);
        EXPECT_TRUE(r.url.isEmpty()) << c.what;
        EXPECT_EQ(r.errorCode, kFileReadUnknownError) << c.what << ": corrupt data is never retried";
    }
    // Positive control: a field of an unknown tag is skipped.
    EXPECT_TRUE(Bookmark::fromData(base().field(99, "later").bytes()));
}

TEST_F(BookmarkTest, PathThatIsNotUtf8KeepsItsBytes)
{
    // A name is bytes: the record holds them as they are and reads them back
    // into the form that leads to them again.
    for (const QByteArray &bytes : {QByteArray("/home/\xff"), QByteArray("/home/\xc0\xaf"),
                                    QByteArray("/home/dir-\xe9/caf\xe9.bin"), QByteArray("/caf\xe9/dir-\xed\xb3\xa9/x")}) {
        // C0 AF is an overlong form of the slash and ED B3 A9 the encoded lone surrogate U+DCE9;
        // neither is valid UTF-8. The second must come back as three bytes and not as the single
        // byte E9.
        const auto read = Bookmark::fromData(RawBookmark().path(bytes).device(1).inode(2).bytes());
        ASSERT_TRUE(read) << bytes.toHex().toStdString();
        EXPECT_EQ(bytesOfPath(read->path()), bytes);
        EXPECT_EQ(read->data(), RawBookmark().path(bytes).device(1).inode(2).bytes());
    }

    // The second half repeats this on disk, with such a byte in the folder's name and in the
    // file's.
    const QByteArray folder = bytesOfPath(tree.createDir(QStringLiteral("t"))) + "/dir-\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray file = folder + "/caf\xe9.bin";
    const int fd = ::open(file.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A twin whose name is the replaced form must not be taken for it.
    const QByteArray twin = folder + "/caf\xef\xbf\xbd.bin";
    const int twinFd = ::open(twin.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(twinFd, 0);
    ::close(twinFd);

    const QByteArray data = bookmarkOf(pathFromBytes(file));
    // The record holds the raw bytes of the name, neither escaped nor replaced.
    EXPECT_TRUE(data.contains(file));
    EXPECT_EQ(bytesOfPath(pathFromBookmarkData(data)), file);
    const BookmarkResolution r = resolveBookmarkDataOnDisk(data, 0);
    EXPECT_EQ(bytesOfPath(r.url.toLocalFile()), file);
    EXPECT_FALSE(r.stale);
    EXPECT_EQ(r.errorCode, 0);
}

// The writer answers with empty data for a record that could not be read back. A bookmark that
// cannot work is thus noticed when it is made and not when it is needed.
TEST_F(BookmarkTest, WriterRefusesWhatTheReaderWouldRefuse)
{
    const char *paths[] = {"", "relative", "/a/../b", "/a/"};
    for (const char *p : paths) {
        Bookmark bookmark;
        bookmark.setPath(QString::fromUtf8(p));
        EXPECT_TRUE(bookmark.data().isEmpty()) << p;
    }
    Bookmark longUUID;
    longUUID.setPath(QStringLiteral("/x"));
    longUUID.setFileSystemUUID(QString(Bookmark::kMaxUUIDSize + 1, QLatin1Char('a')));
    EXPECT_TRUE(longUUID.data().isEmpty());
    Bookmark badBirth;
    badBirth.setPath(QStringLiteral("/x"));
    // A billion nanoseconds is a whole second and the first value out of range; the round trip
    // test uses 999999999, the highest one allowed.
    badBirth.setBirthTime(Bookmark::BirthTime{1, 1000000000});
    EXPECT_TRUE(badBirth.data().isEmpty());
}

TEST_F(BookmarkTest, DataWithoutABirthTimeStillReads)
{
    // What the writer made before it recorded birth times, and what it makes on
    // a file system without one.
    const auto old = Bookmark::fromData(RawBookmark().path("/home/ann/x").device(1).inode(2).extra("k", "v").bytes());
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->birthTime());
    EXPECT_EQ(old->inode(), 2u);
}

namespace {

// One row of the table: an item is bookmarked, something happens to it, and then the bookmark is
// resolved. With no expected path the stale column is not checked.
struct ResolveCase
{
    const char *what;
    const char *bookmarked;                          // relative path given to the bookmark
    std::function<void(testenv::TempTree &)> change; // what happens to it later
    const char *expected;                            // relative path (bytes) resolved to, or nullptr for none
    bool stale;
};

} // namespace

// The rules the rows spell out: an item still at its path is found there, and is stale if it is
// another one. If the path is empty, an item with the same identity is looked for in the same
// parent folder. Something moved to another folder is not followed.
TEST_F(BookmarkTest, ResolutionTable)
{
    // Returns a function, so that the rename runs after the bookmark is made and in the tree of
    // that round. The two names are captured by value, as the outer call is over by then.
    auto rename = [](const char *from, const char *to) {
        return [=](testenv::TempTree &t) {
            ASSERT_EQ(::rename(platform::bytesOfPath(t.path(QString::fromUtf8(from))).constData(),
                               platform::bytesOfPath(t.path(QString::fromUtf8(to))).constData()),
                      0);
        };
    };
    const ResolveCase cases[] = {
        {"unchanged file", "src/a.jpg", [](testenv::TempTree &) {}, "src/a.jpg", false},
        {"unchanged folder", "src/folder", [](testenv::TempTree &) {}, "src/folder", false},
        {"file replaced by another", "src/a.jpg",
         [](testenv::TempTree &t) {
             t.createFile(QStringLiteral("src/new.jpg"), "other");
             ASSERT_EQ(::rename(platform::bytesOfPath(t.path(QStringLiteral("src/new.jpg"))).constData(),
                                platform::bytesOfPath(t.path(QStringLiteral("src/a.jpg"))).constData()),
                       0);
         },
         "src/a.jpg", true},
        {"file renamed in place", "src/a.jpg", rename("src/a.jpg", "src/b \"%@\".jpg"), "src/b \"%@\".jpg", true},
        {"folder renamed in place", "src/folder", rename("src/folder", "src/Folder 2"), "src/Folder 2", true},
        // Named back under its exact bytes, not the lossy form that names someone else.
        {"file renamed to a name that is not UTF-8", "src/a.jpg",
         [](testenv::TempTree &t) {
             t.createFile(QStringLiteral("src/b\uFFFD.jpg"), "someone else's");
             const QByteArray to = platform::bytesOfPath(t.path(QStringLiteral("src"))) + "/b\xff.jpg";
             ASSERT_EQ(::rename(platform::bytesOfPath(t.path(QStringLiteral("src/a.jpg"))).constData(), to.constData()),
                       0);
         },
         "src/b\xff.jpg", true},
        {"unchanged file whose name is not UTF-8", "src/caf\xe9.jpg", [](testenv::TempTree &) {}, "src/caf\xe9.jpg",
         false},
        {"file moved to another folder", "src/a.jpg", rename("src/a.jpg", "other/a.jpg"), nullptr, false},
        {"folder moved to another folder", "src/folder", rename("src/folder", "other/folder"), nullptr, false},
        {"file deleted", "src/a.jpg", [](testenv::TempTree &t) { t.removeFile(QStringLiteral("src/a.jpg")); }, nullptr,
         false},
        {"parent folder deleted", "src/folder/inner.txt",
         [](testenv::TempTree &t) { QDir(t.path(QStringLiteral("src/folder"))).removeRecursively(); }, nullptr, false},
        {"parent folder replaced by a file", "src/folder/inner.txt",
         [](testenv::TempTree &t) {
             QDir(t.path(QStringLiteral("src/folder"))).removeRecursively();
             t.createFile(QStringLiteral("src/folder"), "now a file");
         },
         nullptr, false},
    };
    for (const ResolveCase &c : cases) {
        // A tree of its own for each row, since the rows rename and delete the same few files.
        testenv::TempTree t;
        t.createFile(QStringLiteral("src/a.jpg"), "a");
        t.createFile(QStringLiteral("src/folder/inner.txt"), "i");
        t.createFile(QStringLiteral("src/neighbour.txt"), "n");
        t.createDir(QStringLiteral("other"));
        // Written by its bytes, as the name is not valid UTF-8 and has to reach the disk
        // unchanged.
        writeBytes(platform::bytesOfPath(t.path(QStringLiteral("src"))) + "/caf\xe9.jpg", "e");
        const QByteArray data = bookmarkOf(t.path(platform::pathFromBytes(c.bookmarked)));
        ASSERT_EQ(pathFromBookmarkData(data), t.path(platform::pathFromBytes(c.bookmarked))) << "the exact bytes";
        c.change(t);
        // Leaving out the option against mounting must not change the outcome: the volume is
        // mounted already, and the item is found or not in the same way.
        for (quint64 options :
             {kBookmarkResolutionWithoutUI | kBookmarkResolutionWithoutMounting | kBookmarkResolutionWithSecurityScope,
              kBookmarkResolutionWithoutUI | kBookmarkResolutionWithSecurityScope}) {
            const BookmarkResolution r = resolveBookmarkData(data, options);
            if (c.expected) {
                EXPECT_EQ(r.url, QUrl::fromLocalFile(t.path(platform::pathFromBytes(c.expected)))) << c.what;
                EXPECT_EQ(r.stale, c.stale) << c.what;
                EXPECT_EQ(r.errorCode, 0) << c.what;
            } else {
                EXPECT_TRUE(r.url.isEmpty()) << c.what << " gave " << r.url.toString().toStdString();
                EXPECT_EQ(r.errorCode, kFileNoSuchFileError) << c.what;
            }
        }
    }
}

namespace {

// Inode numbers come back after a delete, but a file system cannot be made to
// hand out a given one. This fixture rewrites the identity that creation and
// resolution read for chosen paths, so that a new folder carries the deleted
// folder's (device, inode) with a birth time of the test's choosing.
class BookmarkIdentityTest : public BookmarkTest
{
protected:
    // Both times lie in the same second and differ by one nanosecond, so a comparison of the
    // seconds alone would take the two items for one.
    static constexpr Bookmark::BirthTime kOldBirth{1700000000, 123456789};
    static constexpr Bookmark::BirthTime kNewBirth{1700000000, 123456790};

    void SetUp() override
    {
        BookmarkTest::SetUp();
        // The real identity is read first, so a path that does not exist still reports its error;
        // only items that are there can get a rewritten one. Paths without an entry keep what the
        // disk says.
        setItemIdentityReaderForTesting([this](const QString &path, int *error) {
            auto identity = itemIdentityOnDisk(path, error);
            if (identity && m_rewritten.contains(path))
                *identity = m_rewritten.value(path);
            return identity;
        });
    }
    void TearDown() override
    {
        // This hook captures the fixture as well, so it goes before the base class clears its own.
        setItemIdentityReaderForTesting({});
        BookmarkTest::TearDown();
    }

    // Bookmark data of the folder, recording the given birth time (or none).
    QByteArray bookmarkWithBirth(const QString &folder, std::optional<Bookmark::BirthTime> born)
    {
        // The identity is rewritten only while the bookmark is made. The inode is the folder's
        // real one; just the birth time is made up, or left out.
        m_rewritten.insert(folder, ItemIdentity{m_device, quint64(lstatOf(folder).st_ino), born});
        auto bookmark = Bookmark::fromData(bookmarkOf(folder));
        m_rewritten.remove(folder);
        EXPECT_TRUE(bookmark);
        EXPECT_EQ(bookmark->birthTime(), born);
        return bookmark ? bookmark->data() : QByteArray();
    }

    // The item at path now reads as the bookmarked one's (device, inode).
    void reuseIdentity(const QString &path, const QByteArray &data, std::optional<Bookmark::BirthTime> born)
    {
        const auto bookmark = Bookmark::fromData(data);
        ASSERT_TRUE(bookmark);
        // Device and inode come from the bookmark itself, so the match is exact whatever inode the
        // file system gave the new item.
        m_rewritten.insert(path, ItemIdentity{bookmark->device(), bookmark->inode(), born});
    }

    QMap<QString, ItemIdentity> m_rewritten;
};

// One row: src/Old is bookmarked with one birth time and deleted, and a new folder with its inode
// and another, equal or missing birth time takes its place.
struct IdentityCase
{
    const char *what;
    std::optional<Bookmark::BirthTime> recorded;  // in the bookmark of src/Old
    const char *newFolder;                        // made after src/Old was deleted
    std::optional<Bookmark::BirthTime> candidate; // of the new folder, which has Old's inode
    const char *expected;                         // resolved to, or nullptr for none
    bool stale;
};

} // namespace

// Device and inode together do not prove it is the same item, since a number can be handed out
// again. The birth time decides when both sides have one; if either side has none, device and
// inode alone do. At the old path a mismatch only makes the result stale, while in the scan it
// rules the folder out.
TEST_F(BookmarkIdentityTest, BirthTimeTellsAReusedInodeFromTheSameItem)
{
    constexpr auto kOld = kOldBirth;
    constexpr auto kNew = kNewBirth;
    const IdentityCase cases[] = {
        // Nothing at the old path: the parent is scanned for the inode.
        {"unrelated folder under the old inode", kOld, "src/New", kNew, nullptr, false},
        {"renamed in place", kOld, "src/New", kOld, "src/New", true},
        {"data without a birth time", std::nullopt, "src/New", kNew, "src/New", true},
        {"file system without a birth time", kOld, "src/New", std::nullopt, "src/New", true},
        // A folder at the old path again.
        {"recreated at the same path", kOld, "src/Old", kNew, "src/Old", true},
        {"the same folder", kOld, "src/Old", kOld, "src/Old", false},
        {"same path, data without a birth time", std::nullopt, "src/Old", kNew, "src/Old", false},
        {"same path, file system without a birth time", kOld, "src/Old", std::nullopt, "src/Old", false},
    };
    for (const IdentityCase &c : cases) {
        testenv::TempTree t;
        const QString old = t.createDir(QStringLiteral("src/Old"));
        t.createFile(QStringLiteral("src/neighbour.txt"), "n");
        const QByteArray data = bookmarkWithBirth(old, c.recorded);
        ASSERT_TRUE(QDir(old).removeRecursively());
        const QString made = t.createDir(QString::fromUtf8(c.newFolder));
        // From here on the new folder reads as the deleted one, apart from its birth time.
        reuseIdentity(made, data, c.candidate);

        const BookmarkResolution r =
            resolveBookmarkData(data, kBookmarkResolutionWithoutUI | kBookmarkResolutionWithoutMounting
                                          | kBookmarkResolutionWithSecurityScope);
        if (c.expected) {
            EXPECT_EQ(r.url, QUrl::fromLocalFile(t.path(QString::fromUtf8(c.expected)))) << c.what;
            EXPECT_EQ(r.stale, c.stale) << c.what;
            EXPECT_EQ(r.errorCode, 0) << c.what;
        } else {
            EXPECT_TRUE(r.url.isEmpty()) << c.what << " gave " << r.url.toString().toStdString();
            EXPECT_EQ(r.errorCode, kFileNoSuchFileError) << c.what;
        }
        // The entries name paths in this round's tree, which is removed when the round ends.
        m_rewritten.clear();
    }
}

TEST_F(BookmarkIdentityTest, ScanPassesOverAReusedInodeToTheRenamedItem)
{
    const QString old = tree.createDir(QStringLiteral("src/Old"));
    const QByteArray data = bookmarkWithBirth(old, kOldBirth);
    const QString renamed = tree.path(QStringLiteral("src/Renamed"));
    ASSERT_TRUE(QDir().rename(old, renamed));
    // Whatever order the folder lists them in, the impostor is never taken.
    for (const char *name : {"src/A impostor", "src/Z impostor"})
        reuseIdentity(tree.createDir(QString::fromUtf8(name)), data, kNewBirth);
    // The renamed folder needs an entry too: the bookmark holds the invented kOldBirth, which the
    // time on disk would not match.
    reuseIdentity(renamed, data, kOldBirth);

    const BookmarkResolution r = resolveBookmarkData(data, 0);
    EXPECT_EQ(r.url, QUrl::fromLocalFile(renamed));
    EXPECT_TRUE(r.stale);
}

TEST_F(BookmarkIdentityTest, FreshDataOfTheResolvedItemRecordsItsBirthTime)
{
    // After "recreated at the same path", callers store fresh data: it must
    // name the new folder, so that it resolves as not stale from then on.
    const QString old = tree.createDir(QStringLiteral("src/Old"));
    const QByteArray data = bookmarkWithBirth(old, kOldBirth);
    ASSERT_TRUE(QDir(old).removeRecursively());
    tree.createDir(QStringLiteral("src/Old"));
    reuseIdentity(old, data, kNewBirth);
    // The new folder is found at the old path but was born one nanosecond later than recorded,
    // which makes the old data stale.
    ASSERT_TRUE(resolveBookmarkData(data, 0).stale);

    // The reader still gives this path the new birth time, so the fresh data records kNewBirth,
    // and resolving it compares equal values.
    const QByteArray fresh = bookmarkOf(old);
    EXPECT_EQ(Bookmark::fromData(fresh)->birthTime(), kNewBirth);
    const BookmarkResolution again = resolveBookmarkData(fresh, 0);
    EXPECT_EQ(again.url, QUrl::fromLocalFile(old));
    EXPECT_FALSE(again.stale);
}

// The volume's UUID is looked up before the path counts. A file that does exist at the recorded
// path is no answer while the recorded volume is away, whichever options are given.
TEST_F(BookmarkTest, UnmountedVolumeAnswersNoneAndIsNeverMounted)
{
    const QString file = tree.createFile(QStringLiteral("usb/a.jpg"), "a");
    const QByteArray data = bookmarkOf(file);
    // The UUID is no longer mounted, but something sits at the same path (the
    // empty mount point folder of a removable disk, say): still none.
    m_mounted = {{QStringLiteral("another-disk"), m_device}};
    for (quint64 options : {quint64(0), kBookmarkResolutionWithoutUI | kBookmarkResolutionWithSecurityScope,
                            kBookmarkResolutionWithoutUI | kBookmarkResolutionWithoutMounting}) {
        const BookmarkResolution r = resolveBookmarkData(data, options);
        EXPECT_TRUE(r.url.isEmpty()) << options;
        EXPECT_EQ(r.errorCode, kFileNoSuchFileError) << options;
    }
    // With the volume back in the list the same data resolves again, so the failures above came
    // from the UUID and not from the data.
    m_mounted = {{QString::fromLatin1(kTestUUID), m_device}};
    EXPECT_EQ(resolveBookmarkData(data, 0).url, QUrl::fromLocalFile(file));
}

TEST_F(BookmarkTest, DiskPluggedInAgainUnderAnotherDeviceNumberIsNotStale)
{
    const QString file = tree.createFile(QStringLiteral("usb/a.jpg"), "a");
    auto bookmark = Bookmark::fromData(bookmarkOf(file));
    ASSERT_TRUE(bookmark);
    // Only the record is changed; the disk keeps its number. The recorded UUID leads to the device
    // number of the present mount, and that one is compared with the file's.
    bookmark->setDevice(m_device + 1000); // the device number of its earlier mount

    const BookmarkResolution sameDisk = resolveBookmarkData(bookmark->data(), 0);
    EXPECT_EQ(sameDisk.url, QUrl::fromLocalFile(file));
    EXPECT_FALSE(sameDisk.stale);

    // Without a UUID the device number is all there is: another device, another item.
    bookmark->setFileSystemUUID(QString());
    const BookmarkResolution unknownDisk = resolveBookmarkData(bookmark->data(), 0);
    EXPECT_EQ(unknownDisk.url, QUrl::fromLocalFile(file));
    EXPECT_TRUE(unknownDisk.stale);
}

TEST_F(BookmarkTest, SymbolicLinkIsBookmarkedItself)
{
    const QString target = tree.createFile(QStringLiteral("target.txt"), "t");
    const QString link = tree.path(QStringLiteral("link"));
    ASSERT_EQ(::symlink(platform::bytesOfPath(target).constData(), platform::bytesOfPath(link).constData()), 0);
    const QByteArray data = bookmarkOf(link);
    // The recorded inode is the link's own, so what happens to the target afterwards does not
    // matter to the bookmark.
    EXPECT_EQ(Bookmark::fromData(data)->inode(), quint64(lstatOf(link).st_ino));
    ASSERT_TRUE(QFile::remove(target)); // dangling now, but the link is still there
    const BookmarkResolution r = resolveBookmarkData(data, 0);
    EXPECT_EQ(r.url, QUrl::fromLocalFile(link));
    EXPECT_FALSE(r.stale);
}

// A resolver set for testing gets the data before it is parsed, so bytes that are no bookmark will
// do, and it gets the options unchanged.
TEST_F(BookmarkTest, FakeResolverReplacesTheFileSystem)
{
    QList<quint64> seen;
    setBookmarkResolverForTesting([&](const QByteArray &, quint64 options) {
        seen.append(options);
        return BookmarkResolution{QUrl::fromLocalFile(QStringLiteral("/fake")), true, 0};
    });
    EXPECT_EQ(resolveBookmarkData("anything", 0x300).url, QUrl::fromLocalFile(QStringLiteral("/fake")));
    EXPECT_EQ(seen, QList<quint64>{0x300});
    setBookmarkResolverForTesting({});
    // With the fake gone the same bytes go to the real resolver, which finds no valid record in
    // them.
    EXPECT_TRUE(resolveBookmarkData("anything", 0x300).url.isEmpty());
}

// Without a provider, the mounted file systems are those of the shared volumes.
TEST(MountedFileSystemsTest, DefaultComesFromTheVolumesMountTable)
{
    testenv::TempTree t;
    t.createFile(QStringLiteral("dev/sda1"));
    // The blank in the name is on purpose: the mount table writes it as an escape, which has to be
    // undone before the device can be matched.
    t.createFile(QStringLiteral("dev/sdb 1"));
    t.createFile(QStringLiteral("dev/sdc1"));
    t.createDir(QStringLiteral("by-uuid"));
    auto link = [&](const char *name, const char *target) {
        ASSERT_EQ(
            ::symlink(target,
                      platform::bytesOfPath(t.path(QStringLiteral("by-uuid/") + QString::fromLatin1(name))).constData()),
            0);
    };
    link("1111-AAAA", "../dev/sda1");
    link("2222-bbbb", "../dev/sdb 1");
    link("3333", "../dev/sdc1"); // present but not mounted
    // The mount table writes a blank as a backslash and the octal digits 040. The text here thus
    // ends in \040 followed by 1, which decodes to "sdb 1".
    const QByteArray devSdb = platform::bytesOfPath(t.path(QStringLiteral("dev/sdb"))) + "\\0401";
    // The table mixes lines that count with others: proc has no device below by-uuid, /srv/bind
    // repeats the pair 0:45, one line is malformed, and one has x:y for its device number. Only
    // 8:1, 0:45 and 0:46 remain.
    const QByteArray mountInfo = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                                 "29 1 8:1 / / rw,relatime shared:1 - ext4 "
                                 + platform::bytesOfPath(t.path(QStringLiteral("dev/sda1")))
                                 + " rw\n"
                                   "30 29 0:45 /home /home rw shared:2 master:3 - btrfs "
                                 + devSdb
                                 + " rw\n"
                                   "31 29 0:45 /home /srv/bind rw - btrfs "
                                 + devSdb
                                 + " rw\n"
                                   "32 29 0:46 /snap /srv/snap rw - btrfs "
                                 + devSdb
                                 + " rw\n"
                                   "malformed line\n"
                                   "33 29 x:y / /bad rw - ext4 "
                                 + platform::bytesOfPath(t.path(QStringLiteral("dev/sda1")))
                                 + " rw\n"
                                   "\n";
    // Installs a volume list that reads the table above instead of the system's, with the folder
    // of UUID links chosen by the caller.
    auto serve = [&](const QString &byUuidFolder) {
        Volumes::Backend backend;
        backend.readMountInfo = [mountInfo] { return mountInfo; };
        backend.byUuidFolder = byUuidFolder;
        Volumes::setSharedForTesting(std::make_shared<const Volumes>(backend));
    };
    setMountedFileSystemsProvider({});
    serve(t.path(QStringLiteral("by-uuid")));
    const QList<MountedFileSystem> found = mountedFileSystems();
    // Stops the test here if the count is wrong, as the checks below index into the list.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].uuid, QStringLiteral("1111-AAAA"));
    EXPECT_EQ(found[0].device, quint64(makedev(8, 1)));
    EXPECT_EQ(found[1].uuid, QStringLiteral("2222-bbbb"));
    EXPECT_EQ(found[1].device, quint64(makedev(0, 45)));
    EXPECT_EQ(found[2].uuid, QStringLiteral("2222-bbbb")); // a second subvolume: same UUID, own device
    EXPECT_EQ(found[2].device, quint64(makedev(0, 46)));

    // Without the folder of links no device has a known UUID, so the list is empty although the
    // mount table is the same.
    serve(t.path(QStringLiteral("no-such-folder")));
    EXPECT_TRUE(mountedFileSystems().isEmpty());
    // Takes the test's volume list out again, as it is shared by the whole process.
    Volumes::setSharedForTesting(nullptr);
}

// Starting and stopping access grants nothing here; the calls are counted, so that callers can be
// checked for pairing them. The balance is kept for each path, the totals over all calls.
TEST(SecurityScopeTest, StartAndStopAreCountedNoOps)
{
    resetSecurityScopeCountsForTesting();
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/home/ann/Pictures"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/media/ann/USB"));
    EXPECT_TRUE(startAccessingSecurityScopedResource(a));
    // The trailing slash does not make it another path: with this call, a has two starts and one
    // stop, which leaves the balance of 1 checked below.
    EXPECT_TRUE(startAccessingSecurityScopedResource(QUrl::fromLocalFile(QStringLiteral("/home/ann/Pictures/"))));
    EXPECT_TRUE(startAccessingSecurityScopedResource(b));
    stopAccessingSecurityScopedResource(a);
    EXPECT_EQ(securityScopeCounts().starts, 3);
    EXPECT_EQ(securityScopeCounts().stops, 1);
    EXPECT_EQ(securityScopeBalance(a), 1);
    EXPECT_EQ(securityScopeBalance(b), 1);
    EXPECT_EQ(securityScopeBalance(QUrl::fromLocalFile(QStringLiteral("/elsewhere"))), 0);
    resetSecurityScopeCountsForTesting();
    EXPECT_EQ(securityScopeCounts().starts, 0);
    EXPECT_EQ(securityScopeBalance(a), 0);
}
