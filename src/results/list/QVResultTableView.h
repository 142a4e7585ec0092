#pragma once

#include <QItemSelectionModel>
#include <QPixmap>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <utility>
#include <vector>

// The duplicates table: fixed row height, the space bar for Quick Look,
// type-select on the name column, the visible rows and their reload.
class QVResultSelectionModel;

class QVResultTableView : public QTableView
{
    Q_OBJECT

public:
    explicit QVResultTableView(QWidget *parent = nullptr);

    // The space bar with rows selected; without a selection it beeps.
    void setQuickLookHandler(std::function<void()> handler) { m_quickLook = std::move(handler); }
    // Rows [first, last] that intersect the viewport; (-1, -1) when none.
    std::pair<int, int> visibleItemsRange() const;
    // The selection: whole rows, a flag per row in the model (the view's
    // selection model, which keeps no ranges). Read it here, never from
    // QItemSelectionModel's own answers, which stay empty.
    QVResultSelectionModel *rowSelection() const;
    // The selected rows, in row order.
    std::vector<int> selectedRowsInOrder() const;
    bool hasSelectedRows() const;
    int selectedRowCount() const;
    bool isRowSelected(int row) const;
    // Hides QAbstractItemView's, which would clear only the ranges.
    void clearSelection();
    // Repaints all columns of the 30 rows from the first visible one.
    void reloadVisibleRows();
    void keyboardSearch(const QString &search) override;
    void setModel(QAbstractItemModel *model) override;
    // Room for the columns before the name and the name's least width, so
    // that a narrow window takes the room from the preview, not the names.
    QSize minimumSizeHint() const override;
    static constexpr int kLeastNameWidth = 260;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    // The rows that left the list slide down and fade out over the rows
    // that stay, for this long; the rows that stay are in place at once.
    static constexpr int kLeavingMs = 250;
    // The pictures of leaving rows still moving (for tests).
    int leavingRowsShown() const;
    // What the column header asks about the selection (it selects nothing).
    QItemSelectionModel *headerSelectionModel() const { return m_headerSelection; }
    // The row whose contextual menu is open (-1: none). A right-click leaves
    // the selection alone: the menu acts on the selection plus this row,
    // which is ringed meanwhile.
    int clickedRow() const { return m_clickedRow; }

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Before rows go: the items of the rows on screen and a picture of them.
    void noteRowsOnScreen();
    // After: the noted rows whose item has no row now slide away.
    void animateRowsThatLeft();

    struct OnScreen
    {
        const void *item = nullptr;
        QRect rect;
    };
    std::vector<OnScreen> m_onScreen;
    QPixmap m_screen;
    std::function<void()> m_quickLook;
    QPointer<QItemSelectionModel> m_headerSelection;
    int m_clickedRow = -1;
    // For the selection commands of a press's release and drag.
    int m_pressedRow = -1;
    QItemSelectionModel::SelectionFlags m_controlDrag = QItemSelectionModel::NoUpdate;
};
