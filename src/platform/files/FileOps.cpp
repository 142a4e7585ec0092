/*
 * Moves, copies, links and removes files and folder trees without replacing what is at the target.
 * The inner functions work on encoded paths and return 0 or an errno value; the public methods
 * turn that code into a FileError with a message. A move tries a no-replace rename first and,
 * across file systems, copies and then removes the source. A copy is built without a name or under
 * a recorded temporary one in the target folder, and gets its real name as the last step. The
 * rename function is held per object, while the test switches for copying are shared by the whole
 * process.
 */
#include "platform/files/FileOps.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathComponents.h"
#include "platform/files/PartCopies.h"
#include "platform/PathBytes.h"
#include "platform/files/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encoded(const QString &path)
{
    return platform::bytesOfPath(path);
}
QString decoded(const QByteArray &path)
{
    return platform::pathFromBytes(path);
}

QString quoted(const QByteArray &path)
{
    return QStringLiteral("\u201C%1\u201D").arg(decoded(path));
}

// With RENAME_NOREPLACE the kernel checks and renames in one step, so a taken target gives EEXIST
// even when it appears at the last moment.
int systemRename(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Works on the text alone: "a" gives ".", "/a" gives "/" and "/a/b" gives "/a". A trailing slash
// is not dropped first, so "/a/b/" gives "/a/b".
QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray childOf(const QByteArray &folder, const char *name)
{
    QByteArray child = folder;
    if (!child.endsWith('/'))
        child += '/';
    return child + name;
}

// Inode numbers are unique just within one device, so both numbers must agree.
bool sameNode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a placeholder that we made, only while it is still ours and empty.
void removePlaceholder(const QByteArray &path, const struct stat &made)
{
    struct stat now;
    if (::lstat(path.constData(), &now) != 0 || !sameNode(now, made))
        return;
    // rmdir itself refuses a folder that has entries; for a file the size has to be looked at.
    if (S_ISDIR(now.st_mode))
        ::rmdir(path.constData());
    else if (now.st_size == 0)
        ::unlink(path.constData());
}

// A rename without the no-replace flag, made safe: link + unlink for
// non-folders; otherwise a rename onto an empty placeholder that we just
// made exclusively, so the only thing it can replace is our own placeholder.
int renameWithoutFlag(const QByteArray &from, const QByteArray &to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST on a taken name, which gives the no-replace rule without the
        // flag.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) == 0)
                return 0;
            // Kept before the next call can overwrite errno. Taking the new name away again leaves
            // the item under its old name alone.
            const int e = errno;
            ::unlink(to.constData());
            return e;
        }
        const int e = errno;
        // These codes mean that a hard link cannot be made here, so the placeholder way is tried.
        // Others are the real answer: EEXIST for a taken name, or EXDEV, on which moveEncodedItem
        // starts its copy.
        if (e != EPERM && e != EOPNOTSUPP && e != EMLINK && e != ENOSYS)
            return e;
        const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return errno;
        ::close(fd);
    } else if (::mkdir(to.constData(), 0700) != 0) {
        return errno;
    }
    // Remembers which node the placeholder is, so that a failed rename removes that one and not an
    // item put in its place.
    struct stat placeholder;
    if (::lstat(to.constData(), &placeholder) != 0)
        return errno;
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    const int e = errno;
    removePlaceholder(to, placeholder);
    return e;
}

// Removes depth first and stops at the first error, so a failure can leave part of the tree.
// *removedAny turns true with the first entry that goes, which lets moveEncodedItem tell an
// untouched source from a half-removed one; it may be null. A symbolic link is unlinked, not
// followed.
int removeTree(const QByteArray &path, bool makeWritable, bool *removedAny)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.constData()) != 0)
            return errno;
        if (removedAny)
            *removedAny = true;
        return 0;
    }
    // Listing a folder and deleting its entries needs all three owner bits: 0555 becomes 0755. The
    // result is not checked, since a folder that stays closed fails in the open or the removals
    // below.
    if (makeWritable && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.constData(), (st.st_mode & 07777) | S_IRWXU);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    // The names are collected and the folder closed before going deeper, so a deep tree does not
    // hold one descriptor per level and no entry is removed during the listing.
    std::vector<QByteArray> names;
    while (struct dirent *entry = ::readdir(dir)) {
        if (::strcmp(entry->d_name, ".") != 0 && ::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        if (const int e = removeTree(childOf(path, name.constData()), makeWritable, removedAny))
            return e;
    }
    if (::rmdir(path.constData()) != 0)
        return errno;
    if (removedAny)
        *removedAny = true;
    return 0;
}

