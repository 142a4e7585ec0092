#pragma once

#include "app/interface/QVMainViews.h"

#include <functional>
#include <memory>

class QVSourceListHost;
class QVSourcesCntrl;

// The real views around the source list: the first-run view with the add
// button and its drop area, the popover's source list, and the window's
// source list beside the content host in the split view.
class QVSourceListMainViews : public QVMainViews
{
public:
    // registry: the source registry when the views are made (the interface
    // controller makes it before its windows).
    explicit QVSourceListMainViews(std::function<std::shared_ptr<QVSourcesCntrl>()> registry);

    QWidget *makeFirstView(QWidget *parent) override;
    QWidget *makePopoverMainView(QWidget *parent) override;
    QWidget *makeWindowMainView(QWidget *contentHost, QWidget *parent) override;

private:
    std::function<std::shared_ptr<QVSourcesCntrl>()> m_registry;
};

// Installs these views for the shell, and the host through which the list
// asks the application for isRemoving, the windows' undo managers and the
// dropping of a pane (null: none).
void installSourceListMainViews(std::function<std::shared_ptr<QVSourcesCntrl>()> registry,
                                std::shared_ptr<QVSourceListHost> host);
