/*
 * Keeps one process-wide registration behind a mutex; shared() hands out a shared_ptr copy, so a
 * replaced object lives until its last caller lets go.
 */
#include "sources/model/QVLibraryAppRegistration.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::shared_ptr<QVLibraryAppRegistration> g_shared;

} // namespace

std::shared_ptr<QVLibraryAppRegistration> QVLibraryAppRegistration::shared()
{
    std::lock_guard lock(g_mutex);
    return g_shared;
}

void QVLibraryAppRegistration::setShared(std::shared_ptr<QVLibraryAppRegistration> registration)
{
    std::lock_guard lock(g_mutex);
    g_shared = std::move(registration);
}
