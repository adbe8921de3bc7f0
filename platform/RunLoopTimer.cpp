/*
 * Holds timer callbacks back while a modal run is open and delivers them afterwards. Each timer
 * enters itself in one shared set. A timeout that comes due during a modal run only marks its
 * timer, and the outermost leaveModal walks the set to fire the marked ones. The set and the modal
 * depth are plain globals without a lock, so timers and modal brackets belong on one thread.
 */
#include "RunLoopTimer.h"

#include <QSet>
#include <cmath>

namespace {
int g_modalDepth = 0;
QSet<RunLoopTimer*>& liveTimers()
{
    static QSet<RunLoopTimer*> timers;
    return timers;
}
}

RunLoopTimer* RunLoopTimer::schedule(double seconds, bool repeats, int modes, Callback callback, QVariant userInfo,
                                     QObject* parent)
{
    return new RunLoopTimer(seconds, repeats, modes, std::move(callback), std::move(userInfo), parent);
}

RunLoopTimer::RunLoopTimer(double seconds, bool repeats, int modes, Callback cb, QVariant userInfo, QObject* parent)
    : QObject(parent), m_callback(std::move(cb)), m_userInfo(std::move(userInfo)), m_interval(seconds), m_modes(modes),
      m_repeats(repeats)
{
    liveTimers().insert(this);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(!repeats);
    connect(&m_timer, &QTimer::timeout, this, &RunLoopTimer::onTimeout);
    // A negative delay counts as zero, and seconds become whole milliseconds: 0.5 gives 500.
    m_timer.start(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
}

RunLoopTimer::~RunLoopTimer() { liveTimers().remove(this); }

void RunLoopTimer::onTimeout()
{
    if (!m_valid)
        return;
    if (inModal() && !(m_modes & ModalPanelMode)) {
        // However many timeouts pass, one flag is kept: a 0.5 s timer under a 3 s alert fires once
        // afterwards.
        m_pending = true;
        return;
    }
    fire();
}

void RunLoopTimer::fire()
{
    if (!m_valid)
        return;
    m_pending = false;
    if (!m_repeats) {
        // A one-shot timer is spent before its callback runs, so the callback
        // may schedule a replacement in the same member.
        m_valid = false;
        m_timer.stop();
    }
    // The callback may delete this timer, so members are touched after it only while self is still
    // set.
    QPointer<RunLoopTimer> self(this);
    // A copy: the callback may invalidate this timer while it runs.
    const Callback cb = m_callback;
    if (cb)
        cb(this);
    if (self && !m_repeats)
        invalidate();
}

void RunLoopTimer::firePending()
{
    if (m_pending && m_valid)
        fire();
}

void RunLoopTimer::invalidate()
{
    m_timer.stop();
    m_valid = false;
    m_pending = false;
    m_callback = nullptr;
    liveTimers().remove(this);
    deleteLater();
}

void RunLoopTimer::invalidateAndClear(QPointer<RunLoopTimer>& p)
{
    if (p)
        p->invalidate();
    p = nullptr;
}

void RunLoopTimer::enterModal() { ++g_modalDepth; }

void RunLoopTimer::leaveModal()
{
    if (g_modalDepth > 0)
        --g_modalDepth;
    if (g_modalDepth > 0)
        return;
    // Timers that came due while the modal ran fire once now.
    const auto timers = liveTimers().values();
    // The loop walks a copy because callbacks may add or remove timers; the contains test comes
    // before any use of t.
    for (RunLoopTimer* t : timers) {
        if (liveTimers().contains(t) && t->m_pending)
            t->firePending();
    }
}

bool RunLoopTimer::inModal() { return g_modalDepth > 0; }
