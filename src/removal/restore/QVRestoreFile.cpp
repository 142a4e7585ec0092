/*
 * Names, lists, writes, reads and checks the restore files, property lists that record where
 * trashed items came from. A file is written under a temporary name, flushed and then renamed, so
 * a listed name stands for complete content; rewrite replaces a file the same way. Files live in
 * the Trash or in a fallback folder, and only in the home Trash do they get an info file beside
 * them. On the way back, read checks the file as a whole and entryFromVariant each record, since
 * the content may be damaged or altered. Functions that write or remove need a non-null error
 * pointer; reading accepts null.
 */
#include "removal/restore/QVRestoreFile.h"

#include "library/QVFilesUtilities.h"
#include "platform/files/FileOps.h"
#include "platform/PathBytes.h"
#include "platform/files/Trash.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/PropertyList.h"
#include "platform/threads/MainThread.h"
#include "removal/QVUndoRecords.h"
#include "removal/restore/QVRestoreKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return platform::bytesOfPath(path);
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Flushes the folder itself: fsync on a file does not promise that its new name survives a power
// cut.
bool syncFolder(const QString &folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A temporary file in folder holding data, flushed to disk. Its name never
// looks like a restore file's, so a crash leaves nothing that is listed.
QString writeTemporary(const QString &folder, const QByteArray &data, QString *error)
{
    // mkostemp overwrites the six X in this buffer with the name it chose, so afterwards templ
    // holds the real path. The file lies in the target folder because a rename cannot cross file
    // systems.
    QByteArray templ = encoded(folder) + "/.tmp-velmora-" + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot create a temporary file in %1: %2").arg(folder, errnoText(errno));
        return {};
    }
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        // A write may take only part of the data; the next round goes on from there.
        done += written;
    }
    // Saved before fsync and close can change errno, so the message names the call that failed.
    const int writeErrno = errno;
    const bool synced = done == data.size() && ::fsync(fd) == 0;
    const int syncErrno = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(templ.constData());
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(platform::pathFromBytes(templ), errnoText(done == data.size() ? syncErrno : writeErrno));
        return {};
    }
    return platform::pathFromBytes(templ);
}

bool itemExists(const QString &path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// Answers the home Trash only when folder is its files folder. For any other folder, such as the
// fallback, there is no answer, and callers then leave info files alone.
std::optional<platform::TrashLocation> homeTrashHolding(const QString &folder)
{
    const auto home = platform::Trash::shared()->homeTrash();
    if (home && QDir::cleanPath(home->filesFolder()) == QDir::cleanPath(folder))
        return home;
    return std::nullopt;
}

// A property list's strings are UTF-8, which has no form for a byte that is
// not: an old place holding one is written as data, its bytes exactly. Every
// other old place stays a string, as in the files of earlier versions.
QVariantMap storedForm(const QVariantMap &content)
{
    // Works on a copy of the list; content itself stays as it is, and is handed back as such when
    // no old place needs the data form. entryFromVariant turns the data back into a path.
    const QString itemsKey = QString::fromLatin1(kUndoItemsKey);
    const QString oldKey = QString::fromLatin1(kUndoOldPositionKey);
    QVariantList items = content.value(itemsKey).toList();
    bool changed = false;
    for (QVariant &item : items) {
        if (item.metaType().id() != QMetaType::QVariantMap)
            continue;
        QVariantMap map = item.toMap();
        const QVariant old = map.value(oldKey);
        if (old.metaType().id() != QMetaType::QString || !platform::hasEscapedBytes(old.toString()))
            continue;
        map.insert(oldKey, platform::bytesOfPath(old.toString()));
        item = map;
        changed = true;
    }
    if (!changed)
        return content;
    QVariantMap stored = content;
    stored.insert(itemsKey, items);
    return stored;
}

} // namespace

// Digits, with an optional fraction, must follow the prefix: endings 12 and 12.5 match, while 12.,
// -3 and 1e5 do not.
bool QVRestoreFile::isRestoreFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.Velmora_[0-9]+(\\.[0-9]+)?$"));
    return pattern.match(name).hasMatch();
}

std::optional<double> QVRestoreFile::secondsOfName(const QString &name)
{
    if (!isRestoreFileName(name))
        return std::nullopt;
    bool ok = false;
    const double seconds = name.mid(int(sizeof(kNamePrefix)) - 1).toDouble(&ok);
    // A run of digits too long for a double passes the pattern but fails the conversion.
    if (!ok)
        return std::nullopt;
    return seconds;
}

// Six decimals give microseconds: 12.5 ends the name as 12.500000. Negative times become 0, as a
// minus sign would make a name that isRestoreFileName turns down.
QString QVRestoreFile::nameForSeconds(double seconds)
{
    return QString::fromLatin1(kNamePrefix) + QString::number(std::max(0.0, seconds), 'f', 6);
}

// Empty when the Trash's URL is not a local file; restoreFilePaths skips the folder then.
QString QVRestoreFile::trashFolder()
{
    return QVFilesUtilities::sharedControl()->startupTrashURL().toLocalFile();
}

