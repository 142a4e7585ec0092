// The objects a source record owns, made on first use and wired to one
// another. They are made here, at the top of the sources folders, because only
// here are the store, the indexer, the search and the registry all in view; the
// record's own folder lies below them (see QVSourceItem.h).
#include "sources/model/QVSourceItem.h"

#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVBadgeImagePresenter.h"
#include "sources/search/QVGoneFilesReceiver.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/store/QVVelmoraSQLite.h"

namespace {

// The indexer's removed job as the receiver of gone files.
class IndexerGoneFiles final : public QVGoneFilesReceiver
{
public:
    explicit IndexerGoneFiles(QVIndexerCntrl *indexer) : m_indexer(indexer) {}
    void updateDeleted(const QVariantList &changes, const std::shared_ptr<QVSourceItem> &sourceItem,
                       bool needsNewSearch) override
    {
        m_indexer->updateDeleted(changes, sourceItem, needsNewSearch);
    }

private:
    QVIndexerCntrl *m_indexer; // the record's own, alive as long as the record the caller holds
};

// The registry's badge, reached weakly: the search may outlive a removed registry.
class RegistryBadge final : public QVBadgeImagePresenter
{
public:
    explicit RegistryBadge(const std::shared_ptr<QVSourcesCntrl> &registry) : m_registry(registry) {}
    void showBadgeImage() override
    {
        if (const std::shared_ptr<QVSourcesCntrl> registry = m_registry.lock())
            registry->showBadgeImage();
    }

private:
    std::weak_ptr<QVSourcesCntrl> m_registry;
};

std::shared_ptr<QVBadgeImagePresenter> presenterOf(const std::shared_ptr<QVSourcesCntrl> &registry)
{
    return registry ? std::make_shared<RegistryBadge>(registry) : nullptr;
}

} // namespace

QVVelmoraSQLite *QVSourceItem::sqlLite()
{
    std::lock_guard lock(m_ownedMutex);
    if (!m_sqlLiteCntrl) {
        m_sqlLiteCntrl = std::make_shared<QVVelmoraSQLite>();
        // A damaged index is rebuilt in a new file.
        m_sqlLiteCntrl->setDamageHandler([weak = weak_from_this()](const QVVelmoraSQLite::DamagedDatabase &damage) {
            if (const std::shared_ptr<QVSourceItem> self = weak.lock())
                self->indexer()->databaseWasDamaged(self, damage.movedTo);
        });
    }
    return m_sqlLiteCntrl.get();
}

std::weak_ptr<QVVelmoraSQLite> QVSourceItem::sqlLiteHandle()
{
    sqlLite();
    std::lock_guard lock(m_ownedMutex);
    return m_sqlLiteCntrl;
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
        m_indexerCntrl = std::make_shared<QVIndexerCntrl>();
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
        m_searcherCntrl = std::make_shared<QVSearchCntrl>();
        m_searcherCntrl->setSourceItem(weak_from_this());
        m_searcherCntrl->setDefaultNeighbours(
            [](QVSourceItem &source) -> std::shared_ptr<QVGoneFilesReceiver> {
                return std::make_shared<IndexerGoneFiles>(source.indexer());
            },
            [](QVSourceItem &source) {
                return presenterOf(std::dynamic_pointer_cast<QVSourcesCntrl>(source.sourcesCntrl()));
            });
    }
    return m_searcherCntrl.get();
}

QVSearchCntrl *QVSourceItem::searcherCntrl() const
{
    std::lock_guard lock(m_ownedMutex);
    return m_searcherCntrl.get();
}
