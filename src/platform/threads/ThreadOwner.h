#pragma once

#include "platform/threads/Waits.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace platform {

// What runs threads of its own (an operation queue, a thread group, the chunk
// helpers) registers here, so that the end of the process can stop them all
// and join them before main() returns and statics are destroyed: a job still
// running then would use a static that is gone. ProcessLifetime ends them.
class ThreadOwner
{
public:
    virtual ~ThreadOwner();

    // For the log when the end cannot join it.
    virtual QString threadOwnerName() const = 0;
    // The process is ending: from now on new work is refused (and logged),
    // work not yet started is dropped, and a job that waits for a request to
    // stop (a run loop) is asked to.
    virtual void refuseNewWork() = 0;
    // Waits until the work running has ended and joins the threads, until
    // deadline at the latest (a deadline already past: no wait, only the
    // joins of threads that have ended). True when no thread of it is left.
    virtual bool joinThreads(Deadline deadline) = 0;
};

// Held weakly: an owner that goes first stops and joins its threads itself.
void registerThreadOwner(const std::weak_ptr<ThreadOwner> &owner);

// The owner of this type made once and never destroyed, registered: a
// service thread of the whole process.
template<typename Owner>
Owner &lastingThreadOwner()
{
    // The holder stays reachable, so leak checkers do not count it.
    static std::shared_ptr<Owner> *const held = [] {
        auto *made = new std::shared_ptr<Owner>(std::make_shared<Owner>());
        registerThreadOwner(*made);
        return made;
    }();
    return **held;
}

// An owner whose object is gone while its threads still run (a thread group
// destroyed from one of its own jobs): held until those threads have ended,
// then joined by the next call here or of reapEndedThreadOwners(), or by the
// end of the process.
void keepThreadOwnerUntilJoined(std::shared_ptr<ThreadOwner> owner);
void reapEndedThreadOwners();

// True once the end of the process has begun: no new work starts.
bool processWorkIsEnding();

// The one log line for work refused at the end.
void logWorkRefusedAtEnd(const QString &owner, const char *what);

// The end itself, for ProcessLifetime (and its tests): refuses new work
// everywhere, then joins every owner's threads by deadline. Answers the
// names of the owners whose threads still ran at the deadline (empty: all
// joined). Owners registered meanwhile are joined too.
QStringList endAllThreadWork(Deadline deadline);

} // namespace platform
