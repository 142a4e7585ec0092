#pragma once

#include "sources/model/QVSourceContentPane.h"

#include <QtGlobal>

#include <memory>

class QObject;
class QVSourceItem;
class QWidget;

// What the content host asks of each source's pane. QVContentViewCntrl is the
// real one; the host's tests give a recording one. Main thread only.
class QVContentPane : public QVSourceContentPane
{
public:
    // Set by the host before loadView(), which builds the pane from them.
    virtual void setSourceItem(const std::shared_ptr<QVSourceItem> &sourceItem) = 0;
    virtual std::shared_ptr<QVSourceItem> sourceItem() const = 0;
    virtual void setMainWindowViewCntrl(QObject *cntrl) = 0;
    // Builds the pane's view once; later calls answer the same view.
    virtual QWidget *loadView() = 0;
    // The view, null before loadView().
    virtual QWidget *view() const = 0;

    virtual void viewWillHide() = 0;
    virtual void viewDidUnhide() = 0;
    virtual void updateResultTableView() = 0;
    virtual void pauseUndo() = 0;
    virtual void restoreUndo() = 0;
    virtual void setSelectionInfo(bool clear) = 0;
    virtual void updateMenusWithFlag(bool flag) = 0;
    virtual int currentSelectedTabTag() const = 0;
    virtual void selectTabViewWithTag(int tag) = 0;
    // The object of the "appAvailabilityDidChange" re-posted for this pane:
    // the address its result controller listens with.
    virtual const void *appAvailabilityObject() const { return this; }
};
