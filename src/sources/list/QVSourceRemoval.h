#pragma once

#include "sources/list/QVNestedSourceRule.h"
#include "sources/model/QVSourceKeys.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class QVSourcesCntrl;
class QVSourceListView;

namespace platform {
class Notification;
class UndoManager;
}

// Taking sources off one source table, and putting them back: the user's
// removal with its question and its undo through the window's undo manager,
// and the rows of sources whose volume went away (no question, no undo).
// The list changes only through the registry (under its lock); the registry
// and the content host learn of a removal through "removeItem", of an undo
// through "setupSources" {"alreadyAdded": YES} and "undoRemoved".
// Main thread.
class QVSourceRemoval
{
public:
    // One undo record: the removed source, its row, and the index file its
    // removal put on the delete list (empty: none).
    struct Removed
    {
        std::shared_ptr<QVSourceItem> record;
        qint64 indexInArray = 0;
        QString databasePath;
    };
    using Removals = QList<Removed>;

    // tableName: "windowTableView" or "popoverTableView", the object of the
    // notifications addressed to this table. Observes "removeUserChosenSources"
    // and "removeUnavailableSources" posted to it.
    // The registry as it is when a removal runs: the application makes the
    // lists before the registry, which needs the window's view to start.
    using Registry = std::function<std::shared_ptr<QVSourcesCntrl>()>;
    QVSourceRemoval(Registry registry, QVSourceListView *view, const QString &tableName);
    QVSourceRemoval(std::shared_ptr<QVSourcesCntrl> registry, QVSourceListView *view, const QString &tableName);
    ~QVSourceRemoval();
    QVSourceRemoval(const QVSourceRemoval &) = delete;
    QVSourceRemoval &operator=(const QVSourceRemoval &) = delete;

    // The remove button, the row's menu, the Delete key: asks this table to
    // remove the rows ("removeUserChosenSources" {"indexes", "sender"}).
    void removeItemWithRow(const QList<qint64> &rows);
    // The question "remove_folder"; the first button removes the rows.
    void removeUserChosenSources(const sourcekeys::RemoveUserChosenSources &notice);
    // Removes the rows, highest first, without asking; registers the undo.
    void removeSource(const QList<qint64> &rows);
    // Puts the sources back at their rows, lowest first; a source whose folder
    // is listed again, gone or out of reach stays out (its index stays on the
    // delete list). Leaves no redo.
    void undoRemovedSources(const Removals &removed);
    // "removeUnavailableSources" {"indexes"}: the rows leave the list.
    void removeUnavailableSources(const sourcekeys::RemoveUnavailableSources &notice);

    // "removeAppItem" {"sourceItem"} (object: the bundle identifier): a
    // library source the user refused its home folder to is queued; it goes,
    // without a question but with an undo, a while after the table is next
    // shown ("showItems").
    void removeAppItem(const sourcekeys::RemoveAppItem &notice);
    void doRemoveAppItems();
    // The wait between "showItems" and the removal of the queued sources.
    void setAppItemsDelay(int milliseconds) { m_appItemsDelay = milliseconds; }
    static constexpr int kAppItemsDelay = 1000;

    const QVNestedSourceRule &rule() const { return m_rule; }

private:
    QVNestedSourceRule::SourceItems items() const;
    void rowsLeft(bool rowWasSelected, qint64 row);

    std::shared_ptr<QVSourcesCntrl> registry() const;

    Registry m_registry;
    QVSourceListView *m_view;
    QString m_tableName;
    QVNestedSourceRule m_rule;
    QPointer<platform::UndoManager> m_undoManager; // the one our actions went to
    QList<std::shared_ptr<QVSourceItem>> m_sourcesToRemove;
    int m_appItemsDelay = kAppItemsDelay;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for the delayed removal
};
