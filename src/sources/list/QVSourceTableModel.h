#pragma once

#include "sources/model/QVSourceKeys.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

#include <memory>

class QVSourceItem;
class QVSourcesCntrl;

// The one table model over the registry's list of sources, shared by the
// window's table (columns "switch" and "source") and the popover's (the
// "source" column alone). It keeps its own copy of the list, changed only on
// the GUI thread and only through the registry's notices: "showItems" hands
// the whole list, "sourceItemsInserted" and "sourceItemsRemoved" the rows that
// came and went, so each change is announced to the views before they read.
class QVSourceTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { SwitchColumn = 0, SourceColumn = 1, ColumnCount = 2 };
    // The row's record, as a variant pointer.
    static constexpr int SourceItemRole = Qt::UserRole + 1;

    static QVSourceTableModel *sharedControl();
    explicit QVSourceTableModel(QObject *parent = nullptr);
    ~QVSourceTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The list of a "showItems"; a list equal to the one held changes nothing
    // (answers false).
    bool setItems(const QList<std::shared_ptr<QVSourceItem>> &items);
    const QList<std::shared_ptr<QVSourceItem>> &items() const { return m_items; }
    std::shared_ptr<QVSourceItem> itemAt(qint64 row) const;
    // Row of that very record; -1 when it is not listed.
    qint64 rowOf(const QVSourceItem *record) const;

    // The row is drawn again on the next turn of the event loop, once however
    // often it is asked for meanwhile.
    void refreshRow(qint64 row);
    // Rows waiting for their refresh.
    int pendingRefreshes() const { return int(m_dirtyRows.size()); }

    // One row per record of the registry's list, in its order, each once;
    // lastSelectedRow a row or -1; every record paused by force names its
    // enclosing source.
    bool isConsistent(const QVSourcesCntrl *registry, qint64 lastSelectedRow) const;

private:
    void inserted(const sourcekeys::SourceItemsInserted &notice);
    void removed(const sourcekeys::SourceItemsRemoved &notice);
    void flushRefreshes();

    QList<std::shared_ptr<QVSourceItem>> m_items;
    QSet<qint64> m_dirtyRows;
    bool m_flushQueued = false;
};
