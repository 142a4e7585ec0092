#pragma once

#include "platform/notifications/ObserverToken.h"
#include "app/tabs/QVTabKeys.h"
#include "library/apps/QVBRAppsSupport.h"
#include "sources/model/QVSourceKeys.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QGridLayout;
class QVContentPane;
class QVSourceItem;
class QWidget;

// The content host: the right-hand side of the main window, one content pane
// per source, the selected one shown. Made with the window's working view,
// before the registry loads, so that "createView" finds its observer.
//
// Panes are found by their record's identity (two records that compare equal
// are still two sources). The host's list is a pane's only strong owner; the
// record keeps its pane weakly. A pane not shown stays a hidden child of the
// host's view (so its table stays in the window, whose undo manager it uses).
// A switch fades a still picture of the old pane over the new one, never the
// live table. Main thread only, but "appAvailabilityDidChange", which is
// passed on on the thread it arrives on.
class QVMainContentViewCntrl : public QObject
{
    Q_OBJECT
public:
    // "Content_view": makes a pane; the default makes a QVContentViewCntrl.
    using PaneFactory = std::function<std::shared_ptr<QVContentPane>()>;
    static void setPaneFactory(PaneFactory factory);

    explicit QVMainContentViewCntrl(QWidget *parent = nullptr);
    ~QVMainContentViewCntrl() override;

    // The host's view; the shell puts it in the window's working layout.
    QWidget *view() const;

    // The handlers of the host's six notifications (and "sourceItemsRemoved",
    // which drops the panes of sources that went with their volume).
    void createView(const sourcekeys::CreateView &notice);
    void showView(const sourcekeys::ShowView &notice);
    void removeItem(const sourcekeys::RemoveItem &notice);
    void sourceItemsRemoved(const sourcekeys::SourceItemsRemoved &notice);
    void undoRemoved(const sourcekeys::UndoRemoved &notice);
    void appAvailabilityDidChange(const AppAvailabilityDidChange &notice);
    void selectedTabDidChange(const tabkeys::SelectedTabDidChange &notice);

    // The panes in source-list order, and the one shown (null before the first "showView").
    std::vector<std::shared_ptr<QVContentPane>> viewCntrlItems() const;
    std::shared_ptr<QVContentPane> currentViewCntrl() const { return m_current.lock(); }
    // The index of the pane of this very record; -1 when none.
    int indexOfSourceItemInArray(const QVSourceItem *sourceItem) const;
    // Whether a cross-fade is running (tests, benchmarks).
    bool isSwitching() const { return m_fade != nullptr; }

    // Drops the pane of a source that left without "removeItem" (its volume went away).
    void dropPaneOf(const QVSourceItem *record);

private:
    std::shared_ptr<QVContentPane> makePane(const std::shared_ptr<QVSourceItem> &record, QObject *mainWindowViewCntrl);
    void finishSwitch();
    QObject *mainWindowViewCntrlOf(const QVSourceItem &record) const;

    QPointer<QWidget> m_view;
    QGridLayout *m_layout = nullptr;
    // Written on the main thread under the mutex; read on the main thread
    // freely and from other threads under it.
    mutable std::mutex m_itemsMutex;
    std::vector<std::shared_ptr<QVContentPane>> m_items;
    std::weak_ptr<QVContentPane> m_current;
    QPointer<QObject> m_mainWindowViewCntrl;

    // The running cross-fade: the picture of the old pane and what ends it.
    QPointer<QLabel> m_fadePicture;
    QPointer<QVariantAnimation> m_fade;
    std::function<void()> m_fadeCompletion;

    std::vector<platform::ObserverToken> m_observers;
};
