#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// The journal of a trash session under way, so that its record leads the
// Trash: a line for an item before it leaves its place, and one once it is
// in the Trash, each appended with a single write (no fsync: it is to survive
// a killed process, not a lost machine). It lies beside the fallback restore
// files, under the name of the session's restore file with ".journal"; the
// session's end folds it into its restore file and deletes it. A journal left
// behind (a killed process, a restore file that could not be written) is
// folded at the next listing of the restore files: at start-up, and when the
// Restore window opens. A live session holds its journal locked.
//
// Lines: "velmora-trash-journal 1", then tab-separated fields, each the
// percent-encoded bytes of its text (a path's own bytes, UTF-8 or not):
//   R <source folder URL>
//   I <number> <ms since 1970> <oldPosition> <old path> <alias 0|1> <iTunes 0|1>
//   T <number> <path in the Trash>
//   F <restore file name>            (the record is in that restore file)
// A line without its newline (the process was killed inside the write) is ignored.
class QVTrashJournal
{
public:
    QVTrashJournal() = default;
    ~QVTrashJournal();
    QVTrashJournal(const QVTrashJournal &) = delete;
    QVTrashJournal &operator=(const QVTrashJournal &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    double seconds() const { return m_seconds; }
    QString path() const { return m_path; }

    // Makes the journal of a session whose restore file takes these seconds since 2001.
    bool open(double seconds, QString *error);
    bool addRoot(const QUrl &url, QString *error);
    // Before the item leaves its place.
    bool addIntent(qint64 number, const QString &oldPosition, const QString &oldPath, bool aliasWasCreated,
                   bool isiTunesItem, QString *error);
    // Once it is in the Trash.
    bool addTrashed(qint64 number, const QString &trashedPath, QString *error);
    // The record is in the restore file named name: the journal goes.
    void finish(const QString &restoreFileName);
    // Leaves the journal for a later fold.
    void close();

    struct FoldSummary
    {
        quint64 journals = 0;  // folded (or found folded already) and deleted
        quint64 recorded = 0;  // entries written into restore files
        quint64 recovered = 0; // of those, items found in the Trash by their information file
        quint64 dropped = 0;   // items that never left their place, or are not in the Trash
        quint64 kept = 0;      // journals left for later: their restore file could not be written
    };
    // Folds every journal that no live session holds into a restore file.
    static FoldSummary foldAll();

    static bool isJournalName(const QString &name);
    static QString journalPathForSeconds(double seconds);
    // Writes a session's restore file: into the Trash, else the fallback
    // folder. Answers its path, or empty with the reason.
    static QString writeRestoreFile(const QVariantMap &content, double seconds, QString *error);
    // The "rootData" of source folders: a bookmark of each, those that cannot be made left out.
    static QVariantList rootAliases(const QList<QUrl> &roots);

private:
    bool append(const QByteArray &line, QString *error);

    int m_fd = -1;
    double m_seconds = 0;
    QString m_path;
};
