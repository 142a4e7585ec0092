// The objects a source record owns, wired to one another. They are made here,
// at the top of the sources folders, because only here are the store, the
// indexer, the search and the registry all in view; the record's own folder
// lies below them and asks through QVSourceOwnedObjects.
#include "sources/model/QVSourceOwnedObjects.h"

#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVSourceItem.h"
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

class QVSourceItemOwnedObjects final : public QVSourceOwnedObjects
{
public:
    std::shared_ptr<QVVelmoraSQLite> makeSqlLite(QVSourceItem &record) override
    {
        auto store = std::make_shared<QVVelmoraSQLite>();
        // A damaged index is rebuilt in a new file.
        store->setDamageHandler([weak = record.weak_from_this()](const QVVelmoraSQLite::DamagedDatabase &damage) {
            if (const std::shared_ptr<QVSourceItem> self = weak.lock())
                self->indexer()->databaseWasDamaged(self, damage.movedTo);
        });
        return store;
    }

    std::shared_ptr<QVIndexerCntrl> makeIndexer(QVSourceItem &) override { return std::make_shared<QVIndexerCntrl>(); }

    std::shared_ptr<QVSearchCntrl> makeSearcher(QVSourceItem &record) override
    {
        auto searcher = std::make_shared<QVSearchCntrl>();
        searcher->setSourceItem(record.weak_from_this());
        searcher->setDefaultNeighbours(
            [](QVSourceItem &source) -> std::shared_ptr<QVGoneFilesReceiver> {
                return std::make_shared<IndexerGoneFiles>(source.indexer());
            },
            [](QVSourceItem &source) {
                return presenterOf(std::dynamic_pointer_cast<QVSourcesCntrl>(source.sourcesCntrl()));
            });
        return searcher;
    }
};

} // namespace

QVSourceOwnedObjects &sourceOwnedObjects()
{
    static QVSourceItemOwnedObjects makers;
    return makers;
}
