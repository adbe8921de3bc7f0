#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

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
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::BlockingQueuedConnection);
}

void BackgroundQueue::run(std::function<void()> fn, Priority priority)
{
    const int p = priority == Priority::High ? 1 : priority == Priority::Low ? -1 : 0;
    QThreadPool::globalInstance()->start(std::move(fn), p);
}

bool BackgroundQueue::waitForDone(int msecs)
{
    return QThreadPool::globalInstance()->waitForDone(msecs);
}
