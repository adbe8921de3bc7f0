#include "WorkerGroup.h"
#include "MainThread.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <thread>

WorkerGroup::WorkerGroup(const std::atomic<bool>& ending, QObject* context) : m_ending(ending), m_context(context) {}

void WorkerGroup::startThread(std::function<void()> body)
{
    ++m_running;   // counted before it starts, so a quick terminate waits for it
    std::thread([this, body = std::move(body)] {
        body();
        ended();
    }).detach();
}

void WorkerGroup::workLoop(std::atomic<bool>& flag, int idleMs, const std::function<void()>& pass)
{
    while (!m_ending) {
        if (flag) {
            pass();
            // Requests made while the pass ran are absorbed by it.
            flag = false;
            continue;
        }
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(idleMs), [&] { return m_ending || flag; });
    }
}

void WorkerGroup::run(std::function<void()> task)
{
    ++m_running;
    BackgroundQueue::run(
        [this, task = std::move(task)] {
            task();
            ended();
        },
        BackgroundQueue::Priority::High);
}

void WorkerGroup::post(std::function<void()> fn) const
{
    QObject* context = m_context.data();
    if (!context)
        return;
    // Queued to the context: dropped with it, and skipped once ending.
    QMetaObject::invokeMethod(
        context,
        [this, fn = std::move(fn)] {
            if (!m_ending)
                fn();
        },
        Qt::QueuedConnection);
}

void WorkerGroup::ended()
{
    // Last touch of the group by the thread: the count drops under the lock
    // that waitForAll reads it under, so the group outlives the unlock.
    std::lock_guard lock(m_mutex);
    if (--m_running == 0) {
        m_gone.notify_all();
        // Wakes a wait on the main thread (an empty event is enough).
        MainThread::post([] {});
    }
}

void WorkerGroup::wake()
{
    // Taking the lock orders this after a worker's test of its wait condition,
    // so the notification cannot fall between that test and its wait.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_all();
}

void WorkerGroup::waitForAll(const std::function<void()>& whileWaiting)
{
    wake();
    if (whileWaiting)
        whileWaiting();
    if (!MainThread::isMainThread()) {
        std::unique_lock lock(m_mutex);
        m_gone.wait(lock, [this] { return m_running.load() == 0; });
        return;
    }
    // Main thread: a pass may be waiting for work it posted here, so events
    // keep being delivered; the wait sleeps until one arrives, and the last
    // thread posts one when it ends. processEvents (not a local QEventLoop)
    // also waits after QCoreApplication::quit, when a new loop would return
    // at once.
    QTimer again;
    if (whileWaiting) {
        QObject::connect(&again, &QTimer::timeout, &again, [&whileWaiting] { whileWaiting(); });
        again.start(100);
    }
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_running.load() == 0)
                return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
