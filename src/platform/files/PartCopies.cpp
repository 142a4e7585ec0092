/*
 * Keeps a list on disk of the temporaries that copies are making, so that a later run can delete
 * what a killed process left. record appends a synced line and notes the path in a set in memory;
 * release takes it out of the set and, when the temporary is gone or to be forgotten, out of the
 * list; removeLeftovers deletes listed items that are not in the set. A temporary should be
 * recorded before it is made: a crash in between then leaves only a stale entry, not an unlisted
 * file. One mutex covers both the set and the list file.
 */
#include "platform/files/PartCopies.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/files/FileOps.h"
#include "platform/PathBytes.h"
#include "platform/files/WriteAll.h"
#include "platform/settings/AppPaths.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::partcopies {

namespace {

// Never destroyed: a copy may still run on a worker while the process ends.
struct State
{
    // Held by record, release and removeLeftovers for their whole run, file I/O included. It is
    // not recursive, so nothing called from them may come back into these three.
    std::mutex mutex;
    std::set<QByteArray> ours; // recorded by this process and not yet released
};

State &state()
{
    static State &made = *new State;
    return made;
}

QByteArray encodedFile()
{
    return platform::bytesOfPath(file());
}

QByteArray parentOf(const QByteArray &path)
{
    // The minimum of 1 keeps the root slash: "/a" gives "/", while "/a/b" gives "/a".
    return path.left(std::max<qsizetype>(1, path.lastIndexOf('/')));
}

bool exists(const QByteArray &path)
{
    struct stat st;
    // Errors other than ENOENT, such as EACCES, count as existing, so an entry is not dropped just
    // because its item could not be examined.
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

// A new entry in the folder itself only lasts a crash once the folder is synced.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The valid entries; a damaged line is passed over (damaged is set) and is
// gone at the next rewrite.
QList<QByteArray> readEntries(bool *damaged = nullptr)
{
    QList<QByteArray> entries;
    QFile list(file());
    if (!list.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(line);
        // This check decides what removeLeftovers may delete: a damaged line that decodes to some
        // ordinary path is not taken as an entry.
        if (!isPartCopyPath(path)) {
            if (damaged)
                *damaged = true;
        } else if (!entries.contains(path)) {
            entries.append(path);
        }
    }
    return entries;
}

void warnUnsaved(int rc)
{
    qCWarning(lcVelmora) << "cannot update the list of copies in progress" << file() << systemErrorText(rc);
}

// Replaces the list as a whole (a crash leaves the old or the new one, never
// half of one); no entries left, no file.
int writeEntries(const QList<QByteArray> &entries)
{
    const QByteArray path = encodedFile();
    if (entries.isEmpty())
        return ::unlink(path.constData()) == 0 || errno == ENOENT ? 0 : errno;
    QByteArray text;
    for (const QByteArray &entry : entries)
        text += entry.toPercentEncoding("/") + '\n';
    const QByteArray next = path + ".new";
    const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    int rc = writeAllToDescriptor(fd, text);
    // The data must be on disk before the rename; otherwise a crash could leave the new name on an
    // incomplete list.
    if (!rc && ::fsync(fd) != 0)
        rc = errno;
    if (::close(fd) != 0 && !rc)
        rc = errno;
    if (!rc && ::rename(next.constData(), path.constData()) != 0)
        rc = errno;
    if (rc)
        ::unlink(next.constData());
    else
        syncFolder(parentOf(path));
    return rc;
}

// The caller holds the mutex. Without a matching entry the file is left untouched.
void dropLocked(const QByteArray &temporary)
{
    QList<QByteArray> entries = readEntries();
    if (entries.removeAll(temporary) == 0)
        return;
    if (const int rc = writeEntries(entries))
        warnUnsaved(rc);
}

} // namespace

QString file()
{
    return applicationSupportFolder() + QStringLiteral("/part-copies");
}

bool isPartCopyPath(const QByteArray &path)
{
    // The system calls would stop at a zero byte and so act on another path than the one checked
    // here.
    if (!path.startsWith('/') || path.contains('\0'))
        return false;
    const QList<QByteArray> parts = path.mid(1).split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return parts.last().startsWith(kPrefix) && parts.last().size() > qsizetype(sizeof kPrefix - 1);
}

int record(const QByteArray &temporary)
{
    if (!isPartCopyPath(temporary))
        return EINVAL;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const QString folder = applicationSupportFolder();
    FileError error;
    if (!FileOps().createFolderWithParents(folder, &error))
        return error.code;
    const QByteArray path = encodedFile();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    // Encoding turns a newline in a name into %0A, so one line is always one entry: "/a/b c"
    // becomes "/a/b%20c".
    QByteArray line = temporary.toPercentEncoding("/") + '\n';
    // A damaged list may end inside a line: the entry must not join it.
    struct stat st = {};
    char last = '\n';
    const bool isNew = ::fstat(fd, &st) == 0 && st.st_size == 0;
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    int rc = writeAllToDescriptor(fd, line);
    if (!rc && ::fsync(fd) != 0)
        rc = errno;
    if (::close(fd) != 0 && !rc)
        rc = errno;
    if (rc)
        return rc;
    if (isNew)
        syncFolder(platform::bytesOfPath(folder));
    // Comes last, so a failed record leaves nothing in the set; should its line have reached the
    // file all the same, removeLeftovers treats it as a leftover.
    s.ours.insert(temporary);
    return 0;
}

void release(const QByteArray &temporary, bool forget)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.ours.erase(temporary);
    // A temporary that still exists stays listed unless forget is set; being out of the set, it
    // can now be deleted by removeLeftovers.
    if (forget || !exists(temporary))
        dropLocked(temporary);
}

int removeLeftovers(const QByteArray &folder)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    bool damaged = false;
    const QList<QByteArray> entries = readEntries(&damaged);
    QList<QByteArray> kept;
    int removed = 0;
    for (const QByteArray &entry : entries) {
        // An empty folder selects all entries. Otherwise the bytes must match exactly, so "/a/"
        // does not select an entry in "/a".
        const bool inFolder = folder.isEmpty() || parentOf(entry) == folder;
        // An entry whose parent folder is missing is kept, since the folder may come back, as on a
        // drive that is not mounted now.
        if (!inFolder || s.ours.count(entry) || !exists(parentOf(entry))) {
            kept.append(entry);
            continue;
        }
        if (!exists(entry))
            continue;
        FileError error;
        if (FileOps().removeEncodedItem(entry, &error, true)) {
            ++removed;
            continue;
        }
        qCWarning(lcVelmora) << "cannot remove what is left of a copy:" << error.text;
        kept.append(entry);
    }
    // Entries only ever leave on the way to kept, so equal sizes mean nothing changed. Of three
    // entries, one deleted, one already gone and one in use leave one: the list is rewritten and
    // the answer is 1.
    if (kept.size() != entries.size() || damaged) {
        if (const int rc = writeEntries(kept))
            warnUnsaved(rc);
    }
    return removed;
}

} // namespace platform::partcopies