// The result is ignored: times that cannot be set do not fail a copy. The flags decide whether a
// link itself or its target is stamped.
void copyTimes(const QByteArray &path, const struct stat &st, int flags)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path.constData(), times, flags);
}

// When false, copyToName skips the unnamed copy and takes the temporary name.
std::atomic<bool> g_unnamedFiles{true};

using ChunkHook = std::function<void(qint64)>;
std::mutex g_hookMutex;
// Guarded by g_hookMutex. A running copy holds its own reference, so the hook can be replaced
// meanwhile and is called without the lock.
std::shared_ptr<const ChunkHook> g_chunkHook;

std::shared_ptr<const ChunkHook> chunkHook()
{
    const std::lock_guard lock(g_hookMutex);
    return g_chunkHook;
}

// The source, opened for reading, as it was when lstat'ed into st.
int openSource(const QByteArray &from, const struct stat &st, int *in)
{
    *in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (*in < 0)
        return errno;
    // The path may have been given to another item since the lstat. Comparing the opened file with
    // st makes sure that the mode, owner and times applied later belong to the bytes that are
    // read.
    struct stat opened;
    if (::fstat(*in, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameNode(opened, st)) {
        ::close(*in);
        *in = -1;
        return EAGAIN; // replaced since we looked at it
    }
    return 0;
}

// Copies the bytes and, once they are all on disk, the mode, owner and times.
int copyOpenFile(int in, const struct stat &st, int out)
{
    const std::shared_ptr<const ChunkHook> hook = chunkHook();
    int result = 0;
    off_t copied = 0;
    // One MiB per read, on the heap. With full reads a file of 2.5 MiB calls the hook with
    // 1048576, 2097152 and 2621440.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            result = errno;
            break;
        }
        if (n == 0)
            break;
        if ((result = writeAllToDescriptor(out, buffer.data(), size_t(n))))
            break;
        copied += n;
        if (hook)
            (*hook)(qint64(copied));
    }
    // Write errors may surface as late as the sync. It has to succeed before the copy counts as
    // made, because a move removes the source on the strength of it.
    if (!result && ::fsync(out) != 0)
        result = errno;
    // The check that allows the source to be removed: the copy holds as many
    // bytes as the source has now, and the source did not change size meanwhile.
    struct stat inAfter, outAfter;
    // A source of 100 bytes at the lstat that grows to 120 during the copy gives 120 for copied
    // and for both files, but still fails against st.st_size.
    if (!result
        && (::fstat(in, &inAfter) != 0 || ::fstat(out, &outAfter) != 0 || inAfter.st_size != copied
            || outAfter.st_size != copied || st.st_size != copied))
        result = EIO;
    if (!result) {
        ::fchmod(out, st.st_mode & 07777);
        if (::geteuid() == 0 && ::fchown(out, st.st_uid, st.st_gid) != 0) {
            // keeping the owner is a courtesy; the data is what matters
        }
        // Set after the last write, which would otherwise put the current time back as the
        // modification time.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    return result;
}

int copyFileData(const QByteArray &from, const struct stat &st, const QByteArray &to)
{
    int in = -1;
    if (const int rc = openSource(from, st, &in))
        return rc;
    // O_EXCL refuses a taken name, and that return comes before the unlink below, so a file of
    // someone else is not deleted. Mode 0600 keeps the unfinished copy private until copyOpenFile
    // sets the real mode.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int result = copyOpenFile(in, st, out);
    // Some file systems report a failed write at close; it counts unless an earlier error is
    // already held.
    if (::close(out) != 0 && !result)
        result = errno;
    ::close(in);
    if (result)
        ::unlink(to.constData());
    return result;
}

