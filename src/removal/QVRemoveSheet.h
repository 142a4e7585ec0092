#pragma once

#include "results/QVFoundItem.h"
#include "results/QVRemovalRequest.h"

#include <QString>
#include <QUrl>

#include <atomic>

// What the user chose on the removal sheet before pressing its start button.
struct QVRemoveChoices
{
    bool isMoveToTrash = true;
    QUrl urlToMove;             // destination folder of a move
    bool isCreateAlias = false; // leave hard links to the kept copy
    bool renameMove = false;    // number the name on a clash instead of skipping
    bool createFolders = false; // rebuild the source's folder tree below the destination
};

// The progress the engine writes and the sheet reads (on the main thread, at
// its own pace): atomics, since the engine writes them from the removal queue.
struct QVRemoveProgress
{
    std::atomic<quint64> totToCheck{0};
    std::atomic<quint64> checkedCount{0};
    std::atomic<quint64> totToManage{0};
    std::atomic<quint64> managedCount{0};
    std::atomic<quint64> removedSize{0};
    std::atomic<bool> succeded{true};
    std::atomic<bool> isWorking{true};
};

// The removal sheet as the engine sees it: the request it was made with, the
// user's choices, the stop button's flag, the progress, and the three
// controls the engine drives. The sheet of the interface implements it; tests
// drive the engine with a recording one.
//
// Threads: the engine calls everything from the removal queue; the control
// calls hop to the main thread inside the sheet (setProgressIndeterminate
// waits there when asked to, the others never wait).
class QVRemoveSheet
{
public:
    virtual ~QVRemoveSheet();

    virtual const QVRemovalRequest &request() const = 0;
    virtual QVRemoveChoices choices() const = 0;
    // The stop button was pressed.
    virtual bool wasStopped() const = 0;
    virtual QVRemoveProgress &progress() = 0;

    // The progress bar `spinning`: indeterminate animation or determinate bar.
    virtual void setProgressIndeterminate(bool indeterminate, bool waitUntilDone) = 0;
    // The text field `progressInfoFld`.
    virtual void setProgressInfo(const QString &text) = 0;
    // The `stopBtn`.
    virtual void setStopButtonEnabled(bool enabled) = 0;
};
