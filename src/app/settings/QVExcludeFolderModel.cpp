/*
 * Keeps the folder rows in a vector and tells the view what to repaint. setEntries swaps the whole
 * list in one reset, while setExcluded and setMenuRow announce only the rows they touch. A row
 * number is checked against the current size before use, so one past the end is ignored.
 */
#include "app/settings/QVExcludeFolderModel.h"

int QVExcludeFolderModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant QVExcludeFolderModel::data(const QModelIndex &index, int role) const
{
    const Entry *entry = entryAt(index.row());
    if (!entry)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry->name;
    case Qt::ToolTipRole:
    case PathRole:
        return entry->path;
    case ExcludedRole:
        return entry->isExcluded;
    case HiddenRole:
        return entry->hidden;
    default:
        return QVariant();
    }
}

void QVExcludeFolderModel::setEntries(std::vector<Entry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    // The old number would point at an unrelated folder in the new list.
    m_menuRow = -1;
    endResetModel();
}

const QVExcludeFolderModel::Entry *QVExcludeFolderModel::entryAt(int row) const
{
    if (row < 0 || row >= int(m_entries.size()))
        return nullptr;
    return &m_entries[size_t(row)];
}

void QVExcludeFolderModel::setExcluded(int row, bool excluded)
{
    if (row < 0 || row >= int(m_entries.size()) || m_entries[size_t(row)].isExcluded == excluded)
        return;
    m_entries[size_t(row)].isExcluded = excluded;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void QVExcludeFolderModel::refreshAll()
{
    if (!m_entries.empty())
        emit dataChanged(index(0), index(int(m_entries.size()) - 1));
}

void QVExcludeFolderModel::setMenuRow(int row)
{
    const int old = m_menuRow;
    m_menuRow = row;
    // Moving from row 2 to row 5 repaints both, one to lose the frame and one to gain it; -1 fails
    // the range test and announces nothing.
    if (old >= 0 && old < int(m_entries.size()))
        emit dataChanged(index(old), index(old));
    if (row >= 0 && row < int(m_entries.size()))
        emit dataChanged(index(row), index(row));
}
