/*
 * Writes bookmarks as a compact tagged byte format, reads them back, and finds the item they stand
 * for on disk. An item is known by its path plus device, inode and, where available, birth time
 * and file system UUID. Creating a bookmark cleans the path, reads the identity and then
 * serializes; resolving parses, checks that the file system is mounted, tries the recorded path
 * and last searches the parent folder for a renamed item. Identity reading, the mount list and
 * resolution each go through a replaceable function held in one shared object, with the real
 * implementation used when none is set.
 */
#include "platform/files/Bookmark.h"

#include "platform/files/PathBytes.h"
#include "platform/threads/GuardedValue.h"
#include "platform/volumes/Volumes.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Header: magic, version, flags, total length (all big-endian).
constexpr char kMagic[4] = {'V', 'L', 'B', 'K'};
// Four bytes of magic, two of version, two of flags and four of total length.
constexpr qsizetype kHeaderSize = 12;
constexpr qsizetype kFieldHeaderSize = 6; // tag u16, length u32
constexpr quint16 kFlagSecurityScoped = 0x0001;

// These numbers are stored in the data, so an existing one must keep its meaning. A reader skips
// tags it doesn't know, which lets new ones be added without a new version.
enum Tag : quint16 {
    kTagPath = 1,
    kTagDevice = 2,
    kTagInode = 3,
    kTagFileSystemUUID = 4,
    kTagExtraValue = 5,
    kTagBirthTime = 6,
};

constexpr qsizetype kBirthTimeSize = 12; // seconds i64, nanoseconds u32
constexpr quint32 kNanosecondsPerSecond = 1000000000;

template<typename T>
void appendBigEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

template<typename T>
T readBigEndian(const char *bytes)
{
    return qFromBigEndian<T>(bytes);
}

void appendField(QByteArray &out, quint16 tag, const QByteArray &value)
{
    appendBigEndian<quint16>(out, tag);
    appendBigEndian<quint32>(out, quint32(value.size()));
    out.append(value);
}

QByteArray bigEndian64(quint64 value)
{
    QByteArray out;
    appendBigEndian<quint64>(out, value);
    return out;
}

// Strict UTF-8: anything the decoder had to replace does not encode back.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // ConvertInitialBom keeps a leading byte order mark as a character. If it were dropped, the
    // comparison below would refuse text that is valid.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// Only absolute, clean paths: no ".", "..", empty components or trailing "/".
// The writer never makes others, and a path in that form cannot slip past a
// prefix test of a later reader ("/Trash/files/../../x").
bool isCleanAbsolutePath(const QString &path)
{
    // The double slash at the start is tested on its own rather than left to cleanPath().
    return path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) == path && !path.startsWith(QLatin1String("//"));
}

bool isValidPathBytes(const QByteArray &bytes)
{
    // The limit counts bytes, not characters. A zero byte is refused because system calls would
    // take the path as ending there.
    return !bytes.isEmpty() && bytes.size() <= Bookmark::kMaxPathSize && !bytes.contains('\0');
}

