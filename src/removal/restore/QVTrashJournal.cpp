/*
 * Logs the items of a trash session before and after their move, and turns logs left behind into
 * restore files. A session calls open, addRoot and addIntent, moves the item, calls addTrashed,
 * and once its restore file is written calls finish, which deletes the log; close alone leaves it
 * on disk. foldAll runs foldOne on each leftover: parse reads it back, findInTrash looks for items
 * whose second line is lacking, and writeRestoreFile stores the result. An exclusive flock keeps
 * the two sides apart, so the descriptor must stay open for the whole session.
 */
#include "removal/restore/QVTrashJournal.h"

#include "library/QVFilesUtilities.h"
#include "platform/Error.h"
#include "platform/FileError.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/files/FileOps.h"
#include "platform/files/Trash.h"
#include "removal/QVUndoRecords.h"
#include "removal/restore/QVRestoreFile.h"
#include "removal/restore/QVRestoreKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kHeader[] = "velmora-trash-journal 1";
constexpr char kSuffix[] = ".journal";
// Far more than the lines of the largest session; a bigger file is no journal of ours.
constexpr qint64 kMaxJournalSize = qint64(1) << 30;
// How long after its line an item may reach the Trash (the information file's
// date has whole seconds, in local time).
constexpr qint64 kLateMsecs = 5 * 60 * 1000;

QByteArray encoded(const QString &path)
{
    return platform::bytesOfPath(path);
}

// A field holds the bytes of its text (a path's own bytes, see PathBytes.h),
// so a name that is not UTF-8 comes back exactly; for valid text it is the
// UTF-8 percent-encoding it always was.
QByteArray field(const QString &text)
{
    // Tabs and newlines become %09 and %0A, so no name can break the line format: a name made of
    // a, a tab and b is stored as a%09b.
    return platform::bytesOfPath(text).toPercentEncoding();
}

QString text(const QByteArray &field)
{
    return platform::pathFromBytes(QByteArray::fromPercentEncoding(field));
}

// A folder's URL as the journal writes it. QUrl encodes a byte that is not
// UTF-8 in a form it cannot read back, so such a path is written with its
// own bytes percent-encoded.
QString rootText(const QUrl &url)
{
    if (!url.isLocalFile() || !platform::hasEscapedBytes(url.toLocalFile()))
        return url.toString(QUrl::FullyEncoded);
    // Slashes stay as they are, so the text is still a path. addRoot then encodes it once more: a
    // byte FF is %FF here and %25FF in the line. parse takes off one layer through text and the
    // other through rootUrl.
    return QStringLiteral("file://")
           + QString::fromLatin1(platform::bytesOfPath(url.toLocalFile()).toPercentEncoding("/"));
}

QUrl rootUrl(const QString &text)
{
    const QUrl url(text);
    if (!url.isLocalFile() || !url.host().isEmpty())
        return url;
    return QUrl::fromLocalFile(
        platform::pathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())));
}

QString errnoText(int errnum)
{
    return platform::systemErrorText(errnum);
}

bool exists(const QString &path)
{
    // lstat looks at the item itself, so a symbolic link counts as present even when its target is
    // gone.
    struct stat st = {};
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// The path the Trash writes into an information file: the folder resolved,
// on the bytes (a folder whose name is not UTF-8 resolves too).
QString resolvedPath(const QString &path)
{
    // Only the folder is resolved. The last part is kept as it stands, because the item may itself
    // be a link and may have left this place already. If the folder cannot be resolved, the path
    // comes back unchanged.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    const QByteArray folder = encoded(slash == 0 ? QStringLiteral("/") : path.left(slash));
    char *real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return path;
    const QString resolved = platform::pathFromBytes(real);
    ::free(real);
    return QDir::cleanPath(resolved + QLatin1Char('/') + path.mid(slash + 1));
}

struct Intent
{
    qint64 msecs = 0;
    QString oldPosition;
    QString oldPath;
    bool alias = false;
    bool itunes = false;
};

// Intents and trashed paths share the item's number as key. The ordered map makes the restore file
// list items by rising number, whatever the order of the lines.
struct Parsed
{
    QList<QUrl> roots;
    std::map<qint64, Intent> intents;
    QHash<qint64, QString> trashed;
    QString finishedName;
};

// Fails only when the first complete line is not the header. Other lines of unknown kind or with
// the wrong number of fields are skipped, and when a number occurs twice in one kind of line the
// later one wins.
bool parse(const QByteArray &data, Parsed *parsed)
{
    QList<QByteArray> lines = data.split('\n');
    // The piece after the last newline is a line the process did not finish.
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != kHeader)
        return false;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QList<QByteArray> fields = lines.at(index).split('\t');
        const QByteArray &kind = fields.first();
        bool ok = false;
        if (kind == "R" && fields.size() == 2) {
            parsed->roots.append(rootUrl(text(fields.at(1))));
        } else if (kind == "I" && fields.size() == 7) {
            Intent intent;
            const qint64 number = fields.at(1).toLongLong(&ok);
            intent.msecs = fields.at(2).toLongLong();
            intent.oldPosition = text(fields.at(3));
            intent.oldPath = text(fields.at(4));
            intent.alias = fields.at(5) == "1";
            intent.itunes = fields.at(6) == "1";
            if (ok && !intent.oldPath.isEmpty())
                parsed->intents[number] = intent;
        } else if (kind == "T" && fields.size() == 3) {
            const qint64 number = fields.at(1).toLongLong(&ok);
            if (ok)
                parsed->trashed.insert(number, text(fields.at(2)));
        } else if (kind == "F" && fields.size() == 2) {
            parsed->finishedName = text(fields.at(1));
        }
    }
    return true;
}

