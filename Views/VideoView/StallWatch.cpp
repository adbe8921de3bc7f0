/*
 * Decides when a stalled stream is restarted: a shown picture resets the back-off and each due
 * restart lengthens the next wait.
 */
#include "StallWatch.h"

#include <algorithm>

qint64 StallWatch::waitAfter(int step)
{
    if (step <= 0)
        return kStallMs;
    if (step >= 4)
        return kLongestBackoffMs;
    return qint64(1000) << (step - 1);   // 1, 2, 4 s
}

void StallWatch::start(qint64 nowMs)
{
    m_lastPictureMs = nowMs;
    m_lastRestartMs = nowMs;
    m_step = 0;
}

void StallWatch::pictureShown(qint64 nowMs)
{
    m_lastPictureMs = nowMs;
    m_step = 0;
}

bool StallWatch::restartDue(qint64 nowMs)
{
    // Without pictures after start(0), frequent polling gives restarts at 3000, 4000, 6000 and
    // 10000 ms.
    const qint64 since = m_step == 0 ? m_lastPictureMs : m_lastRestartMs;
    if (nowMs - since < waitAfter(m_step))
        return false;
    ++m_step;
    ++m_restarts;
    m_lastRestartMs = nowMs;
    return true;
}