bool isValidUUID(const QByteArray &bytes)
{
    if (bytes.size() > Bookmark::kMaxUUIDSize)
        return false;
    for (char c : bytes) {
        // Printable ASCII without the space, so fromData() can read the bytes as Latin-1 without
        // loss. An empty UUID passes and means that none is known.
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

bool isValidExtraKey(const QByteArray &bytes)
{
    return !bytes.isEmpty() && bytes.size() <= Bookmark::kMaxExtraKeySize;
}

qint64 errorCodeForErrno(int error)
{
    switch (error) {
    case ENOENT:
    // ENOTDIR means that something above the item is not a folder, so the item cannot exist there
    // either.
    case ENOTDIR:
        return kFileReadNoSuchFileError;
    case EACCES:
    case EPERM:
        return kFileReadNoPermissionError;
    default:
        return kFileReadUnknownError;
    }
}

struct Seams
{
    GuardedValue<BookmarkResolver> resolver;
    GuardedValue<MountedFileSystemsProvider> mountedProvider;
    GuardedValue<ItemIdentityReader> identityReader;
};

Seams &seams()
{
    // Made on first use, which the language guarantees to happen once even with several threads,
    // and independent of the order in which globals are initialized.
    static Seams s;
    return s;
}

// Each mounted file system that has a UUID, with the device number its files carry.
QList<MountedFileSystem> mountedFileSystemsOfVolumes()
{
    QList<MountedFileSystem> result;
    const MountTable table = Volumes::shared()->mountTable();
    for (const MountEntry &m : table.mounts()) {
        // Bookmarks on a file system without a UUID are matched by the recorded device number
        // alone.
        if (m.uuid.isEmpty())
            continue;
        const MountedFileSystem fs{m.uuid, quint64(makedev(m.major, m.minor))};
        // One file system mounted at several places is listed once. The same UUID under a
        // different device number stays a separate entry, because items may carry either number.
        const bool known = std::any_of(result.cbegin(), result.cend(), [&](const MountedFileSystem &other) {
            return other.uuid == fs.uuid && other.device == fs.device;
        });
        if (!known)
            result.append(fs);
    }
    return result;
}

std::optional<ItemIdentity> readIdentity(const QString &path, int *error)
{
    const ItemIdentityReader reader = seams().identityReader.load();
    return reader ? reader(path, error) : itemIdentityOnDisk(path, error);
}

// An inode number is handed out again once its item is deleted: where both
// sides know the birth time, a new item under an old number is told apart.
bool sameItem(const ItemIdentity &item, const Bookmark &bookmark, const QSet<quint64> &devices)
{
    if (item.inode != bookmark.inode() || !devices.contains(item.device))
        return false;
    // If either side lacks a birth time, inode and device decide alone; otherwise seconds and
    // nanoseconds must both agree.
    return !item.birthTime || !bookmark.birthTime() || *item.birthTime == *bookmark.birthTime();
}

} // namespace

// Returns empty data when a part breaks a limit that fromData() enforces, so nothing is written
// that could not be read back, and nothing is shortened to fit.
QByteArray Bookmark::data() const
{
    if (!isCleanAbsolutePath(m_path))
        return {};
    const QByteArray pathBytes = bytesOfPath(m_path); // a name that is not UTF-8 keeps its bytes
    const QByteArray uuidBytes = m_fileSystemUUID.toUtf8();
    if (!isValidPathBytes(pathBytes) || !isValidUUID(uuidBytes) || m_extraValues.size() > kMaxExtraValues)
        return {};

    QByteArray out;
    out.append(kMagic, sizeof(kMagic));
    appendBigEndian<quint16>(out, kVersion);
    appendBigEndian<quint16>(out, m_securityScoped ? kFlagSecurityScoped : 0);
    appendBigEndian<quint32>(out, 0); // total length, filled in below
    appendField(out, kTagPath, pathBytes);
    appendField(out, kTagDevice, bigEndian64(m_device));
    appendField(out, kTagInode, bigEndian64(m_inode));
    if (!uuidBytes.isEmpty())
        appendField(out, kTagFileSystemUUID, uuidBytes);
    for (auto it = m_extraValues.cbegin(); it != m_extraValues.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        if (!isValidExtraKey(key))
            return {};
        // The key's length comes first and the text takes the rest: key "ab" with text "xyz" makes
        // 2 + 2 + 3 = 7 bytes.
        QByteArray value;
        appendBigEndian<quint16>(value, quint16(key.size()));
        value.append(key);
        value.append(it.value().toUtf8());
        appendField(out, kTagExtraValue, value);
    }
    if (m_birthTime) {
        if (m_birthTime->nanoseconds >= kNanosecondsPerSecond)
            return {};
        QByteArray value;
        appendBigEndian<qint64>(value, m_birthTime->seconds);
        appendBigEndian<quint32>(value, m_birthTime->nanoseconds);
        appendField(out, kTagBirthTime, value);
    }
    if (out.size() > kMaxDataSize)
        return {};
    // Offset 8 follows magic, version and flags. A bookmark for "/a" with only the required fields
    // has 12 + (6 + 2) + (6 + 8) + (6 + 8) = 48 bytes, so 48 is stored here.
    qToBigEndian<quint32>(quint32(out.size()), out.data() + 8);
    return out;
}

// Accepts the data whole or not at all: one malformed field discards the entire bookmark. Fields
// may come in any order, but those known by a single value may not repeat.
std::optional<Bookmark> Bookmark::fromData(const QByteArray &data)
{
    const qsizetype size = data.size();
    // Checked before any read, since the header fields below are taken from fixed offsets.
    if (size < kHeaderSize || size > kMaxDataSize)
        return std::nullopt;
    const char *bytes = data.constData();
    if (memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
        return std::nullopt;
    if (readBigEndian<quint16>(bytes + 4) != kVersion)
        return std::nullopt;
    const quint16 flags = readBigEndian<quint16>(bytes + 6);
    // The stored length must equal the real one, so data that was cut off or has bytes appended is
    // refused.
    if (readBigEndian<quint32>(bytes + 8) != quint32(size))
        return std::nullopt;

    Bookmark bookmark;
    bookmark.m_securityScoped = flags & kFlagSecurityScoped;
    bool hasPath = false, hasDevice = false, hasInode = false, hasUUID = false, hasBirthTime = false;
    qsizetype pos = kHeaderSize;
    while (pos < size) {
        if (size - pos < kFieldHeaderSize)
            return std::nullopt;
        const quint16 tag = readBigEndian<quint16>(bytes + pos);
        const quint32 length = readBigEndian<quint32>(bytes + pos + 2);
        pos += kFieldHeaderSize;
        // Checked before mid(), which would quietly return a shorter value instead of failing.
        if (qsizetype(length) > size - pos)
            return std::nullopt;
        const QByteArray value = data.mid(pos, qsizetype(length));
        pos += qsizetype(length);

        switch (tag) {
        case kTagPath: {
            if (hasPath || !isValidPathBytes(value))
                return std::nullopt;
            const QString path = pathFromBytes(value);
            if (!isCleanAbsolutePath(path))
                return std::nullopt;
            bookmark.m_path = path;
            hasPath = true;
            break;
        }
        case kTagDevice:
        case kTagInode: {
            // Both tags hold one 64-bit number, so they share this branch; the reference picks the
            // flag that detects a repeat of the same tag.
            bool &seen = tag == kTagDevice ? hasDevice : hasInode;
            if (seen || value.size() != 8)
                return std::nullopt;
            (tag == kTagDevice ? bookmark.m_device : bookmark.m_inode) = readBigEndian<quint64>(value.constData());
            seen = true;
            break;
        }
        case kTagFileSystemUUID:
            if (hasUUID || !isValidUUID(value))
                return std::nullopt;
            bookmark.m_fileSystemUUID = QString::fromLatin1(value);
            hasUUID = true;
            break;
        case kTagBirthTime: {
            if (hasBirthTime || value.size() != kBirthTimeSize)
                return std::nullopt;
            const Bookmark::BirthTime born{readBigEndian<qint64>(value.constData()),
                                           readBigEndian<quint32>(value.constData() + 8)};
            if (born.nanoseconds >= kNanosecondsPerSecond)
                return std::nullopt;
            bookmark.m_birthTime = born;
            hasBirthTime = true;
            break;
        }
        case kTagExtraValue: {
            // The first two bytes hold the key length, so a shorter value cannot be read. The
            // count is checked before inserting, which caps the map at kMaxExtraValues.
            if (value.size() < 2 || bookmark.m_extraValues.size() >= kMaxExtraValues)
                return std::nullopt;
            const quint16 keyLength = readBigEndian<quint16>(value.constData());
            if (keyLength > value.size() - 2)
                return std::nullopt;
            const QByteArray keyBytes = value.mid(2, keyLength);
            const auto key = decodeUtf8(keyBytes);
            const auto text = decodeUtf8(value.mid(2 + keyLength));
            if (!isValidExtraKey(keyBytes) || !key || !text || bookmark.m_extraValues.contains(*key))
                return std::nullopt;
            bookmark.m_extraValues.insert(*key, *text);
            break;
        }
        default:
            break; // a field of a later writer of the same version: skipped, bounds already checked
        }
    }
    // Path, device and inode are required, as sameItem() cannot work without the last two. UUID,
    // birth time and extra values may be absent.
    if (!hasPath || !hasDevice || !hasInode)
        return std::nullopt;
    return bookmark;
}

std::optional<Bookmark> Bookmark::forPath(const QString &path, bool securityScoped, qint64 *errorCode)
{
    return forPath(path, securityScoped, mountedFileSystems(), errorCode);
}

// On failure the code says why, on success it is set to 0; a null errorCode is allowed. The mount
// list is used only to find the UUID for the item's device.
std::optional<Bookmark> Bookmark::forPath(const QString &path, bool securityScoped,
                                          const QList<MountedFileSystem> &mounts, qint64 *errorCode)
{
    auto fail = [errorCode](qint64 code) -> std::optional<Bookmark> {
        if (errorCode)
            *errorCode = code;
        return std::nullopt;
    };
    if (!path.startsWith(QLatin1Char('/')))
        return fail(kFileReadNoSuchFileError);
    // Brings the path into the form data() insists on: "/a//b/../c/" becomes "/a/c". This works on
    // the text alone, without looking at links on disk.
    QString clean = QDir::cleanPath(path);
    while (clean.startsWith(QLatin1String("//")))
        clean.remove(0, 1);
    if (bytesOfPath(clean).size() > kMaxPathSize)
        return fail(kFileReadUnknownError);

    int error = 0;
    const auto identity = readIdentity(clean, &error);
    if (!identity)
        return fail(errorCodeForErrno(error));

    Bookmark bookmark;
    bookmark.m_path = clean;
    bookmark.m_device = identity->device;
    bookmark.m_inode = identity->inode;
    bookmark.m_birthTime = identity->birthTime;
    bookmark.m_securityScoped = securityScoped;
    // The first mount with the item's device and a valid UUID wins. Without one the UUID stays
    // empty, and later resolution relies on the device number.
    for (const MountedFileSystem &fs : mounts) {
        if (fs.device == bookmark.m_device && isValidUUID(fs.uuid.toUtf8())) {
            bookmark.m_fileSystemUUID = fs.uuid;
            break;
        }
    }
    if (errorCode)
        *errorCode = 0;
    return bookmark;
}

QByteArray bookmarkDataWithURL(const QUrl &url, quint64 options, const QStringList &resourceKeys, qint64 *errorCode)
{
    Q_UNUSED(resourceKeys); // the path is always recorded; no caller asks for another key
    if (!url.isLocalFile()) {
        if (errorCode)
            *errorCode = kFileReadUnsupportedSchemeError;
        return {};
    }
    const auto bookmark = Bookmark::forPath(url.toLocalFile(), options & kBookmarkCreationWithSecurityScope, errorCode);
    if (!bookmark)
        return {};
    const QByteArray data = bookmark->data();
    // forPath() has already set the code to 0, so a failure to serialize must overwrite it.
    if (data.isEmpty() && errorCode)
        *errorCode = kFileReadUnknownError;
    return data;
}

QString pathFromBookmarkData(const QByteArray &data)
{
    const auto bookmark = Bookmark::fromData(data);
    return bookmark ? bookmark->path() : QString();
}

BookmarkResolution resolveBookmarkDataOnDisk(const QByteArray &data, quint64 options)
{
    Q_UNUSED(options); // nothing is ever mounted and no interface is shown, so no option changes the answer
    const auto bookmark = Bookmark::fromData(data);
    if (!bookmark)
        return {QUrl(), false, kFileReadUnknownError};

    // The devices the item may carry now: a disk plugged in again can get
    // another device number, but keeps its UUID.
    QSet<quint64> devices{bookmark->device()};
    // The recorded device stays in the set even when a UUID is known; devices now carrying that
    // UUID are added to it.
    if (!bookmark->fileSystemUUID().isEmpty()) {
        bool mounted = false;
        for (const MountedFileSystem &fs : mountedFileSystems()) {
            if (fs.uuid == bookmark->fileSystemUUID()) {
                mounted = true;
                devices.insert(fs.device);
            }
        }
        // Returned before the path is examined: with the disk absent, the same path may lead to an
        // unrelated item in the bare mount folder.
        if (!mounted)
            return {QUrl(), false, kFileNoSuchFileError};
    }

    const QString path = bookmark->path();
    int error = 0;
    // Whatever is at the recorded path is the answer, even if it is another item; the flag then
    // tells the caller that the identity no longer matches. The original is not searched for in
    // that case.
    if (const auto atPath = readIdentity(path, &error))
        return {QUrl::fromLocalFile(path), !sameItem(*atPath, *bookmark, devices), 0};
    // Only a missing item justifies the search below. A refused permission, for instance, says
    // nothing about whether the item was renamed.
    if (error != ENOENT && error != ENOTDIR)
        return {QUrl(), false, errorCodeForErrno(error)};

    // Gone from its path: renamed in place, if its parent still holds it.
    // A move into another folder cannot be followed on Linux.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a", while "/a" has its only slash at 0 and gives "/".
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    DIR *dir = ::opendir(platform::bytesOfPath(parent).constData());
    if (!dir)
        return {QUrl(), false, kFileNoSuchFileError};
    // The root becomes an empty string first, so that names below it read "/name" and not
    // "//name".
    const QString prefix = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/');
    QString found;
    while (const dirent *entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        // Examined under the name that is answered: a name that is not UTF-8
        // decodes lossily, and that form may name another item or none.
        const QString name = platform::pathFromBytes(entry->d_name);
        int entryError = 0;
        const auto candidate = readIdentity(prefix + name, &entryError);
        // The first match ends the search, so among several hard links to one item the folder's
        // reading order decides.
        if (candidate && sameItem(*candidate, *bookmark, devices)) {
            found = prefix + name;
            break;
        }
    }
    ::closedir(dir);
    if (found.isEmpty())
        return {QUrl(), false, kFileNoSuchFileError};
    // The flag is true because the item was found under a name other than the recorded one.
    return {QUrl::fromLocalFile(found), true, 0};
}

// Tells whether the bookmark's place still lies on its own file system, even if the item is gone.
// It finds the nearest existing folder at or above the path and checks that folder's device.
bool bookmarkedFileSystemHoldsPath(const QByteArray &data)
{
    const auto bookmark = Bookmark::fromData(data);
    if (!bookmark)
        return false;
    QSet<quint64> devices;
    if (bookmark->fileSystemUUID().isEmpty()) {
        devices.insert(bookmark->device());
    } else {
        // A disk plugged in again may carry another device number, never another UUID.
        for (const MountedFileSystem &fs : mountedFileSystems()) {
            if (fs.uuid == bookmark->fileSystemUUID())
                devices.insert(fs.device);
        }
        // No mounted file system has the UUID, so the disk is absent and the path need not be
        // examined.
        if (devices.isEmpty())
            return false;
    }
    // Links above the item are followed: they lead to where the item would be.
    QString place = bookmark->path();
    // If "/m/x/y" and "/m/x" are missing but "/m" exists, the device of "/m" decides. Each round
    // drops one component, and the root ends the loop, as it has no parent.
    for (;;) {
        struct stat st;
        if (::stat(platform::bytesOfPath(place).constData(), &st) == 0)
            return devices.contains(quint64(st.st_dev));
        // Other errors leave it open what is there, and the parent's device would then prove
        // nothing.
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        if (place == QLatin1String("/"))
            return false;
        const qsizetype slash = place.lastIndexOf(QLatin1Char('/'));
        place = slash <= 0 ? QStringLiteral("/") : place.left(slash);
    }
}

BookmarkResolution resolveBookmarkData(const QByteArray &data, quint64 options)
{
    const BookmarkResolver resolver = seams().resolver.load();
    return resolver ? resolver(data, options) : resolveBookmarkDataOnDisk(data, options);
}

void setBookmarkResolverForTesting(BookmarkResolver resolver)
{
    seams().resolver.store(std::move(resolver));
}

std::optional<ItemIdentity> itemIdentityOnDisk(const QString &path, int *error)
{
    const QByteArray p = platform::bytesOfPath(path);
    ItemIdentity identity;
    struct statx stx = {};
    // A symbolic link is examined itself, not its target, and looking at an automount point does
    // not trigger the mount.
    if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &stx) == 0) {
        identity.device = quint64(makedev(stx.stx_dev_major, stx.stx_dev_minor));
        identity.inode = quint64(stx.stx_ino);
        // The kernel sets this mask bit only when the file system supplied a birth time. Without
        // it the field stays unset, and sameItem() leaves it out of the comparison. The range
        // check matches the one in data().
        if ((stx.stx_mask & STATX_BTIME) && quint32(stx.stx_btime.tv_nsec) < kNanosecondsPerSecond)
            identity.birthTime = Bookmark::BirthTime{qint64(stx.stx_btime.tv_sec), quint32(stx.stx_btime.tv_nsec)};
        return identity;
    }
    // Some container sandboxes refuse statx; lstat has all but the birth time.
    if (errno == ENOSYS || errno == EPERM) {
        struct stat st;
        if (::lstat(p.constData(), &st) == 0) {
            identity.device = quint64(st.st_dev);
            identity.inode = quint64(st.st_ino);
            return identity;
        }
    }
    // errno comes from the last call that failed: lstat if it was tried, otherwise statx. On
    // success the caller's variable is left untouched.
    if (error)
        *error = errno;
    return std::nullopt;
}

void setItemIdentityReaderForTesting(ItemIdentityReader reader)
{
    seams().identityReader.store(std::move(reader));
}

void setMountedFileSystemsProvider(MountedFileSystemsProvider provider)
{
    seams().mountedProvider.store(std::move(provider));
}

// Asked anew on each call, so disks mounted or removed in between are taken into account as far as
// the provider reports them.
QList<MountedFileSystem> mountedFileSystems()
{
    const MountedFileSystemsProvider provider = seams().mountedProvider.load();
    return provider ? provider() : mountedFileSystemsOfVolumes();
}

} // namespace platform