QString QVRestoreFile::fallbackFolder()
{
    return platform::applicationSupportFolder() + QLatin1Char('/') + QString::fromLatin1(kFallbackFolderName);
}

namespace {
std::atomic<quint64> g_mainThreadListings{0};
} // namespace

quint64 QVRestoreFile::mainThreadListings()
{
    return g_mainThreadListings.load();
}

// Goes by names alone and opens nothing, so a folder or link with a fitting name is listed too and
// is turned down by read.
QStringList QVRestoreFile::restoreFilePaths()
{
    if (platform::isMainThread())
        ++g_mainThreadListings;
    QStringList paths;
    for (const QString &folder : {trashFolder(), fallbackFolder()}) {
        // An empty path would make QDir list the current directory.
        if (folder.isEmpty())
            continue;
        // The names begin with a dot, so without QDir::Hidden none would be found.
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : names) {
            if (isRestoreFileName(name))
                paths.append(folder + QLatin1Char('/') + name);
        }
    }
    return paths;
}

namespace {
std::atomic<int> g_writeErrorForTesting{0};
} // namespace

// While errnum is not 0, each call of write fails with it before touching the disk; rewrite is not
// affected. 0 switches this off.
void QVRestoreFile::setWriteErrorForTesting(int errnum)
{
    g_writeErrorForTesting = errnum;
}

// Answers the path of the new file, or an empty string with the reason in error. The caller must
// use the path returned, since a clash can move the name away from seconds.
QString QVRestoreFile::write(const QString &folder, const QVariantMap &content, double seconds, QString *error)
{
    if (const int errnum = g_writeErrorForTesting.load()) {
        *error = QStringLiteral("cannot write into %1: %2").arg(folder, errnoText(errnum));
        return {};
    }
    QString reason;
    const QByteArray xml = platform::propertyListToXml(storedForm(content), &reason);
    if (xml.isEmpty()) {
        *error = QStringLiteral("cannot encode the restore file: %1").arg(reason);
        return {};
    }
    // The folder may not exist yet, as on the first use of the fallback.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    // Made once, before the search for a name: each attempt below only tries to rename this same
    // file.
    const QString temporary = writeTemporary(folder, xml, error);
    if (temporary.isEmpty())
        return {};

    const std::optional<platform::TrashLocation> trash = homeTrashHolding(folder);
    const platform::FileOps ops;
    // One microsecond up at each clash, so the name still reads as the session's time.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // If 100.000000 is taken, 100.000001 is tried next, and so on up to 100.000999.
        const QString name = nameForSeconds(seconds + attempt * 1e-6);
        const QString path = folder + QLatin1Char('/') + name;
        const QString info =
            trash ? trash->infoFolder() + QLatin1Char('/') + name + QStringLiteral(".trashinfo") : QString();
        // An info file without its item also blocks the name, or the new file would be paired with
        // information about something else.
        if (itemExists(path) || (!info.isEmpty() && itemExists(info)))
            continue;
        platform::FileError moveError;
        if (!ops.renameNoReplace(temporary, path, &moveError)) {
            // Another file took the name between the check and the rename; the temporary file is
            // still there for the next attempt.
            if (moveError.code == EEXIST)
                continue;
            ::unlink(encoded(temporary).constData());
            *error = moveError.text;
            return {};
        }
        syncFolder(folder);
        // Its info file, so that emptying the Trash takes it too; without one
        // it is still listed and read.
        platform::FileError infoError;
        if (trash
            && !platform::Trash::shared()->addInfoForItemAlreadyInTrash(
                path, platform::applicationSupportFolder() + QLatin1Char('/') + name, &infoError))
            qWarning() << "createPermanentFile: no trash information for" << path << infoError.text;
        return path;
    }
    ::unlink(encoded(temporary).constData());
    *error = QStringLiteral("no free name for a restore file in %1").arg(folder);
    return {};
}

// The path, and with it the time in the name and any info file, stays the same. The rename swaps
// the content in one step, so a reader finds the old file or the new one, and a failure leaves the
// old one in place.
bool QVRestoreFile::rewrite(const QString &path, const QVariantMap &content, QString *error)
{
    QString reason;
    const QByteArray xml = platform::propertyListToXml(storedForm(content), &reason);
    if (xml.isEmpty()) {
        *error = reason;
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    const QString temporary = writeTemporary(folder, xml, error);
    if (temporary.isEmpty())
        return false;
    // Our own file is replaced here, and only it.
    if (::rename(encoded(temporary).constData(), encoded(path).constData()) != 0) {
        *error = QStringLiteral("cannot replace %1: %2").arg(path, errnoText(errno));
        ::unlink(encoded(temporary).constData());
        return false;
    }
    syncFolder(folder);
    return true;
}

// A file already gone counts as removed, and its info file is still cleared. The restore file goes
// first, so when that fails both stay and the Trash still knows the entry.
bool QVRestoreFile::remove(const QString &path, QString *error)
{
    if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT) {
        *error = QStringLiteral("cannot delete %1: %2").arg(path, errnoText(errno));
        return false;
    }
    const QFileInfo file(path);
    if (const auto trash = homeTrashHolding(file.absolutePath()))
        ::unlink(
            encoded(trash->infoFolder() + QLatin1Char('/') + file.fileName() + QStringLiteral(".trashinfo")).constData());
    return true;
}

