#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QVSourceViewCntrl;
class QVSourcesCntrl;

// The popover's view with sources: its source list. Shown, it brings the
// application to the front so the popover takes the keyboard at once.
class QVPopoverMainViewCntrl : public QWidget
{
    Q_OBJECT
public:
    // registry: asked when a removal runs.
    QVPopoverMainViewCntrl(std::function<std::shared_ptr<QVSourcesCntrl>()> registry, QWidget *parent = nullptr);
    QVPopoverMainViewCntrl(std::shared_ptr<QVSourcesCntrl> registry, QWidget *parent = nullptr);
    QVSourceViewCntrl *sourceViewCntrl() const { return m_sourceViewCntrl; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QVSourceViewCntrl *m_sourceViewCntrl;
};
