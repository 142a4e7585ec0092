#pragma once

// Fixtures of the result controller tests: a switched-on source with its
// index file (the search tests' fixture), a result controller over it with a
// recording list and pane, found-node lists made from the index's rows, and
// the index's group numbers and flags read back.
#include "../sources/SearchTestSupport.h"

#include "TestEnv.h"

#include "library/QVFilesUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "results/QVResultCntrl.h"
#include "results/QVResultContentPane.h"
#include "results/QVResultListInterface.h"
#include "sources/search/TreeToCheck.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace resulttest {

using searchtest::Record;

// Stands in for the duplicates list.
class RecordingList : public QVResultListInterface
{
public:
    void showResult() override { ++showResultCount; }
    void showHiddenColumn(bool show) override
    {
        ++showHiddenColumnCount;
        lastShowHiddenColumn = show;
    }
    void updateMenusWithFlag(bool flag) override { lastMenusFlag = flag; }

    std::recursive_mutex &resultLock() const override { return m_lock; }
    // The listed items are set by the test (setListed); selected rows for tag 7.
    std::vector<QVFoundItemPtr> itemsToMarkWithTag(qint64 tag) const override
    {
        EXPECT_TRUE(platform::isMainThread());
        std::lock_guard lock(m_dataMutex);
        return tag == 7 ? m_selected : m_listed;
    }
    std::vector<QVFoundItemPtr> foundItems() const override
    {
        std::lock_guard lock(m_dataMutex);
        return m_listed;
    }
    void reloadCheckColumn() override
    {
        EXPECT_TRUE(platform::isMainThread());
        ++reloadCheckColumnCount;
    }
    void setListed(const std::vector<QVFoundItemPtr> &listed, const std::vector<QVFoundItemPtr> &selected = {})
    {
        std::lock_guard lock(m_dataMutex);
        m_listed = listed;
        m_selected = selected;
    }

    std::atomic<int> reloadCheckColumnCount{0};
    std::atomic<int> showResultCount{0};
    std::atomic<int> showHiddenColumnCount{0};
    std::atomic<bool> lastShowHiddenColumn{false};
    std::atomic<bool> lastMenusFlag{false};

private:
    // The list's lock, which the controller holds while it marks; the
    // recorded rows have a mutex of their own, as a list's main-thread rows
    // need none of that lock.
    mutable std::recursive_mutex m_lock;
    mutable std::mutex m_dataMutex;
    std::vector<QVFoundItemPtr> m_listed;   // under m_dataMutex
    std::vector<QVFoundItemPtr> m_selected; // under m_dataMutex
};

// Stands in for the content pane; its setters run on the main thread.
class RecordingPane : public QVResultContentPane
{
public:
    void setIsLoadingItemsToShow(bool loading) override
    {
        EXPECT_TRUE(platform::isMainThread());
        isLoadingItemsToShow = loading;
        ++loadingChanges;
    }
    void setIsLoadingHiddenItems(bool loading) override { isLoadingHiddenItems = loading; }
    void setPartialAppSupportedItemsCount(quint64 count) override { partialCount = count; }
    bool dupesTabIsSelected() const override
    {
        EXPECT_TRUE(platform::isMainThread());
        return dupesTabShown;
    }

    std::atomic<bool> isLoadingItemsToShow{false};
    std::atomic<bool> isLoadingHiddenItems{false};
    std::atomic<int> loadingChanges{0};
    std::atomic<quint64> partialCount{0};
    std::atomic<bool> dupesTabShown{true};
};

// One file of the index as the tests read it back.
struct StoredFile
{
    qint64 fileID = 0;
    qint64 group = 0;
    bool accepted = false;
    bool hidden = false;
};