// Linking an open file by its /proc name works unprivileged (AT_EMPTY_PATH
// needs CAP_DAC_READ_SEARCH); without /proc there is no such name.
bool canLinkOpenFiles()
{
    // Checked once per process, on the first call, and kept.
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// A regular file copied into a file without a name in to's folder, which gets
// the name `to` only once it is complete: a killed copy leaves nothing.
// linkat never replaces (EEXIST); *naming tells that the copy was made but
// not named. *unsupported: the file system has no unnamed files, nothing done.
int copyFileUnnamed(const QByteArray &from, const struct stat &st, const QByteArray &to, bool *naming, bool *unsupported)
{
    int in = -1;
    if (const int rc = openSource(from, st, &in))
        return rc;
    // O_TMPFILE takes the folder, not a file name. It must be the target's own folder, because the
    // later link cannot cross file systems.
    const int out = ::open(parentOf(to).constData(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        *unsupported = e == EOPNOTSUPP || e == EISDIR || e == EINVAL;
        return e;
    }
    int result = copyOpenFile(in, st, out);
    if (!result) {
        // For descriptor 7 this is "/proc/self/fd/7", a symbolic link to the open file.
        // AT_SYMLINK_FOLLOW makes linkat name the file behind it rather than the link in /proc.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(out);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) != 0) {
            result = errno;
            *naming = true;
        }
    }
    // The data was synced before the link; closing cannot lose it now.
    ::close(out);
    ::close(in);
    return result;
}

// Makes `to` exclusively as a copy of `from` (already lstat'ed into st).
// On failure nothing of `to` is left.
int copyNode(const QByteArray &from, const struct stat &st, const QByteArray &to)
{
    if (S_ISREG(st.st_mode))
        return copyFileData(from, st, to);

    if (S_ISLNK(st.st_mode)) {
        // readlink adds no end byte and cuts a long target silently, so a full buffer may mean a
        // cut one. A link of 10 bytes gets 11, reads 10 and is complete; if the buffer comes back
        // full it is doubled and read again. Some links report size 0, hence the 256.
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 256, Qt::Uninitialized);
        ssize_t n;
        while ((n = ::readlink(from.constData(), target.data(), target.size())) >= target.size())
            target.resize(target.size() * 2);
        if (n < 0)
            return errno;
        target.truncate(n);
        if (::symlink(target.constData(), to.constData()) != 0)
            return errno;
        if (::geteuid() == 0 && ::lchown(to.constData(), st.st_uid, st.st_gid) != 0) {}
        copyTimes(to, st, AT_SYMLINK_NOFOLLOW);
        return 0;
    }

    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(to.constData(), st.st_mode & 07777) != 0)
            return errno;
        copyTimes(to, st, AT_SYMLINK_NOFOLLOW);
        return 0;
    }

    if (!S_ISDIR(st.st_mode))
        return EOPNOTSUPP; // sockets and devices are not copied

    // Fails with EEXIST on a taken name. 0700 lets the owner fill the folder and keeps others out
    // until the real mode is set.
    if (::mkdir(to.constData(), 0700) != 0)
        return errno;
    const int fd = ::open(from.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        ::rmdir(to.constData());
        return e;
    }
    int result = 0;
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error, and errno alone tells them apart. A
    // listing cut short but taken as whole would let a move delete entries that were not copied.
    errno = 0;
    while (struct dirent *entry = ::readdir(dir)) {
        if (::strcmp(entry->d_name, ".") != 0 && ::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    if (errno)
        result = errno;
    ::closedir(dir);
    for (size_t i = 0; i < names.size() && !result; ++i) {
        const QByteArray childFrom = childOf(from, names[i].constData());
        struct stat childStat;
        if (::lstat(childFrom.constData(), &childStat) != 0)
            result = errno;
        else
            result = copyNode(childFrom, childStat, childOf(to, names[i].constData()));
    }
    if (result) {
        // Subfolders already finished carry the source's mode, perhaps read-only, so they are made
        // writable to be removed.
        removeTree(to, true, nullptr);
        return result;
    }
    // Mode and times last: filling the folder changed its time, and a
    // read-only source folder must still have been writable for its children.
    ::chmod(to.constData(), st.st_mode & 07777);
    if (::geteuid() == 0 && ::lchown(to.constData(), st.st_uid, st.st_gid) != 0) {}
    copyTimes(to, st, AT_SYMLINK_NOFOLLOW);
    return 0;
}

} // namespace

