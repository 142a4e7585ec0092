/*
 * Passes an undo dictionary to the restore controller, or to a performer held in a process-wide
 * slot.
 */
#include "app/content/QVRemovalUndoTarget.h"

#include "removal/restore/QVRestoreRemovedFiles.h"

namespace {

// Empty unless a performer was set; undoMove() checks this on each call.
QVRemovalUndoTarget::Performer &performerSlot()
{
    static QVRemovalUndoTarget::Performer slot;
    return slot;
}

} // namespace

const void *QVRemovalUndoTarget::target()
{
    return QVRestoreRemovedFiles::sharedControl().get();
}

void QVRemovalUndoTarget::undoMove(const QVariantMap &undoDict)
{
    if (performerSlot())
        performerSlot()(undoDict);
    else
        QVRestoreRemovedFiles::sharedControl()->undoMove(undoDict);
}

void QVRemovalUndoTarget::setPerformerForTesting(Performer performer)
{
    performerSlot() = std::move(performer);
}
