#pragma once

class QWidget;

// What the tab bar asks of the pane that owns it: show the tab's content.
class QVTabsSuperviewCntrl
{
public:
    virtual ~QVTabsSuperviewCntrl() = default;

    // tag: the selected tab's tag (0 settings, 1 duplicates); tab: the tab item
    // view that was selected (object of "QVStopTabProgressIndicator").
    virtual void showViewWithSelectedTabTag(int tag, QWidget *currentSelectedTab) = 0;

    // The object with which "updateTabSelectionWithName" is posted for this
    // pane (the bar observes exactly it). This interface's own address unless
    // the pane posts with another one (its QObject, say).
    virtual const void *tabSelectionObject() const { return this; }
};
