#include "sources/list/QVSourceRemoval.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "platform/files/SecurityScope.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/undo/UndoManager.h"
#include "sources/list/QVSourceListView.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace sourcekeys;

namespace {

constexpr QLatin1String kRemoveFolder{"remove_folder"};
constexpr QLatin1String kRemoveFolderMess{"remove_folder_mess"};
constexpr QLatin1String kRemoveFolderNoUndoMess{"remove_folder_no_undo_mess"};
constexpr QLatin1String kRemoveButton{"remove_button"};
constexpr QLatin1String kDontRemoveButton{"dont_remove_button"};
constexpr QLatin1String kUndoRemovedSourceSing{"undo_removed_source_sing"};
constexpr QLatin1String kUndoRemovedSources{"undo_removed_sources"};
constexpr qint64 kFirstButton = 1000;

platform::NotificationCenter &center()
{
    return platform::NotificationCenter::defaultCenter();
}

QList<qint64> rowsOf(const QVariant &value)
{
    QList<qint64> rows;
    for (const QVariant &row : value.toList())
        rows.append(row.toLongLong());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The index a removed source leaves behind. A first index still running has
// no path on the record yet: the file it is writing is the one to delete.
QString databaseToRemove(const QVSourceItem &record)
{
    const QString path = record.databasePath();
    if (!path.isEmpty() || !record.isIndexing())
        return path;
    return record.databaseFilePath();
}

} // namespace

QVSourceRemoval::QVSourceRemoval(std::shared_ptr<QVSourcesCntrl> registry, QVSourceListView *view,
                                 const QString &tableName)
    : QVSourceRemoval(Registry([registry = std::move(registry)] { return registry; }), view, tableName)
{
}

QVSourceRemoval::QVSourceRemoval(Registry registry, QVSourceListView *view,
                                 const QString &tableName)
    : m_registry(std::move(registry)), m_view(view), m_tableName(tableName), m_rule(view)
{
    center().addObserver(
        kRemoveUserChosenSources, tableName,
        [this](const platform::Notification &notification) { removeUserChosenSources(notification); }, this);
    center().addObserver(
        kRemoveUnavailableSources, tableName,
        [this](const platform::Notification &notification) { removeUnavailableSources(notification); }, this);
    center().addObserver(
        kRemoveAppItem, QString::fromLatin1(platform::kBundleIdentifier),
        [this](const platform::Notification &notification) { removeAppItem(notification); }, this);
    center().addObserver(
        kShowItems, tableName,
        [this](const platform::Notification &) {
            if (m_sourcesToRemove.isEmpty())
                return;
            const std::weak_ptr<bool> alive = m_alive;
            QTimer::singleShot(m_appItemsDelay, QCoreApplication::instance(), [this, alive] {
                if (alive.lock())
                    doRemoveAppItems();
            });
        },
        this);
}

QVSourceRemoval::~QVSourceRemoval()
{
    center().removeObserver(this);
    // The undo entries hold this object as their target.
    if (m_undoManager)
        m_undoManager->removeAllActionsWithTarget(this);
}

std::shared_ptr<QVSourcesCntrl> QVSourceRemoval::registry() const
{
    return m_registry ? m_registry() : nullptr;
}

QVNestedSourceRule::SourceItems QVSourceRemoval::items() const
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    return sources ? sources->sourceItems().value_or(QVNestedSourceRule::SourceItems())
                   : QVNestedSourceRule::SourceItems();
}

void QVSourceRemoval::removeItemWithRow(const QList<qint64> &rows)
{
    QVariantList indexes;
    for (qint64 row : rows)
        indexes.append(row);
    center().post(kRemoveUserChosenSources, m_tableName,
                  {{kIndexes, indexes}, {kSender, platform::variantFromPointer(this)}});
}

void QVSourceRemoval::removeUserChosenSources(const platform::Notification &notification)
{
    const QList<qint64> rows = rowsOf(notification.userInfo().value(kIndexes));
    const QString message = items().size() == 1 ? QString(kRemoveFolderNoUndoMess) : QString(kRemoveFolderMess);
    const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUserWithView(
        kRemoveFolder, message, {}, kRemoveButton, kDontRemoveButton, QString(), kHideRemoveFolder, false);
    if (answer == kFirstButton)
        removeSource(rows);
}

void QVSourceRemoval::removeSource(const QList<qint64> &requested)
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    const QList<qint64> rows = rowsOf(QVariant(QVariantList(requested.cbegin(), requested.cend())));
    if (!sources || rows.isEmpty() || rows.last() >= items().size() || rows.first() < 0)
        return;
    QStringList databases;
    Removals removed;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const qint64 row = *it;
        const QVNestedSourceRule::SourceItems listed = items();
        const std::shared_ptr<QVSourceItem> record = listed.at(row);
        const bool selected = m_view && m_view->selectedRows().contains(row);
        record->setRowWasSelected(selected);

        // Off while the rule runs, so the sources inside it are released.
        const bool wasOn = record->switchIsOn();
        record->setSwitchIsOn(false);
        m_rule.pauseRelativeFolders(listed);
        record->setSwitchIsOn(wasOn);

        const QString database = databaseToRemove(*record);
        removed.append({record, row, database});
        if (!database.isEmpty())
            databases.append(database);

        sources->removeSourcesAtRows({row});
        center().post(kRemoveItem, QString(kRemoveItem),
                      {{kUrl, record->url()}, {kSourceItem, platform::variantFromPointer(record)}});
        rowsLeft(selected, row);
    }
    platform::standardUserDefaults().updateArray(kDatabasePathToRemove, [&](QVariantList &paths) {
        for (const QString &database : std::as_const(databases))
            if (!paths.contains(database))
                paths.append(database);
    });
    if (m_view)
        m_view->adjustSwitchColumn();

    platform::UndoManager *undo = m_view ? m_view->undoManager() : nullptr;
    if (removed.isEmpty() || !undo)
        return;
    m_undoManager = undo;
    undo->registerUndoWithTarget(this, &QVSourceRemoval::undoRemovedSources, removed);
    undo->setActionName(removed.size() == 1
                            ? platform::localizedString(kUndoRemovedSourceSing)
                            : platform::fillPlaceholders(platform::localizedString(kUndoRemovedSources),
                                                         {QVNumberUtilities::sharedControl()->numberToFormatString(
                                                             double(removed.size()))}));
}