std::optional<QVariantMap> QVRestoreFile::read(const QString &path, QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    // Checked before anything is opened, so no other file can be read through here by mistake.
    if (!isRestoreFileName(QFileInfo(path).fileName())) {
        why = QStringLiteral("not the name of a restore file");
        return std::nullopt;
    }
    // A link is refused, and O_NONBLOCK keeps a pipe of that name from blocking the open.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errnoText(errno);
        return std::nullopt;
    }
    struct stat st;
    // Asked of the open descriptor, so the file examined is the one read even if the name changes
    // hands. The size limit comes before the buffer is allocated.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        ::close(fd);
        why = QStringLiteral("not a regular file of at most %1 bytes").arg(kMaxFileSize);
        return std::nullopt;
    }
    QByteArray data;
    data.resize(qsizetype(st.st_size));
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
    // If the file became shorter since fstat, the loop stops early; the cut keeps bytes that were
    // not read from reaching the parser.
    data.truncate(qsizetype(done));
    const std::optional<QVariant> parsed = platform::propertyListFromData(data, &why);
    if (!parsed || parsed->metaType().id() != QMetaType::QVariantMap) {
        if (parsed)
            why = QStringLiteral("not a dictionary");
        return std::nullopt;
    }
    const QVariantMap content = parsed->toMap();
    const QVariant items = content.value(QString::fromLatin1(kUndoItemsKey));
    const QVariant roots = content.value(QString::fromLatin1(kRootDataKey));
    // The item list must be present; the roots may be missing but must be an array if there. The
    // entries are not looked at here, that is left to entryFromVariant.
    if (items.metaType().id() != QMetaType::QVariantList
        || (roots.isValid() && roots.metaType().id() != QMetaType::QVariantList)) {
        why = QStringLiteral("\"undoItems\" or \"rootData\" is not an array");
        return std::nullopt;
    }
    return content;
}

// Splits at the slashes and refuses empty, . and .. parts: /a/b passes, while a/b, /a//b, /a/ and
// /a/../b do not. Such a path names its place without steps upwards. It is a check of the text
// only; links on the disk are not resolved.
bool QVRestoreFile::isCleanAbsolutePath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)) || path.size() > 16384)
        return false;
    if (path == QLatin1String("/"))
        return false;
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Builds an entry from one record, or answers nothing with the reason in why, which may be null.
// Types are checked strictly before use, because a QVariant converts silently and a wrong type
// would turn into an empty path or false.
std::optional<QVRestoreFile::Entry> QVRestoreFile::entryFromVariant(const QVariant &value, QString *why)
{
    QString ignored;
    QString &reason = why ? *why : ignored;
    if (value.metaType().id() != QMetaType::QVariantMap) {
        reason = QStringLiteral("an entry that is not a dictionary");
        return std::nullopt;
    }
    const QVariantMap map = value.toMap();
    const QVariant curr = map.value(QString::fromLatin1(kUndoCurrPositionKey));
    const QVariant old = map.value(QString::fromLatin1(kUndoOldPositionKey));
    const bool oldIsText = old.metaType().id() == QMetaType::QString;
    // The current place must be data. The old place may be text or data, the two forms storedForm
    // can leave.
    if (curr.metaType().id() != QMetaType::QByteArray || (!oldIsText && old.metaType().id() != QMetaType::QByteArray)) {
        reason = QStringLiteral("an entry without its places");
        return std::nullopt;
    }
    Entry entry;
    for (const auto &[key, target] : {std::pair{kUndoAliasWasCreatedKey, &entry.aliasWasCreated},
                                      std::pair{kUndoIsiTunesItemKey, &entry.isiTunesItem}}) {
        const QVariant flag = map.value(QString::fromLatin1(key));
        // A missing flag is fine and keeps the default of Entry; one of another type, such as the
        // number 1, rejects the whole record.
        if (!flag.isValid())
            continue;
        if (flag.metaType().id() != QMetaType::Bool) {
            reason = QStringLiteral("\"%1\" is not a boolean").arg(QString::fromLatin1(key));
            return std::nullopt;
        }
        *target = flag.toBool();
    }
    entry.currPosition = curr.toByteArray();
    entry.oldPosition = oldIsText ? old.toString() : platform::pathFromBytes(old.toByteArray());
    // The checks below look at this converted path and not at the recorded text, as the conversion
    // could change what they are meant to judge.
    entry.oldPath = QVFilesUtilities::sharedControl()->fileSystemPathFromKeyForm(entry.oldPosition);
    if (!isCleanAbsolutePath(entry.oldPath)) {
        reason = QStringLiteral("an old place that is not a clean absolute path: %1").arg(entry.oldPosition);
        return std::nullopt;
    }
    // Putting an item back to such a place would leave it in a Trash, so the record is refused.
    if (platform::Trash::shared()->isInTrash(entry.oldPath)) {
        reason = QStringLiteral("an old place inside a Trash: %1").arg(entry.oldPath);
        return std::nullopt;
    }
    return entry;
}
