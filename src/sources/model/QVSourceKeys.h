#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QVSourceItem;
class QVSourceRemoval;

// The texts that the source registry and the source records share with the
// rest of the system: settings keys, the keys of a stored source entry and of
// the item dictionary a record is made from, notification names and payload
// keys. Stored settings and observers depend on them, so they keep their
// spelling.
namespace sourcekeys {

// Settings.
inline constexpr QLatin1String kFoldersToObserve{"folders_to_observe"};
inline constexpr QLatin1String kDatabasePathToRemove{"database_path_to_remove"};

// A stored entry of "folders_to_observe".
inline constexpr QLatin1String kBookmark{"bookmark"};
inline constexpr QLatin1String kVolumeUUID{"volume_uuid"};
inline constexpr QLatin1String kObservingHasStarted{"observing_has_started"};
inline constexpr QLatin1String kObservingIsOn{"observing_is_on"};
inline constexpr QLatin1String kCriteria{"criteria"};
inline constexpr QLatin1String kExcludedByLocation{"excluded_by_location"};
inline constexpr QLatin1String kExcludedByUser{"excluded_by_user"};
inline constexpr QLatin1String kDatabasePath{"database_path"};
inline constexpr QLatin1String kShowAcceptedDupes{"show_accepted_dupes"};
inline constexpr QLatin1String kRawExcludedExtensions{"raw_excluded_extensions"};
inline constexpr QLatin1String kSinceWhen{"since_when"};
inline constexpr QLatin1String kUUIDString{"uuid_string"};

// The item dictionary adds the resolved URL; a watch request adds these.
inline constexpr QLatin1String kUrl{"url"};
inline constexpr QLatin1String kNeedsSearch{"needsSearch"};
inline constexpr QLatin1String kSourceItem{"sourceItem"};
// A folder's or a change entry's path; searchkeys and indexerkeys share it.
inline constexpr QLatin1String kPath{"path"};

// Notifications, and their payload keys, each with the struct of its payload
// (platform::NotificationCenter::post/observe). Observers run on the posting
// thread (the notification centre delivers synchronously). Those of the
// watcher are in watcherkeys, of the indexer in indexerkeys, of the search in
// searchkeys.
inline constexpr QLatin1String kSourceItems{"sourceItems"};
inline constexpr QLatin1String kSelectRow{"selectRow"};
inline constexpr QLatin1String kIndexes{"indexes"};
inline constexpr QLatin1String kRow{"row"};
inline constexpr QLatin1String kMainWindowViewCntrl{"mainWindowViewCntrl"};
inline constexpr QLatin1String kInterfaceCntrl{"interfaceCntrl"};
inline constexpr QLatin1String kWindowTableView{"windowTableView"};
inline constexpr QLatin1String kPopoverTableView{"popoverTableView"};
inline constexpr QLatin1String kPauseForRemotion{"pauseForRemotion"};

// The payloads several notices share; each notice derives its own struct.
struct SourceItemNotice
{
    std::shared_ptr<QVSourceItem> sourceItem;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&SourceItemNotice::sourceItem, kSourceItem));
    }
};
// {"sourceItem", "pauseForRemotion"}: a watching request.
struct ObservationRequest
{
    std::shared_ptr<QVSourceItem> sourceItem;
    bool pauseForRemotion = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&ObservationRequest::sourceItem, kSourceItem),
                                      platform::field(&ObservationRequest::pauseForRemotion, kPauseForRemotion));
    }
};
// {"row"}: a row of a table.
struct RowNotice
{
    qint64 row = -1;
    static constexpr auto fields() { return platform::noticeFields(platform::field(&RowNotice::row, kRow)); }
};
// {"indexes": rows, "sourceItems": their records}.
struct RowsNotice
{
    QList<qint64> indexes;
    QList<std::shared_ptr<QVSourceItem>> sourceItems;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&RowsNotice::indexes, kIndexes),
                                      platform::field(&RowsNotice::sourceItems, kSourceItems));
    }
};

