#pragma once
#include <QtGlobal>

// When a stream that delivers no whole picture while its camera still
// answers is restarted: after kStallMs without a picture, then while it stays
// without one at growing intervals since the last restart (1, 2, 4, then
// every 10 s). A picture ends the back-off.
class StallWatch final {
public:
    static constexpr qint64 kStallMs = 3000;
    static constexpr qint64 kLongestBackoffMs = 10000;

    // A new stream of a visit: nothing restarted yet, the stall counted from now.
    void start(qint64 nowMs);
    void pictureShown(qint64 nowMs);
    // True when a restart is due now; the caller restarts, and it counts.
    bool restartDue(qint64 nowMs);

    int restarts() const { return m_restarts; }
    // Restarts since the last picture (0: the next one waits for kStallMs).
    int backoffStep() const { return m_step; }
    // The wait after the given number of restarts since the last picture.
    static qint64 waitAfter(int step);

private:
    qint64 m_lastPictureMs = 0;
    qint64 m_lastRestartMs = 0;
    int m_step = 0;
    int m_restarts = 0;
};