void QVSourceRemoval::rowsLeft(bool rowWasSelected, qint64 row)
{
    if (!items().isEmpty()) {
        if (rowWasSelected && m_view) {
            if (row == 0)
                m_view->setLastSelectedRow(-1);
            m_view->selectRow(0);
        }
        return;
    }
    if (m_view)
        m_view->setLastSelectedRow(-1);
    center().post(kSetupWindow, QString(kSetupWindow));
}

void QVSourceRemoval::undoRemovedSources(const Removals &removed)
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    if (!sources)
        return;
    QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    QVariantList urls;
    QVariantList indexes;
    QVariantList records;
    QStringList databases;
    qint64 rowToSelect = -1;
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
        const std::shared_ptr<QVSourceItem> &record = it->record;
        if (!record)
            continue;
        // Deleted, added again, or on a volume that went away: it stays out.
        const QString path = record->path();
        if (path.isEmpty() || files->directoryInfoForURL(record->url()).isEmpty()
            || indexOfPathSourceItemInArray(items(), path) != kNotFound)
            continue;
        if (!platform::startAccessingSecurityScopedResource(record->url()))
            continue;
        // As an add does: the working layout before the first row, or the
        // first-run view shown since the last removal hides what comes back.
        sources->checkForSetupWorkWindow();
        if (sources->insertSourceItem(record, it->indexInArray) < 0) {
            platform::stopAccessingSecurityScopedResource(record->url());
            continue;
        }
        urls.append(record->url());
        indexes.append(it->indexInArray);
        records.append(platform::variantFromPointer(record));
        databases.append(it->databasePath);
        if (record->rowWasSelected()) {
            record->setRowWasSelected(false);
            rowToSelect = it->indexInArray;
        }
    }
    if (!records.isEmpty()) {
        platform::standardUserDefaults().updateArray(kDatabasePathToRemove, [&](QVariantList &paths) {
            paths.removeIf([&](const QVariant &listed) {
                return !listed.toString().isEmpty() && databases.contains(listed.toString());
            });
        });
        m_rule.pauseRelativeFolders(items());
        if (m_view)
            m_view->adjustSwitchColumn();
        center().post(kSetupSources, QString(kSetupSources),
                      {{kFolderURLs, urls}, {kInsertAtIndex, indexes}, {kSourceItems, records}, {kAlreadyAdded, true}});
        center().post(kUndoRemoved, QString(kUndoRemoved), {{kInsertAtIndex, indexes}, {kSourceItems, records}});
        if (rowToSelect >= 0 && m_view) {
            if (m_view->lastSelectedRow() == rowToSelect)
                m_view->setLastSelectedRow(-1);
            m_view->selectRow(rowToSelect);
        }
    }
    // What this undo registers is a redo of nothing: it is taken off on the
    // next turn of the event loop, so the Edit menu offers no redo.
    platform::UndoManager *undo = m_view ? m_view->undoManager() : nullptr;
    if (!undo)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    undo->registerUndoWithTarget(static_cast<const void *>(application), [] {});
    QPointer<platform::UndoManager> guard(undo);
    QTimer::singleShot(0, undo, [guard, application] {
        if (guard)
            guard->removeAllActionsWithTarget(application);
    });
}

void QVSourceRemoval::removeAppItem(const platform::Notification &notification)
{
    if (const auto record = platform::sharedFromVariant<QVSourceItem>(notification.userInfo().value(kSourceItem)))
        m_sourcesToRemove.append(record);
}

void QVSourceRemoval::doRemoveAppItems()
{
    const QList<std::shared_ptr<QVSourceItem>> queued = std::exchange(m_sourcesToRemove, {});
    for (const std::shared_ptr<QVSourceItem> &record : queued) {
        const qint64 row = items().indexOf(record);
        if (row >= 0)
            removeSource({row});
    }
}

void QVSourceRemoval::removeUnavailableSources(const platform::Notification &notification)
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    if (!sources)
        return;
    const QList<qint64> rows = rowsOf(notification.userInfo().value(kIndexes));
    if (m_view) {
        const QList<qint64> selected = m_view->selectedRows();
        if (std::any_of(rows.cbegin(), rows.cend(), [&](qint64 row) { return selected.contains(row); }))
            m_view->selectRow(0);
    }
    const QList<std::shared_ptr<QVSourceItem>> gone = sources->removeSourcesAtRows(rows);
    if (m_view && !gone.isEmpty())
        m_view->sourcesWentAway(gone);
    if (!items().isEmpty()) {
        if (m_view)
            m_view->adjustSwitchColumn();
    } else {
        if (m_view)
            m_view->setLastSelectedRow(-1);
        center().post(kSetupWindow, QString(kSetupWindow));
    }
    m_rule.pauseRelativeFolders(items());
}
