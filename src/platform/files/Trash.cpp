#include "platform/files/Trash.h"

#include "platform/Log.h"
#include "platform/PathComponents.h"
#include "platform/PathBytes.h"
#include "platform/files/WriteAll.h"
#include "platform/settings/AppPaths.h"
#include "platform/threads/GuardedValue.h"
#include "platform/volumes/Volumes.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxNameAttempts = 10000;
// Sequential numbers are tried this many times before the number doubles.
constexpr int kSequentialAttempts = 16;
constexpr qsizetype kMaxNameBytes = 255; // NAME_MAX of the usual file systems
constexpr qsizetype kMaxInfoFileBytes = 64 * 1024;

const QString kInfoSuffix = QStringLiteral(".trashinfo");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

QByteArray encoded(const QString &path)
{
    return platform::bytesOfPath(path);
}

// The number after the last one this process gave a name in an info folder:
// a removal of thousands of files of one name (a "cover.jpg" in every album)
// would otherwise try every taken number again for each file.
class NameNumbers
{
public:
    int next(const QString &infoFile) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_next.find(infoFile);
        return found == m_next.end() ? 2 : found->second;
    }
    void taken(const QString &infoFile, int n)
    {
        const std::lock_guard lock(m_mutex);
        if (n >= 2)
            m_next[infoFile] = n + 1;
    }

private:
    mutable std::mutex m_mutex;
    std::map<QString, int> m_next;
};

NameNumbers &nameNumbers()
{
    static NameNumbers &numbers = *new NameNumbers; // used by removal workers to the end
    return numbers;
}

QString quoted(const QString &path)
{
    return QStringLiteral("\u201C%1\u201D").arg(path);
}

// A real folder (not a link) owned by uid.
bool isOwnRealFolder(const QString &path, uid_t uid)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Makes the folder 0700 when missing; an existing one must be a real folder of ours.
bool ensurePrivateFolder(const QString &path, uid_t uid, FileError *error)
{
    if (::mkdir(encoded(path).constData(), 0700) != 0 && errno != EEXIST)
        return failWith(error, errno, QStringLiteral("Cannot create the trash folder %1").arg(quoted(path)));
    if (!isOwnRealFolder(path, uid))
        return failWith(error, ENOTDIR, QStringLiteral("The trash folder %1 is not usable").arg(quoted(path)));
    return true;
}

bool ensureFilesAndInfo(const TrashLocation &location, uid_t uid, FileError *error)
{
    return ensurePrivateFolder(location.root, uid, error) && ensurePrivateFolder(location.filesFolder(), uid, error)
           && ensurePrivateFolder(location.infoFolder(), uid, error);
}

