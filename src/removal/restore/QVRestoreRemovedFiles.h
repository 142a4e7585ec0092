#pragma once

#include "removal/QVUndoRecords.h"

#include <QVariantMap>

#include <memory>

// The process-wide undo and restore controller: keeps the records of each
// removal session, writes the restore file of the trashed items and takes a
// move removal back.
class QVRestoreRemovedFiles : public QVUndoRecords
{
public:
    static std::shared_ptr<QVRestoreRemovedFiles> sharedControl();
    ~QVRestoreRemovedFiles() override;

    // Takes one removal session back from its undo dictionary (the payload's
    // "undoDict" plus "sourceItem"); returns at once, the work runs on the
    // restore queue.
    void undoMove(const QVariantMap &undoDict);

    void initializeRegisterSessionWithDelegate(QVRemove *engine) override;
    void addRootPathWithURL(const QUrl &url) override;
    void addItemToPermanentUndo(const QVariantMap &record) override;
    void addStandardUndo(const QVUndoMovedItemPtr &record) override;
    void addItunesUndo(const QVUndoMovedItemPtr &record) override;
    void addPhotosUndo(const QVariantMap &record) override;
    void addCreatedFolderUndo(const QUrl &folder) override;
    void createPermanentFile() override;
    void implementUndoWithAction(bool isMoveToTrash) override;

private:
    QVRestoreRemovedFiles() = default;
};
