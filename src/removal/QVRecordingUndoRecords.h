/*
 * Declares an in-memory receiver for undo records that can stand wherever a QVUndoRecords is
 * expected, with a read accessor for each list it fills.
 */
#pragma once

#include "removal/QVUndoRecords.h"

#include <QList>
#include <QMutex>
#include <QStringList>

// Keeps what the engine hands over, and the order of the calls, for tests.
class QVRecordingUndoRecords : public QVUndoRecords
{
public:
    void initializeRegisterSessionWithDelegate(QVRemove *engine) override;
    void addRootPathWithURL(const QUrl &url) override;
    void addItemToPermanentUndo(const QVariantMap &record, const QString &trashedPath) override;
    void addStandardUndo(const QVUndoMovedItemPtr &record) override;
    void addItunesUndo(const QVUndoMovedItemPtr &record) override;
    void addPhotosUndo(const QVariantMap &record) override;
    void addCreatedFolderUndo(const QUrl &folder) override;
    void createPermanentFile() override;
    void implementUndoWithAction(bool isMoveToTrash) override;

    // Oldest call first, by bare method name without arguments, except for the flag of
    // implementUndoWithAction.
    QStringList calls() const;
    QList<QUrl> rootPaths() const;
    QList<QVariantMap> permanentUndo() const;
    QList<QVUndoMovedItemPtr> standardUndo() const;
    QList<QVUndoMovedItemPtr> itunesUndo() const;
    QList<QVariantMap> photosUndo() const;
    QList<QUrl> createdFolderUndo() const;

private:
    void record(const QString &call);

    // Guards all the lists below; mutable because the const getters lock it too.
    mutable QMutex m_mutex;
    // Not emptied when a session starts, unlike the lists after it.
    QStringList m_calls;
    QList<QUrl> m_rootPaths;
    QList<QVariantMap> m_permanentUndo;
    QList<QVUndoMovedItemPtr> m_standardUndo;
    QList<QVUndoMovedItemPtr> m_itunesUndo;
    QList<QVariantMap> m_photosUndo;
    QList<QUrl> m_createdFolderUndo;
};