FileOps::FileOps() : m_rename(systemRename)
{
}

// An empty function falls back to the system rename, so m_rename can be called without a check.
FileOps::FileOps(RenameFunction rename) : m_rename(rename ? std::move(rename) : RenameFunction(systemRename))
{
}

// Tries the object's rename function, then the way without the flag where the flag is not
// supported. EINVAL for /a to /c leads to that second way; EINVAL for /a to /a/b is returned as it
// is. cleanPath takes out doubled slashes and dots before the paths are compared.
int FileOps::renameNoReplaceCode(const QByteArray &from, const QByteArray &to) const
{
    int rc = m_rename(from, to);
    // EINVAL also means "a folder into itself"; only then is it genuine.
    if ((rc == EINVAL || rc == ENOSYS)
        && !isPathInsideFolder(QDir::cleanPath(decoded(to)), QDir::cleanPath(decoded(from))))
        rc = renameWithoutFlag(from, to);
    return rc;
}

bool FileOps::renameNoReplace(const QString &from, const QString &to, FileError *error) const
{
    const QByteArray f = encoded(from), t = encoded(to);
    if (const int rc = renameNoReplaceCode(f, t))
        return failWith(error, rc, QStringLiteral("Cannot move %1 to %2").arg(quoted(f), quoted(t)));
    return true;
}

// Copies f's node beside the target and names it last, so `to` does not show a half-made copy. On
// failure *naming tells whether the copying or the final naming failed, which decides the caller's
// message.
int FileOps::copyToName(const QByteArray &from, const struct stat &st, const QByteArray &to, bool *naming) const
{
    *naming = false;
    const QByteArray folder = parentOf(to);
    // Links resolved: the list of temporaries names each folder one way only.
    char *resolved = ::realpath(folder.constData(), nullptr);
    // realpath allocates the result, which is freed once copied. A missing target folder ends here
    // with ENOENT; it is not created.
    if (!resolved)
        return errno;
    const QByteArray realFolder(resolved);
    ::free(resolved);
    partcopies::removeLeftovers(realFolder);

    if (S_ISREG(st.st_mode) && g_unnamedFiles.load() && canLinkOpenFiles()) {
        bool unsupported = false;
        const int rc = copyFileUnnamed(from, st, to, naming, &unsupported);
        // Any other outcome is final, success or error. Only a file system without unnamed files
        // goes on to the temporary name, as do links, folders and FIFOs.
        if (!unsupported)
            return rc;
    }

    // A hidden name, so that the folder watchers pass over the half-made
    // copy; listed before it is made, so that a crash does not leave it for good.
    QByteArray temporary;
    int rc = EEXIST;
    // Goes round again on EEXIST alone, with a new random name; success or another error ends it,
    // and after 100 taken names EEXIST is the answer.
    for (int attempt = 0; attempt < 100 && rc == EEXIST; ++attempt) {
        temporary =
            childOf(realFolder, partcopies::kPrefix) + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        if ((rc = partcopies::record(temporary))) {
            qCWarning(lcVelmora) << "cannot list a copy in progress in" << partcopies::file() << systemErrorText(rc);
            return rc;
        }
        // EEXIST: the name was someone else's; what is there is not ours to remove.
        if ((rc = copyNode(from, st, temporary)))
            partcopies::release(temporary, rc == EEXIST);
    }
    if (rc)
        return rc;
    // The temporary lies in the target's own folder, so this rename stays on one file system. If
    // the name was taken during the copy, the temporary is removed first and released after, so it
    // stays listed as long as it may exist.
    if ((rc = renameNoReplaceCode(temporary, to))) {
        removeTree(temporary, true, nullptr);
        *naming = true;
    }
    partcopies::release(temporary);
    return rc;
}

