#pragma once

#include "results/QVFoundItem.h"

#include <QVariant>

#include <vector>

// What the export asks of a source's duplicates list. The list implements it;
// tests drive the export with a fake.
//
// Threads: both are called on the export queue, never on the main thread.
class QVExportListSource
{
public:
    virtual ~QVExportListSource() = default;

    // A copy of the list's found items, in display order.
    virtual std::vector<QVFoundItemPtr> foundItems() const = 0;
    // The identifier of the library item a linked item stands for: the
    // photo's UUID (QString) for a Photos item, the track's persistent ID
    // (quint64) for an iTunes item; an invalid QVariant when it has none.
    virtual QVariant appItemIDWith(const QVFoundItem &item) const = 0;
};
