#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QVSourceItem;
class QVSourceListView;

// The folders of src/sources, lowest first: store < model < search < indexer
// < watcher < registry < list. The list holds the source list's logic, which
// needs no widgets; its views implement QVSourceListView.

// A source whose folder lies inside the folder of another switched-on source
// is paused by force, unless the outer source excludes it, and gets back the
// switch state it had before once the outer source is off. The rule works on
// the records in memory and the rows of one table; the registry starts and
// pauses the watchers on "startObservation" and "pauseObservation"
// {"sourceItem", "pauseForRemotion": NO}, posted here synchronously.
// Main thread.
class QVNestedSourceRule
{
public:
    using SourceItems = QList<std::shared_ptr<QVSourceItem>>;

    // view may be null: no rows are redrawn.
    explicit QVNestedSourceRule(QVSourceListView *view = nullptr) : m_view(view) {}

    // One pass over the list in table order.
    void pauseRelativeFolders(const SourceItems &items) const;
    // Switches the row's source off (pause) or on, redraws its switch and
    // posts "pauseObservation" or "startObservation". A row outside the list
    // does nothing.
    void pauseItemWithRow(const SourceItems &items, qint64 row, bool pause) const;
    // The row's switch was clicked: the switch toggles, the rule runs (it may
    // switch the source off again), then "startObservation" or
    // "pauseObservation" follows for a source started before, else
    // "startFirstObservation" {"sourceItem"}.
    void switchAction(const SourceItems &items, qint64 row) const;

    // The outer source's folder is a strict ancestor of the inner's (whole
    // components of the absolute paths); parentComponentCount is the outer's
    // pathElementsCount.
    static bool item(const QVSourceItem &inner, const QVSourceItem &outer, qint64 parentComponentCount);
    // The same test on two absolute paths.
    static bool isStrictAncestor(const QString &innerPath, const QString &outerPath, qint64 parentComponentCount);
    // path is an excluded location or lies inside one, by whole components
    // (as the search excludes): "/Work/Inb" does not exclude "/Work/Inbox".
    static bool isParentFolderExcluded(const QString &path, const QStringList &excluded);
    // Fewer path components first.
    static bool comparePathLength(const std::shared_ptr<QVSourceItem> &a, const std::shared_ptr<QVSourceItem> &b);
    // Every source paused by force names the source that encloses it.
    static bool isConsistent(const SourceItems &items);

private:
    // "startObservation" when start, else "pauseObservation"; never for a removal.
    void postObservation(bool start, const std::shared_ptr<QVSourceItem> &record) const;

    QVSourceListView *m_view;
};