bool FileOps::copyItem(const QString &from, const QString &to, FileError *error) const
{
    const QByteArray f = encoded(from), t = encoded(to);
    struct stat st, taken;
    if (::lstat(f.constData(), &st) != 0)
        return failWith(error, errno, QStringLiteral("Cannot read %1").arg(quoted(f)));
    // An early answer that saves a useless copy. A target that appears later is caught by the
    // no-replace naming in copyToName.
    if (::lstat(t.constData(), &taken) == 0)
        return failWith(error, EEXIST, QStringLiteral("Cannot copy to %1").arg(quoted(t)));
    // The temporary would be made inside the folder being copied and then be listed as one of its
    // entries, so the copy would descend into itself without end.
    if (isPathInsideFolder(QDir::cleanPath(to), QDir::cleanPath(from)))
        return failWith(error, EINVAL, QStringLiteral("Cannot copy %1 into itself").arg(quoted(f)));
    bool naming = false;
    if (const int rc = copyToName(f, st, t, &naming)) {
        if (naming)
            return failWith(error, rc, QStringLiteral("Cannot copy to %1").arg(quoted(t)));
        return failWith(error, rc, QStringLiteral("Cannot copy %1 into %2").arg(quoted(f), quoted(parentOf(t))));
    }
    return true;
}

bool FileOps::moveItem(const QString &from, const QString &to, FileError *error) const
{
    return moveEncodedItem(encoded(from), encoded(to), error);
}

