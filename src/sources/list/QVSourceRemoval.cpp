/*
 * Takes sources off a table and puts them back, driven by notifications the constructor subscribes
 * to. A confirmed removal ends in removeSource, which changes the list through the registry, lists
 * the index files for deletion and registers an undo entry holding records, rows and files.
 * undoRemovedSources walks that entry backwards. Sources that became unavailable take a separate
 * path without question or undo. Refused app sources wait in m_sourcesToRemove until a timer,
 * started when the table is shown, sends them through removeSource one by one.
 */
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

// Sorted ascending without duplicates: {3, 1, 3} becomes {1, 3}. removeSource relies on this to
// check the range by the two ends and to walk from the highest row.
QList<qint64> rowsOf(QList<qint64> rows)
{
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

// Wraps a fixed registry in a function that returns it, so both constructors share one way of
// looking it up.
QVSourceRemoval::QVSourceRemoval(std::shared_ptr<QVSourcesCntrl> registry, QVSourceListView *view,
                                 const QString &tableName)
    : QVSourceRemoval(Registry([registry = std::move(registry)] { return registry; }), view, tableName)
{
}

QVSourceRemoval::QVSourceRemoval(Registry registry, QVSourceListView *view, const QString &tableName)
    : m_registry(std::move(registry)), m_view(view), m_tableName(tableName), m_rule(view)
{
    center().observe<RemoveUserChosenSources>(
        tableName, [this](const RemoveUserChosenSources &notice) { removeUserChosenSources(notice); }, this);
    center().observe<RemoveUnavailableSources>(
        tableName, [this](const RemoveUnavailableSources &notice) { removeUnavailableSources(notice); }, this);
    // Addressed to the bundle identifier, not to a table, so each live instance queues the record.
    // doRemoveAppItems looks the row up again, so whichever runs second skips a record that has
    // left the list.
    center().observe<RemoveAppItem>(
        QString::fromLatin1(platform::kBundleIdentifier),
        [this](const RemoveAppItem &notice) { removeAppItem(notice); }, this);
    center().observe<ShowItems>(
        tableName,
        [this](const ShowItems &) {
            if (m_sourcesToRemove.isEmpty())
                return;
            // The timer's context is the application, which can outlive this object, so the
            // callback may run after the destructor. The weak pointer expires with m_alive and
            // stops it then. If several notices start several timers, the first one empties the
            // queue and the others find nothing.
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
    // The observers capture this, so they must be taken off before the members go.
    center().removeObserver(this);
    // The undo entries hold this object as their target.
    if (m_undoManager)
        m_undoManager->removeAllActionsWithTarget(this);
}

std::shared_ptr<QVSourcesCntrl> QVSourceRemoval::registry() const
{
    // Asked anew at each call, since the registry may be made after this object. An empty
    // std::function would throw if called, hence the test.
    return m_registry ? m_registry() : nullptr;
}

// A missing registry and a registry without a list both read as an empty list, so callers need no
// check of their own. The result is a copy and has to be fetched again after a change.
QVNestedSourceRule::SourceItems QVSourceRemoval::items() const
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    return sources ? sources->sourceItems().value_or(QVNestedSourceRule::SourceItems())
                   : QVNestedSourceRule::SourceItems();
}

void QVSourceRemoval::removeItemWithRow(const QList<qint64> &rows)
{
    center().post(m_tableName, RemoveUserChosenSources{rows, this});
}

void QVSourceRemoval::removeUserChosenSources(const RemoveUserChosenSources &notice)
{
    const QList<qint64> rows = rowsOf(notice.indexes);
    // The wording follows the number of sources listed, not the number of rows chosen.
    const QString message = items().size() == 1 ? QString(kRemoveFolderNoUndoMess) : QString(kRemoveFolderMess);
    const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUserWithView(
        kRemoveFolder, message, {}, kRemoveButton, kDontRemoveButton, QString(), kHideRemoveFolder, false);
    if (answer == kFirstButton)
        removeSource(rows);
}

void QVSourceRemoval::removeSource(const QList<qint64> &requested)
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    const QList<qint64> rows = rowsOf(requested);
    // One bad row drops the whole request. The rows are sorted, so checking the first and the last
    // covers those between.
    if (!sources || rows.isEmpty() || rows.last() >= items().size() || rows.first() < 0)
        return;
    QStringList databases;
    Removals removed;
    // Highest first, so a removal never shifts a row still to come: for {1, 3} out of five, 3 goes
    // first and 1 still names the same source. The rows stored in the entry are therefore those of
    // the list before the removal.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const qint64 row = *it;
        const QVNestedSourceRule::SourceItems listed = items();
        const std::shared_ptr<QVSourceItem> record = listed.at(row);
        const bool selected = m_view && m_view->selectedRows().contains(row);
        // Read while the row is still in the table; the undo uses the flag to decide which row to
        // select again.
        record->setRowWasSelected(selected);

        // Off while the rule runs, so the sources inside it are released.
        const bool wasOn = record->switchIsOn();
        record->setSwitchIsOn(false);
        m_rule.pauseRelativeFolders(listed);
        // The switch was off only for the rule; the record must keep its real state for an undo to
        // bring back.
        record->setSwitchIsOn(wasOn);

        const QString database = databaseToRemove(*record);
        removed.append({record, row, database});
        if (!database.isEmpty())
            databases.append(database);

        sources->removeSourcesAtRows({row});
        // Posted after the registry let the row go, so observers that read the list no longer find
        // the source in it.
        center().post(QString(kRemoveItem), RemoveItem{record->url(), record});
        rowsLeft(selected, row);
    }
    // Nothing is deleted here, the paths are only listed. A path already on the list is not added
    // twice.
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
    // Remembered so the destructor can withdraw the entries even if the view has another manager
    // by then.
    m_undoManager = undo;
    undo->registerUndoWithTarget(this, &QVSourceRemoval::undoRemovedSources, removed);
    undo->setActionName(removed.size() == 1
                            ? platform::localizedString(kUndoRemovedSourceSing)
                            : platform::fillPlaceholders(
                                platform::localizedString(kUndoRemovedSources),
                                {QVNumberUtilities::sharedControl()->numberToFormatString(double(removed.size()))}));
}