// Whether a restore file of the session is there already: the one the
// journal names, or one of its time (a clash moves the name a microsecond up).
bool isFoldedAlready(const Parsed &parsed, double seconds)
{
    for (const QString &path : QVRestoreFile::restoreFilePaths()) {
        const QString name = QFileInfo(path).fileName();
        if (!parsed.finishedName.isEmpty() && name == parsed.finishedName)
            return true;
        const std::optional<double> of = QVRestoreFile::secondsOfName(name);
        // A journal of second 100 matches a restore file of 100.000003 but not one of 100.002. The
        // slack below is a tenth of a microsecond, too small to reach a name one step earlier.
        if (of && *of >= seconds - 1e-7 && *of < seconds + 1e-3)
            return true;
    }
    return false;
}

// Answers an empty map when no bookmark can be made, which foldOne counts as dropped.
QVariantMap entryFor(const Intent &intent, const QString &trashedPath)
{
    const QByteArray bookmark = QVFilesUtilities::sharedControl()->bookmarkWithURL(QUrl::fromLocalFile(trashedPath), {});
    if (bookmark.isEmpty())
        return {};
    QVariantMap entry{{QString::fromLatin1(kUndoCurrPositionKey), bookmark},
                      {QString::fromLatin1(kUndoOldPositionKey), intent.oldPosition},
                      {QString::fromLatin1(kUndoAliasWasCreatedKey), intent.alias}};
    if (intent.itunes)
        entry.insert(QString::fromLatin1(kUndoIsiTunesItemKey), true);
    return entry;
}

// The item of an entry cut short between its move and its second line: the
// information file that names its old place with a date of that moment, and
// no other entry's.
QString findInTrash(const Intent &intent, const QSet<QString> &claimed,
                    QHash<QString, QList<platform::TrashEntry>> *listed)
{
    const auto location = platform::Trash::shared()->trashForPath(intent.oldPath);
    if (!location)
        return {};
    auto found = listed->find(location->root);
    if (found == listed->end())
        found = listed->insert(location->root, platform::Trash::shared()->entries(*location));
    const QString resolved = resolvedPath(intent.oldPath);
    // Dates in whole seconds can fall before the line was written: an item logged at 10400 ms and
    // trashed at 10900 is dated 10000. The window therefore runs from 9000, the full second less
    // one more, to 310400, five minutes after the line.
    const qint64 earliest = intent.msecs - intent.msecs % 1000 - 1000;
    const qint64 latest = intent.msecs + kLateMsecs;
    QString best;
    qint64 bestDistance = 0;
    for (const platform::TrashEntry &entry : std::as_const(*found)) {
        if (entry.originalPath != intent.oldPath && entry.originalPath != resolved)
            continue;
        if (!entry.deletionDate.isValid() || claimed.contains(entry.trashedPath))
            continue;
        const qint64 at = entry.deletionDate.toMSecsSinceEpoch();
        if (at < earliest || at > latest)
            continue;
        // The nearest date wins, which matters when the same path was trashed more than once; at
        // equal distance the first one listed stays.
        const qint64 distance = qAbs(at - intent.msecs);
        if (best.isEmpty() || distance < bestDistance) {
            best = entry.trashedPath;
            bestDistance = distance;
        }
    }
    return best;
}

