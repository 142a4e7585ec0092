#pragma once

#include "sources/list/QVNestedSourceRule.h"
#include "sources/list/QVSourceListView.h"
#include "sources/model/QVSourceKeys.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;
class QVSourceRemoval;
class QVSourceTableCellView;
class QVSourceTableModel;
class QVSourceTableView;
class QVSourceItem;
class QVSourcesCntrl;

namespace platform {
class Notification;
}

// Drives one source table over the shared model: the window's (two columns,
// rows 90 high, one row always selected, the selected source's pane shown)
// or the popover's (one column, rows 50 high, no selection). It fills the
// cells, follows the registry's and the workers' notices to redraw rows, and
// applies the nested-source rule after each change. The list itself changes
// only through the registry. Main thread.
class QVSourceViewCntrl : public QWidget, public QVSourceListView
{
    Q_OBJECT
public:
    enum class Kind { Window, Popover };
    static constexpr int kWindowRowHeight = 90;
    static constexpr int kPopoverRowHeight = 50;
    // Rows with cells beyond those in sight, and the fewest rows with cells.
    static constexpr int kRowsAround = 4;
    static constexpr int kBuiltRows = 24;

    // registry: asked when a removal runs (the application makes the lists
    // before the registry, which needs the window's view to start).
    using Registry = std::function<std::shared_ptr<QVSourcesCntrl>()>;
    QVSourceViewCntrl(Kind kind, Registry registry, QWidget *parent = nullptr, QVSourceTableModel *model = nullptr);
    QVSourceViewCntrl(Kind kind, std::shared_ptr<QVSourcesCntrl> registry, QWidget *parent = nullptr,
                      QVSourceTableModel *model = nullptr);
    ~QVSourceViewCntrl() override;

    Kind kind() const { return m_kind; }
    QString tableName() const;
    QVSourceTableView *tableView() const { return m_tableView; }
    QVSourceTableModel *model() const { return m_model; }
    QVSourceRemoval *removal() const { return m_removal.get(); }
    QPushButton *addBtn() const { return m_addBtn; }
    QPushButton *removeBtn() const { return m_removeBtn; }
    bool enableRemoveBtn() const { return m_enableRemoveBtn; }
    // The cell of a row and column; null when none (a row far out of sight has none).
    QVSourceTableCellView *cellAt(qint64 row, int column) const;
    QVSourceTableCellView *sourceCellAt(qint64 row) const;
    QVSourceTableCellView *switchCellAt(qint64 row) const;

    // QVSourceListView
    void reloadRow(qint64 row, bool switchColumnOnly) override;
    QList<qint64> selectedRows() const override;
    void selectRow(qint64 row) override;
    qint64 lastSelectedRow() const override { return m_lastSelectedRow; }
    void setLastSelectedRow(qint64 row) override { m_lastSelectedRow = row; }
    void adjustSwitchColumn() override;
    platform::UndoManager *undoManager() const override;
    void sourcesWentAway(const QList<std::shared_ptr<QVSourceItem>> &records) override;

    // The width of the switch column for the listed sources.
    int switchColumnWidth() const;
    // The window's list: room for the switch, the icon, the row's button and
    // a name of a dozen letters at the font in use, never below 300.
    QSize sizeHint() const override;

    // Actions.
    void addAction();
    void removeAction();
    void removeItemWithRow(const QList<qint64> &rows);
    void switchActionOfRow(qint64 row);
    void openMenuOfRow(qint64 row);
    void setMenuOpenRow(qint64 row);

    // Handlers.
    void showItems(const sourcekeys::ShowItems &notice);
    void selectRowNotif(const sourcekeys::SelectRow &notice);
    void updateSourceItemCellView(const sourcekeys::UpdateSourceItemCellView &notice);
    void updatedPausedItem(const sourcekeys::UpdatedPausedItem &notice);
    void switchButtonItem(const sourcekeys::SwitchButtonItem &notice);
    void updatedDupesFoundBadge(const sourcekeys::UpdatedDupesFoundBadge &notice);
    void updateProgress(const sourcekeys::UpdateProgress &notice);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void fitBarButtons();
    // The viewport's own resizes: its width settles after this widget's (a
    // window restored at its saved size, a scroll bar shown or hidden).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVNestedSourceRule::SourceItems items() const;
    void rebuildCells();
    QPair<int, int> builtRows() const;
    void makeCellsOfRow(int row);
    void makeMissingCells();
    void fillRow(qint64 row);
    void setSwitchViewCell(QVSourceTableCellView *cell, const QVSourceItem &record);
    void setSourceViewCell(QVSourceTableCellView *cell, const QVSourceItem &record);
    void tableViewSelectionDidChange();
    // The window keeps a source shown: when the shown row went through the
    // other table (a volume that went away, told to the popover's list),
    // row 0 is selected once the change is over.
    void showFirstRowIfNoneIsShown();
    QImage iconOf(const QVSourceItem &record) const;
    void registerObservers();

    Kind m_kind;
    Registry m_registry;
    QVSourceTableModel *m_model;
    QVSourceTableView *m_tableView;
    QPushButton *m_addBtn;
    QPushButton *m_removeBtn;
    std::unique_ptr<QVSourceRemoval> m_removal;
    QVNestedSourceRule m_rule;
    qint64 m_lastSelectedRow = -1;
    bool m_enableRemoveBtn = false;
    bool m_reselecting = false;
    bool m_rowsChanging = false;
};
