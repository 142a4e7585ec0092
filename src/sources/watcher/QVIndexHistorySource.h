#pragma once

#include "library/QVSearchCriteria.h"
#include "platform/events/FileSystemEventHistorySource.h"
#include "sources/indexer/QVIndexAdmission.h"

#include <QString>

#include <functional>
#include <memory>

class QVVelmoraSQLite;

// What a source's index database holds, for the replay of a watcher that
// starts from a saved position: the stream compares the folder on disk with
// these rows and reports the differences as the history since the last run.
// The database is read once per replay (and per reconciliation), read-only:
// "partial_path", "tot_size" and "file_modified_date" of every row of "QVVfiles".
class QVIndexHistorySource : public platform::FileSystemEventHistorySource
{
public:
    // store: the source's own store, so the read takes its sqlLock; null: the
    // shared store. sourcePath: the source's path, which partial_path extends.
    QVIndexHistorySource(const QString &databasePath, const QString &sourcePath, QVVelmoraSQLite *store,
                         const QVIndexAdmission &admission);
    // The database's path asked for at each read: a source's first full index
    // names it, and may do so after the watcher started.
    QVIndexHistorySource(std::function<QString()> databasePath, const QString &sourcePath, QVVelmoraSQLite *store,
                         const QVIndexAdmission &admission);
    // A source's own store, held only while a read runs: once the source is
    // removed and its store gone, there is no history to read.
    QVIndexHistorySource(std::function<QString()> databasePath, const QString &sourcePath,
                         std::weak_ptr<QVVelmoraSQLite> store, const QVIndexAdmission &admission);

    // None when there is no database, it cannot be read, or root does not
    // hold the source (the stream then reports the history as lost).
    std::optional<platform::FileSystemSnapshot> snapshotOfRoot(const QString &root) override;
    bool admitsFile(std::string_view relativePath) const override;

private:
    std::function<QString()> m_databasePath;
    QString m_sourcePath;
    QVVelmoraSQLite *m_store = nullptr;
    std::weak_ptr<QVVelmoraSQLite> m_heldStore;
    bool m_storeIsHeld = false;
    QVIndexAdmission m_admission;
};
