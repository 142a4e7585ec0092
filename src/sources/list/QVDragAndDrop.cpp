/*
 * Judges drags by their content and turns an accepted drop into a delayed notification with the
 * dragged URLs. The folder check runs once, when the drag enters, and its result is kept in
 * m_dropHighlight; moves, exit and drop go by that flag. A drop that arrives while the flag is off
 * is therefore refused, whatever it carries.
 */
#include "sources/list/QVDragAndDrop.h"

#include "library/QVFilesUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/workspace/FileUrls.h"
#include "sources/list/QVAddBtnView.h"
#include "sources/model/QVSourceKeys.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

using namespace sourcekeys;

QVDragAndDrop *QVDragAndDrop::sharedControl()
{
    static QVDragAndDrop *shared = new QVDragAndDrop; // lives as long as the process
    return shared;
}

void QVDragAndDrop::setAddBtnView(QVAddBtnView *button)
{
    m_addBtnView = button;
}

QVAddBtnView *QVDragAndDrop::addBtnView() const
{
    return m_addBtnView.data();
}

bool QVDragAndDrop::holdsAcceptableFolder(const QList<QUrl> &items)
{
    // One at a time: a drag of many files with one folder is decided at the
    // first folder, and the registry filters the whole list later, off the
    // GUI thread.
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    for (const QUrl &url : items) {
        if (!files->foldersWithItemsArray({url}).isEmpty())
            return true;
    }
    return false;
}

QList<QUrl> QVDragAndDrop::draggedURLs(const QMimeData *data)
{
    static const QString kUriList = QStringLiteral("text/uri-list");
    if (!data)
        return {};
    QList<QUrl> urls;
    if (!data->hasFormat(kUriList)) {
        // Without a raw URI list there are no lines to filter, so the URLs come as Qt has parsed
        // them.
        for (const QUrl &url : data->urls())
            urls.append(platform::incomingUrl(url));
        return urls;
    }
    for (const QByteArray &raw : data->data(kUriList).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A name that is not UTF-8 comes percent-encoded as its bytes (caf%E9).
        const QUrl url = platform::incomingUrl(QUrl::fromEncoded(line));
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

Qt::DropAction QVDragAndDrop::performDraggingEntered(const QMimeData *data)
{
    // A second enter during the same highlight, as when the drag comes back from the add button,
    // is accepted without checking the data or starting the animation again.
    if (m_dropHighlight)
        return Qt::CopyAction;
    if (!data || !data->hasUrls())
        return Qt::IgnoreAction;
    if (!holdsAcceptableFolder(QVFilesUtilities::sharedControl()->pasteboardItemsWithPasterboard(data)))
        return Qt::IgnoreAction;
    m_dropHighlight = true;
    if (m_addBtnView)
        m_addBtnView->animateIn(true);
    return Qt::CopyAction;
}

Qt::DropAction QVDragAndDrop::performDraggingUpdated(const QMimeData *) const
{
    // Answers from the flag set on entry, so the many move events of a drag do not repeat the
    // folder check.
    return m_dropHighlight ? Qt::CopyAction : Qt::IgnoreAction;
}

bool QVDragAndDrop::pointerIsInsideAddButton() const
{
    if (!m_addBtnView || !m_addBtnView->isVisible())
        return false;
    const QPoint global = m_pointerPosition ? m_pointerPosition() : QCursor::pos();
    return m_addBtnView->rect().contains(m_addBtnView->mapFromGlobal(global));
}

void QVDragAndDrop::performDraggingExited()
{
    // With the pointer over the button the flag stays set, since a drop there is still judged by
    // it.
    if (!m_dropHighlight || pointerIsInsideAddButton())
        return;
    if (m_addBtnView)
        m_addBtnView->animateIn(false);
    m_dropHighlight = false;
}

bool QVDragAndDrop::doPerformDragOperation(const QMimeData *data)
{
    if (!m_dropHighlight)
        return false;
    // The URLs are copied out now because the mime data belongs to the drag and need not exist
    // when the delayed post runs.
    const QList<QUrl> urls = draggedURLs(data);
    const bool hasFileURL = std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
    if (m_addBtnView)
        m_addBtnView->animateDropped();
    // Cleared before the file URL check, so a refused drop ends the highlight as well.
    m_dropHighlight = false;
    // Nothing to add: the drop is not taken, so nothing pretends it was.
    if (!hasFileURL)
        return false;
    QPointer<QVDragAndDrop> self(this);
    QTimer::singleShot(m_dropDelay, this, [self, urls] {
        if (self)
            self->sendDroppedNotification(urls);
    });
    return true;
}

void QVDragAndDrop::sendDroppedNotification(const QList<QUrl> &urls)
{
    platform::NotificationCenter::defaultCenter().post(QString(kAddFoldersAction), AddFoldersAction{urls});
}

void QVDragAndDrop::answerEvent(QDropEvent *event, Qt::DropAction action)
{
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The action is set explicitly, so the drag source is told of a copy even when it proposed a
    // move.
    event->setDropAction(action);
    event->accept();
}
