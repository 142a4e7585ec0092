/*
 * Logs the name of every incoming call in one list and puts its payload, if it is kept, in a list
 * of its own kind. Both happen under one mutex, so a reader on another thread finds no entry
 * without its log line. The getters take the same mutex and hand out copies, which later calls do
 * not alter.
 */
#include "removal/QVRecordingUndoRecords.h"

// Takes no lock itself: the caller must already hold m_mutex, which is not recursive, so locking
// here again would deadlock.
void QVRecordingUndoRecords::record(const QString &call)
{
    m_calls.append(call);
}

void QVRecordingUndoRecords::initializeRegisterSessionWithDelegate(QVRemove *)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("initializeRegisterSessionWithDelegate"));
    // The payload lists start afresh with each session, but m_calls is kept: after two sessions it
    // holds the calls of both, the lists only those of the second.
    m_rootPaths.clear();
    m_permanentUndo.clear();
    m_standardUndo.clear();
    m_itunesUndo.clear();
    m_photosUndo.clear();
    m_createdFolderUndo.clear();
}

void QVRecordingUndoRecords::addRootPathWithURL(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("addRootPathWithURL"));
    // A repeated URL is logged but not stored again: adding the same one twice gives two calls and
    // one root path.
    if (!m_rootPaths.contains(url))
        m_rootPaths.append(url);
}

// The trashed path is dropped; only the entry can be read back.
void QVRecordingUndoRecords::addItemToPermanentUndo(const QVariantMap &entry, const QString &)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("addItemToPermanentUndo"));
    m_permanentUndo.append(entry);
}

void QVRecordingUndoRecords::addStandardUndo(const QVUndoMovedItemPtr &entry)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("addStandardUndo"));
    m_standardUndo.append(entry);
}

void QVRecordingUndoRecords::addItunesUndo(const QVUndoMovedItemPtr &entry)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("addItunesUndo"));
    m_itunesUndo.append(entry);
}

void QVRecordingUndoRecords::addPhotosUndo(const QVariantMap &entry)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("addPhotosUndo"));
    m_photosUndo.append(entry);
}

void QVRecordingUndoRecords::addCreatedFolderUndo(const QUrl &folder)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("addCreatedFolderUndo"));
    m_createdFolderUndo.append(folder);
}

void QVRecordingUndoRecords::createPermanentFile()
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("createPermanentFile"));
}

void QVRecordingUndoRecords::implementUndoWithAction(bool isMoveToTrash)
{
    QMutexLocker lock(&m_mutex);
    // The flag has no list of its own, so it is kept in the logged text.
    record(isMoveToTrash ? QStringLiteral("implementUndoWithAction:YES") : QStringLiteral("implementUndoWithAction:NO"));
}

QStringList QVRecordingUndoRecords::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}
QList<QUrl> QVRecordingUndoRecords::rootPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_rootPaths;
}
QList<QVariantMap> QVRecordingUndoRecords::permanentUndo() const
{
    QMutexLocker lock(&m_mutex);
    return m_permanentUndo;
}
QList<QVUndoMovedItemPtr> QVRecordingUndoRecords::standardUndo() const
{
    QMutexLocker lock(&m_mutex);
    return m_standardUndo;
}
QList<QVUndoMovedItemPtr> QVRecordingUndoRecords::itunesUndo() const
{
    QMutexLocker lock(&m_mutex);
    return m_itunesUndo;
}
QList<QVariantMap> QVRecordingUndoRecords::photosUndo() const
{
    QMutexLocker lock(&m_mutex);
    return m_photosUndo;
}
QList<QUrl> QVRecordingUndoRecords::createdFolderUndo() const
{
    QMutexLocker lock(&m_mutex);
    return m_createdFolderUndo;
}
