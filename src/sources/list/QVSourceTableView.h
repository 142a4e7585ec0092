#pragma once

#include <QPointer>
#include <QTableView>

class QVSourceViewCntrl;

// A source table: folders dropped on it go to the shared drag-and-drop object
// (accepted even while a removal runs), grid lines only between rows, the
// row whose menu is open outlined, and the keys of the list (Space toggles the
// row's switch, Delete asks to remove it, Menu or Shift+F10 opens its menu).
// A click below the rows keeps the selection.
class QVSourceTableView : public QTableView
{
    Q_OBJECT
public:
    explicit QVSourceTableView(QVSourceViewCntrl *controller, QWidget *parent = nullptr);

    // -1: no menu open.
    void setMenuOpenRow(qint64 row);
    qint64 menuOpenRow() const { return m_menuOpenRow; }
    // Lines are drawn below these rows: every row but the last.
    QList<int> gridRows() const;
    // The outline of the row whose menu is open, in viewport coordinates.
    QRect outlineRect() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QVSourceViewCntrl> m_controller;
    qint64 m_menuOpenRow = -1;
};
