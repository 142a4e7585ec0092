#pragma once

#include "platform/files/FileOps.h"

#include <QList>
#include <QString>
#include <QUrl>

// The file operations of putting removed items back. Nothing here ever
// replaces, deletes or moves an item it has not verified:
// - a move back never overwrites; a taken old place leaves the item where it is;
// - the hard link left at an old place is replaced only when it still is a
//   hard link with exactly the content of the item that comes back;
// - a copy made on another volume is deleted only while the original is back
//   at its old place with the same content;
// - parents of an old place are made again only on the volume of the item
//   that goes back, and an item never crosses volumes;
// - created folders are removed only when empty, innermost first.
// Any thread.
class QVPutBack
{
public:
    enum class Outcome {
        Restored,            // the item is at its old place
        RestoredLinkMissing, // back, but the hard link left there was gone (not counted)
        MergedPartly,        // a folder merged into one of that name; something of it stayed
        NameTaken,           // something else is at the old place: left where it is
        ParentNotMade,       // the old folder is gone and cannot be made (or lies on another volume)
        CrossVolume,         // the old place lies on another volume than the item
        Gone,                // nothing at the current place (or not the recorded item)
        Failed,              // the move failed otherwise
        CopyDeleted,         // a copy on another volume was deleted; the original is in place
        CopyKept,            // a copy kept: its original is missing or differs
        Locked,              // a copy that is locked was kept
    };
    static bool succeeded(Outcome outcome) { return outcome == Outcome::Restored; }

    QVPutBack() = default;
    explicit QVPutBack(platform::FileOps ops) : m_ops(std::move(ops)) {}

    // Moves the item at from back to to. linkWasLeft: the removal was asked to
    // leave a hard link at `to`. trashedItem: from is an entry of a Trash,
    // whose info file goes once the item is back.
    Outcome putBack(const QString &from, const QString &to, bool linkWasLeft, bool trashedItem,
                    QString *why = nullptr) const;
    // The copy at copyPath of the original at originalPath.
    Outcome deleteCopy(const QString &copyPath, const QString &originalPath, QString *why = nullptr) const;
    // Removes the folders that are empty, deepest first; answers how many went.
    int removeCreatedFolders(const QList<QUrl> &folders) const;

    // The folder at from merged into the folder at to, entry by entry, never
    // replacing; a sub-folder whose name is taken by a folder is merged the
    // same way; from is removed when it ends empty. True when all of it went.
    bool mergeFolder(const QString &from, const QString &to) const;

    // Both regular files of the same size and bytes.
    static bool sameContent(const QString &a, const QString &b);
    // Whether both places lie on one device (the nearest existing folder of `to`).
    static bool sameVolume(const QString &from, const QString &to);

private:
    Outcome replaceLink(const QString &from, const QString &to, bool trashedItem, QString *why) const;
    bool makeParent(const QString &from, const QString &to, QString *why) const;
    void dropTrashInfo(const QString &trashedPath) const;

    platform::FileOps m_ops;
};