// Writes the restore file before it deletes the journal, so a process killed between the two
// leaves the journal for the next call, where isFoldedAlready recognises it. Journals that are
// locked, unreadable or not in the format stay in place.
void foldOne(const QString &path, QVTrashJournal::FoldSummary *summary)
{
    const int fd = ::open(encoded(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // Held by a live session, or being folded by another listing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return;
    struct stat st = {};
    // Folded and deleted while this one waited to open it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0 || st.st_size > kMaxJournalSize)
        return;
    QFile file;
    // DontCloseHandle keeps the descriptor open past file.close, and with it the lock; losing it
    // here would let a second fold work on the same session.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return;
    const QByteArray data = file.readAll();
    file.close();

    const QString name = QFileInfo(path).fileName();
    const std::optional<double> seconds =
        QVRestoreFile::secondsOfName(name.left(name.size() - qsizetype(sizeof(kSuffix) - 1)));
    Parsed parsed;
    if (!seconds || !parse(data, &parsed)) {
        qWarning() << "trash journal: not a journal, left alone:" << path;
        return;
    }
    if (isFoldedAlready(parsed, *seconds)) {
        ::unlink(encoded(path).constData());
        ++summary->journals;
        return;
    }

    // The recorded Trash paths are all claimed before the first search, so a search for item 1
    // cannot take the file that a T line gives to item 5.
    QSet<QString> claimed;
    for (auto it = parsed.trashed.cbegin(); it != parsed.trashed.cend(); ++it)
        claimed.insert(it.value());
    QHash<QString, QList<platform::TrashEntry>> listed;
    QVariantList entries;
    quint64 recovered = 0;
    for (const auto &[number, intent] : parsed.intents) {
        // Three cases: a T line gives the path; without one, an item still at its old path was not
        // moved; one that is gone from there is searched for in the Trash.
        QString trashedPath = parsed.trashed.value(number);
        bool found = false;
        if (trashedPath.isEmpty()) {
            // Never left its place: nothing to put back, and nothing to put back over.
            if (exists(intent.oldPath)) {
                ++summary->dropped;
                continue;
            }
            trashedPath = findInTrash(intent, claimed, &listed);
            found = !trashedPath.isEmpty();
            if (found)
                claimed.insert(trashedPath);
        }
        QVariantMap entry;
        if (!trashedPath.isEmpty() && exists(trashedPath))
            entry = entryFor(intent, trashedPath);
        if (entry.isEmpty()) {
            qWarning() << "trash journal: not in the Trash, left out of the record:" << intent.oldPath;
            ++summary->dropped;
            continue;
        }
        recovered += found;
        entries.append(entry);
    }
    // With no entries no restore file is written, and the journal is deleted all the same. A
    // failed write returns before the unlink, so the next foldAll can try again.
    if (!entries.isEmpty()) {
        const QVariantMap content{{QString::fromLatin1(kRootDataKey), QVTrashJournal::rootAliases(parsed.roots)},
                                  {QString::fromLatin1(kUndoItemsKey), entries}};
        QString error;
        if (QVTrashJournal::writeRestoreFile(content, *seconds, &error).isEmpty()) {
            qWarning() << "trash journal: kept for a later try:" << error;
            ++summary->kept;
            return;
        }
        summary->recorded += quint64(entries.size());
        summary->recovered += recovered;
    }
    ::unlink(encoded(path).constData());
    ++summary->journals;
}

} // namespace

QVTrashJournal::~QVTrashJournal()
{
    close();
}

bool QVTrashJournal::isJournalName(const QString &name)
{
    // The part before the suffix must itself be a restore file name, so foldAll passes over other
    // files that end in .journal.
    return name.endsWith(QLatin1String(kSuffix))
           && QVRestoreFile::isRestoreFileName(name.left(name.size() - qsizetype(sizeof(kSuffix) - 1)));
}

QString QVTrashJournal::journalPathForSeconds(double seconds)
{
    return QVRestoreFile::fallbackFolder() + QLatin1Char('/') + QVRestoreFile::nameForSeconds(seconds)
           + QLatin1String(kSuffix);
}

// A taken name moves the time up by a microsecond, for at most 1000 tries. seconds() then gives
// the time really used: with two names taken, 100 becomes 100.000002.
bool QVTrashJournal::open(double seconds, QString *error)
{
    close();
    const QString folder = QVRestoreFile::fallbackFolder();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const double at = seconds + attempt * 1e-6;
        const QString path = journalPathForSeconds(at);
        const int fd =
            ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *error = QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno));
            return false;
        }
        // Held to the end of the session: a fold leaves a locked journal alone.
        ::flock(fd, LOCK_EX);
        m_fd = fd;
        m_seconds = at;
        m_path = path;
        // A journal without its header could not be folded, so a failed header write removes the
        // file again.
        if (!append(QByteArray(kHeader) + '\n', error)) {
            ::unlink(encoded(path).constData());
            close();
            return false;
        }
        return true;
    }
    *error = QStringLiteral("no free name for the journal in %1").arg(folder);
    return false;
}