// Candidate names for an item: "name", then "stem.2.ext", "stem.3.ext" ...
// The stem is shortened (at a character boundary) so that the info file's
// name, with ".trashinfo", still fits into a file name.
QString candidateName(const QString &name, int n)
{
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        dot = name.size(); // no extension, or a dot file such as ".profile"
    QString stem = name.left(dot);
    const QString extension = name.mid(dot);
    const QString number = n > 1 ? QStringLiteral(".%1").arg(n) : QString();
    const qsizetype room = kMaxNameBytes - encoded(kInfoSuffix).size();
    while (!stem.isEmpty() && encoded(stem + number + extension).size() > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    QString candidate = stem + number + extension;
    if (stem.isEmpty() && encoded(candidate).size() > room)
        candidate = QStringLiteral("item") + number; // an extension alone longer than a name
    return candidate;
}

QByteArray readSmallFile(const QString &path)
{
    // An info file is a few lines; a bigger one is not taken for one. Its
    // name is the item's, which need not be UTF-8: opened on the bytes.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray text(kMaxInfoFileBytes + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, size_t(text.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            done = -1;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    if (done < 0 || done > kMaxInfoFileBytes)
        return QByteArray();
    text.truncate(done);
    return text;
}

// The names in a folder, each with its own bytes, sorted.
QStringList sortedNamesIn(const QString &folder)
{
    QStringList names = FileOps::namesInFolder(folder);
    std::sort(names.begin(), names.end());
    return names;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding that refuses what it cannot decode exactly: a "%" not
// followed by two hexadecimal digits, and a NUL byte, which no path holds.
std::optional<QByteArray> strictPercentDecoded(const QByteArray &value)
{
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '%') {
            const int high = i + 2 < value.size() ? hexValue(value[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(value[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            c = char(high * 16 + low);
            i += 2;
        }
        if (c == '\0')
            return std::nullopt;
        bytes += c;
    }
    return bytes;
}

// "." and ".." resolved, no doubled or trailing "/"; empty for a relative path.
// On the bytes, so that a name that is not UTF-8 keeps every byte.
QByteArray cleanAbsoluteBytes(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return QByteArray();
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QByteArray clean;
    for (const QByteArray &part : parts)
        clean += '/' + part;
    return clean.isEmpty() ? QByteArrayLiteral("/") : clean;
}

struct InfoValues
{
    QByteArray path; // decoded bytes, exactly as the file system names them
    QDateTime deletionDate;
};

// Reads the [Trash Info] group. Any program can write there, so only the two
// keys are taken, and a file that could be read two ways (a key given twice,
// an escape that is no escape, a NUL byte in the path) is damaged: it gives
// nothing.
InfoValues parseInfo(const QByteArray &text)
{
    InfoValues values;
    bool inGroup = false;
    bool seenPath = false;
    bool seenDate = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Path") {
            const std::optional<QByteArray> bytes = strictPercentDecoded(value);
            if (seenPath || !bytes)
                return InfoValues();
            seenPath = true;
            values.path = *bytes;
        } else if (key == "DeletionDate") {
            if (seenDate)
                return InfoValues();
            seenDate = true;
            values.deletionDate = QDateTime::fromString(QString::fromLatin1(value), kDateFormat);
        }
    }
    return values;
}

// The original path's bytes, absolute and cleaned; empty when there is none.
QByteArray originalPathOf(const TrashLocation &location, const InfoValues &values)
{
    if (values.path.isEmpty())
        return QByteArray();
    if (values.path.startsWith('/'))
        return cleanAbsoluteBytes(values.path);
    if (location.isHomeTrash())
        return QByteArray(); // the home trash keeps absolute paths only
    return cleanAbsoluteBytes(encoded(location.topDir) + '/' + values.path);
}

GuardedValue<std::shared_ptr<const Trash>> &sharedSlot()
{
    static GuardedValue<std::shared_ptr<const Trash>> slot;
    return slot;
}

} // namespace

Trash::Backend Trash::systemBackend()
{
    Backend b;
    b.homeTrashFolder = [] { return dataHome() + QStringLiteral("/Trash"); };
    b.topDirForPath = [](const QString &path) -> QString {
        const auto volumes = Volumes::shared();
        const auto item = volumes->mountFor(path);
        const auto home = volumes->mountFor(resolvedParentPath(dataHome() + QStringLiteral("/Trash")));
        if (!item || !home || item->mountPoint == home->mountPoint)
            return QString();
        return item->mountPoint;
    };
    b.isReadOnlyVolume = [](const QString &path) {
        // A volume whose state cannot be read counts as locked.
        const auto space = Volumes::shared()->space(path);
        return !space || space->readOnly;
    };
    b.uid = ::getuid();
    return b;
}

Trash::Trash(Backend backend) : m_backend(std::move(backend))
{
    const Backend system = systemBackend();
    if (!m_backend.homeTrashFolder)
        m_backend.homeTrashFolder = system.homeTrashFolder;
    if (!m_backend.topDirForPath)
        m_backend.topDirForPath = system.topDirForPath;
    if (!m_backend.isReadOnlyVolume)
        m_backend.isReadOnlyVolume = system.isReadOnlyVolume;
}

std::shared_ptr<const Trash> Trash::shared()
{
    return sharedSlot().loadOrMake([] { return std::make_shared<const Trash>(); });
}

void Trash::setSharedForTesting(std::shared_ptr<const Trash> trash)
{
    sharedSlot().store(std::move(trash));
}

std::optional<TrashLocation> Trash::homeTrash(FileError *error) const
{
    const QString root = cleanAbsolutePath(m_backend.homeTrashFolder());
    if (root.isEmpty()) {
        failWith(error, ENOENT, QStringLiteral("No home folder for the Trash"));
        return std::nullopt;
    }
    // The XDG rule: missing folders on the way are made private.
    const QString parent = root.left(root.lastIndexOf(QLatin1Char('/')));
    if (!parent.isEmpty() && !m_backend.fileOps.createFolderWithParents(parent, error, nullptr, 0700))
        return std::nullopt;
    TrashLocation location{root, QString()};
    if (!ensureFilesAndInfo(location, m_backend.uid, error))
        return std::nullopt;
    return location;
}

std::optional<TrashLocation> Trash::volumeTrash(const QString &topDir, FileError *error) const
{
    const QString uid = QString::number(m_backend.uid);
    const QString top = topDir == QLatin1String("/") ? QString() : topDir;
    // The administrator's shared trash: only a real folder with the sticky
    // bit, and in it only a real folder of ours.
    const QString shared = top + QStringLiteral("/.Trash");
    QString sharedRefused;
    struct stat st;
    if (::lstat(encoded(shared).constData(), &st) == 0) {
        FileError sharedError;
        if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
            TrashLocation location{shared + QLatin1Char('/') + uid, topDir};
            if (ensureFilesAndInfo(location, m_backend.uid, &sharedError))
                return location;
            sharedRefused = sharedError.text;
        } else {
            sharedRefused = QStringLiteral("%1 is a link or has no sticky bit").arg(quoted(shared));
        }
        qCDebug(lcVelmora) << "not using" << shared << sharedRefused;
    }
    // Else our own folder at the top, made when missing; where neither can be
    // had the volume has no Trash for us, and nothing goes elsewhere (the home
    // trash is on another volume: that would be a copy, not a move).
    TrashLocation location{top + QStringLiteral("/.Trash-") + uid, topDir};
    FileError ownError;
    if (!ensureFilesAndInfo(location, m_backend.uid, &ownError)) {
        const QString why =
            sharedRefused.isEmpty() ? ownError.text : sharedRefused + QStringLiteral("; ") + ownError.text;
        if (error) {
            error->code = ownError.code;
            error->text = QStringLiteral("The volume %1 has no Trash (%2)").arg(quoted(topDir), why);
        }
        return std::nullopt;
    }
    return location;
}

