#pragma once

#include <memory>

class QVSourceItem;

// Runs the duplicate search of one source. Each source record makes its driver
// on first use and keeps it; the driver refers back to the record weakly.
class QVSearchCntrl
{
public:
    QVSearchCntrl() = default;
    QVSearchCntrl(const QVSearchCntrl &) = delete;
    QVSearchCntrl &operator=(const QVSearchCntrl &) = delete;

    std::shared_ptr<QVSourceItem> sourceItem() const { return m_sourceItem.lock(); }
    void setSourceItem(const std::weak_ptr<QVSourceItem> &item) { m_sourceItem = item; }

    // Requests a search of the driver's source.
    void searchDupesWithSourceItem();

private:
    std::weak_ptr<QVSourceItem> m_sourceItem;
};
