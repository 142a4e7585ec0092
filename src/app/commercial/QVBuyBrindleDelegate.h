#pragma once

// What the companion panel asks of the content pane that shows it.
class QVBuyBrindleDelegate
{
public:
    virtual ~QVBuyBrindleDelegate() = default;
    // Fades the panel out and takes it away.
    virtual void removeBrindleView() = 0;
};
