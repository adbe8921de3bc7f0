/*
 * Checks when run-loop timers fire and when they stop: a one-shot ends itself, a modal run holds
 * back default-mode timers but not common-mode ones, and a callback may stop its own timer.
 * Handles are QPointers, which become null once the timer object is destroyed.
 */
#include "RunLoopTimer.h"
#include "AlertPresenter.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

TEST(RunLoopTimer, OneShotFiresOnceAndInvalidates)
{
    int fired = 0;
    QPointer<RunLoopTimer> t =
        RunLoopTimer::schedule(0.02, false, RunLoopTimer::DefaultMode, [&](RunLoopTimer*) { ++fired; });
    ASSERT_TRUE(testutil::waitUntil([&] { return fired > 0; }, 2000));
    testutil::spin(80);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(!t || !t->isValid());
}

TEST(RunLoopTimer, DefaultModeTimerWaitsForModalThenFiresOnce)
{
    ScriptedAlertPresenter alerts;
    int defaultFired = 0, commonFired = 0, firedDuringModal = 0;
    QPointer<RunLoopTimer> rep = RunLoopTimer::schedule(0.02, true, RunLoopTimer::DefaultMode, [&](RunLoopTimer*) {
        ++defaultFired;
        if (RunLoopTimer::inModal())
            ++firedDuringModal;
    });
    QPointer<RunLoopTimer> common =
        RunLoopTimer::schedule(0.02, true, RunLoopTimer::CommonModes, [&](RunLoopTimer*) { ++commonFired; });
    alerts.push(AlertResponse{0, {}, {}, 200});
    alerts.runModal(AlertRequest{});
    // During the 200 ms modal run only the common-mode timer fired.
    EXPECT_EQ(firedDuringModal, 0);
    // 200 ms at 20 ms a tick allows about ten; asking for five leaves room for a slow machine.
    EXPECT_GE(commonFired, 5);
    // The default-mode timer came due during the modal and fired exactly once on leaving it.
    EXPECT_EQ(defaultFired, 1);
    rep->invalidate();
    common->invalidate();
}

TEST(RunLoopTimer, CallbackMayInvalidateItsOwnTimer)
{
    int fired = 0;
    QPointer<RunLoopTimer> t;
    t = RunLoopTimer::schedule(0.01, true, RunLoopTimer::DefaultMode, [&](RunLoopTimer* self) {
        ++fired;
        self->invalidate();
    });
    testutil::spin(100);
    EXPECT_EQ(fired, 1);
}
