/*
 * Keeps one process-wide starter behind a mutex and hands out shared ownership, so a starter
 * replaced meanwhile stays alive for a caller still using it.
 */
#include "results/QVRemovalStarter.h"

#include <mutex>

namespace {
std::mutex g_starterMutex;
std::shared_ptr<QVRemovalStarter> g_starter; // under g_starterMutex
} // namespace

QVRemovalStarter::~QVRemovalStarter() = default;

std::shared_ptr<QVRemovalStarter> QVRemovalStarter::shared()
{
    std::lock_guard lock(g_starterMutex);
    return g_starter;
}

std::shared_ptr<QVRemovalStarter> QVRemovalStarter::setShared(std::shared_ptr<QVRemovalStarter> starter)
{
    std::lock_guard lock(g_starterMutex);
    std::swap(g_starter, starter);
    return starter;
}
