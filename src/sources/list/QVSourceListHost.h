#pragma once

#include <memory>

class QVSourceItem;

// What the source list asks of the application above it: whether a removal
// of files runs (the drop views refuse drags then), and dropping the content
// pane of a source whose volume went away (its stored entry stays, so
// "removeItem" is not the way). The undo manager of a table's window is the
// window's own (platform::UndoManager::forWindow). The shell implements it;
// tests use a recording fake. Main thread.
class QVSourceListHost
{
public:
    virtual ~QVSourceListHost() = default;

    virtual bool isRemoving() const = 0;
    virtual void dropContentPaneOfSource(const std::shared_ptr<QVSourceItem> &record) = 0;
};

// The host of the running application; null until the shell installs one
// (drops are then never refused, no pane is dropped).
QVSourceListHost *sourceListHost();
std::shared_ptr<QVSourceListHost> setSourceListHost(std::shared_ptr<QVSourceListHost> host);
