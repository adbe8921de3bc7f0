/*
 * Moves work between threads: to the main thread through Qt's event queue, to Qt's global thread
 * pool, or to a queue with its own thread. Work that must not run inside a nested event loop goes
 * through afterBlockingWaits(), which parks it while BlockingWait scopes are open. The wait
 * counter and the parked list have no lock because only the main thread touches them.
 */
#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <utility>
#include <vector>

bool MainThread::isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void MainThread::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void MainThread::postAndWait(std::function<void()> fn)
{
    // A blocking queued call to one's own thread would deadlock, so fn runs directly here.
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::BlockingQueuedConnection);
}

namespace {
// Main thread only.
int g_blockingWaits = 0;
std::vector<std::function<void()>> g_afterWaits;
}

MainThread::BlockingWait::BlockingWait() : m_counted(isMainThread())
{
    if (m_counted)
        ++g_blockingWaits;
}

MainThread::BlockingWait::~BlockingWait()
{
    // Scopes may nest: with two open, the inner one takes the count from 2 to 1 and releases
    // nothing, the outer one reaches 0 and does. The list is emptied before its entries are handed
    // on, so anything parked again goes into a fresh list.
    if (!m_counted || --g_blockingWaits > 0)
        return;
    // Queued, so that the frame that held the wait has returned first.
    for (std::function<void()>& fn : std::exchange(g_afterWaits, {}))
        afterBlockingWaits(std::move(fn));
}

bool MainThread::inBlockingWait() { return isMainThread() && g_blockingWaits > 0; }

void MainThread::afterBlockingWaits(std::function<void()> fn)
{
    if (!isMainThread()) {
        post([fn = std::move(fn)]() mutable { afterBlockingWaits(std::move(fn)); });
        return;
    }
    if (g_blockingWaits > 0) {
        g_afterWaits.push_back(std::move(fn));
        return;
    }
    // A wait may begin before the queued call runs: it checks again then.
    post([fn = std::move(fn)]() mutable {
        if (g_blockingWaits > 0)
            g_afterWaits.push_back(std::move(fn));
        else
            fn();
    });
}

void BackgroundQueue::run(std::function<void()> fn, Priority priority)
{
    const int p = priority == Priority::High ? 1 : priority == Priority::Low ? -1 : 0;
    QThreadPool::globalInstance()->start(std::move(fn), p);
}

bool BackgroundQueue::waitForDone(int msecs) { return QThreadPool::globalInstance()->waitForDone(msecs); }

SerialQueue::~SerialQueue()
{
    {
        // The flag is set under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(fn));
        // Tested under the lock, so that two first posts at once start a single thread.
        if (!m_thread.joinable())
            m_thread = std::thread(&SerialQueue::run, this);
    }
    m_wake.notify_one();
}

void SerialQueue::waitForIdle()
{
    std::unique_lock lock(m_mutex);
    // An empty list is not enough: run() takes a task out before running it, and m_running covers
    // that time.
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_running; });
}

void SerialQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;   // stopping, and nothing left to run
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        // Unlocked while the task runs, so that it and other threads can post more work meanwhile.
        lock.unlock();
        task();
        task = nullptr;   // whatever it captured goes before the queue counts as idle
        lock.lock();
        m_running = false;
        if (m_tasks.empty())
            m_idle.notify_all();
    }
}
