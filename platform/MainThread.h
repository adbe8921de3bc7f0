#pragma once
#include <functional>

// Work for the main (GUI) thread, from any thread.
class MainThread {
public:
    static bool isMainThread();
    // Queued: runs on a later turn of the main event loop.
    static void post(std::function<void()> fn);
    // Runs fn on the main thread and returns when it has run; inline when
    // already on the main thread.
    static void postAndWait(std::function<void()> fn);
};

// Short-lived work off the main thread.
class BackgroundQueue {
public:
    enum class Priority { Low, Default, High };
    static void run(std::function<void()> fn, Priority priority = Priority::Default);
    // Tests and shutdown: waits for queued work (msecs < 0: no limit).
    static bool waitForDone(int msecs = -1);
};
