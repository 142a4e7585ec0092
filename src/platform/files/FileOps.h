#pragma once

#include "platform/PathBytes.h"
#include "platform/FileError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>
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
    // copied as copyItem does, checked (sizes), and only once the copy is in
    // place is the source removed.
    bool moveItem(const QString &from, const QString &to, FileError *error = nullptr) const;
    // The same on the file system's own bytes (bytesOfPath form), for
    // names that are not UTF-8 and so have no exact text form.
    bool moveEncodedItem(const QByteArray &from, const QByteArray &to, FileError *error = nullptr) const;

    // Copies the item (a folder recursively; links as links) to `to` without
    // replacing. Keeps mode and access/modification times (nanoseconds). A
    // regular file is written without a name (O_TMPFILE) and linked at `to`
    // once complete; anything else, or where the file system has no unnamed
    // files, is made under a hidden temporary name beside `to`, listed in
    // the application's data folder while it exists, and renamed into place.
    // What a killed copy left of such a temporary in the folder is removed first.
    bool copyItem(const QString &from, const QString &to, FileError *error = nullptr) const;

    // A hard link at newPath to existing (a link itself is linked, not its
    // target). EEXIST when newPath is taken, EXDEV across devices.
    bool createHardLink(const QString &existing, const QString &newPath, FileError *error = nullptr) const;

    // Creates the folder and its missing parents with `mode` (less the umask).
    // An existing folder (or a link to one) is fine; created receives the
    // folders made, outermost first.
    bool createFolderWithParents(const QString &path, FileError *error = nullptr, QStringList *created = nullptr,
                                 mode_t mode = 0777) const;
    // The same for a clean absolute path in bytes.
    bool createEncodedFolderWithParents(const QByteArray &path, FileError *error = nullptr,
                                        QList<QByteArray> *created = nullptr, mode_t mode = 0777) const;

    // Deletes the item; a folder with everything in it. Links are removed,
    // never followed. Stops at the first failure. makeFoldersWritable lets a
    // read-only folder be emptied (for what is in the Trash).
    bool removeItem(const QString &path, FileError *error = nullptr, bool makeFoldersWritable = false) const;
    // The same on the file system's own bytes.
    bool removeEncodedItem(const QByteArray &path, FileError *error = nullptr, bool makeFoldersWritable = false) const;

    // The names in a folder (not "." and ".."), in the file system's order,
    // each keeping its bytes (see PathBytes.h); QDir would replace the bytes
    // of a name that is not UTF-8. A folder that cannot be read gives none
    // and errnum its errno value.
    static QStringList namesInFolder(const QString &folder, int *errnum = nullptr);

    // Removes the temporaries of copies that a killed process left, as listed
    // in the application's data folder, except those of copies running now.
    // File I/O: never on the main thread. Called once at start-up.
    static void removeRecordedPartCopies();

    // Tests: false makes copies of regular files take the temporary name too,
    // as on file systems without O_TMPFILE.
    static void setTemporaryFileSupportForTesting(bool supported);
    // Tests: called on the copying thread after each chunk (1 MiB) that a file
    // copy writes, with the bytes written so far; an empty function for none.
    static void setCopyChunkHookForTesting(std::function<void(qint64 copied)> hook);

private:
    int renameNoReplaceCode(const QByteArray &from, const QByteArray &to) const;
    // Makes `to` as a complete copy of `from` (lstat'ed into st), or answers
    // the errno value; naming: the copy was made but could not take the name.
    int copyToName(const QByteArray &from, const struct stat &st, const QByteArray &to, bool *naming) const;

    RenameFunction m_rename;
};

} // namespace platform