std::optional<TrashLocation> Trash::trashForPath(const QString &path, FileError *error) const
{
    const QString resolved = resolvedParentPath(path);
    if (resolved.isEmpty()) {
        failWith(error, EINVAL, QStringLiteral("Not an absolute path: %1").arg(quoted(path)));
        return std::nullopt;
    }
    // The item need not exist: ask about the nearest folder that does.
    QString probe = resolved;
    while (probe.size() > 1 && ::access(encoded(probe).constData(), F_OK) != 0)
        probe = probe.left(std::max<qsizetype>(1, probe.lastIndexOf(QLatin1Char('/'))));
    if (m_backend.isReadOnlyVolume(probe)) {
        failWith(error, EROFS, QStringLiteral("The volume of %1 is locked").arg(quoted(path)));
        return std::nullopt;
    }
    const QString topDir = cleanAbsolutePath(m_backend.topDirForPath(resolved));
    if (topDir.isEmpty())
        return homeTrash(error);
    return volumeTrash(topDir, error);
}

QString Trash::trashFolderForPath(const QString &path, FileError *error) const
{
    const auto location = trashForPath(path, error);
    return location ? location->filesFolder() : QString();
}

QString Trash::homeTrashFolder(FileError *error) const
{
    const auto location = homeTrash(error);
    return location ? location->filesFolder() : QString();
}

