/*
 * Records a file's lstat identity when its current position is set, then compares it with a fresh
 * lstat on request; a symlink is judged itself, not its target.
 */
#include "removal/QVUndoMovedItem.h"

#include "platform/PathBytes.h"

#include <QFile>

#include <sys/stat.h>

std::shared_ptr<QVUndoMovedItem> QVUndoMovedItem::undoItem()
{
    return std::make_shared<QVUndoMovedItem>();
}

void QVUndoMovedItem::setCurrPosition(const QUrl &url)
{
    m_currPosition = url;
    // Cleared first, so a failed lstat leaves inode 0, which currPositionHoldsSameFile answers
    // with false whatever old size and time remain.
    m_device = 0;
    m_inode = 0;
    struct stat st = {};
    if (!url.isEmpty() && ::lstat(platform::bytesOfPath(url.toLocalFile()).constData(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
        m_size = st.st_size;
        m_modified = st.st_mtim;
    }
}

bool QVUndoMovedItem::currPositionHoldsSameFile() const
{
    struct stat st = {};
    if (m_currPosition.isEmpty() || m_inode == 0
        || ::lstat(platform::bytesOfPath(m_currPosition.toLocalFile()).constData(), &st) != 0)
        return false;
    return st.st_dev == m_device && st.st_ino == m_inode && st.st_size == m_size
           && st.st_mtim.tv_sec == m_modified.tv_sec && st.st_mtim.tv_nsec == m_modified.tv_nsec;
}