// Takes encoded bytes, so names that are not valid text reach the system calls unchanged. EXDEV is
// the one rename error that leads to copying; any other is reported with nothing copied.
bool FileOps::moveEncodedItem(const QByteArray &f, const QByteArray &t, FileError *error) const
{
    const int rc = renameNoReplaceCode(f, t);
    if (rc == 0)
        return true;
    const QString what = QStringLiteral("Cannot move %1 to %2").arg(quoted(f), quoted(t));
    if (rc != EXDEV)
        return failWith(error, rc, what);

    struct stat st;
    if (::lstat(t.constData(), &st) == 0)
        return failWith(error, EEXIST, what);
    // A source that cannot be removed would leave two copies: say so before copying.
    struct statvfs vfs;
    if (::statvfs(parentOf(f).constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return failWith(error, EROFS, what);

    if (::lstat(f.constData(), &st) != 0)
        return failWith(error, errno, QStringLiteral("Cannot read %1").arg(quoted(f)));
    bool naming = false;
    if (const int copied = copyToName(f, st, t, &naming)) {
        if (naming)
            return failWith(error, copied, what);
        return failWith(error, copied, QStringLiteral("Cannot copy %1 into %2").arg(quoted(f), quoted(parentOf(t))));
    }
    // Only now, with the copy complete under its name, does the original go.
    bool removedAny = false;
    // The source's modes are not loosened to force the removal. If its first entry cannot go, the
    // copy is withdrawn; if one of three files has gone already, the copy is the one complete set
    // left, so it stays and the error says so.
    if (const int removed = removeTree(f, false, &removedAny)) {
        if (!removedAny) {
            // Nothing of the source went: take the copy back, as if never moved.
            removeTree(t, true, nullptr);
            return failWith(error, removed, what);
        }
        return failWith(
            error, removed,
            QStringLiteral("Copied %1 to %2 but could not remove all of the original").arg(quoted(f), quoted(t)));
    }
    return true;
}

// Gives the names in the order of the file system, hidden ones included. An empty list may mean an
// empty folder or a failure, which *errnum tells apart; after a read error the names found so far
// are still returned. A link to a folder is followed.
QStringList FileOps::namesInFolder(const QString &folder, int *errnum)
{
    if (errnum)
        *errnum = 0;
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        if (errnum)
            *errnum = e;
        return {};
    }
    QStringList names;
    errno = 0;
    while (const struct dirent *entry = ::readdir(dir)) {
        if (::strcmp(entry->d_name, ".") != 0 && ::strcmp(entry->d_name, "..") != 0)
            names.append(pathFromBytes(entry->d_name));
    }
    if (errno && errnum)
        *errnum = errno;
    ::closedir(dir);
    return names;
}

void FileOps::removeRecordedPartCopies()
{
    partcopies::removeLeftovers();
}

void FileOps::setTemporaryFileSupportForTesting(bool supported)
{
    g_unnamedFiles.store(supported);
}

void FileOps::setCopyChunkHookForTesting(std::function<void(qint64 copied)> hook)
{
    // An empty function becomes a null pointer, which copyOpenFile tests before each call. A copy
    // already running keeps the hook it fetched at its start.
    auto made = hook ? std::make_shared<const ChunkHook>(std::move(hook)) : nullptr;
    const std::lock_guard lock(g_hookMutex);
    g_chunkHook = std::move(made);
}

bool FileOps::createHardLink(const QString &existing, const QString &newPath, FileError *error) const
{
    const QByteArray e = encoded(existing), n = encoded(newPath);
    // With flags 0 a symbolic link is itself linked, not its target; a taken new name fails with
    // EEXIST.
    if (::linkat(AT_FDCWD, e.constData(), AT_FDCWD, n.constData(), 0) != 0)
        return failWith(error, errno, QStringLiteral("Cannot link %1 to %2").arg(quoted(n), quoted(e)));
    return true;
}

bool FileOps::createFolderWithParents(const QString &path, FileError *error, QStringList *created, mode_t mode) const
{
    const QString clean = cleanAbsolutePath(path);
    if (clean.isEmpty())
        return failWith(error, EINVAL, QStringLiteral("Cannot create the folder %1").arg(quoted(encoded(path))));
    QList<QByteArray> made;
    const bool ok = createEncodedFolderWithParents(encoded(clean), error, &made, mode);
    // Filled in on failure too, so the caller can see which folders were made before the error.
    if (created) {
        for (const QByteArray &folder : made)
            created->append(decoded(folder));
    }
    return ok;
}

bool FileOps::createEncodedFolderWithParents(const QByteArray &path, FileError *error, QList<QByteArray> *created,
                                             mode_t mode) const
{
    if (!path.startsWith('/'))
        return failWith(error, EINVAL, QStringLiteral("Cannot create the folder %1").arg(quoted(path)));
    QByteArray current;
    // Builds the path from the root: "/a//b" tries "/a", then "/a/b", the empty part being
    // skipped. Folders are made and listed outermost first, so undoing has to go backwards.
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        current += '/' + part;
        if (::mkdir(current.constData(), mode) == 0) {
            if (created)
                created->append(current);
            continue;
        }
        const int e = errno;
        struct stat st;
        // Making first and looking afterwards accepts a folder that someone else creates at the
        // same moment, without listing it as ours. stat follows links, so a link to a folder will
        // do; anything else under the name is reported as ENOTDIR.
        if (e == EEXIST && ::stat(current.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return failWith(error, e == EEXIST ? ENOTDIR : e,
                        QStringLiteral("Cannot create the folder %1").arg(quoted(current)));
    }
    return true;
}

bool FileOps::removeItem(const QString &path, FileError *error, bool makeFoldersWritable) const
{
    return removeEncodedItem(encoded(path), error, makeFoldersWritable);
}

bool FileOps::removeEncodedItem(const QByteArray &path, FileError *error, bool makeFoldersWritable) const
{
    // An item that is not there counts as a failure, with ENOENT. An error further down can leave
    // the tree partly removed.
    if (const int rc = removeTree(path, makeFoldersWritable, nullptr))
        return failWith(error, rc, QStringLiteral("Cannot remove %1").arg(quoted(path)));
    return true;
}

} // namespace platform