// Call it once the registry has dropped the row. If row 0 left, that number now names a different
// source, so the last selected row is cleared before row 0 is selected, or it would count as
// already shown. A row that wasn't selected leaves the selection alone. An empty list asks for the
// window to be set up again.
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
    center().post(QString(kSetupWindow), SetupWindow{});
}

void QVSourceRemoval::undoRemovedSources(const Removals &removed)
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    if (!sources)
        return;
    QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    QList<QUrl> urls;
    QList<qint64> indexes;
    QList<std::shared_ptr<QVSourceItem>> records;
    QStringList databases;
    qint64 rowToSelect = -1;
    // The entry was filled from the highest row down, so walking it backwards inserts the lowest
    // first: 1, then 3. Each index then counts the rows already put back below it.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
        const std::shared_ptr<QVSourceItem> &record = it->record;
        if (!record)
            continue;
        // Deleted, added again, or on a volume that went away: it stays out.
        const QString path = record->path();
        if (path.isEmpty() || files->directoryInfoForURL(record->url()).isEmpty()
            || indexOfPathSourceItemInArray(items(), path) != kNotFound)
            continue;
        // Access stays open while the source is listed. If the insertion fails it is given back at
        // once, which keeps starts and stops balanced.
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
        records.append(record);
        databases.append(it->databasePath);
        // If several rows had been selected, the last one met, which is the highest, wins. Later
        // passes insert at higher rows, so the number stays right.
        if (record->rowWasSelected()) {
            record->setRowWasSelected(false);
            rowToSelect = it->indexInArray;
        }
    }
    if (!records.isEmpty()) {
        // Only the index files of sources that came back leave the delete list. Sources without an
        // index put empty strings into databases, so empty entries are excluded from the match.
        platform::standardUserDefaults().updateArray(kDatabasePathToRemove, [&](QVariantList &paths) {
            paths.removeIf([&](const QVariant &listed) {
                return !listed.toString().isEmpty() && databases.contains(listed.toString());
            });
        });
        m_rule.pauseRelativeFolders(items());
        if (m_view)
            m_view->adjustSwitchColumn();
        center().post(QString(kSetupSources), SetupSources{urls, true, indexes, records});
        center().post(QString(kUndoRemoved), UndoRemoved{indexes, records});
        if (rowToSelect >= 0 && m_view) {
            // The same number named another source until now; clearing it first keeps the
            // selection from being taken for the row already shown.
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
    // The target is the application, not this object, so clearing by target on the next turn
    // leaves this object's own undo entries in place.
    undo->registerUndoWithTarget(static_cast<const void *>(application), [] {});
    QPointer<platform::UndoManager> guard(undo);
    QTimer::singleShot(0, undo, [guard, application] {
        if (guard)
            guard->removeAllActionsWithTarget(application);
    });
}

void QVSourceRemoval::removeAppItem(const RemoveAppItem &notice)
{
    if (notice.sourceItem)
        m_sourcesToRemove.append(notice.sourceItem);
}

void QVSourceRemoval::doRemoveAppItems()
{
    // The queue is emptied before the loop, so a record queued during a removal waits for the next
    // showing instead of changing the list being walked.
    const QList<std::shared_ptr<QVSourceItem>> queued = std::exchange(m_sourcesToRemove, {});
    for (const std::shared_ptr<QVSourceItem> &record : queued) {
        // Looked up for each record, because the previous removal may have shifted the rows; -1
        // means it has already left. Each removal registers its own undo entry.
        const qint64 row = items().indexOf(record);
        if (row >= 0)
            removeSource({row});
    }
}

void QVSourceRemoval::removeUnavailableSources(const RemoveUnavailableSources &notice)
{
    const std::shared_ptr<QVSourcesCntrl> sources = registry();
    if (!sources)
        return;
    const QList<qint64> rows = rowsOf(notice.indexes);
    // Done before the rows leave, while their numbers still match the table's selection.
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
        center().post(QString(kSetupWindow), SetupWindow{});
    }
    // Runs last, so the nested folders are judged against the sources that remain.
    m_rule.pauseRelativeFolders(items());
}
