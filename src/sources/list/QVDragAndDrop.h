#pragma once

#include <QCursor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <functional>

class QDropEvent;
class QMimeData;
class QVAddBtnView;

// The drag decisions of the source tables and the drop views: a drag is
// usable when its data holds file URLs of which at least one is a folder or a
// library package (links followed); 0.3 s after a drop "addFoldersAction"
// {"items": every dragged URL} is posted, and the registry filters again.
// The tables share one instance (no add button); each drop view has its own,
// which animates its add button. Main thread.
class QVDragAndDrop : public QObject
{
    Q_OBJECT
public:
    // The one instance of the source tables, made on the first call.
    static QVDragAndDrop *sharedControl();
    // A separate instance: no highlight, no add button.
    QVDragAndDrop() = default;

    void setAddBtnView(QVAddBtnView *button);
    QVAddBtnView *addBtnView() const;
    bool dropHighlight() const { return m_dropHighlight; }
    void setDropHighlight(bool highlight) { m_dropHighlight = highlight; }
    // Kept as the drag's cursor is the drag source's in Qt; unused.
    QCursor currentCursor() const { return m_currentCursor; }
    void setCurrentCursor(const QCursor &cursor) { m_currentCursor = cursor; }

    // Qt::CopyAction to accept, Qt::IgnoreAction to refuse.
    Qt::DropAction performDraggingEntered(const QMimeData *data);
    Qt::DropAction performDraggingUpdated(const QMimeData *data) const;
    // The drag left the view: unless the pointer is over the add button now
    // (the drag went onto the button above the view), the highlight ends.
    void performDraggingExited();
    // false when not highlighted or when the data holds no file URL.
    bool doPerformDragOperation(const QMimeData *data);
    void sendDroppedNotification(const QList<QUrl> &urls);

    // Accepts or ignores the event as the answer says.
    static void answerEvent(QDropEvent *event, Qt::DropAction action);

    // The pointer in global coordinates (QCursor::pos unless replaced).
    void setPointerPosition(std::function<QPoint()> position) { m_pointerPosition = std::move(position); }
    // The wait before the dropped items are posted.
    void setDropDelay(int milliseconds) { m_dropDelay = milliseconds; }
    static constexpr int kDropDelay = 300;

    // The URLs of the drag: the lines of text/uri-list as they stand (comment
    // lines starting with "#" and blank lines left out, which QMimeData::urls
    // would give as URLs), else the data's URLs.
    static QList<QUrl> draggedURLs(const QMimeData *data);
    // Whether the items hold one acceptable as a source; stops at the first.
    static bool holdsAcceptableFolder(const QList<QUrl> &items);

private:
    bool pointerIsInsideAddButton() const;

    QPointer<QVAddBtnView> m_addBtnView;
    bool m_dropHighlight = false;
    QCursor m_currentCursor;
    std::function<QPoint()> m_pointerPosition;
    int m_dropDelay = kDropDelay;
};