// What a record's row shows changed: one post per setter call, on the main
// thread. Object: the name.
inline constexpr QLatin1String kUpdateProgress{"updateProgress"};
struct UpdateProgress : SourceItemNotice
{
    static constexpr QLatin1String kName = kUpdateProgress;
};
// A record asks the shell for its home folder, on the thread that makes it.
// Object: the bundle identifier.
inline constexpr QLatin1String kAskForHomeFolder{"askForHomeFolder"};
struct AskForHomeFolder : SourceItemNotice
{
    static constexpr QLatin1String kName = kAskForHomeFolder;
};
// The launch load made a record (main thread). Object: the name.
inline constexpr QLatin1String kCreateView{"createView"};
struct CreateView
{
    static constexpr QLatin1String kName = kCreateView;
    std::shared_ptr<QVSourceItem> sourceItem;
    QObject *mainWindowViewCntrl = nullptr;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&CreateView::sourceItem, kSourceItem),
                                      platform::field(&CreateView::mainWindowViewCntrl, kMainWindowViewCntrl));
    }
};
// The list for a table (main thread). Object: the table, "windowTableView" or
// "popoverTableView"; "selectRow" only for the window's.
inline constexpr QLatin1String kShowItems{"showItems"};
struct ShowItems
{
    static constexpr QLatin1String kName = kShowItems;
    QList<std::shared_ptr<QVSourceItem>> sourceItems;
    std::optional<qint64> selectRow;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&ShowItems::sourceItems, kSourceItems),
                                      platform::field(&ShowItems::selectRow, kSelectRow));
    }
};
// Heard from the shell, object the name: {"interfaceCntrl",
// "mainWindowViewCntrl"}; the source list posts it bare.
inline constexpr QLatin1String kSetupWindow{"setupWindow"};
struct SetupWindow : platform::NoPayload
{
    static constexpr QLatin1String kName = kSetupWindow;
};
// Rows left the list, on the thread that removed them. Object: the name;
// "indexes": the rows, ascending, "sourceItems": their records.
inline constexpr QLatin1String kSourceItemsRemoved{"sourceItemsRemoved"};
struct SourceItemsRemoved : RowsNotice
{
    static constexpr QLatin1String kName = kSourceItemsRemoved;
};

