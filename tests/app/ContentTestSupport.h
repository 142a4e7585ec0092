/*
 * Gives the content tests a common start and the steps to put a pane with results on screen.
 * ContentTest sets the process-wide defaults, alerts and animation factor before each test. A test
 * then makes a host, creates a record with newRecord(), and drives the host through createView()
 * and showView(), which only post notifications. foundItemOf() and listItems() fill the pane's
 * list directly, without a search.
 */
#pragma once

// Fixtures of the content host and pane tests: source records over temporary
// folders, animations at 0, a fresh defaults store and recording alerts.
#include "../sources/SourceTestSupport.h"

#include "TestEnv.h"

#include "app/content/QVContentAppDelegate.h"
#include "app/content/QVContentViewCntrl.h"
#include "app/content/QVMainContentViewCntrl.h"
#include "app/content/QVQuickLookPanel.h"
#include "app/content/QVRemovalUndoTarget.h"
#include "app/settings/QVSettingsCntrl.h"
#include "app/tabs/QVTabSettings.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVListSorting.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>
#include <vector>

namespace contenttest {

// A found item of path, as a search groups it.
inline QVFoundItemPtr foundItemOf(const QString &path, quint64 id, qint64 group)
{
    TreeToCheck node;
    // The size is read from disk, so the file should be written first; for a missing one QFileInfo
    // gives 0. The modification date is the same for all items, so it cannot tell them apart.
    node.item = QVSearchItem::itemWithDictionary(
        {{"file_ID", qint64(id)}, {"tot_size", qint64(QFileInfo(path).size())}, {"file_modified_date", 600000000.5}},
        path, false);
    // Items given the same number belong to one group of duplicates, as two calls with group 1 do.
    node.groupID = group;
    node.isGrouped = 1;
    return QVFoundItem::itemWithTreeNode(node);
}

// Puts items into the rows of the pane's real list (made by the registered
// list factory), sorted as a result is; false without such a list.
inline bool listItems(const QVContentViewCntrl &pane, const std::vector<QVFoundItemPtr> &items)
{
    const auto list = std::dynamic_pointer_cast<QVResultListCntrl>(pane.resultCntrl()->listCntrl());
    // The cast gives null when the list is missing or of another class, as when no list factory
    // was registered before the pane was made.
    if (!list)
        return false;
    QVResultListModel::CellsByItem cells;
    // Cells are keyed by the item's address, so the rows must be built from these same item
    // objects, not from equal copies.
    for (const QVFoundItemPtr &item : items)
        cells.emplace(item.get(), QVListRowCells::cellsOfItem(*item, true));
    list->model()->replaceRows(QVListSorting::sortedGroupWithArray(items, QVListSorting::defaultSortDescriptors()),
                               cells);
    return true;
}

class ContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        // As start-up registers it: the panes' two tabs.
        QVTabSettings::registerTabDefaults();
        QVAnimationFactor::setFactor(0);
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        // The presenter replaced here is kept, so that TearDown can put it back.
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        setContentAppDelegate(nullptr);
        setCurrentQuickLookPanel(nullptr);
        QVContentViewCntrl::resetQuickLookPreparationForTesting();
    }
    void TearDown() override
    {
        // Queued calls run first, while the recording alerts are still in place to receive what
        // they show.
        testenv::runQueuedMainCalls();
        QVRemovalUndoTarget::setPerformerForTesting({});
        QVMainContentViewCntrl::setPaneFactory({});
        platform::setCurrentAlertPresenter(previousAlerts);
        setContentAppDelegate(nullptr);
        QVAnimationFactor::setFactor(1);
    }

    // A record of a new folder of the temporary tree (not switched on).
    std::shared_ptr<QVSourceItem> newRecord(const QString &name)
    {
        // The folder is named after the record, so two records in one test need different names.
        const QString folder = tree.createDir(name);
        return QVSourceItem::initWithDictionary(sourcetest::itemFor(folder), nullptr);
    }

    static void post(const QString &name, const QVariantMap &info)
    {
        platform::NotificationCenter::defaultCenter().post(name, platform::NotificationObject(name), info);
    }
    static void createView(const std::shared_ptr<QVSourceItem> &record, QObject *windowCntrl = nullptr)
    {
        // A host must already exist to answer; the pane is then found through the record's
        // contentCntrl(). Without a window controller the key is still sent, holding a null
        // QObject pointer.
        post(sourcekeys::kCreateView, {{sourcekeys::kSourceItem, platform::variantFromPointer(record)},
                                       {sourcekeys::kMainWindowViewCntrl, QVariant::fromValue(windowCntrl)}});
    }
    static void showView(const std::shared_ptr<QVSourceItem> &record)
    {
        post(sourcekeys::kShowView, {{sourcekeys::kSourceItem, platform::variantFromPointer(record)}});
    }

    testenv::TempTree tree;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

} // namespace contenttest
