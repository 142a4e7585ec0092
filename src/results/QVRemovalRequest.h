#pragma once

#include "platform/notifications/NoticeFields.h"
#include "results/QVFoundItem.h"

#include <QLatin1String>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QVResultCntrl;
class QVSourceItem;

// What the result controller hands to the removal sheet when the user removes
// the marked copies of a source: the removal request. The sheet reads it once
// at creation; the engine then reads the sheet. Each field is named after the
// request's key (the keys below) or, for the two the sheet derives, after the
// sheet's accessor.
struct QVRemovalRequest
{
    // The request's keys.
    static constexpr QLatin1String kItemsToRemove{"itemsToRemove"};
    static constexpr QLatin1String kItemsInGroupCountDict{"itemsInGroupCountDict"};
    static constexpr QLatin1String kSize{"size"};
    static constexpr QLatin1String kIsEmptyFolders{"isEmptyFolders"};
    static constexpr QLatin1String kAreFiles{"areFiles"};
    static constexpr QLatin1String kUndoMarkTarget{"undoMarkTarget"};
    static constexpr QLatin1String kSourceItem{"sourceItem"};
    static constexpr QLatin1String kResultCntrl{"resultCntrl"};
    static constexpr QLatin1String kParentWindow{"parentWindow"};

    // The sheet's notifications to the result controller, each with the result
    // controller (QVResultCntrl *) as object:
    // - "itemsDidRemove", once, when the engine has finished and removed
    //   something; payload {"removedItems": std::vector<QVFoundItemPtr>,
    //   "isMoveToTrash": bool} (itemsDidRemovePayload below);
    // - "removeDidEnd", when the sheet closes (also when nothing was removed,
    //   or the sheet was cancelled before it started), on the main thread.
    static constexpr QLatin1String kItemsDidRemove{"itemsDidRemove"};
    static constexpr QLatin1String kRemoveDidEnd{"removeDidEnd"};
    static constexpr QLatin1String kRemovedItems{"removedItems"};
    static constexpr QLatin1String kIsMoveToTrash{"isMoveToTrash"};
    struct ItemsDidRemove
    {
        static constexpr QLatin1String kName = kItemsDidRemove;
        std::vector<QVFoundItemPtr> removedItems;
        bool isMoveToTrash = false;
        static constexpr auto fields()
        {
            return platform::noticeFields(platform::field(&ItemsDidRemove::removedItems, kRemovedItems),
                                          platform::field(&ItemsDidRemove::isMoveToTrash, kIsMoveToTrash));
        }
    };
    struct RemoveDidEnd : platform::NoPayload
    {
        static constexpr QLatin1String kName = kRemoveDidEnd;
    };

    // The marked copies among the listed items, in list order.
    std::vector<QVFoundItemPtr> itemsToRemove;
    // Group number -> number of items of that group in the whole result. One
    // dictionary, held by the sheet and changed by the engine's trash pass
    // (lowered per selected item, raised again after the checks).
    std::shared_ptr<std::map<qint64, quint64>> itemsInGroupCountDict;
    // Total size in bytes of itemsToRemove.
    quint64 size = 0;
    bool isEmptyFolders = false;
    // Always true from the result controller.
    bool areFiles = true;
    // The target of the mark undo's actions in the parent window's undo
    // manager (platform::UndoManager), compared by identity only and never
    // dereferenced: the sheet removes that target's actions at its start.
    const void *undoMarkTarget = nullptr;
    std::weak_ptr<QVSourceItem> sourceItem;
    std::weak_ptr<QVResultCntrl> resultCntrl;
    // The window of the duplicates table, parent of the sheet (may be null
    // headless).
    QPointer<QWidget> parentWindow;

    // Derived from the source when the request is made: an application source
    // of the Photos library (app tag 1), whose items get a keyword instead of
    // leaving the disk; an application source of the iTunes library (app tag 4).
    bool isOnlyPhotos = false;
    bool isiTunesSearch = false;
    // The kept copy of each group for the hard links that replace removed
    // copies (QVResultCntrl::masterForAliasArrayWithArray over itemsToRemove,
    // taken while the marks were collected): at most one per group, in
    // group-number order, only for a group of which exactly one copy stays and
    // no item is a Photos or iTunes library item.
    std::vector<QVFoundItemPtr> mastersAlias;

    // The payload of "itemsDidRemove", and its two entries read back (an entry
    // of another type reads as empty / false).
    static QVariantMap itemsDidRemovePayload(const std::vector<QVFoundItemPtr> &removedItems, bool isMoveToTrash);
    static std::vector<QVFoundItemPtr> removedItemsOfPayload(const QVariantMap &userInfo);
    static bool isMoveToTrashOfPayload(const QVariantMap &userInfo);
};
