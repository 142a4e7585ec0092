#pragma once

// What a source record asks of the content pane that shows the source. The
// pane lives in the application shell, above this folder; it implements this
// and hands itself to its record with QVSourceItem::setContentCntrl().
class QVSourceContentPane
{
public:
    virtual ~QVSourceContentPane() = default;

    // Forwards to the pane's result controller: loads and shows the source's
    // stored duplicates when the source is on (or paused results are shown).
    // Returns at once; the loading runs in the background.
    virtual void loadSavedDupes() = 0;
};
