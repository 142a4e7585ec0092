#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <sys/types.h>

class QVSearchCriteria;

// Which files a source's index holds. The full index's walk, the incremental
// jobs and the folder watcher all ask this one rule, so that a file the walk
// leaves out is never added by a change event, and the other way round.
//
// A file below one of the source's roots (urlsToIndex) is indexed when
// - it is a regular file (a link, FIFO, device or socket is not; a link is
//   never followed);
// - neither it nor a folder between the root and it is hidden (a name that
//   begins with ".");
// - no folder between the root and it is a package (a folder whose extension
//   is on the fixed package list); the package itself is an item of the walk,
//   only its contents are not;
// - a name need not be valid UTF-8: the index keeps a path's bytes (see
//   platform/PathBytes.h);
// - its own name holds no double quote (");
// - with a library source's extension filter (isExtensionIs), its extension
//   is one of the filter's, ignoring case.
// The root itself is not judged: a library's roots lie inside its package.
//
// Made once per job from the source's criteria, then only read: any thread.
class QVIndexAdmission
{
public:
    explicit QVIndexAdmission(const QVSearchCriteria &criteria);

    // ---- Names (bytes as the file system gives them) ---------------------------
    static bool isHiddenName(QByteArrayView name);
    // A folder with a package extension, judged by its name alone.
    static bool hasPackageName(QByteArrayView name);

    // The walk may go into a folder of this name below a root.
    static bool descendsIntoFolder(QByteArrayView name);
    // A file of this name and kind (st_mode, as lstat gives it) below a root
    // whose folders all passed descendsIntoFolder().
    bool admitsFile(QByteArrayView name, mode_t mode) const;
    // The name part of admitsFile(): not hidden, no double quote, the
    // extension filter.
    bool admitsFileName(QByteArrayView name) const;

    // The whole rule for a path reported by the file system (a watcher event, an
    // incremental job): path must lie strictly below rootPath; every folder
    // between them must pass descendsIntoFolder(); the item itself is examined
    // with lstat. False for a path outside the root or an item that is gone.
    bool admitsPath(const QByteArray &rootPath, const QByteArray &path) const;
    bool admitsPath(const QString &rootPath, const QString &path) const;

    // extensionIsSame of the indexer: the extension is non-empty and equal to
    // one of the filter's, ignoring case.
    bool extensionIsAccepted(const QString &extension) const;
    bool restrictsExtensions() const { return m_restrictsExtensions; }

private:
    bool m_restrictsExtensions = false;
    QSet<QString> m_extensions; // case-folded
};