QByteArray Trash::infoFileContents(const TrashLocation &location, const QString &originalPath,
                                   const QDateTime &deletionDate)
{
    QString value = cleanAbsolutePath(originalPath);
    if (!location.isHomeTrash() && isPathBelowFolder(value, location.topDir))
        value = value.mid(location.topDir == QLatin1String("/") ? 1 : location.topDir.size() + 1);
    QByteArray text = "[Trash Info]\nPath=";
    // The standard's Path is the name's bytes, percent-encoded as in a URL
    // path: a name that is not UTF-8 keeps its bytes ("caf%E9"), and
    // desktops put the item back under them.
    text += bytesOfPath(value).toPercentEncoding("/");
    text += "\nDeletionDate=";
    text += deletionDate.toLocalTime().toString(kDateFormat).toLatin1();
    text += '\n';
    return text;
}

bool Trash::moveToTrash(const QString &path, QString *trashedPath, FileError *error) const
{
    const QString item = resolvedParentPath(path);
    struct stat st;
    if (item.isEmpty() || ::lstat(encoded(item).constData(), &st) != 0)
        return failWith(error, item.isEmpty() ? EINVAL : errno, QStringLiteral("Cannot trash %1").arg(quoted(path)));
    const auto location = trashForPath(item, error);
    if (!location) {
        if (error)
            error->text = QStringLiteral("%1 stays where it is. %2").arg(quoted(path), error->text);
        return false;
    }
    if (isPathInsideFolder(location->root, item))
        return failWith(error, EINVAL, QStringLiteral("Cannot trash %1, which holds the Trash").arg(quoted(path)));

    const QString name = item.mid(item.lastIndexOf(QLatin1Char('/')) + 1);
    const QByteArray info = infoFileContents(*location, item, QDateTime::currentDateTime());
    // The name itself first; then the numbers after the last one given, one
    // by one, then doubling, so that a Trash full of one name is passed quickly.
    const QString numbersKey = location->infoFolder() + QLatin1Char('/') + name;
    int n = 1;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        if (attempt == 1)
            n = nameNumbers().next(numbersKey);
        else if (attempt > kSequentialAttempts && n == INT_MAX)
            break;
        else if (attempt > kSequentialAttempts)
            n = n > INT_MAX / 2 ? INT_MAX : n * 2;
        else if (attempt > 1)
            ++n;
        const QString candidate = candidateName(name, n);
        const QString infoFile = location->infoFolder() + QLatin1Char('/') + candidate + kInfoSuffix;
        const QString target = location->filesFolder() + QLatin1Char('/') + candidate;
        // The info file first, exclusively: it reserves the name. A stale
        // info file (its item gone) simply makes us take the next name.
        const int fd = ::open(encoded(infoFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failWith(error, errno, QStringLiteral("Cannot write the trash information %1").arg(quoted(infoFile)));
        }
        const int writeError = writeAllToDescriptor(fd, info);
        if (::close(fd) != 0 || writeError) {
            ::unlink(encoded(infoFile).constData());
            return failWith(error, writeError ? writeError : EIO,
                            QStringLiteral("Cannot write the trash information %1").arg(quoted(infoFile)));
        }
        FileError moveError;
        if (m_backend.fileOps.renameNoReplace(item, target, &moveError)) {
            nameNumbers().taken(numbersKey, n);
            if (trashedPath)
                *trashedPath = target;
            return true;
        }
        ::unlink(encoded(infoFile).constData());
        // An item without an info file holds the name: take the next one.
        if (moveError.code != EEXIST) {
            if (error)
                *error = moveError;
            return false;
        }
    }
    return failWith(error, EEXIST, QStringLiteral("No free name in the Trash for %1").arg(quoted(path)));
}

