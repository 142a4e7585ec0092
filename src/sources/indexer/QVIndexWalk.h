#pragma once

#include "sources/indexer/QVDirectoryWalker.h"
#include "sources/indexer/QVIndexAdmission.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <optional>

struct sqlite3;
class QVSearchCriteria;
class QVStoredFileRows;
class QVTransactionBatch;
class QVVelmoraSQLite;

// Writes the file rows of a walk into a source's index: one row per file the
// admission rule lets in, numbered in walk order, with the hash reused from
// the old copy of the index where the file is unchanged, else computed.
//
// A walk of a folder reads the old copy's rows into memory once and looks each
// file up there. Hashing uses several threads when asked to: a walker thread
// finds the files (with helpers that read folders ahead of it, and possibly
// before the database is ready), the calling thread looks them up, worker
// threads (started only once a file needs hashing) hash those whose hash
// cannot be reused, and the calling thread writes the rows strictly in walk
// order, so the database is the same, row for row and number for number, as a
// walk on one thread makes. The calling thread is the one that holds the
// connection.
//
// The stop flag ends the walk at the next file and a hash between two chunks;
// the rows written before stay.
class QVIndexWalk
{
public:
    // What the walk left out, by kind, each with the first path met. A
    // folder counts once, whatever it holds.
    struct LeftOut
    {
        // Files whose content cannot be read: each keeps its row, with no
        // hash, for the searches by name and size, but is not counted among
        // the indexed files.
        QVDirectoryWalker::LeftOut unreadableFiles;
        QVDirectoryWalker::LeftOut unreadableFolders; // folders that cannot be opened or read to their end
        QVDirectoryWalker::LeftOut tooDeep;           // folders QVDirectoryWalker::kMaxDepth below the root
        QVDirectoryWalker::LeftOut vanished;          // gone before the walk could take them in (no row)
        QVDirectoryWalker::LeftOut pseudoFileSystem;  // folders of proc, sysfs and the like, not entered

        void add(const LeftOut &other)
        {
            unreadableFiles.add(other.unreadableFiles);
            unreadableFolders.add(other.unreadableFolders);
            tooDeep.add(other.tooDeep);
            vanished.add(other.vanished);
            pseudoFileSystem.add(other.pseudoFileSystem);
        }
        // An item that could not be examined is a file: a folder's type is
        // in its folder's listing.
        void add(const QVDirectoryWalker::Result &walked)
        {
            unreadableFiles.add(walked.unreadableItems);
            unreadableFolders.add(walked.unreadableFolders);
            tooDeep.add(walked.tooDeep);
            vanished.add(walked.vanished);
            pseudoFileSystem.add(walked.pseudoFileSystem);
        }
    };

    struct Totals
    {
        quint64 totSize = 0;    // bytes of the rows written
        quint64 itemsCount = 0; // rows written
        // Of the rows above, those without their file's hash (its content
        // could not be read, or changed while it was): not files indexed,
        // though their rows stand.
        quint64 unreadSize = 0;
        quint64 unreadCount = 0;
        quint64 lastFileID = 0; // the last number handed out (the start value when none was)
        bool stopped = false;   // the stop flag ended the walk
        bool failed = false;    // a write failed, or a root could not be read: the walk is incomplete
        int storeError = 0;     // SQLite's code of the write that failed (SQLITE_OK: none did)
        LeftOut leftOut;
        // Of the rows above, those in the batch still open (not yet committed).
        quint64 uncommittedSize = 0;
        quint64 uncommittedCount = 0;
        quint64 uncommittedUnreadSize = 0;
        quint64 uncommittedUnreadCount = 0;

        // The files indexed: the rows written but those without content.
        quint64 indexedCount() const { return itemsCount - unreadCount; }
        quint64 indexedSize() const { return totSize - unreadSize; }

        // The open batch was committed, or lost: the counts follow.
        void batchCommitted()
        {
            uncommittedSize = uncommittedCount = uncommittedUnreadSize = uncommittedUnreadCount = 0;
        }
        void batchLost()
        {
            totSize -= uncommittedSize;
            itemsCount -= uncommittedCount;
            unreadSize -= uncommittedUnreadSize;
            unreadCount -= uncommittedUnreadCount;
            batchCommitted();
        }
    };

    // The old row of a file in the old copy.
    struct OldRow
    {
        QString hash;
        double date = 0.0;
        quint64 size = 0;
        bool accepted = false;
        double acceptedDate = 0.0;
        bool hidden = false;
    };

    // oldDatabase may be none (every file is hashed). hashingThreads below 2
    // hashes on the calling thread.
    QVIndexWalk(QVVelmoraSQLite *store, sqlite3 *db, sqlite3 *oldDatabase, const QVSearchCriteria &criteria,
                const std::atomic<bool> *stop, int hashingThreads);
    ~QVIndexWalk();

