#pragma once

#include <QPointer>
#include <QWidget>

// The root of the popover's content; it names the first-run view inside it,
// which the popover controller takes away while sources exist.
class QVPopoverView : public QWidget
{
    Q_OBJECT
public:
    explicit QVPopoverView(QWidget *parent = nullptr) : QWidget(parent) {}

    QWidget *firstView() const { return m_firstView.data(); }
    void setFirstView(QWidget *view) { m_firstView = view; }

private:
    QPointer<QWidget> m_firstView;
};
