/*
 * Keeps the process-wide list of everything that runs threads, so that the end of the process can
 * reach it. Living owners are held weakly; those whose object went first are held strongly until a
 * reap or the end has joined their threads. endAllThreadWork() raises the ending flag, then
 * repeats passes of refusing and joining over a snapshot. Owners are called without the registry's
 * mutex, since their jobs may register or reap owners meanwhile.
 */
#include "platform/threads/ThreadOwner.h"

#include "platform/Log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::atomic<bool> g_ending{false};

struct Registry
{
    std::mutex mutex;
    std::vector<std::weak_ptr<ThreadOwner>> owners;
    std::vector<std::shared_ptr<ThreadOwner>> kept;
    // Entries left by the last pruning, at least 16; the next one comes at twice that. With 16 it
    // runs at 32 entries, and if 20 survive, the next waits for 40, so the cost per registration
    // stays small.
    std::size_t prunedSize = 16;

    // The owners alive now and those kept, held strongly while they are joined.
    std::vector<std::shared_ptr<ThreadOwner>> snapshotLocked()
    {
        std::vector<std::shared_ptr<ThreadOwner>> all(kept.begin(), kept.end());
        for (const std::weak_ptr<ThreadOwner> &weak : owners) {
            if (std::shared_ptr<ThreadOwner> owner = weak.lock())
                all.push_back(std::move(owner));
        }
        return all;
    }
};

Registry &registry()
{
    // Never destroyed: owners register and unregister until the last static goes.
    static Registry &made = *new Registry;
    return made;
}

} // namespace

ThreadOwner::~ThreadOwner() = default;

void registerThreadOwner(const std::weak_ptr<ThreadOwner> &owner)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.owners.push_back(owner);
    if (r.owners.size() >= 2 * r.prunedSize) {
        std::erase_if(r.owners, [](const std::weak_ptr<ThreadOwner> &weak) { return weak.expired(); });
        r.prunedSize = std::max<std::size_t>(16, r.owners.size());
    }
}

void keepThreadOwnerUntilJoined(std::shared_ptr<ThreadOwner> owner)
{
    if (!owner)
        return;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        r.kept.push_back(std::move(owner));
    }
    reapEndedThreadOwners();
}

void reapEndedThreadOwners()
{
    Registry &r = registry();
    std::vector<std::shared_ptr<ThreadOwner>> kept;
    {
        std::lock_guard lock(r.mutex);
        if (r.kept.empty())
            return;
        // The list is taken whole, so another reap running meanwhile finds it empty and leaves
        // these owners alone.
        kept.swap(r.kept);
    }
    // Joined outside the lock: an ended thread is joined at once.
    std::vector<std::shared_ptr<ThreadOwner>> running;
    for (std::shared_ptr<ThreadOwner> &owner : kept) {
        if (!owner->joinThreads(Clock::now()))
            running.push_back(std::move(owner));
    }
    kept.clear(); // the joined ones go here, outside the lock
    if (running.empty())
        return;
    std::lock_guard lock(r.mutex);
    // Added to the list rather than replacing it, since other owners may have been kept while the
    // lock was free.
    r.kept.insert(r.kept.end(), running.begin(), running.end());
}

bool processWorkIsEnding()
{
    return g_ending.load(std::memory_order_acquire);
}

void logWorkRefusedAtEnd(const QString &owner, const char *what)
{
    qCWarning(lcVelmora, "%s: the process is ending; %s", qPrintable(owner), what);
}

QStringList endAllThreadWork(Deadline deadline)
{
    // Raised before the first snapshot, so that a thread group the passes have not reached yet
    // already refuses to start threads.
    g_ending.store(true, std::memory_order_release);
    Registry &r = registry();
    // Strong references keep the addresses taken: a new owner cannot get the address of a freed
    // one and pass for already refused.
    std::vector<std::shared_ptr<ThreadOwner>> refused;
    // A job that ends may make or drop owners: pass again until a pass
    // meets only owners already refused.
    for (;;) {
        std::vector<std::shared_ptr<ThreadOwner>> owners;
        {
            std::lock_guard lock(r.mutex);
            owners = r.snapshotLocked();
        }
        bool sawNew = false;
        for (const std::shared_ptr<ThreadOwner> &owner : owners) {
            // An owner both kept and still registered is in the snapshot twice; this search makes
            // it refuse only once.
            if (std::find(refused.begin(), refused.end(), owner) == refused.end()) {
                owner->refuseNewWork();
                refused.push_back(owner);
                sawNew = true;
            }
        }
        std::vector<std::shared_ptr<ThreadOwner>> running;
        // Joining starts after the whole snapshot has refused, so a running job cannot hand new
        // work to an owner already joined. The deadline is shared: of 10 s, an owner that takes 9
        // s leaves 1 s for the rest.
        for (const std::shared_ptr<ThreadOwner> &owner : owners) {
            if (!owner->joinThreads(deadline))
                running.push_back(owner);
        }
        {
            std::lock_guard lock(r.mutex);
            // Only owners of this snapshot that were joined are let go; one kept since the
            // snapshot was taken has not been joined and stays for the next pass.
            std::erase_if(r.kept, [&](const std::shared_ptr<ThreadOwner> &owner) {
                return std::find(running.begin(), running.end(), owner) == running.end()
                       && std::find(owners.begin(), owners.end(), owner) != owners.end();
            });
        }
        if (!sawNew || Clock::now() >= deadline) {
            QStringList stuck;
            for (const std::shared_ptr<ThreadOwner> &owner : running)
                stuck.append(owner->threadOwnerName());
            return stuck;
        }
    }
}

} // namespace platform