// The watching requests the registry hears, each with its own name as object,
// from the interface (main thread) or from the registry's own commands.
inline constexpr QLatin1String kStartFirstObservation{"startFirstObservation"};
struct StartFirstObservation : SourceItemNotice
{
    static constexpr QLatin1String kName = kStartFirstObservation;
};
inline constexpr QLatin1String kStartObservation{"startObservation"};
struct StartObservation : ObservationRequest
{
    static constexpr QLatin1String kName = kStartObservation;
};
inline constexpr QLatin1String kPauseObservation{"pauseObservation"};
struct PauseObservation : ObservationRequest
{
    static constexpr QLatin1String kName = kPauseObservation;
};
// Stop every full index, and with "quit" YES end the application 0.5 s later.
// Heard with its own name as object, on the posting thread.
inline constexpr QLatin1String kStopIndexingAndQuit{"stopIndexingAndQuit"};
inline constexpr QLatin1String kQuit{"quit"};
struct StopIndexingAndQuit
{
    static constexpr QLatin1String kName = kStopIndexingAndQuit;
    bool quit = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&StopIndexingAndQuit::quit, kQuit));
    }
};
// To the interface: a first switch-on turned the record's switch on. Posted on
// the thread of the request; object: the name.
inline constexpr QLatin1String kSwitchButtonItem{"switchButtonItem"};
struct SwitchButtonItem : SourceItemNotice
{
    static constexpr QLatin1String kName = kSwitchButtonItem;
};
// To the window's table: redraw a row after a re-index or a pause, on the
// caller's thread. Object: "windowTableView".
inline constexpr QLatin1String kUpdateSourceItemCellView{"updateSourceItemCellView"};
struct UpdateSourceItemCellView : RowNotice
{
    static constexpr QLatin1String kName = kUpdateSourceItemCellView;
};
// A cell asks its table to select its row (main thread). Object: "windowTableView".
struct SelectRow : RowNotice
{
    static constexpr QLatin1String kName = kSelectRow;
};
// A source's found-duplicates badge changed. Object: the name.
inline constexpr QLatin1String kUpdatedDupesFoundBadge{"updatedDupesFoundBadge"};
struct UpdatedDupesFoundBadge : SourceItemNotice
{
    static constexpr QLatin1String kName = kUpdatedDupesFoundBadge;
};
// A library's folder was excluded from or given back to its enclosing source,
// on the thread of the exclusion pass. Object: the enclosing record; "appPath":
// the library's path. A "needSearching" for it follows.
inline constexpr QLatin1String kUpdateExcluded{"updateExcluded"};
inline constexpr QLatin1String kAppPath{"appPath"};
struct UpdateExcluded
{
    static constexpr QLatin1String kName = kUpdateExcluded;
    QString appPath;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&UpdateExcluded::appPath, kAppPath));
    }
};
// To the table named by "is_window_open": take these rows out (main thread,
// after an unmount). Object: the table.
inline constexpr QLatin1String kRemoveUnavailableSources{"removeUnavailableSources"};
struct RemoveUnavailableSources
{
    static constexpr QLatin1String kName = kRemoveUnavailableSources;
    QList<qint64> indexes;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&RemoveUnavailableSources::indexes, kIndexes));
    }
};
// The event name the registry is told for an unmount (Linux tells only after it).
inline constexpr QLatin1String kDidUnmount{"NSWorkspaceDidUnmountNotification"};
// The badge: the sum of the shown duplicates over the switched-on sources, on
// the caller's thread. Object: the name.
inline constexpr QLatin1String kAddBadgeImage{"addBadgeImage"};
inline constexpr QLatin1String kDupesCount{"dupesCount"};
struct AddBadgeImage
{
    static constexpr QLatin1String kName = kAddBadgeImage;
    quint64 dupesCount = 0;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&AddBadgeImage::dupesCount, kDupesCount));
    }
};

