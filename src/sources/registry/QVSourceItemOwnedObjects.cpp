// The objects a source record owns, made on first use and wired to one
// another. They are made here, at the top of the sources folders, because only
// here are the store, the indexer, the search and the registry all in view; the
// record's own folder lies below them (see QVSourceItem.h).
#include "sources/model/QVSourceItem.h"

#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/store/QVVelmoraSQLite.h"

QVVelmoraSQLite *QVSourceItem::sqlLite()
{
    std::lock_guard lock(m_ownedMutex);
    if (!m_sqlLiteCntrl) {
        m_sqlLiteCntrl = std::make_unique<QVVelmoraSQLite>();
        // A damaged index is rebuilt in a new file.
        m_sqlLiteCntrl->setDamageHandler([weak = weak_from_this()](const QVVelmoraSQLite::DamagedDatabase &damage) {
            if (const std::shared_ptr<QVSourceItem> self = weak.lock())
                self->indexer()->databaseWasDamaged(self, damage.movedTo);
        });
    }
    return m_sqlLiteCntrl.get();
}

QVVelmoraSQLite *QVSourceItem::sqlLiteCntrl() const
{
    std::lock_guard lock(m_ownedMutex);
    return m_sqlLiteCntrl.get();
}

QVIndexerCntrl *QVSourceItem::indexer()
{
    std::lock_guard lock(m_ownedMutex);
    if (!m_indexerCntrl)
        m_indexerCntrl = std::make_unique<QVIndexerCntrl>();
    return m_indexerCntrl.get();
}

QVIndexerCntrl *QVSourceItem::indexerCntrl() const
{
    std::lock_guard lock(m_ownedMutex);
    return m_indexerCntrl.get();
}

QVSearchCntrl *QVSourceItem::searcher()
{
    std::lock_guard lock(m_ownedMutex);
    if (!m_searcherCntrl) {
        m_searcherCntrl = std::make_unique<QVSearchCntrl>();
        m_searcherCntrl->setSourceItem(weak_from_this());
    }
    return m_searcherCntrl.get();
}

QVSearchCntrl *QVSourceItem::searcherCntrl() const
{
    std::lock_guard lock(m_ownedMutex);
    return m_searcherCntrl.get();
}
