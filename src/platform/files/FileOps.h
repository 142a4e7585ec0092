#pragma once

#include "platform/files/FileError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

namespace platform {

// Moves, copies, links and folders for the removal and the restore. Nothing
// here ever replaces an existing item: a name that is taken answers EEXIST.
// A failure leaves the source where it was and nothing half-made at the
// destination. Symbolic links are handled as links, never followed.
//
// The object only holds the rename primitive, so it is cheap to copy; all
// operations may be called from any thread.
class FileOps
{
public:
    // A rename that must not replace: answers 0 or an errno value. The default
    // is renameat2(RENAME_NOREPLACE); tests swap in one that answers EXDEV or
    // EINVAL to drive the copy and fallback paths.
    using RenameFunction = std::function<int(const QByteArray &from, const QByteArray &to)>;

    FileOps();
    explicit FileOps(RenameFunction rename);

    // The system rename without replacing. Where the file system lacks the
    // no-replace flag (EINVAL), falls back to link + unlink, or for folders
    // and file systems without hard links to a rename onto an empty
    // placeholder made exclusively for it. Never crosses devices (EXDEV).
    bool renameNoReplace(const QString &from, const QString &to, FileError *error = nullptr) const;

    // renameNoReplace; across devices the item (a folder with all it holds) is
    // copied to a temporary name in the destination folder, checked (sizes),
    // renamed into place without replacing, and only then is the source removed.
    bool moveItem(const QString &from, const QString &to, FileError *error = nullptr) const;
    // The same on the file system's own bytes (QFile::encodeName form), for
    // names that are not UTF-8 and so have no exact text form.
    bool moveEncodedItem(const QByteArray &from, const QByteArray &to, FileError *error = nullptr) const;

    // Copies the item (a folder recursively; links as links) to a temporary
    // name beside `to` and renames it into place without replacing. Keeps
    // mode and access/modification times (nanoseconds).
    bool copyItem(const QString &from, const QString &to, FileError *error = nullptr) const;

    // A hard link at newPath to existing (a link itself is linked, not its
    // target). EEXIST when newPath is taken, EXDEV across devices.
    bool createHardLink(const QString &existing, const QString &newPath, FileError *error = nullptr) const;

    // Creates the folder and its missing parents with `mode` (less the umask).
    // An existing folder (or a link to one) is fine; created receives the
    // folders made, outermost first.
    bool createFolderWithParents(const QString &path, FileError *error = nullptr,
                                 QStringList *created = nullptr, mode_t mode = 0777) const;
    // The same for a clean absolute path in bytes.
    bool createEncodedFolderWithParents(const QByteArray &path, FileError *error = nullptr,
                                        QList<QByteArray> *created = nullptr, mode_t mode = 0777) const;

    // Deletes the item; a folder with everything in it. Links are removed,
    // never followed. Stops at the first failure. makeFoldersWritable lets a
    // read-only folder be emptied (for what is in the Trash).
    bool removeItem(const QString &path, FileError *error = nullptr, bool makeFoldersWritable = false) const;

private:
    int renameNoReplaceCode(const QByteArray &from, const QByteArray &to) const;
    bool copyToTemporary(const QByteArray &from, const QByteArray &folder, QByteArray *temporary,
                         FileError *error) const;

    RenameFunction m_rename;
};

} // namespace platform