bool Trash::addInfoForItemAlreadyInTrash(const QString &trashedPath, const QString &originalPath, FileError *error) const
{
    TrashLocation location;
    QString entryName;
    bool isTopEntry = false;
    if (!infoPath(trashedPath, &location, &entryName, &isTopEntry) || !isTopEntry)
        return failWith(error, EINVAL, QStringLiteral("Not an item of a Trash: %1").arg(quoted(trashedPath)));
    struct stat st;
    if (::lstat(encoded(trashedPath).constData(), &st) != 0)
        return failWith(error, errno, QStringLiteral("Cannot read %1").arg(quoted(trashedPath)));
    if (cleanAbsolutePath(originalPath).isEmpty())
        return failWith(error, EINVAL, QStringLiteral("Not an absolute path: %1").arg(quoted(originalPath)));

    // Written beside and renamed over: a stale info file of this name belongs
    // to no item any more, since the item of this name is the one given.
    const QString infoFile = location.infoFolder() + QLatin1Char('/') + entryName + kInfoSuffix;
    const QString temporary = location.infoFolder() + QStringLiteral("/.velmora-info-")
                              + QString::number(QRandomGenerator::global()->generate64(), 16);
    const int fd = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failWith(error, errno, QStringLiteral("Cannot write the trash information %1").arg(quoted(infoFile)));
    const QByteArray contents = infoFileContents(location, originalPath, QDateTime::currentDateTime());
    const bool written = writeAllToDescriptor(fd, contents) == 0;
    if (::close(fd) != 0 || !written || ::rename(encoded(temporary).constData(), encoded(infoFile).constData()) != 0) {
        const int e = errno ? errno : EIO;
        ::unlink(encoded(temporary).constData());
        return failWith(error, e, QStringLiteral("Cannot write the trash information %1").arg(quoted(infoFile)));
    }
    return true;
}

std::optional<TrashLocation> Trash::locationOfTrashedItem(const QString &path) const
{
    TrashLocation location;
    QString entryName;
    bool isTopEntry = false;
    if (!infoPath(path, &location, &entryName, &isTopEntry))
        return std::nullopt;
    return location;
}

bool Trash::infoPath(const QString &trashedPath, TrashLocation *location, QString *entryName, bool *isTopEntry) const
{
    const QString clean = cleanAbsolutePath(trashedPath);
    if (clean.isEmpty())
        return false;
    const QString uid = QString::number(m_backend.uid);
    const QString home = cleanAbsolutePath(m_backend.homeTrashFolder());
    const QString resolvedHome = resolvedParentPath(home);
    // Given as written and with the parents' links resolved, so that a link
    // to the Trash, or a Trash reached through a link, is recognised. The
    // outermost trash wins: a trashed folder may hold anything.
    for (const QString &candidate : {clean, resolvedParentPath(clean)}) {
        const QStringList parts = candidate.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i] != QLatin1String("files"))
                continue;
            const QString filesFolder = QLatin1Char('/') + QStringList(parts.mid(0, i + 1)).join(QLatin1Char('/'));
            const QString root = filesFolder.left(filesFolder.size() - 6);
            const QString rootName = i > 0 ? parts[i - 1] : QString();
            TrashLocation found{root, QString()};
            QString topDir;
            if (!home.isEmpty() && (root == home || root == resolvedHome)) {
                // the home trash: no top folder
            } else if (rootName == QStringLiteral(".Trash-") + uid) {
                topDir = root.left(root.lastIndexOf(QLatin1Char('/')));
                found.topDir = topDir.isEmpty() ? QStringLiteral("/") : topDir;
            } else if (rootName == uid && i > 1 && parts[i - 2] == QLatin1String(".Trash")) {
                const QString shared = root.left(root.lastIndexOf(QLatin1Char('/')));
                topDir = shared.left(shared.lastIndexOf(QLatin1Char('/')));
                found.topDir = topDir.isEmpty() ? QStringLiteral("/") : topDir;
            } else {
                continue;
            }
            *location = found;
            *entryName = parts[i + 1];
            *isTopEntry = i + 2 == parts.size();
            return true;
        }
    }
    return false;
}

bool Trash::isInTrash(const QString &path) const
{
    return locationOfTrashedItem(path).has_value();
}

QByteArray Trash::originalPathFromInfo(const TrashLocation &location, const QString &entryName) const
{
    return originalPathOf(location,
                          parseInfo(readSmallFile(location.infoFolder() + QLatin1Char('/') + entryName + kInfoSuffix)));
}

