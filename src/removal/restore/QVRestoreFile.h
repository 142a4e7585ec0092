#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The restore file of one trash session: an XML property list
// {"rootData": [bookmark data], "undoItems": [{"currPosition", "oldPosition",
// "aliasWasCreated", "isiTunesItem"}]} named ".Velmora_<seconds since 2001>".
// "oldPosition" is a string; one whose path holds a byte that is not UTF-8
// is data holding the path's exact bytes (a property list string is UTF-8).
//
// Restore files lie in the Trash, where any program of the user can write, so
// reading is strict: the name must match exactly, the file is a regular file
// of bounded size, and every entry is checked before anything acts on it.
// Writing never replaces another session's file.
class QVRestoreFile
{
public:
    static constexpr char kNamePrefix[] = ".Velmora_";
    static constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;
    // The folder below the application's data folder that takes a restore
    // file the Trash would not.
    static constexpr char kFallbackFolderName[] = "Restore Files";

    // ^\.Velmora_[0-9]+(\.[0-9]+)?$
    static bool isRestoreFileName(const QString &name);
    // The name's seconds since 2001; none when the name does not match.
    static std::optional<double> secondsOfName(const QString &name);
    static QString nameForSeconds(double seconds);

    // Where restore files are: the home Trash's files/ folder, then the fallback folder.
    static QString trashFolder();
    static QString fallbackFolder();
    // The paths of the restore files of both folders, in the file system's order.
    static QStringList restoreFilePaths();
    // Listings made on the main thread, which must make none (tests).
    static quint64 mainThreadListings();

    // Writes a new restore file into folder: a temporary file, flushed to
    // disk, renamed to a free name without replacing (a taken name gets more
    // fractional seconds). In the Trash it also gets its own info file, so
    // that emptying the Trash takes it away; its Path points into the
    // application's data folder, so a "Restore" from a file manager is harmless.
    // Answers the path, or empty with the reason.
    static QString write(const QString &folder, const QVariantMap &content, double seconds, QString *error);
    // Tests: every write fails with this errno (0: writes as usual).
    static void setWriteErrorForTesting(int errnum);
    // Replaces an existing restore file by new content (temporary file and rename).
    static bool rewrite(const QString &path, const QVariantMap &content, QString *error);
    // Deletes a restore file with its info file.
    static bool remove(const QString &path, QString *error);

    // Reads and parses one file (not a link, not above kMaxFileSize, a
    // dictionary whose "undoItems" is an array and "rootData", when there, an array).
    static std::optional<QVariantMap> read(const QString &path, QString *error);

    // One "undoItems" entry that passed the checks of its own content.
    struct Entry
    {
        QByteArray currPosition;
        QString oldPosition; // as stored, in the absolute-path form
        QString oldPath;     // the real path it stands for
        bool aliasWasCreated = false;
        bool isiTunesItem = false;
    };
    // "currPosition" data, "oldPosition" a text (or the path's bytes) that is, once turned back
    // into a real path, absolute and clean (no "." or ".." part, no NUL, no
    // "//"), outside every Trash; the booleans booleans when present.
    static std::optional<Entry> entryFromVariant(const QVariant &value, QString *why = nullptr);
    static bool isCleanAbsolutePath(const QString &path);
};
