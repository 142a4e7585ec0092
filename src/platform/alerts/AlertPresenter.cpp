#include "platform/alerts/AlertPresenter.h"

#include "platform/Log.h"
#include "platform/alerts/QMessageBoxAlertPresenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>

namespace platform {

AlertPresenter::~AlertPresenter() = default;

AlertAnswer AlertPresenter::present(const AlertRequest &request)
{
    return presentQueuedAlert([&request] { return request; }, {}, this);
}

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

AlertAnswer noAnswer()
{
    return AlertAnswer{kAlertNoAnswer, false};
}

// One alert in the queue. Its caller waits until done() has run; a worker's
// wait also ends when the job goes without it (its promise breaks).
struct Job
{
    std::function<AlertRequest()> makeRequest;
    AlertPresenter::Answered answered;
    AlertPresenter *presenter = nullptr;
    std::function<void(const AlertAnswer &)> done;

    // Once: a presenter answering a dropped alert late reaches nobody.
    void end(const AlertAnswer &answer)
    {
        if (const std::function<void(const AlertAnswer &)> call = std::exchange(done, nullptr))
            call(answer);
    }
};

// Main thread only, but for the counter that tests read.
struct MainThreadQueue
{
    std::deque<std::shared_ptr<Job>> pending;
    std::shared_ptr<Job> open; // null while no alert is open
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

void showNext();

void finish(const std::shared_ptr<Job> &job, const AlertAnswer &answer)
{
    MainThreadQueue &q = mainQueue();
    if (q.open != job)
        return; // dropped meanwhile: its caller has gone on
    if (job->answered)
        job->answered(answer);
    job->end(answer);
    q.open.reset();
    showNext();
}

void dropOnQuit()
{
    dropQueuedAlerts();
}

// Opens the alert at the head of the queue unless one is open. An alert that
// answers at once lets the next one open in the same call.
void showNext()
{
    MainThreadQueue &q = mainQueue();
    while (!q.open && !q.pending.empty()) {
        const std::shared_ptr<Job> job = q.pending.front();
        q.pending.pop_front();
        q.pendingCount = int(q.pending.size());
        q.open = job;
        const AlertRequest request = job->makeRequest();
        std::shared_ptr<AlertPresenter> current;
        AlertPresenter *presenter = job->presenter;
        if (!presenter) {
            current = currentAlertPresenter();
            presenter = current.get();
        }
        // The presenter answers once: a second call would end the next alert.
        auto once = std::make_shared<std::atomic<bool>>(false);
        presenter->open(request, [job, once](const AlertAnswer &answer) {
            if (!once->exchange(true))
                finish(job, answer);
        });
    }
}

void enqueue(const std::shared_ptr<Job> &job)
{
    static const bool dropsOnQuit = [] {
        qAddPostRoutine(dropOnQuit);
        return true;
    }();
    Q_UNUSED(dropsOnQuit);
    MainThreadQueue &q = mainQueue();
    q.pending.push_back(job);
    q.pendingCount = int(q.pending.size());
    showNext();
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

AlertAnswer presentQueuedAlert(const std::function<AlertRequest()> &makeRequest,
                               const AlertPresenter::Answered &answered, AlertPresenter *presenter)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcVelmora) << "alert not shown: no application object";
        return AlertAnswer();
    }
    auto job = std::make_shared<Job>();
    job->makeRequest = makeRequest;
    job->answered = answered;
    job->presenter = presenter;

    if (onMainThread()) {
        struct Wait
        {
            AlertAnswer answer = noAnswer();
            bool finished = false;
            QPointer<QEventLoop> loop;
        };
        auto wait = std::make_shared<Wait>();
        job->done = [wait](const AlertAnswer &answer) {
            wait->answer = answer;
            wait->finished = true;
            if (wait->loop)
                wait->loop->quit();
        };
        enqueue(job);
        if (!wait->finished) {
            // Not an alert of its own: the open one and the ones before ours
            // close in their turn, and ours opens when its turn comes.
            QEventLoop loop;
            wait->loop = &loop;
            loop.exec();
        }
        if (!wait->finished) {
            // The loop was ended from outside (the application quits): the
            // alert is dropped and nothing of this caller is used any more.
            MainThreadQueue &q = mainQueue();
            q.pending.erase(std::remove(q.pending.begin(), q.pending.end(), job), q.pending.end());
            q.pendingCount = int(q.pending.size());
            job->makeRequest = nullptr;
            job->answered = nullptr;
        }
        return wait->answer;
    }

    // The job alone holds the promise: when the job goes unanswered (its
    // queued call dropped as the application goes, or the queue dropped at
    // the quit) the promise breaks and this caller goes on.
    auto promise = std::make_shared<std::promise<AlertAnswer>>();
    std::future<AlertAnswer> answer = promise->get_future();
    job->done = [promise = std::move(promise)](const AlertAnswer &a) { promise->set_value(a); };
    // A queued call, not a blocking one: the alert may wait in line behind an
    // open one, and only its answer lets the caller go on.
    QMetaObject::invokeMethod(
        app, [job = std::move(job)] { enqueue(job); }, Qt::QueuedConnection);
    answer.wait();
    try {
        return answer.get();
    } catch (const std::future_error &) {
        return noAnswer();
    }
}

AlertAnswer presentAlert(const AlertRequest &request)
{
    return presentQueuedAlert([&request] { return request; });
}

int pendingAlertStepCount()
{
    return mainQueue().pendingCount.load();
}

void dropQueuedAlerts()
{
    MainThreadQueue &q = mainQueue();
    std::deque<std::shared_ptr<Job>> dropped = std::exchange(q.pending, {});
    if (q.open)
        dropped.push_front(std::exchange(q.open, nullptr));
    q.pendingCount = 0;
    for (const std::shared_ptr<Job> &job : dropped) {
        job->makeRequest = nullptr;
        job->answered = nullptr;
        job->end(noAnswer());
    }
}

} // namespace platform
