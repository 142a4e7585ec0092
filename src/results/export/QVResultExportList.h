#pragma once

#include "results/export/QVExportListSource.h"

#include <memory>

class QVResultListInterface;

// The export's view of a source's duplicates list: its found items, and the
// identifiers of the library items that Photos and iTunes items stand for.
//
// Threads: any (the list takes its own lock; the library items their own).
class QVResultExportList : public QVExportListSource
{
public:
    explicit QVResultExportList(std::shared_ptr<QVResultListInterface> list);

    std::vector<QVFoundItemPtr> foundItems() const override;
    QVariant appItemIDWith(const QVFoundItem &item) const override;

private:
    std::shared_ptr<QVResultListInterface> m_list;
};
