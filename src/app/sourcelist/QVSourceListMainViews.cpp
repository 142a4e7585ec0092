/*
 * Builds the widgets around the source list for the shell. The registry getter is stored at
 * construction and handed on uncalled to the popover's and the window's views; the first-run view
 * gets none.
 */
#include "app/sourcelist/QVSourceListMainViews.h"

#include "sources/list/QVFirstViewCntrl.h"
#include "sources/list/QVPopoverMainViewCntrl.h"
#include "sources/list/QVSourceListHost.h"
#include "sources/list/QVWindowMainViewCntrl.h"

QVSourceListMainViews::QVSourceListMainViews(std::function<std::shared_ptr<QVSourcesCntrl>()> registry)
    : m_registry(std::move(registry))
{
}

QWidget *QVSourceListMainViews::makeFirstView(QWidget *parent)
{
    return new QVFirstViewCntrl(parent);
}

QWidget *QVSourceListMainViews::makePopoverMainView(QWidget *parent)
{
    // The registry is made after the lists: each asks for it when it needs it.
    return new QVPopoverMainViewCntrl(m_registry, parent);
}

QWidget *QVSourceListMainViews::makeWindowMainView(QWidget *contentHost, QWidget *parent)
{
    return new QVWindowMainViewCntrl(m_registry, contentHost, parent);
}

void installSourceListMainViews(std::function<std::shared_ptr<QVSourcesCntrl>()> registry,
                                std::shared_ptr<QVSourceListHost> host)
{
    // Both arguments arrive by value and are moved on, so neither may be used after its own line
    // here.
    setSourceListHost(std::move(host));
    setMainViews(std::make_shared<QVSourceListMainViews>(std::move(registry)));
}
