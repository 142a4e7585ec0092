#pragma once

#include <QPointer>
#include <QWidget>

class QVAddBtnView;
class QVDragAndDrop;

// The drop area around an add button: it takes dragged folders through a
// drag-and-drop object of its own, which animates that button, and refuses
// every drag while a removal of files runs.
class QVSourceDropView : public QWidget
{
    Q_OBJECT
public:
    explicit QVSourceDropView(QWidget *parent = nullptr);
    ~QVSourceDropView() override;

    void setAddBtnView(QVAddBtnView *button);
    QVAddBtnView *addBtnView() const;
    QVDragAndDrop *dragAndDrop() const { return m_dragAndDrop; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPointer<QVAddBtnView> m_addBtnView;
    QVDragAndDrop *m_dragAndDrop;
};
