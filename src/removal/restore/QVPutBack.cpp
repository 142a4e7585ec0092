/*
 * Moves removed items back to their old places, deletes copies whose original is back, and clears
 * away created folders that are empty. A put-back first checks the item, the parent folder and the
 * volume, then takes one of three ways: a swap with the hard link left behind, a folder merge, or
 * a plain move that refuses to overwrite. Items are examined with lstat, so a symbolic link is
 * handled as itself and not as its target. Each step reports through the Outcome and, where it has
 * one, a text in why; nothing is remembered between calls.
 */
#include "removal/restore/QVPutBack.h"

#include "library/QVFilesUtilities.h"
#include "platform/PathBytes.h"
#include "platform/files/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return platform::bytesOfPath(path);
}

bool lstatOf(const QString &path, struct stat *st)
{
    return ::lstat(encoded(path).constData(), st) == 0;
}

// Works on the text alone: /a/b gives /a, while /a, / and a name without a slash give /, so a walk
// upwards ends at the root.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

void say(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

// Swaps two names in one step, so neither place is empty in between. Answers 0 or the errno; a
// build without the call answers EINVAL, which replaceLink takes as "no exchange here".
int exchange(const QByteArray &a, const QByteArray &b)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
        return 0;
    return errno;
#else
    return EINVAL;
#endif
}

// The device of the nearest existing folder at or above path; false when none can be read.
bool deviceOfNearestFolder(const QString &path, dev_t *device, QString *existing = nullptr)
{
    // With only /m present, /m/a/b is tried, then /m/a, then /m, whose device is the answer. stat
    // follows links, so a link to a folder counts as that folder.
    QString current = path;
    for (;;) {
        struct stat st;
        if (::stat(encoded(current).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            *device = st.st_dev;
            if (existing)
                *existing = current;
            return true;
        }
        // Only a missing name sends the walk up. Any other error, such as a folder that may not be
        // searched, ends it without an answer.
        if (errno != ENOENT || current == QLatin1String("/"))
            return false;
        current = parentOf(current);
    }
}

} // namespace

bool QVPutBack::sameContent(const QString &a, const QString &b)
{
    // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps the open from hanging on a
    // pipe before fstat can turn it down.
    const int fa = ::open(encoded(a).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fa < 0)
        return false;
    const int fb = ::open(encoded(b).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    struct stat sa, sb;
    bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode)
                && sa.st_size == sb.st_size;
    static constexpr qsizetype kChunk = 1 << 16;
    QByteArray bufA(kChunk, Qt::Uninitialized);
    QByteArray bufB(kChunk, Qt::Uninitialized);
    while (same) {
        const ssize_t ra = ::read(fa, bufA.data(), kChunk);
        if (ra < 0) {
            same = false;
            break;
        }
        // A read may bring fewer bytes than asked for, so b is read until it has as many as a just
        // gave; otherwise equal files could look different.
        qsizetype got = 0;
        while (got < ra) {
            const ssize_t rb = ::read(fb, bufB.data() + got, size_t(ra - got));
            if (rb <= 0)
                break;
            got += rb;
        }
        if (got != ra || std::memcmp(bufA.constData(), bufB.constData(), size_t(ra)) != 0)
            same = false;
        // At the end of a both counts are 0 and comparing no bytes succeeds, so the verdict
        // reached so far stands.
        if (ra == 0)
            break;
    }
    ::close(fa);
    ::close(fb);
    return same;
}

bool QVPutBack::sameVolume(const QString &from, const QString &to)
{
    struct stat st;
    dev_t device = 0;
    // to need not exist yet: the device comes from its nearest existing parent, the one on which
    // missing folders would be made.
    return lstatOf(from, &st) && deviceOfNearestFolder(parentOf(to), &device) && device == st.st_dev;
}

