#pragma once
#include "TestUtil.h"

#include <CameraClocks.h>
#include <RunLoopTimer.h>
#include <SimCamera.h>

#include <QList>
#include <atomic>

namespace testutil {
// Time for the clock setter without waiting for it: the computer's clock is
// the real one plus a shift, and moving it on moves every simulated camera's
// clock by as much, so that a minute passes at once for all of them.
class ClockTimeMachine {
public:
    explicit ClockTimeMachine(QList<SimCamera*> cameras) : m_cameras(std::move(cameras)) {}

    qint64 now() const { return CameraClocks::nowWallMs() + m_shift.load(); }
    std::function<qint64()> clock() const
    {
        return [this] { return now(); };
    }
    void advance(qint64 ms)
    {
        m_shift += ms;
        for (SimCamera* c : m_cameras)
            c->setClockOffsetMs(c->clockOffsetMs() + ms);
    }
    // The camera's clock minus this computer clock.
    qint64 offsetOf(const SimCamera* c) const { return c->clockOffsetMs() - m_shift.load(); }
    // Gives the camera this offset from the computer clock.
    void setOffset(SimCamera* c, qint64 ms) const { c->setClockOffsetMs(ms + m_shift.load()); }

    // Runs the setter to its end: whenever nothing is on its way to a
    // camera, the clock moves on to the earliest wait and its timer fires.
    // False when it did not end within maxSteps waits.
    bool drive(const ClockSetter& setter, int maxSteps = 20000)
    {
        for (int step = 0; step < maxSteps; ++step) {
            if (!waitUntil([&] { return setter.isFinished() || (!setter.busy() && !setter.waits().isEmpty()); }, 15000))
                return false;
            if (setter.isFinished())
                return true;
            const ClockSetter::Wait next = setter.waits().first();
            const qint64 ahead = next.dueMs - now();
            if (ahead > 0)
                advance(ahead);
            if (next.timer && next.timer->isValid())
                next.timer->fire();
        }
        return setter.isFinished();
    }

private:
    QList<SimCamera*> m_cameras;
    std::atomic<qint64> m_shift{0};
};
}
