#include "removal/restore/QVRestoreRemovedFiles.h"

std::shared_ptr<QVRestoreRemovedFiles> QVRestoreRemovedFiles::sharedControl()
{
    static const std::shared_ptr<QVRestoreRemovedFiles> shared(new QVRestoreRemovedFiles);
    return shared;
}

QVRestoreRemovedFiles::~QVRestoreRemovedFiles() = default;

void QVRestoreRemovedFiles::undoMove(const QVariantMap &) {}
void QVRestoreRemovedFiles::initializeRegisterSessionWithDelegate(QVRemove *) {}
void QVRestoreRemovedFiles::addRootPathWithURL(const QUrl &) {}
void QVRestoreRemovedFiles::addItemToPermanentUndo(const QVariantMap &) {}
void QVRestoreRemovedFiles::addStandardUndo(const QVUndoMovedItemPtr &) {}
void QVRestoreRemovedFiles::addItunesUndo(const QVUndoMovedItemPtr &) {}
void QVRestoreRemovedFiles::addPhotosUndo(const QVariantMap &) {}
void QVRestoreRemovedFiles::addCreatedFolderUndo(const QUrl &) {}
void QVRestoreRemovedFiles::createPermanentFile() {}
void QVRestoreRemovedFiles::implementUndoWithAction(bool) {}
