#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// The rows of the Restore window: one restore file each, with a check box
// (column "check") and its text (column "name"). Main thread only.
class QVRestoreListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr char kCheckColumn[] = "check";
    static constexpr char kNameColumn[] = "name";

    struct Row
    {
        QString name;
        bool isChecked = false;
        QString path;
    };

    explicit QVRestoreListModel(QObject *parent = nullptr);

    // Every row unchecked; the checked count is 0.
    void setRows(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_items; }
    qint16 selectedCount() const { return m_selectedCount; }
    // The column's identifier ("check" or "name").
    static QString identifierOfColumn(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The check column flips the row, whatever value is given.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // The check column is not selectable, so clicking a box does not select the row.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The model's rows are consistent with its count of checked rows.
    bool isConsistent() const;

signals:
    void selectedCountChanged(qint16 count);

private:
    QList<Row> m_items;
    qint16 m_selectedCount = 0;
};
