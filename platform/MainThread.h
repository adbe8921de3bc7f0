#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Work for the main (GUI) thread, from any thread.
class MainThread {
public:
    static bool isMainThread();
    // Queued: runs on a later turn of the main event loop.
    static void post(std::function<void()> fn);
    // Runs fn on the main thread and returns when it has run; inline when
    // already on the main thread.
    static void postAndWait(std::function<void()> fn);

    // Marks a wait on the main thread that keeps the event loop turning while
    // its caller's frame holds on to objects (a command waiting for its reply,
    // a modal alert): work delivered meanwhile must not release them. Other
    // threads' scopes count for nothing.
    class BlockingWait final {
    public:
        BlockingWait();
        ~BlockingWait();
        BlockingWait(const BlockingWait&) = delete;
        BlockingWait& operator=(const BlockingWait&) = delete;

    private:
        bool m_counted;
    };
    // Whether the main thread is inside such a wait now.
    static bool inBlockingWait();
    // Runs fn on the main thread once no blocking wait is under way there:
    // queued, on a later turn of the outermost event loop that has none.
    static void afterBlockingWaits(std::function<void()> fn);
};

// Short-lived work off the main thread.
class BackgroundQueue {
public:
    enum class Priority { Low, Default, High };
    static void run(std::function<void()> fn, Priority priority = Priority::Default);
    // Tests and shutdown: waits for queued work (msecs < 0: no limit).
    static bool waitForDone(int msecs = -1);
};

// Work off the main thread, one task at a time in the order posted, on one
// thread of its own (started with the first task). Its tasks must not wait
// for a thread that may be waiting for the queue (waitForIdle blocks).
class SerialQueue final {
public:
    SerialQueue() = default;
    // Runs what is still queued, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> fn);
    // Blocks until nothing is queued or running (what is posted meanwhile is
    // waited for too).
    void waitForIdle();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;   // a task was posted, or the queue ends
    std::condition_variable m_idle;   // the queue ran empty
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;   // a task is being run
    bool m_stop = false;
    std::thread m_thread;
};
