#pragma once
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// The threads that work for one owner and must all be gone before it is:
// long-lived workers that run a pass each time their flag is raised and sleep
// on a condition variable otherwise, and short tasks on the background queue.
// ending is the owner's "terminating" flag: once it is set, workers leave
// their loop at the next test and work posted to the main thread is dropped.
//
// Every thread is counted before it starts, so that a terminate right after
// the start still waits for it; the count drops under the group's lock, so
// that a waiter that saw it at zero may free the owner at once.
class WorkerGroup final {
public:
    // context: the main-thread object that posted work is queued to (dropped with it).
    WorkerGroup(const std::atomic<bool>& ending, QObject* context);
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Starts body on a detached thread of its own, counted.
    void startThread(std::function<void()> body);
    // The body of a worker thread: pass each time flag is found raised
    // (flags raised while it runs are absorbed by it), otherwise sleeping
    // until woken or idleMs passed; returns once ending.
    void workLoop(std::atomic<bool>& flag, int idleMs, const std::function<void()>& pass);
    // One task on the background queue (high priority), counted.
    void run(std::function<void()> task);
    // Queues fn to the main thread; dropped with the context and once ending.
    void post(std::function<void()> fn) const;
    // Rouses every sleeping worker (after raising a flag, or to end them).
    void wake();
    // Returns once every thread and task has ended. whileWaiting (may be
    // empty) runs at once and, on the main thread, every 100 ms while it
    // waits: to cancel what would hold a thread long. On the main thread
    // events keep being delivered meanwhile (a pass may wait for work it
    // posted there).
    void waitForAll(const std::function<void()>& whileWaiting = {});
    int running() const { return m_running.load(); }

private:
    void ended();

    const std::atomic<bool>& m_ending;
    QPointer<QObject> m_context;
    std::atomic<int> m_running{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_gone;
};
