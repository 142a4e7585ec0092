#pragma once

#include <memory>

class QVIndexerCntrl;
class QVSearchCntrl;
class QVSourceItem;
class QVVelmoraSQLite;

// How a source record makes the objects it owns. They come from folders above
// this one and are wired to one another, so the registry folder, which sees
// them all, implements this and answers it from sourceOwnedObjects().
//
// The record calls each maker once, on first use, holding the lock of that
// object: a maker must not ask the record for the object it makes.
class QVSourceOwnedObjects
{
public:
    virtual ~QVSourceOwnedObjects() = default;

    // The record's own index store (with its lock, never the shared instance).
    virtual std::shared_ptr<QVVelmoraSQLite> makeSqlLite(QVSourceItem &record) = 0;
    virtual std::shared_ptr<QVIndexerCntrl> makeIndexer(QVSourceItem &record) = 0;
    virtual std::shared_ptr<QVSearchCntrl> makeSearcher(QVSourceItem &record) = 0;
};

// The makers every record uses; defined in the registry folder.
QVSourceOwnedObjects &sourceOwnedObjects();
