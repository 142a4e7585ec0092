/*
 * Keeps the process's one status item in a function-local static and builds the tray-backed one;
 * building an item does not install it.
 */
#include "platform/statusitem/StatusItem.h"

namespace platform {

namespace {
std::shared_ptr<StatusItem> &installedItem()
{
    static std::shared_ptr<StatusItem> item;
    return item;
}
} // namespace

StatusItem *currentStatusItem()
{
    return installedItem().get();
}

std::shared_ptr<StatusItem> setCurrentStatusItem(std::shared_ptr<StatusItem> item)
{
    // After the swap the parameter holds the previous item, null on the first call.
    std::swap(installedItem(), item);
    return item;
}

} // namespace platform

#include "platform/statusitem/TrayStatusItem.h"

namespace platform {

std::shared_ptr<StatusItem> makeSystemStatusItem()
{
    return std::make_shared<TrayStatusItem>();
}

} // namespace platform