// Adding and removing sources. Each is posted with its own name as object,
// except "sourcesDidAdd" (object: the bundle identifier).
// "addFoldersAction" (main thread): none, or "items": file URLs of a drop.
inline constexpr QLatin1String kAddFoldersAction{"addFoldersAction"};
inline constexpr QLatin1String kItems{"items"};
struct AddFoldersAction
{
    static constexpr QLatin1String kName = kAddFoldersAction;
    std::optional<QList<QUrl>> items;
    static constexpr auto fields() { return platform::noticeFields(platform::field(&AddFoldersAction::items, kItems)); }
};
// "setupSources": {"folderURLs", "alreadyAdded"}; an undone removal adds
// "insertAtIndex" (rows) and "sourceItems" (the records), one per URL.
inline constexpr QLatin1String kSetupSources{"setupSources"};
inline constexpr QLatin1String kFolderURLs{"folderURLs"};
inline constexpr QLatin1String kAlreadyAdded{"alreadyAdded"};
inline constexpr QLatin1String kInsertAtIndex{"insertAtIndex"};
struct SetupSources
{
    static constexpr QLatin1String kName = kSetupSources;
    QList<QUrl> folderURLs;
    bool alreadyAdded = false;
    std::optional<QList<qint64>> insertAtIndex;
    std::optional<QList<std::shared_ptr<QVSourceItem>>> sourceItems;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&SetupSources::folderURLs, kFolderURLs),
                                      platform::field(&SetupSources::alreadyAdded, kAlreadyAdded),
                                      platform::field(&SetupSources::insertAtIndex, kInsertAtIndex),
                                      platform::field(&SetupSources::sourceItems, kSourceItems));
    }
};
// After the folders of a request were filtered and handed on (main thread).
inline constexpr QLatin1String kSourcesDidAdd{"sourcesDidAdd"};
struct SourcesDidAdd : platform::NoPayload
{
    static constexpr QLatin1String kName = kSourcesDidAdd;
};
// A folder being added is a known source switched on before (main thread):
// {"path" (searchkeys::kPath), "observing_is_on": YES}.
inline constexpr QLatin1String kUpdatedPausedItem{"updatedPausedItem"};
struct UpdatedPausedItem
{
    static constexpr QLatin1String kName = kUpdatedPausedItem;
    QString path;
    bool observingIsOn = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&UpdatedPausedItem::path, kPath),
                                      platform::field(&UpdatedPausedItem::observingIsOn, kObservingIsOn));
    }
};
// A source left the list (main thread).
inline constexpr QLatin1String kRemoveItem{"removeItem"};
struct RemoveItem
{
    static constexpr QLatin1String kName = kRemoveItem;
    QUrl url;
    std::shared_ptr<QVSourceItem> sourceItem;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&RemoveItem::url, kUrl),
                                      platform::field(&RemoveItem::sourceItem, kSourceItem));
    }
};
// Rows came back into the list (main thread). Object: the name; "indexes":
// the rows, "sourceItems": their records.
inline constexpr QLatin1String kSourceItemsInserted{"sourceItemsInserted"};
struct SourceItemsInserted : RowsNotice
{
    static constexpr QLatin1String kName = kSourceItemsInserted;
};
// The source list: a removal asked for (object: the table name; "sender": the
// asking removal), an undone removal for the content host, the content pane
// to show.
inline constexpr QLatin1String kRemoveUserChosenSources{"removeUserChosenSources"};
inline constexpr QLatin1String kSender{"sender"};
struct RemoveUserChosenSources
{
    static constexpr QLatin1String kName = kRemoveUserChosenSources;
    QList<qint64> indexes;
    QVSourceRemoval *sender = nullptr;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&RemoveUserChosenSources::indexes, kIndexes),
                                      platform::field(&RemoveUserChosenSources::sender, kSender));
    }
};
inline constexpr QLatin1String kUndoRemoved{"undoRemoved"};
struct UndoRemoved
{
    static constexpr QLatin1String kName = kUndoRemoved;
    QList<qint64> insertAtIndex;
    QList<std::shared_ptr<QVSourceItem>> sourceItems;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&UndoRemoved::insertAtIndex, kInsertAtIndex),
                                      platform::field(&UndoRemoved::sourceItems, kSourceItems));
    }
};
inline constexpr QLatin1String kShowView{"showView"};
struct ShowView : SourceItemNotice
{
    static constexpr QLatin1String kName = kShowView;
};
// The shell: a library source the user refused its home folder to goes.
// Object: the bundle identifier.
inline constexpr QLatin1String kRemoveAppItem{"removeAppItem"};
struct RemoveAppItem : SourceItemNotice
{
    static constexpr QLatin1String kName = kRemoveAppItem;
};
// To the interface, from a source's row or the popover: show the list in its
// window (main thread). Object: the name.
inline constexpr QLatin1String kDetachWindow{"detachWindow"};
struct DetachWindow : platform::NoPayload
{
    static constexpr QLatin1String kName = kDetachWindow;
};
// To a source's tab bar: select the tab of this "name" (main thread).
// Object: the source's content pane (its tab selection object).
inline constexpr QLatin1String kUpdateTabSelectionWithName{"updateTabSelectionWithName"};
inline constexpr QLatin1String kTabNameKey{"name"};
struct UpdateTabSelectionWithName
{
    static constexpr QLatin1String kName = kUpdateTabSelectionWithName;
    QString name;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&UpdateTabSelectionWithName::name, kTabNameKey));
    }
};
// The removal question's suppression setting.
inline constexpr QLatin1String kHideRemoveFolder{"hide_remove_folder"};

// Settings the registry reads.
inline constexpr QLatin1String kShowResultWhenPaused{"show_result_when_paused"};
inline constexpr QLatin1String kIsWindowOpen{"is_window_open"};

// Table tags of the registry: both tables, the popover's, the window's.
inline constexpr qint64 kBothTablesTag = 0;
inline constexpr qint64 kPopoverTableTag = 1;
inline constexpr qint64 kWindowTableTag = 2;

} // namespace sourcekeys
