#pragma once

#include <QUrl>

#include <memory>

#include <sys/types.h>
#include <time.h>

// The undo record of one file moved or copied by the move pass: where it was,
// where it is now, and whether a hard link was to be left at the old place.
// The identity (device, inode, size, modification time) of the file at
// currPosition is taken right after the transfer, so that moving it back can
// check it is still that file (an inode number alone may be reused).
class QVUndoMovedItem
{
public:
    static std::shared_ptr<QVUndoMovedItem> undoItem();

    bool aliasWasCreated() const { return m_aliasWasCreated; }
    void setAliasWasCreated(bool v) { m_aliasWasCreated = v; }
    QUrl currPosition() const { return m_currPosition; }
    void setCurrPosition(const QUrl &url);
    QUrl oldPosition() const { return m_oldPosition; }
    void setOldPosition(const QUrl &url) { m_oldPosition = url; }

    // The identity of the file at currPosition when it was set; 0 when nothing was there.
    dev_t currentDevice() const { return m_device; }
    ino_t currentInode() const { return m_inode; }
    // Whether currPosition still holds the file that was put there.
    bool currPositionHoldsSameFile() const;

private:
    bool m_aliasWasCreated = false;
    QUrl m_currPosition;
    QUrl m_oldPosition;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    struct timespec m_modified = {};
};

using QVUndoMovedItemPtr = std::shared_ptr<QVUndoMovedItem>;