// Interrupted writes are repeated and short ones continued. On failure the file is cut back to its
// former length: if 30 of 80 bytes reach a file of 200 before the disk is full, it returns to 200.
bool QVTrashJournal::append(const QByteArray &line, QString *error)
{
    if (m_fd < 0) {
        *error = QStringLiteral("the journal is not open");
        return false;
    }
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(m_fd, line.constData() + done, size_t(line.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Saved before ftruncate can change errno; a write of 0 bytes sets none, so it is
            // reported as a full disk.
            const int errnum = written < 0 ? errno : ENOSPC;
            // A half line would join the next one.
            if (before >= 0 && ::ftruncate(m_fd, before) != 0)
                qWarning() << "trash journal: a half line stays in" << m_path;
            *error = QStringLiteral("cannot write %1: %2").arg(m_path, errnoText(errnum));
            return false;
        }
        done += written;
    }
    return true;
}

bool QVTrashJournal::addRoot(const QUrl &url, QString *error)
{
    return append("R\t" + field(rootText(url)) + '\n', error);
}

// The time taken here starts the search window of findInTrash, so the move should follow within
// five minutes. The number must be the one later given to addTrashed, as it alone joins the two
// lines.
bool QVTrashJournal::addIntent(qint64 number, const QString &oldPosition, const QString &oldPath, bool aliasWasCreated,
                               bool isiTunesItem, QString *error)
{
    const QByteArray line = "I\t" + QByteArray::number(number) + '\t'
                            + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '\t' + field(oldPosition) + '\t'
                            + field(oldPath) + '\t' + (aliasWasCreated ? "1" : "0") + '\t' + (isiTunesItem ? "1" : "0")
                            + '\n';
    return append(line, error);
}

// If this line is lost, a fold can still look for the item by its information file.
bool QVTrashJournal::addTrashed(qint64 number, const QString &trashedPath, QString *error)
{
    return append("T\t" + QByteArray::number(number) + '\t' + field(trashedPath) + '\n', error);
}

// The F line goes in first: if the unlink then fails, isFoldedAlready can find the named restore
// file and a later fold only deletes the journal. Unlinking before close keeps the lock until the
// name is gone.
void QVTrashJournal::finish(const QString &restoreFileName)
{
    if (m_fd < 0)
        return;
    QString error;
    append("F\t" + field(restoreFileName) + '\n', &error);
    if (::unlink(encoded(m_path).constData()) != 0)
        qWarning() << "trash journal: cannot delete" << m_path << errnoText(errno);
    close();
}

// May be called repeatedly. It gives up the lock but not the file; path and seconds keep their
// values.
void QVTrashJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Only the fallback folder is searched, as open creates journals nowhere else. Sorting fixes the
// order, and a journal left alone does not stop the rest.
QVTrashJournal::FoldSummary QVTrashJournal::foldAll()
{
    FoldSummary summary;
    const QString folder = QVRestoreFile::fallbackFolder();
    QStringList names = platform::FileOps::namesInFolder(folder);
    std::sort(names.begin(), names.end());
    for (const QString &name : names)
        if (isJournalName(name))
            foldOne(folder + QLatin1Char('/') + name, &summary);
    return summary;
}

// error is set only when both places fail, and then with the Trash's reason; the fallback's goes
// to the log. Callers must therefore test the returned path.
QString QVTrashJournal::writeRestoreFile(const QVariantMap &content, double seconds, QString *error)
{
    QString trashError;
    QString path;
    platform::FileError homeError;
    if (platform::Trash::shared()->homeTrash(&homeError))
        path = QVRestoreFile::write(QVRestoreFile::trashFolder(), content, seconds, &trashError);
    else
        trashError = homeError.text;
    if (!path.isEmpty())
        return path;
    // The application's data folder keeps it, and the Restore window lists it from there.
    qWarning() << "createPermanentFile: not written into the Trash:" << trashError;
    QString fallbackError;
    path = QVRestoreFile::write(QVRestoreFile::fallbackFolder(), content, seconds, &fallbackError);
    if (path.isEmpty()) {
        qWarning() << "createPermanentFile: not written:" << fallbackError;
        *error = trashError;
    }
    return path;
}

// The result can be shorter than roots, so its positions need not match theirs.
QVariantList QVTrashJournal::rootAliases(const QList<QUrl> &roots)
{
    QVariantList aliases;
    for (const QUrl &url : roots) {
        const QByteArray data =
            QVFilesUtilities::sharedControl()->bookmarkWithURL(url, {QString::fromLatin1(platform::kBookmarkPathKey)});
        if (!data.isEmpty())
            aliases.append(data);
    }
    return aliases;
}
