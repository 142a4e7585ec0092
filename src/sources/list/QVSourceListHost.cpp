/*
 * Keeps one host for the whole process in a function-local static; the getter lends it raw, and
 * the setter swaps in a new one and hands back the old.
 */
#include "sources/list/QVSourceListHost.h"

#include <utility>

namespace {

std::shared_ptr<QVSourceListHost> &installedHost()
{
    static std::shared_ptr<QVSourceListHost> host;
    return host;
}

} // namespace

QVSourceListHost *sourceListHost()
{
    return installedHost().get();
}

std::shared_ptr<QVSourceListHost> setSourceListHost(std::shared_ptr<QVSourceListHost> host)
{
    std::swap(installedHost(), host);
    return host;
}
