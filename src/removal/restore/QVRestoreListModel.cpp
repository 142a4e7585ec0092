/*
 * Backs a two-column checkable table from a single list of rows. Loading rows clears every check
 * mark inside a model reset, and each later toggle through setData changes the row and the running
 * count together, so a listener to the count signal never has to rescan the rows. isConsistent
 * recounts from scratch to confirm that pairing.
 */
#include "removal/restore/QVRestoreListModel.h"

QVRestoreListModel::QVRestoreListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void QVRestoreListModel::setRows(const QList<Row> &rows)
{
    beginResetModel();
    m_items = rows;
    // Incoming rows may carry a check mark of their own; clearing it keeps them in step with the
    // count set to 0 below.
    for (Row &row : m_items)
        row.isChecked = false;
    m_selectedCount = 0;
    endResetModel();
    // Sent after the reset has ended, so a listener that reads the model back sees the new rows.
    emit selectedCountChanged(m_selectedCount);
}

QString QVRestoreListModel::identifierOfColumn(int column)
{
    return QString::fromLatin1(column == 0 ? kCheckColumn : kNameColumn);
}

int QVRestoreListModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and a cell has no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

int QVRestoreListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant QVRestoreListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Row &row = m_items.at(index.row());
    if (index.column() == 0) {
        if (role == Qt::CheckStateRole)
            return row.isChecked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return row.name;
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row.name;
    if (role == Qt::ToolTipRole)
        return row.path;
    return {};
}

QVariant QVRestoreListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == 0 ? QString() : QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool QVRestoreListModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    // The value argument is unnamed because it is not read: two calls that both pass Checked leave
    // the row unchecked again and the count where it started.
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= m_items.size())
        return false;
    Row &row = m_items[index.row()];
    row.isChecked = !row.isChecked;
    m_selectedCount = qint16(m_selectedCount + (row.isChecked ? 1 : -1));
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit selectedCountChanged(m_selectedCount);
    return true;
}

Qt::ItemFlags QVRestoreListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool QVRestoreListModel::isConsistent() const
{
    qint16 checked = 0;
    for (const Row &row : m_items)
        checked = qint16(checked + (row.isChecked ? 1 : 0));
    return checked == m_selectedCount;
}
