// The owner's threads: a worker's wake protocol, terminate during a pass,
// and window work dropped once the owner is ending.
#include "WorkerGroup.h"
#include "MainThread.h"
#include "TestUtil.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

TEST(WorkerGroupTest, AWorkerRunsItsPassWhenWokenAndAbsorbsRequestsMadeMeanwhile)
{
    std::atomic<bool> ending{false};
    QObject owner;
    WorkerGroup group(ending, &owner);
    std::atomic<bool> flag{false};
    std::atomic<int> passes{0};
    std::atomic<bool> hold{false};
    // An idle time far longer than the test: only a wake can start a pass.
    group.startThread([&] {
        group.workLoop(flag, 60'000, [&] {
            ++passes;
            while (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    });
    EXPECT_EQ(group.running(), 1);
    hold = true;
    flag = true;
    group.wake();
    ASSERT_TRUE(testutil::waitUntil([&] { return passes.load() == 1; }));
    // Two more requests while the pass runs: that pass answers them.
    flag = true;
    group.wake();
    flag = true;
    hold = false;
    ASSERT_TRUE(testutil::waitUntil([&] { return !flag.load(); }));
    // Ended and joined: a second pass would have run by now.
    ending = true;
    group.waitForAll();
    EXPECT_EQ(group.running(), 0);
    EXPECT_EQ(passes.load(), 1);
}

TEST(WorkerGroupTest, EndingDuringAPassWaitsForItAndDropsTheWindowWorkItPosts)
{
    std::atomic<bool> ending{false};
    QObject owner;
    WorkerGroup group(ending, &owner);
    std::atomic<bool> inPass{false};
    std::atomic<bool> passDone{false};
    std::atomic<bool> windowWorkRan{false};
    std::atomic<int> cancels{0};
    group.run([&] {
        inPass = true;
        // Work posted while the owner is still alive but already ending.
        while (!ending)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        group.post([&] { windowWorkRan = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        passDone = true;
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return inPass.load(); }));
    ending = true;
    group.waitForAll([&] { ++cancels; });
    EXPECT_TRUE(passDone.load());   // not before the pass was over
    EXPECT_EQ(group.running(), 0);
    EXPECT_GE(cancels.load(), 2);   // at once, and again while it waited
    QCoreApplication::processEvents();
    EXPECT_FALSE(windowWorkRan.load());
}

TEST(WorkerGroupTest, WindowWorkRunsOnTheMainThreadWhileTheOwnerLives)
{
    std::atomic<bool> ending{false};
    QObject owner;
    WorkerGroup group(ending, &owner);
    std::atomic<bool> onMain{false};
    std::atomic<bool> delivered{false};
    // A task that waits for the work it posted: waitForAll on the main
    // thread keeps delivering it.
    group.run([&] {
        group.post([&] {
            onMain = MainThread::isMainThread();
            delivered = true;
        });
        while (!delivered)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    group.waitForAll();
    EXPECT_TRUE(delivered.load());
    EXPECT_TRUE(onMain.load());
}