bool QVPutBack::makeParent(const QString &from, const QString &to, QString *why) const
{
    const QString parent = parentOf(to);
    struct stat st;
    // An existing folder is accepted on whatever volume it lies; putBack compares the volumes
    // afterwards.
    if (::stat(encoded(parent).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        say(why, QStringLiteral("%1 is not a folder").arg(parent));
        return false;
    }
    // Made again only where the item itself is: a path that leads onto
    // another volume (or a volume that is not mounted) is left alone.
    dev_t device = 0;
    struct stat item;
    if (!deviceOfNearestFolder(parent, &device) || !lstatOf(from, &item) || device != item.st_dev) {
        say(why, QStringLiteral("%1 would be made on another volume").arg(parent));
        return false;
    }
    platform::FileError error;
    if (!m_ops.createFolderWithParents(parent, &error)) {
        say(why, error.text);
        return false;
    }
    return true;
}

// Acts only on a direct entry of the Trash's files folder: for an entry photo.jpg it removes
// photo.jpg.trashinfo from the info folder. Something deeper inside a trashed folder is passed
// over, because the info file belongs to the entry at the top. An info file already gone is no
// error.
void QVPutBack::dropTrashInfo(const QString &trashedPath) const
{
    const auto location = platform::Trash::shared()->locationOfTrashedItem(trashedPath);
    if (!location || parentOf(trashedPath) != QDir::cleanPath(location->filesFolder()))
        return;
    const QString info =
        location->infoFolder() + QLatin1Char('/') + QFileInfo(trashedPath).fileName() + QStringLiteral(".trashinfo");
    if (::unlink(encoded(info).constData()) != 0 && errno != ENOENT)
        qWarning() << "cannot remove the trash information" << info << std::strerror(errno);
}

QVPutBack::Outcome QVPutBack::putBack(const QString &from, const QString &to, bool linkWasLeft, bool trashedItem,
                                      QString *why) const
{
    // Checked before makeParent, so that no folders are made for an item that is gone.
    struct stat item;
    if (!lstatOf(from, &item)) {
        say(why, QStringLiteral("%1 is gone").arg(from));
        return Outcome::Gone;
    }
    if (!makeParent(from, to, why))
        return Outcome::ParentNotMade;
    if (!sameVolume(from, to)) {
        say(why, QStringLiteral("%1 lies on another volume than %2").arg(to, from));
        return Outcome::CrossVolume;
    }
    struct stat there;
    // A link left by the removal is dealt with before the folder merge: with linkWasLeft set,
    // whatever is at the old place must pass the checks of replaceLink or it counts as taken.
    if (lstatOf(to, &there)) {
        if (linkWasLeft)
            return replaceLink(from, to, trashedItem, why);
        if (S_ISDIR(item.st_mode) && S_ISDIR(there.st_mode)) {
            if (!mergeFolder(from, to)) {
                say(why, QStringLiteral("%1 was merged into %2 in part").arg(from, to));
                return Outcome::MergedPartly;
            }
            // A merge moves the entries itself, without Trash::restore, so the info file is
            // dropped here, and only once the whole folder has gone.
            if (trashedItem)
                dropTrashInfo(from);
            return Outcome::Restored;
        }
        say(why, QStringLiteral("%1 is taken").arg(to));
        return Outcome::NameTaken;
    }

    // The old place looked free a moment ago, but something may appear there before the move. Such
    // a clash comes back as EEXIST and is reported as NameTaken.
    platform::FileError error;
    const bool moved =
        trashedItem ? platform::Trash::shared()->restore(from, to, &error) : m_ops.renameNoReplace(from, to, &error);
    if (moved)
        return linkWasLeft ? Outcome::RestoredLinkMissing : Outcome::Restored;
    say(why, error.text);
    return error.code == EEXIST ? Outcome::NameTaken : Outcome::Failed;
}

QVPutBack::Outcome QVPutBack::replaceLink(const QString &from, const QString &to, bool trashedItem, QString *why) const
{
    // Both must be regular files with equal bytes, and the one at the old place needs a link count
    // of at least 2. A file with a single name is not a hard link left behind, even when its
    // content matches.
    struct stat link, item;
    if (!lstatOf(to, &link) || !lstatOf(from, &item) || !S_ISREG(link.st_mode) || !S_ISREG(item.st_mode)
        || link.st_nlink < 2 || !sameContent(from, to)) {
        say(why, QStringLiteral("%1 is taken by something that is not the hard link left there").arg(to));
        return Outcome::NameTaken;
    }
    const QByteArray a = encoded(from);
    const QByteArray b = encoded(to);
    const int code = exchange(a, b);
    if (code == 0) {
        // The link now sits at from: drop it only when it still is that link.
        struct stat swapped;
        // Device and inode identify the file whatever its name. If another file was put at the old
        // place after the checks, the swap has brought that one here, so a second swap undoes the
        // first and nothing is deleted.
        if (!lstatOf(from, &swapped) || swapped.st_dev != link.st_dev || swapped.st_ino != link.st_ino) {
            exchange(a, b);
            say(why, QStringLiteral("%1 changed while it was put back").arg(to));
            return Outcome::NameTaken;
        }
        if (::unlink(a.constData()) != 0)
            qWarning() << "cannot remove the hard link now at" << from << std::strerror(errno);
    } else if (code == EINVAL || code == ENOSYS) {
        // No exchange on this file system: the link holds the same bytes, so
        // replacing it loses nothing.
        if (::rename(a.constData(), b.constData()) != 0) {
            say(why, QStringLiteral("cannot put back %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(errno))));
            return Outcome::Failed;
        }
    } else {
        say(why, QStringLiteral("cannot put back %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(code))));
        return Outcome::Failed;
    }
    if (trashedItem)
        dropTrashInfo(from);
    return Outcome::Restored;
}

QVPutBack::Outcome QVPutBack::deleteCopy(const QString &copyPath, const QString &originalPath, QString *why) const
{
    struct stat copy;
    if (!lstatOf(copyPath, &copy)) {
        say(why, QStringLiteral("%1 is gone").arg(copyPath));
        return Outcome::Gone;
    }
    // Also false when the original is missing, or when either side is a link or a folder, so the
    // copy is deleted only after a full comparison of two regular files.
    if (!sameContent(copyPath, originalPath)) {
        say(why, QStringLiteral("%1 is kept: %2 is missing or differs").arg(copyPath, originalPath));
        return Outcome::CopyKept;
    }
    if (QVFilesUtilities::sharedControl()->isLockedWithURL(QUrl::fromLocalFile(copyPath)))
        return Outcome::Locked;
    if (::unlink(encoded(copyPath).constData()) != 0) {
        // Kept at once, since building the message may change errno before it is compared below.
        const int code = errno;
        say(why, QStringLiteral("cannot delete %1: %2").arg(copyPath, QString::fromLocal8Bit(std::strerror(code))));
        return code == EPERM ? Outcome::Locked : Outcome::CopyKept;
    }
    return Outcome::CopyDeleted;
}

int QVPutBack::removeCreatedFolders(const QList<QUrl> &folders) const
{
    QStringList paths;
    for (const QUrl &url : folders) {
        if (url.isLocalFile())
            paths.append(QDir::cleanPath(url.toLocalFile()));
    }
    // Sorts by the number of slashes, most first: /d/a/b with 3 goes before /d/a with 2, which may
    // be empty only once b is gone. cleanPath above has removed trailing slashes that would spoil
    // the count.
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    int removed = 0;
    for (const QString &path : paths) {
        // rmdir takes only an empty folder and never follows a link.
        if (::rmdir(encoded(path).constData()) == 0)
            ++removed;
    }
    return removed;
}

bool QVPutBack::mergeFolder(const QString &from, const QString &to) const
{
    for (const QString &name : platform::FileOps::namesInFolder(from)) {
        const QString source = from + QLatin1Char('/') + name;
        const QString target = to + QLatin1Char('/') + name;
        struct stat s, t;
        if (!lstatOf(source, &s))
            continue;
        // A free name takes the whole entry in one rename, a sub-folder with all its content
        // included. A failed move is only logged; the entry left behind shows in the result.
        if (!lstatOf(target, &t)) {
            if (!m_ops.renameNoReplace(source, target))
                qWarning() << "moveContentWithURLIfNeeded: cannot move" << source;
            continue;
        }
        // A package whose name is taken stays whole where it is, as does a file whose name is
        // taken; mixing the insides of two packages would leave neither as it was.
        if (S_ISDIR(s.st_mode) && S_ISDIR(t.st_mode)
            && !QVFilesUtilities::sharedControl()->isPackageWithURL(QUrl::fromLocalFile(source)))
            mergeFolder(source, target);
    }
    // The result of the inner merges needs no check: whatever stayed in a sub-folder keeps it, and
    // so this folder, from being empty, and rmdir fails.
    return ::rmdir(encoded(from).constData()) == 0;
}
