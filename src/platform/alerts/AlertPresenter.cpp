#include "platform/alerts/AlertPresenter.h"

#include "platform/Log.h"
#include "platform/alerts/QMessageBoxAlertPresenter.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <deque>
#include <future>

namespace platform {

AlertPresenter::~AlertPresenter() = default;

namespace {

struct PresenterSlot
{
    QMutex mutex;
    std::shared_ptr<AlertPresenter> presenter;
};

PresenterSlot &presenterSlot()
{
    static PresenterSlot slot;
    return slot;
}

struct Job
{
    std::function<void()> step;
    std::promise<void> done;
};

// Touched on the main thread only, but for the counter that tests read.
struct MainThreadQueue
{
    std::deque<std::shared_ptr<Job>> pending;
    int depth = 0; // alert steps running, nested ones included
    std::atomic<int> pendingCount{0};
};

MainThreadQueue &mainQueue()
{
    static MainThreadQueue queue;
    return queue;
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runStep(const std::function<void()> &step)
{
    MainThreadQueue &q = mainQueue();
    ++q.depth;
    step();
    --q.depth;
}

void drain()
{
    MainThreadQueue &q = mainQueue();
    // While an alert is open its nested event loop brings us here: the new step
    // waits until that alert has closed and its step has returned.
    if (q.depth > 0)
        return;
    while (!q.pending.empty()) {
        std::shared_ptr<Job> job = q.pending.front();
        q.pending.pop_front();
        q.pendingCount = int(q.pending.size());
        runStep(job->step);
        job->done.set_value();
    }
}

} // namespace

std::shared_ptr<AlertPresenter> currentAlertPresenter()
{
    PresenterSlot &slot = presenterSlot();
    QMutexLocker locker(&slot.mutex);
    if (!slot.presenter)
        slot.presenter = std::make_shared<QMessageBoxAlertPresenter>();
    return slot.presenter;
}

std::shared_ptr<AlertPresenter> setCurrentAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
{
    PresenterSlot &slot = presenterSlot();
    QMutexLocker locker(&slot.mutex);
    std::shared_ptr<AlertPresenter> previous = std::move(slot.presenter);
    slot.presenter = presenter ? std::move(presenter) : std::make_shared<QMessageBoxAlertPresenter>();
    return previous;
}

void runAlertStepOnMain(const std::function<void()> &step)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcVelmora) << "alert not shown: no application object";
        return;
    }
    if (onMainThread()) {
        // Served at once. Inside an open alert this stacks a second one: the
        // main thread cannot wait for an alert that sits below it on its stack.
        runStep(step);
        if (mainQueue().depth == 0 && !mainQueue().pending.empty())
            QMetaObject::invokeMethod(app, &drain, Qt::QueuedConnection);
        return;
    }
    auto job = std::make_shared<Job>();
    job->step = step;
    std::future<void> done = job->done.get_future();
    // A queued call, not a blocking one: the step may have to wait in line
    // behind an open alert, and only then does the caller go on.
    QMetaObject::invokeMethod(
        app,
        [job] {
            MainThreadQueue &q = mainQueue();
            q.pending.push_back(job);
            q.pendingCount = int(q.pending.size());
            drain();
        },
        Qt::QueuedConnection);
    // Returns also when the application goes away before the step has run (the
    // call is then dropped and the promise with it).
    done.wait();
}

AlertAnswer presentAlert(const AlertRequest &request)
{
    AlertAnswer answer;
    runAlertStepOnMain([&] { answer = currentAlertPresenter()->present(request); });
    return answer;
}

int pendingAlertStepCount() { return mainQueue().pendingCount.load(); }

} // namespace platform
