#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

class QAbstractButton;
class QTableView;

// The accessible table of a QTableView whose cells act as they look: a cell
// with a check box (Qt::ItemIsUserCheckable), or holding a checkable button
// as its index widget (the source rows' switch), tells its checked state,
// and its Toggle action flips that box or clicks that button. Qt's own cells
// answer Toggle by selecting the row, which leaves the box as it was.
// Other cells keep Qt's meaning of Toggle: select or unselect.
//
// installForViews() makes every view of the named classes use it (a view
// class needs Q_OBJECT for its name to be seen). Main thread.
class QVAccessibleItemTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    static void installForViews(const QStringList &classNames);

    explicit QVAccessibleItemTable(QWidget *view);
    ~QVAccessibleItemTable() override;

    QTableView *view() const;

    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    void dropCells() const;

    mutable QHash<quint64, QAccessible::Id> m_cells;
};

// One cell of that table.
class QVAccessibleItemCell : public QAccessibleInterface,
                             public QAccessibleTableCellInterface,
                             public QAccessibleActionInterface
{
public:
    QVAccessibleItemCell(QTableView *view, const QModelIndex &index);

    // The checkable button shown in the cell, if any.
    QAbstractButton *button() const;
    bool isCheckable() const;
    bool isChecked() const;

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    int columnExtent() const override { return 1; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_index.column(); }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int rowIndex() const override { return m_index.row(); }
    bool isSelected() const override;
    QAccessibleInterface *table() const override { return parent(); }

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    QPersistentModelIndex modelIndex() const { return m_index; }

private:
    QPointer<QTableView> m_view;
    QPersistentModelIndex m_index;
};
