#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QVMainSplitViewCntrl;
class QVSourceViewCntrl;
class QVSourcesCntrl;

// The main window's view with sources: the source list beside the content
// host in the split view. Shown, it brings the application to the front.
class QVWindowMainViewCntrl : public QWidget
{
    Q_OBJECT
public:
    // registry: asked when a removal runs.
    QVWindowMainViewCntrl(std::function<std::shared_ptr<QVSourcesCntrl>()> registry, QWidget *contentHost,
                          QWidget *parent = nullptr);
    QVWindowMainViewCntrl(std::shared_ptr<QVSourcesCntrl> registry, QWidget *contentHost, QWidget *parent = nullptr);
    QVSourceViewCntrl *sourceViewCntrl() const { return m_sourceViewCntrl; }
    QVMainSplitViewCntrl *splitViewCntrl() const { return m_splitViewCntrl; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QVSourceViewCntrl *m_sourceViewCntrl;
    QVMainSplitViewCntrl *m_splitViewCntrl;
};
