#pragma once

#include <QVariantMap>

#include <functional>

// Where Edit > Undo of a removal goes: the long-lived undo and restore
// controller (QVRestoreRemovedFiles::undoMove), never the pane, which may be
// gone by then. Its address is also the target the undo action is registered
// with. Tests replace the performer to see the dictionary it gets.
class QVRemovalUndoTarget
{
public:
    using Performer = std::function<void(const QVariantMap &undoDict)>;

    // The registration target: the restore controller's address.
    static const void *target();
    // Hands the dictionary on (main thread).
    static void undoMove(const QVariantMap &undoDict);
    // Null restores the restore controller.
    static void setPerformerForTesting(Performer performer);
};
