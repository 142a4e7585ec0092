#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Hand-off of work to the main (GUI) thread, whose Qt event loop runs the
// interface. Workers use it for every interface change and for answers only
// the main thread can give (alerts).
//
// Shutdown: once the application starts quitting (QCoreApplication's
// aboutToQuit, or the destruction of the application object when exec() was
// never run) the event loop serves no more calls. Calls still queued are then
// dropped, and so are calls made later: their functions are destroyed without
// running, and a caller blocked in runOnMainAndWait() wakes up and gets false.
// Nothing waits forever on an event loop that is gone. (runOnMainAndWait() on
// the main thread itself still runs its function inline.)
//
// Deadlock rule: runOnMainAndWait() from a worker returns only when the main
// thread gets back to its event loop. A main thread that blocks waiting for
// that worker (joining it, waiting on its queue, or on a lock the worker holds)
// never gets there, and both hang. So the main thread never blocks on a worker
// or on a lock a worker holds across file I/O or across runOnMainAndWait();
// it waits for workers by running the event loop (a QEventLoop quit from a
// runOnMain() call) or by being called back through runOnMain().

// True on the thread that made the application object (false before there is
// one). Stays true on that thread after the object is gone.
bool isMainThread();

// Queues fn to the main thread's event loop and returns at once, also on the
// main thread itself. Calls run one at a time; calls queued from one thread run
// in the order they were queued. Dropped once the application is shutting down.
void runOnMain(std::function<void()> fn);

// Like runOnMain(), but behind everything the event loop has due when fn is
// queued, timers and input included: fn runs in a later turn of the loop. A
// long piece of main-thread work split with it lets the loop answer between
// its parts.
void runOnMainAfterPending(std::function<void()> fn);

// Runs fn on the main thread and returns after it has run: inline when already
// on the main thread (also nested inside another call, so no deadlock);
// otherwise queued like runOnMain() while the caller blocks. Answers whether fn
// ran; false when it was dropped because the application is shutting down.
bool runOnMainAndWait(std::function<void()> fn);

// A bounded wait for workers that the main thread may make (the quit): wait
// blocks until what it waits for has happened or the deadline has passed and
// answers which. On the main thread, while calls are served, wait runs on a
// thread of its own and the main thread runs its event loop meanwhile, so a
// worker in runOnMainAndWait() gets through instead of holding the wait up to
// its deadline. Elsewhere wait simply runs. Answers wait's answer (false when
// no thread could be made for it).
// The end of the process (ProcessLifetime), on the main thread: calls are no
// longer served, those queued are dropped and their callers let go, as at
// the application's quit.
void stopServingMainThreadCalls();

bool waitServingMainThread(const std::function<bool(std::chrono::steady_clock::time_point)> &wait,
                           std::chrono::steady_clock::time_point deadline);

} // namespace platform
