#include "platform/threads/MainThread.h"

#include "platform/threads/DedicatedThread.h"
#include "platform/threads/ThreadJob.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {

// What a caller of runOnMainAndWait() sleeps on until its call has run or
// has been dropped.
struct Completion
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool ran = false;
};

QEvent::Type callEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One queued call. Qt deletes a posted event it never delivers (its receiver
// went away), so the destructor is where a waiting caller is let go.
class CallEvent : public QEvent
{
public:
    CallEvent(std::function<void()> fn, std::shared_ptr<Completion> completion)
        : QEvent(callEventType()), m_fn(std::move(fn)), m_completion(std::move(completion))
    {
    }

    ~CallEvent() override
    {
        // The function's captures may refer to the caller's stack: free them
        // before the caller can return.
        m_fn = nullptr;
        if (m_completion) {
            std::lock_guard lock(m_completion->mutex);
            m_completion->done = true;
            m_completion->ran = m_ran;
            m_completion->condition.notify_all();
        }
    }

    void run()
    {
        runThreadJob(m_fn, "runOnMain");
        m_ran = true;
    }

private:
    std::function<void()> m_fn;
    std::shared_ptr<Completion> m_completion;
    bool m_ran = false;
};

class CallReceiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() != callEventType())
            return QObject::event(e);
        static_cast<CallEvent *>(e)->run();
        return true;
    }
};

std::atomic<std::thread::id> g_mainThread;
std::mutex g_receiverMutex;
CallReceiver *g_receiver = nullptr; // set while the main event loop serves calls

// False once calls are no longer served; fn is then left untouched.
bool postCall(std::function<void()> &fn, const std::shared_ptr<Completion> &completion)
{
    std::lock_guard lock(g_receiverMutex);
    if (!g_receiver)
        return false;
    QCoreApplication::postEvent(g_receiver, new CallEvent(std::move(fn), completion));
    return true;
}

void stopServingCalls()
{
    CallReceiver *receiver = nullptr;
    {
        std::lock_guard lock(g_receiverMutex);
        receiver = std::exchange(g_receiver, nullptr);
    }
    // Deleting the receiver deletes its undelivered calls, which wakes their
    // callers. Done outside the lock: the calls' captures may queue again.
    delete receiver;
}

bool isServingCalls()
{
    std::lock_guard lock(g_receiverMutex);
    return g_receiver != nullptr;
}

// Runs in the application object's constructor, on the main thread.
void startServingCalls()
{
    g_mainThread.store(std::this_thread::get_id());
    auto *receiver = new CallReceiver;
    {
        std::lock_guard lock(g_receiverMutex);
        std::swap(g_receiver, receiver);
    }
    delete receiver; // one left by an earlier application object, if any
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     &stopServingCalls);
    qAddPostRoutine(&stopServingCalls); // when exec() never ran
}

Q_COREAPP_STARTUP_FUNCTION(startServingCalls)

} // namespace

bool isMainThread()
{
    return g_mainThread.load() == std::this_thread::get_id();
}

void runOnMain(std::function<void()> fn)
{
    postCall(fn, nullptr);
}

void runOnMainAfterPending(std::function<void()> fn)
{
    // A call queued while the loop delivers its queued calls waits for the
    // loop's next turn, which serves timers and input first.
    runOnMain([fn = std::move(fn)]() mutable { runOnMain(std::move(fn)); });
}

void stopServingMainThreadCalls()
{
    stopServingCalls();
}

bool runOnMainAndWait(std::function<void()> fn)
{
    if (isMainThread()) {
        runThreadJob(fn, "runOnMainAndWait");
        return true;
    }
    auto completion = std::make_shared<Completion>();
    if (!postCall(fn, completion))
        return false;
    std::unique_lock lock(completion->mutex);
    completion->condition.wait(lock, [&] { return completion->done; });
    return completion->ran;
}

} // namespace platform

namespace platform {

bool waitServingMainThread(const std::function<bool(std::chrono::steady_clock::time_point)> &wait,
                           std::chrono::steady_clock::time_point deadline)
{
    if (!isMainThread() || !isServingCalls())
        return wait(deadline);

    // Main thread only: the loop the waiting thread ends.
    struct Shared
    {
        std::atomic<bool> answer{false};
        QEventLoop *loop = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    QEventLoop loop;
    shared->loop = &loop;
    DedicatedThread waiter;
    if (!waiter.start(
            [shared, wait, deadline] {
                shared->answer = wait(deadline);
                runOnMain([shared] {
                    if (shared->loop)
                        shared->loop->quit();
                });
            },
            0, QStringLiteral("velmora-wait")))
        return false;
    // Should the call be dropped (the application starts quitting meanwhile),
    // the deadline still ends the loop.
    QTimer backstop;
    backstop.setSingleShot(true);
    QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left < std::chrono::hours(24)) {
        backstop.start(std::max<qint64>(0, qint64(left.count())) + 50);
    }
    loop.exec();
    shared->loop = nullptr;
    waiter.wait(); // wait() itself ends by the deadline
    return shared->answer.load();
}

} // namespace platform
