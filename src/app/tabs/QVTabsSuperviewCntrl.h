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
};
