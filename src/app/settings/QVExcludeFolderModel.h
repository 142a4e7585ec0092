#pragma once

#include <QAbstractListModel>
#include <QImage>

#include <vector>

// The listed sub-folders of a Limitation pane: what the scan found (name,
// path, hidden) and whether each is excluded. Icons are read lazily, on the
// main thread, when a row is first painted. Main thread.
class QVExcludeFolderModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Entry
    {
        QString name;
        QString path;
        bool hidden = false;
        bool isExcluded = false;
        mutable QImage image; // null until painted
    };
    enum Role { PathRole = Qt::UserRole + 1, ExcludedRole, HiddenRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry> &entries() const { return m_entries; }
    const Entry *entryAt(int row) const;
    void setExcluded(int row, bool excluded);
    // Repaints every row (the source's switch, the appearance).
    void refreshAll();
    // The row whose context menu is open, or -1.
    int menuRow() const { return m_menuRow; }
    void setMenuRow(int row);

private:
    std::vector<Entry> m_entries;
    int m_menuRow = -1;
};
