#pragma once

#include "removal/QVUndoMovedItem.h"

#include <QUrl>
#include <QVariantMap>

#include <memory>

class QVRemove;

// The keys of a trashed item's record (the restore file's "undoItems" entries).
inline constexpr char kUndoCurrPositionKey[] = "currPosition";
inline constexpr char kUndoOldPositionKey[] = "oldPosition";
inline constexpr char kUndoAliasWasCreatedKey[] = "aliasWasCreated";
inline constexpr char kUndoIsiTunesItemKey[] = "isiTunesItem";
// The keys of a Photos marking's record.
inline constexpr char kPhotosUndoKeywordKey[] = "keyword";
inline constexpr char kPhotosUndoIDsKey[] = "IDs";
inline constexpr char kPhotosUndoSoutcePathKey[] = "soutcePath";

// Where the removal engine hands the records of a session: the recording side
// of the undo and restore controller (QVRestoreRemovedFiles), which
// implements it and installs itself as the current one. Until then, and in
// tests, QVRecordingUndoRecords keeps them. Called from the removal queue.
class QVUndoRecords
{
public:
    virtual ~QVUndoRecords();

    // A new session: every session list starts empty; engine is held weakly.
    virtual void initializeRegisterSessionWithDelegate(QVRemove *engine) = 0;
    // The source's folder, once per session.
    virtual void addRootPathWithURL(const QUrl &url) = 0;
    // Before an item leaves its place for the Trash: its record without
    // "currPosition", and its old path. The record leads the Trash: false,
    // with the reason, when it could not be kept, and the item stays.
    virtual bool willTrashItem(const QVariantMap &record, const QString &oldPath, QString *error);
    // One trashed item (the keys above; "currPosition" is bookmark data of its
    // place in the Trash, trashedPath that place).
    virtual void addItemToPermanentUndo(const QVariantMap &record, const QString &trashedPath) = 0;
    // One file moved or copied to the destination.
    virtual void addStandardUndo(const QVUndoMovedItemPtr &record) = 0;
    virtual void addItunesUndo(const QVUndoMovedItemPtr &record) = 0;
    // One Photos marking ({"keyword", "IDs", "soutcePath"}).
    virtual void addPhotosUndo(const QVariantMap &record) = 0;
    // One folder made below the destination, outermost first.
    virtual void addCreatedFolderUndo(const QUrl &folder) = 0;
    // After the trash pass: the restore file of the trashed items.
    virtual void createPermanentFile() = 0;
    // At the end of a session that leaves something to undo (trash: only its Photos marking).
    virtual void implementUndoWithAction(bool isMoveToTrash) = 0;
};

// The records of the running program; null until one is installed (the
// engine then keeps no undo records: trashed items keep their info files).
std::shared_ptr<QVUndoRecords> currentUndoRecords();
// Replaces it; answers the previous one.
std::shared_ptr<QVUndoRecords> setCurrentUndoRecords(std::shared_ptr<QVUndoRecords> records);
