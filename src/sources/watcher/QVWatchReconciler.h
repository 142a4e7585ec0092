#pragma once

#include "platform/threads/DedicatedThread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Calls a function every interval on a thread of its own until stopped: the
// watcher's periodic comparison of a folder it cannot watch whole. The wait
// sleeps on a condition, so stop() ends it at once.
class QVWatchReconciler
{
public:
    QVWatchReconciler(std::chrono::milliseconds interval, std::function<void()> work);
    ~QVWatchReconciler();
    QVWatchReconciler(const QVWatchReconciler &) = delete;
    QVWatchReconciler &operator=(const QVWatchReconciler &) = delete;

    bool start();
    // Never waits for the thread; the destructor does (the thread only sleeps
    // or runs the short work, so that is brief).
    void stop();
    int runCount() const;

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool stopped = false;
        int runs = 0;
    };

    std::chrono::milliseconds m_interval;
    std::function<void()> m_work;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    platform::DedicatedThread m_thread;
};