bool Trash::restore(const QString &trashedPath, const QString &destination, FileError *error) const
{
    TrashLocation location;
    QString entryName;
    bool isTopEntry = false;
    if (!infoPath(trashedPath, &location, &entryName, &isTopEntry))
        return failWith(error, EINVAL, QStringLiteral("Not an item of a Trash: %1").arg(quoted(trashedPath)));
    struct stat st;
    if (::lstat(encoded(trashedPath).constData(), &st) != 0)
        return failWith(error, errno, QStringLiteral("Cannot find %1 in the Trash").arg(quoted(trashedPath)));

    // In bytes: the original name need not be UTF-8.
    QByteArray target = encoded(cleanAbsolutePath(destination));
    if (destination.isEmpty() && isTopEntry)
        target = originalPathFromInfo(location, entryName);
    if (target.isEmpty())
        return failWith(error, EINVAL, QStringLiteral("No place to put back %1").arg(quoted(trashedPath)));
    const QByteArray root = encoded(location.root);
    if (target == root || target.startsWith(root + '/'))
        return failWith(error, EINVAL, QStringLiteral("Cannot put back %1 into the Trash").arg(quoted(trashedPath)));

    // Its folder may have been deleted since: make it again.
    const QByteArray parent = target.left(std::max<qsizetype>(1, target.lastIndexOf('/')));
    if (!m_backend.fileOps.createEncodedFolderWithParents(parent, error))
        return false;
    if (!m_backend.fileOps.moveEncodedItem(encoded(trashedPath), target, error))
        return false;
    if (isTopEntry) {
        const QString infoFile = location.infoFolder() + QLatin1Char('/') + entryName + kInfoSuffix;
        if (::unlink(encoded(infoFile).constData()) != 0 && errno != ENOENT)
            qCWarning(lcVelmora) << "cannot remove the trash information" << infoFile << systemErrorText(errno);
    }
    return true;
}

bool Trash::deleteFromTrash(const QString &trashedPath, FileError *error) const
{
    TrashLocation location;
    QString entryName;
    bool isTopEntry = false;
    if (!infoPath(trashedPath, &location, &entryName, &isTopEntry))
        return failWith(error, EINVAL, QStringLiteral("Not an item of a Trash: %1").arg(quoted(trashedPath)));
    if (!m_backend.fileOps.removeItem(trashedPath, error, true))
        return false;
    if (isTopEntry)
        ::unlink(encoded(location.infoFolder() + QLatin1Char('/') + entryName + kInfoSuffix).constData());
    return true;
}

QList<TrashEntry> Trash::entries(const TrashLocation &location) const
{
    QList<TrashEntry> list;
    for (const QString &infoName : sortedNamesIn(location.infoFolder())) {
        struct stat infoStat;
        if (!infoName.endsWith(kInfoSuffix)
            || ::stat(encoded(location.infoFolder() + QLatin1Char('/') + infoName).constData(), &infoStat) != 0
            || !S_ISREG(infoStat.st_mode))
            continue;
        TrashEntry entry;
        entry.name = infoName.left(infoName.size() - kInfoSuffix.size());
        entry.trashedPath = location.filesFolder() + QLatin1Char('/') + entry.name;
        struct stat st;
        if (entry.name.isEmpty() || ::lstat(encoded(entry.trashedPath).constData(), &st) != 0)
            continue; // a stale info file
        const InfoValues values = parseInfo(readSmallFile(location.infoFolder() + QLatin1Char('/') + infoName));
        entry.originalPathBytes = originalPathOf(location, values);
        entry.originalPath = pathFromBytes(entry.originalPathBytes);
        entry.deletionDate = values.deletionDate;
        list.append(entry);
    }
    return list;
}

bool Trash::empty(const TrashLocation &location, FileError *error) const
{
    bool ok = true;
    for (const QString &folder : {location.filesFolder(), location.infoFolder()}) {
        for (const QString &name : FileOps::namesInFolder(folder)) {
            FileError e;
            if (!m_backend.fileOps.removeItem(folder + QLatin1Char('/') + name, &e, true) && ok) {
                ok = false;
                if (error)
                    *error = e;
            }
        }
    }
    // The folder-size cache of the standard describes what was in files/.
    ::unlink(encoded(location.root + QStringLiteral("/directorysizes")).constData());
    return ok;
}

} // namespace platform