class ResultTest : public searchtest::SearchTest
{
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        QVResultCntrl::setListCntrlFactory([this](const QVariantMap &entries) {
            listEntries = entries;
            return list;
        });
    }

    void TearDown() override
    {
        settle();
        cntrl.reset();
        QVResultCntrl::setListCntrlFactory({});
        SearchTest::TearDown();
    }

    // The controller of the fixture's source; its stored load has ended.
    void makeController(const Record &record = nullptr)
    {
        const Record target = record ? record : source;
        cntrl = QVResultCntrl::initWithDictionary(
            {{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(target)},
             {QString(QVResultCntrl::kContentCntrl),
              platform::variantFromPointer(std::static_pointer_cast<QVResultContentPane>(pane))}});
        cntrl->setGoneFilesReceiver(gone);
        cntrl->setBadgeImagePresenter(badge);
        settle();
    }

    // Every queued task of the controller has run (the main thread serving
    // their waits meanwhile).
    void settle()
    {
        ASSERT_TRUE(
            testenv::waitFor([] { return resultOperationQueue().operationCount() == 0; }, std::chrono::seconds(20)));
        ASSERT_TRUE(testenv::runQueuedMainCalls());
    }

    // The rows of the index by partial path.
    std::map<QString, QVariantMap> rowsByPath(const Record &record = nullptr)
    {
        const Record target = record ? record : source;
        const QString fields = QStringLiteral("file_ID, partial_path, tot_size, file_modified_date, hash, "
                                              "duplicate_group_id, duplicate_is_accepted, duplicate_accepted_date, "
                                              "hidden_by_the_system");
        const std::optional<QVariantList> rows = target->sqlLite()->dataFromSQLDatabase(
            target->databasePath(), QStringLiteral("SELECT %1 FROM QVVfiles").arg(fields), fields);
        std::map<QString, QVariantMap> byPath;
        for (const QVariant &row : rows.value_or(QVariantList()))
            byPath[row.toMap().value(QStringLiteral("partial_path")).toString()] = row.toMap();
        return byPath;
    }

    std::map<QString, StoredFile> stored(const Record &record = nullptr)
    {
        std::map<QString, StoredFile> files;
        for (const auto &[path, row] : rowsByPath(record))
            files[path] = {row.value(QStringLiteral("file_ID")).toLongLong(),
                           row.value(QStringLiteral("duplicate_group_id")).toLongLong(),
                           row.value(QStringLiteral("duplicate_is_accepted")).toLongLong() != 0,
                           row.value(QStringLiteral("hidden_by_the_system")).toLongLong() != 0};
        return files;
    }

    // A found-node list as a search hands it on: the groups (number ->
    // partial paths) made from the index's rows of those files.
    std::shared_ptr<FoundNodeList> foundList(const std::vector<std::pair<quint64, QStringList>> &groups,
                                             const Record &record = nullptr)
    {
        const Record target = record ? record : source;
        const std::map<QString, QVariantMap> rows = rowsByPath(target);
        FoundNodeCell *first = nullptr;
        FoundNodeCell **tail = &first;
        for (const auto &[group, paths] : groups) {
            for (const QString &partial : paths) {
                const auto row = rows.find(partial);
                EXPECT_NE(row, rows.end()) << qPrintable(partial);
                if (row == rows.end())
                    continue;
                auto *node = new TreeToCheck;
                node->item = QVSearchItem::itemWithDictionary(row->second, folderOf(target) + partial, false);
                node->groupID = group;
                node->isGrouped = 1;
                *tail = new FoundNodeCell{node, nullptr};
                tail = &(*tail)->next;
            }
        }
        return std::make_shared<FoundNodeList>(first);
    }

    static QVariantMap payload(const std::shared_ptr<FoundNodeList> &list)
    {
        return {{QString(searchkeys::kResultFoundItems), platform::variantFromPointer(list)},
                {QString(searchkeys::kResultSearchWasStoppedByUser), false},
                {QString(searchkeys::kItemsFoundCount), list->count()}};
    }

    // Hands the result on as the search does (main thread) and waits for its
    // merge; extra: more payload (the pass numbers, the sizes of a pass over some).
    void deliver(const std::shared_ptr<FoundNodeList> &list, const Record &record = nullptr,
                 const QVariantMap &extra = {})
    {
        const quint64 before = cntrl->mergesFinished();
        QVariantMap userInfo = payload(list);
        userInfo.insert(extra);
        platform::NotificationCenter::defaultCenter().post(
            searchkeys::kSearchDidComplete,
            platform::NotificationObject(static_cast<const void *>((record ? record : source).get())), userInfo);
        ASSERT_TRUE(testenv::waitFor([&] { return cntrl->mergesFinished() > before; }, std::chrono::seconds(20)));
        settle();
    }

    // The held item of a file (partial path), or null.
    QVFoundItemPtr itemAt(const QString &partial) const
    {
        const QString key = QVFilesUtilities::sharedControl()->setAbsolutePath(folderOf(source) + partial);
        for (const QVFoundItemPtr &item : cntrl->allItems())
            if (item->keyPath() == key)
                return item;
        return nullptr;
    }

    // Held files' partial paths by group number, each group sorted.
    std::map<qint64, QStringList> heldGroups() const
    {
        const QString prefix = QVFilesUtilities::sharedControl()->setAbsolutePath(folderOf(source));
        std::map<qint64, QStringList> groups;
        for (const QVFoundItemPtr &item : cntrl->allItems())
            groups[item->groupID()] << item->keyPath().mid(prefix.size());
        for (auto &[group, paths] : groups)
            paths.sort();
        return groups;
    }

    // Every held file's partial path, by group then path.
    QStringList heldPaths() const
    {
        QStringList paths;
        for (const auto &[number, files] : heldGroups())
            paths << files;
        return paths;
    }

    std::shared_ptr<RecordingList> list = std::make_shared<RecordingList>();
    std::shared_ptr<RecordingPane> pane = std::make_shared<RecordingPane>();
    QVariantMap listEntries;
    std::shared_ptr<QVResultCntrl> cntrl;
};

} // namespace resulttest