    // The connections, when they were not known at construction (a walk
    // started ahead of its database).
    void setDatabases(sqlite3 *db, sqlite3 *oldDatabase);
    // Starts walking the folder at once, on threads of its own (only with
    // several hashing threads), before the database is ready: the files found
    // wait, a bounded number of them, until walkRoot() of the same folder
    // writes them.
    void beginRoot(const QString &rootPath, qint64 lengthToSubtract);

    // Walks one folder and writes its files, numbered after totals->lastFileID;
    // a file's "partial_path" is its path without the first lengthToSubtract
    // characters. batch may be none (each row commits alone).
    void walkRoot(const QString &rootPath, qint64 lengthToSubtract, QVTransactionBatch *batch, Totals *totals);

    // One file by its path: the row is written with the given number. Answers
    // the file's size, 0 (and *written false) when it is gone or the row could
    // not be written; *indexed is false for a row without the file's hash
    // (its content could not be read).
    quint64 addFile(const QString &filePath, quint64 fileID, qint64 lengthToSubtract, QVTransactionBatch *batch,
                    bool *written = nullptr, bool *indexed = nullptr);

    // From the old copy: the walk's connection, or the given one.
    std::optional<OldRow> oldRow(const QString &partialPath, sqlite3 *oldDatabase = nullptr);
    // The old rows, already read, lend to the files in place of the old copy.
    // They must outlive the walk.
    void setOldRows(const QVStoredFileRows *rows);
    // The rows are those the walk's table holds (the table was not emptied):
    // they lend to the files, and as long as each row the walk writes is,
    // column for column and at its place, the stored one, it is left as it is
    // instead of being written again. At the first one that differs, the rows
    // after those in place are deleted and the walk writes on as into an
    // empty table. finishStoredRows() deletes what is left beyond the walk's
    // rows, so that the table ends exactly as the rewrite of an emptied one.
    void keepStoredRows(const QVStoredFileRows *rows);
    // After the last root, before the batch is committed (or after it was
    // lost): false when the rows beyond could not be deleted.
    bool finishStoredRows(const Totals &totals);

    // The stored hash may stand for the file's content: a computed digest, and
    // the file's date and size are exactly those stored with it.
    static bool hashIsReusable(const OldRow &old, double date, quint64 size);
    // 32 hexadecimal characters.
    static bool isContentDigest(const QString &hash);

private:
    struct PendingFile;
    struct Scan;
    void startScan(const QByteArray &root, const QByteArray &partialBase);
    // Stops and joins the scan's threads.
    void endScan();
    // Reads the old copy's rows once, so that a walk looks its files up in
    // memory instead of with a query each. Without them (the read failed) the
    // walk asks the old copy file by file.
    void loadOldRows();
    // The old row's flags and, when it may stand, its hash; true when the
    // file must be hashed. Safe on any one thread while the calling thread
    // leaves the old copy alone.
    bool prepare(PendingFile *file);
    static void describe(PendingFile *file, const QVDirectoryWalker::Item &item, const QByteArray &partialBase);
    // Hashes the file, opened below the root's descriptor.
    static void hash(PendingFile *file, int rootFd, const std::atomic<bool> *stop);
    // Writes the row of a file with its hash known (none for a file that
    // vanished); false when the walk must end. prefix: the root's path with a "/".
    bool consume(const PendingFile &file, const QByteArray &prefix, QVTransactionBatch *batch, Totals *totals);
    // Both answer whether the root could be opened.
    bool walkInline(const QByteArray &root, const QByteArray &partialBase, QVTransactionBatch *batch, Totals *totals);
    bool walkParallel(const QByteArray &root, const QByteArray &partialBase, QVTransactionBatch *batch, Totals *totals);
    int removeRowsAfter(quint64 rowid);
    bool stopRequested() const { return m_stop && m_stop->load(std::memory_order_relaxed); }

    QVVelmoraSQLite *m_store;
    sqlite3 *m_db;
    sqlite3 *m_oldDatabase;
    QVIndexAdmission m_admission;
    const std::atomic<bool> *m_stop;
    int m_hashingThreads;
    const QVStoredFileRows *m_lender = nullptr;  // the old rows in memory, when read
    const QVStoredFileRows *m_stored = nullptr;  // the table's own rows, kept where unchanged
    quint64 m_rowsInPlace = 0;                   // the first rows of the table, final
    bool m_storedRowsPassed = false;             // a row differed: the rest is written
    quint64 m_filesLookedUp = 0;                 // by prepare(), in walk order
    std::unique_ptr<QVStoredFileRows> m_oldRows; // read from the old copy by this walk
    std::unique_ptr<Scan> m_scan;                // the parallel walk of a root
    bool m_oldRowsTried = false;
};
