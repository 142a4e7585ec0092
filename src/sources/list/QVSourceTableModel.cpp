/*
 * Keeps the rows of the source tables in step with notices from the registry and hands each row's
 * record to the views. Insert and remove notices reach it through the notification center, while a
 * whole new list comes through setItems; changes to the list are wrapped in the matching begin and
 * end calls, so attached views and their cells follow. Redraw requests take a second path: rows
 * are gathered in a set and announced together in one queued round of dataChanged. Since that set
 * holds row numbers, it is emptied whenever the list changes.
 */
#include "sources/list/QVSourceTableModel.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "sources/list/QVNestedSourceRule.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QTimer>

#include <algorithm>

using namespace sourcekeys;

namespace {

} // namespace

QVSourceTableModel *QVSourceTableModel::sharedControl()
{
    static QVSourceTableModel *shared = new QVSourceTableModel; // lives as long as the process
    return shared;
}

QVSourceTableModel::QVSourceTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    center.observe<SourceItemsInserted>(
        QString(kSourceItemsInserted), [this](const SourceItemsInserted &notice) { inserted(notice); }, this);
    center.observe<SourceItemsRemoved>(
        QString(kSourceItemsRemoved), [this](const SourceItemsRemoved &notice) { removed(notice); }, this);
}

QVSourceTableModel::~QVSourceTableModel()
{
    // The callbacks capture a bare this, so they must be gone before the model is.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

int QVSourceTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int QVSourceTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QVSourceTableModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<QVSourceItem> record = itemAt(index.row());
    if (!record || index.column() < 0 || index.column() >= ColumnCount)
        return {};
    switch (role) {
    case SourceItemRole:
        return platform::variantFromPointer(record);
    // The cells draw the row; the table paints no text of its own under them.
    case Qt::AccessibleTextRole:
        return index.column() == SourceColumn ? record->name() : QVariant();
    default:
        return {};
    }
}

QVariant QVSourceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == SwitchColumn ? QStringLiteral("switch") : QStringLiteral("source");
}

bool QVSourceTableModel::setItems(const QList<std::shared_ptr<QVSourceItem>> &items)
{
    // Lists are compared by record pointer, so a record that changed in place still counts as the
    // same list and causes no reset.
    if (items == m_items)
        return false;
    beginResetModel();
    m_items = items;
    m_dirtyRows.clear();
    endResetModel();
    return true;
}

std::shared_ptr<QVSourceItem> QVSourceTableModel::itemAt(qint64 row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

qint64 QVSourceTableModel::rowOf(const QVSourceItem *record) const
{
    if (!record)
        return -1;
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(),
                                 [record](const std::shared_ptr<QVSourceItem> &item) { return item.get() == record; });
    return it == m_items.cend() ? -1 : qint64(it - m_items.cbegin());
}

void QVSourceTableModel::inserted(const SourceItemsInserted &notice)
{
    const QList<qint64> &rows = notice.indexes;
    const QList<std::shared_ptr<QVSourceItem>> &records = notice.sourceItems;
    for (qsizetype i = 0; i < rows.size() && i < records.size(); ++i) {
        const std::shared_ptr<QVSourceItem> &record = records.at(i);
        // A record already listed is skipped, which keeps each record on one row even when a
        // notice repeats one that setItems brought.
        if (!record || rowOf(record.get()) >= 0)
            continue;
        // An index past the end appends: with 3 rows, 7 becomes 3, the highest row beginInsertRows
        // accepts.
        const int row = int(std::clamp<qint64>(rows.at(i), 0, m_items.size()));
        beginInsertRows(QModelIndex(), row, row);
        m_items.insert(row, record);
        endInsertRows();
    }
    m_dirtyRows.clear();
}

void QVSourceTableModel::removed(const SourceItemsRemoved &notice)
{
    // By identity, highest row first, so the rows still name the records.
    QList<qint64> rows;
    for (const std::shared_ptr<QVSourceItem> &record : notice.sourceItems) {
        const qint64 row = rowOf(record.get());
        if (row >= 0)
            rows.append(row);
    }
    // With rows 1 and 3 going, 3 is removed first and 1 still means the same record; the other way
    // round, 3 would already have become 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (qint64 row : rows) {
        beginRemoveRows(QModelIndex(), int(row), int(row));
        m_items.removeAt(row);
        endRemoveRows();
    }
    m_dirtyRows.clear();
}

void QVSourceTableModel::refreshRow(qint64 row)
{
    if (row < 0 || row >= m_items.size())
        return;
    m_dirtyRows.insert(row);
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, [this] { flushRefreshes(); });
}

void QVSourceTableModel::flushRefreshes()
{
    // Flag and set are cleared before anything is emitted, so a refreshRow called from a
    // dataChanged handler queues a new flush and leaves the loop's own set alone.
    m_flushQueued = false;
    const QSet<qint64> rows = std::exchange(m_dirtyRows, {});
    for (qint64 row : rows) {
        if (row < m_items.size())
            emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
    }
}

bool QVSourceTableModel::isConsistent(const QVSourcesCntrl *registry, qint64 lastSelectedRow) const
{
    // Without a registry the model is compared with itself and only the later checks count; a
    // registry that has no list matches an empty model alone.
    const QList<std::shared_ptr<QVSourceItem>> listed =
        registry ? registry->sourceItems().value_or(QList<std::shared_ptr<QVSourceItem>>()) : m_items;
    if (listed != m_items)
        return false;
    // indexOf finds the first equal pointer, so a record listed at 1 and 4 fails at 4.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i) || m_items.indexOf(m_items.at(i)) != i)
            return false;
    }
    if (lastSelectedRow < -1 || lastSelectedRow >= m_items.size())
        return false;
    return QVNestedSourceRule::isConsistent(m_items);
}
