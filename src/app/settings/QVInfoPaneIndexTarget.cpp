/*
 * Decides who answers the Info pane's index button: current() hands out the installed target if
 * there is one, else a default that finds the registry through the record itself.
 */
#include "app/settings/QVInfoPaneIndexTarget.h"

#include "sources/model/QVSourceItem.h"
#include "sources/registry/QVSourcesCntrl.h"

namespace {

class RegistryTarget : public QVInfoPaneIndexTarget
{
public:
    bool reindexDatabaseSourceItem(const std::shared_ptr<QVSourceItem> &record) override
    {
        // Null when the record gives no registry and also when it gives one of another type; in
        // both cases nothing is called and the caller gets false.
        const auto sources = std::dynamic_pointer_cast<QVSourcesCntrl>(record->sourcesCntrl());
        if (sources)
            sources->reindexDatabaseSourceItem(record);
        return sources != nullptr;
    }
    bool updateSourceCellView(const std::shared_ptr<QVSourceItem> &record) override
    {
        const auto sources = std::dynamic_pointer_cast<QVSourcesCntrl>(record->sourcesCntrl());
        if (sources)
            sources->updateSourceCellView(record);
        return sources != nullptr;
    }
};

std::shared_ptr<QVInfoPaneIndexTarget> &installed()
{
    // Built on the first call, so it is ready whatever the order of static initialisation.
    static std::shared_ptr<QVInfoPaneIndexTarget> target;
    return target;
}

} // namespace

QVInfoPaneIndexTarget &QVInfoPaneIndexTarget::current()
{
    static RegistryTarget registry;
    if (const std::shared_ptr<QVInfoPaneIndexTarget> &target = installed())
        return *target;
    return registry;
}

void QVInfoPaneIndexTarget::setCurrentForTesting(std::shared_ptr<QVInfoPaneIndexTarget> target)
{
    installed() = std::move(target);
}
