#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace testutil {
// Waits in the event loop (sleeping while nothing happens) and looks at the
// clock at least every tickMs: a condition another thread changes without
// posting anything is still seen at once, and a waiting test costs no CPU.
class Turner {
public:
    explicit Turner(int tickMs = 5)
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.start(tickMs);
    }
    void turn() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

private:
    QTimer m_tick;
};

// Turns the event loop until pred() holds or timeoutMs passes; returns pred().
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    Turner turner;
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        turner.turn();
    }
    return true;
}

// Delivers what is already posted (a deferred terminate, window work), no waiting.
inline void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Turns the event loop for ms milliseconds.
inline void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    Turner turner(std::min(ms, 5));
    while (t.elapsed() < ms)
        turner.turn();
}
}
