#pragma once

#include "sources/list/QVSourceListHost.h"

class QVVelmoraDelegate;

// What the source list asks of the application: the removal flag and the
// dropping of the pane of a source whose volume went away. Holds the
// delegate by reference: it must outlive this host. Main thread.
class ApplicationSourceListHost : public QVSourceListHost
{
public:
    explicit ApplicationSourceListHost(QVVelmoraDelegate &delegate) : m_delegate(delegate) {}

    bool isRemoving() const override;
    void dropContentPaneOfSource(const std::shared_ptr<QVSourceItem> &record) override;

private:
    QVVelmoraDelegate &m_delegate;
};
