#include "CameraClocks.h"

#include "KorvexCameraAccess.h"

#include <Log.h>
#include <MainThread.h>
#include <RunLoopTimer.h>

#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace {
constexpr qint64 kMinuteMs = 60000;
// A camera's offset counts as known once the readings place it within this
// (plus twice the round trip, which blurs every reading).
constexpr qint64 kPrecisionMs = 1000;
// The setting goes out at the minute turn at most this much early.
constexpr qint64 kMaxAdvanceMs = 500;
// Time left before the chosen turn for the timer and the thread hand-over.
constexpr qint64 kSetLeadMs = 200;

qint64 floorMinute(qint64 ms)
{
    qint64 q = ms / kMinuteMs;
    if (ms % kMinuteMs != 0 && ms < 0)
        --q;
    return q * kMinuteMs;
}
}

// ---- offsets and wall time -------------------------------------------------------

QString CameraClocks::offsetText(qint64 seconds)
{
    const QString sign = seconds < 0 ? QString(QChar(0x2212)) : QStringLiteral("+");
    const quint64 s = seconds < 0 ? 0 - static_cast<quint64>(seconds) : static_cast<quint64>(seconds);
    const quint64 days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60, secs = s % 60;
    QStringList parts;
    if (days)
        parts << QStringLiteral("%1 d").arg(days);
    if (days || hours)
        parts << QStringLiteral("%1 h").arg(hours);
    if (days || hours || minutes)
        parts << QStringLiteral("%1 min").arg(minutes);
    parts << QStringLiteral("%1 s").arg(secs);
    return sign + parts.join(QLatin1Char(' '));
}

qint64 CameraClocks::roundedSeconds(qint64 ms) { return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000); }

qint64 CameraClocks::wallMs(const QDateTime& local)
{
    return local.toMSecsSinceEpoch() + static_cast<qint64>(local.offsetFromUtc()) * 1000;
}

QDateTime CameraClocks::localTime(qint64 wallMs)
{
    const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC);
    return QDateTime(asUtc.date(), asUtc.time(), Qt::LocalTime);
}

qint64 CameraClocks::nowWallMs() { return wallMs(QDateTime::currentDateTime()); }

// ---- the link to a real camera ---------------------------------------------------

CameraClockLink::CameraClockLink(const NuvolanCamera::Endpoint& camera, std::function<qint64()> now)
    : m_camera(camera), m_now(std::move(now)), m_queue(std::make_unique<SerialQueue>())
{}

CameraClockLink::~CameraClockLink()
{
    // The command under way ends on the flag; queued ones do nothing.
    m_cancel->store(true);
    m_queue.reset();
}

void CameraClockLink::run(std::function<Reading()> work, std::function<void(const Reading&)> done)
{
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    m_queue->post([cancel, work = std::move(work), done = std::move(done)] {
        if (cancel->load())
            return;
        const Reading reading = work();
        if (cancel->load())
            return;
        MainThread::post([cancel, done, reading] {
            if (!cancel->load())
                done(reading);
        });
    });
}

void CameraClockLink::read(std::function<void(const Reading&)> done)
{
    run(
        [camera = m_camera, now = m_now, cancel = m_cancel] {
            Reading r;
            r.sentMs = now();
            const KorvexCameraAccess::ClockAnswer answer = KorvexCameraAccess::readClockAt(camera, cancel.get());
            r.repliedMs = now();
            r.result = answer.result;
            if (answer.time)
                r.cameraMinute = CameraClocks::wallMs(*answer.time);
            return r;
        },
        std::move(done));
}

void CameraClockLink::set(qint64 minute, std::function<void(const Reading&)> done)
{
    run(
        [camera = m_camera, now = m_now, cancel = m_cancel, minute] {
            Reading r;
            r.sentMs = now();
            r.result = KorvexCameraAccess::setClockAt(camera, CameraClocks::localTime(minute), cancel.get());
            r.repliedMs = now();
            r.cameraMinute = minute;
            return r;
        },
        std::move(done));
}

// ---- the setter ------------------------------------------------------------------

struct ClockSetter::Track {
    bool after = false;         // checking after the setting
    std::optional<qint64> lo;   // the offset's bounds from this phase's readings
    std::optional<qint64> hi;
    qint64 phaseStart = 0;
    qint64 minRtt = -1;
    qint64 lastRtt = 0;
    int misses = 0;
    qint64 setMinute = 0;    // the turn the setting was sent for
    QList<qint64> planned;   // readings due at these times first
    QPointer<RunLoopTimer> timer;
    qint64 dueMs = 0;
    bool inFlight = false;   // a reading or the setting is under way
};

bool ClockSetter::Camera::together() const
{
    return stage == Stage::Done && afterExact && afterMs && afterLowMs > -1000 && afterHighMs < 1000;
}

QString ClockSetter::Camera::offsetText(const std::optional<qint64>& ms, bool exact)
{
    if (!ms)
        return {};
    const QString text = CameraClocks::offsetText(CameraClocks::roundedSeconds(*ms));
    return exact ? text : QStringLiteral("\u2248 ") + text;
}

ClockSetter::ClockSetter(QList<QString> names, std::vector<std::unique_ptr<ClockLink>> links, Options options)
    : m_links(std::move(links)), m_options(std::move(options))
{
    for (const QString& name : names) {
        Camera c;
        c.name = name;
        m_cameras.append(c);
    }
    m_tracks.resize(m_links.size());
}

ClockSetter::ClockSetter(QList<QString> names, std::vector<std::unique_ptr<ClockLink>> links)
    : ClockSetter(std::move(names), std::move(links), Options())
{}

ClockSetter::~ClockSetter()
{
    *m_alive = false;
    cancel();
}

void ClockSetter::start(std::function<void(int)> changed, std::function<void()> finished)
{
    if (m_running || m_finished)
        return;
    m_onChanged = std::move(changed);
    m_onFinished = std::move(finished);
    m_running = true;
    const qint64 now = m_options.now();
    for (int i = 0; i < static_cast<int>(m_tracks.size()); ++i)
        m_tracks[i].phaseStart = now;
    for (int i = 0; i < static_cast<int>(m_tracks.size()) && m_running; ++i)
        readNow(i);
    if (m_tracks.empty()) {
        m_running = false;
        m_finished = true;
        if (m_onFinished)
            m_onFinished();
    }
}

void ClockSetter::cancel()
{
    m_running = false;
    for (Track& t : m_tracks)
        RunLoopTimer::invalidateAndClear(t.timer);
    // Answers still to come find the setter stopped; the links' own work
    // ends when they go.
    m_onChanged = nullptr;
    m_onFinished = nullptr;
}

QList<ClockSetter::Wait> ClockSetter::waits() const
{
    QList<Wait> out;
    for (const Track& t : m_tracks)
        if (t.timer && t.timer->isValid())
            out.append({t.dueMs, t.timer});
    std::sort(out.begin(), out.end(), [](const Wait& a, const Wait& b) { return a.dueMs < b.dueMs; });
    return out;
}

bool ClockSetter::busy() const
{
    return std::any_of(m_tracks.begin(), m_tracks.end(), [](const Track& t) { return t.inFlight; });
}

void ClockSetter::wait(int i, qint64 atMs, void (ClockSetter::*step)(int))
{
    Track& t = m_tracks[i];
    RunLoopTimer::invalidateAndClear(t.timer);
    t.dueMs = atMs;
    const qint64 delay = std::max<qint64>(0, atMs - m_options.now());
    std::weak_ptr<bool> alive = m_alive;
    t.timer = RunLoopTimer::schedule(delay / 1000.0, false, RunLoopTimer::CommonModes,
                                     [this, alive, i, atMs, step](RunLoopTimer*) {
                                         if (alive.expired() || !m_running)
                                             return;
                                         // A timer may come a little early: the rest is waited for.
                                         if (m_options.now() < atMs - 1) {
                                             wait(i, atMs, step);
                                             return;
                                         }
                                         (this->*step)(i);
                                     });
}

void ClockSetter::readNow(int i)
{
    std::weak_ptr<bool> alive = m_alive;
    m_tracks[i].inFlight = true;
    m_links[i]->read([this, alive, i](const ClockLink::Reading& r) {
        if (alive.expired())
            return;
        m_tracks[i].inFlight = false;
        if (m_running)
            onRead(i, r);
    });
}

void ClockSetter::scheduleRead(int i, qint64 atMs) { wait(i, atMs, &ClockSetter::readNow); }

void ClockSetter::onRead(int i, const ClockLink::Reading& r)
{
    Track& t = m_tracks[i];
    const qint64 now = m_options.now();
    if (r.result != 1) {
        // A camera that refuses says so again; one that is silent may be
        // between two answers.
        if (r.result <= 0 || ++t.misses >= m_options.attempts) {
            fail(i, r.result);
            return;
        }
        scheduleRead(i, now + m_options.retryMs);
        return;
    }
    t.misses = 0;
    t.lastRtt = std::max<qint64>(0, r.repliedMs - r.sentMs);
    if (!t.after)
        t.minRtt = t.minRtt < 0 ? t.lastRtt : std::min(t.minRtt, t.lastRtt);

    // The camera showed this minute at some moment between sending and the
    // reply: its offset lies between these bounds.
    const qint64 lo = r.cameraMinute - r.repliedMs;
    const qint64 hi = r.cameraMinute + kMinuteMs - r.sentMs;
    if (t.lo && t.hi && std::max(*t.lo, lo) <= std::min(*t.hi, hi)) {
        t.lo = std::max(*t.lo, lo);
        t.hi = std::min(*t.hi, hi);
    } else {
        if (t.lo)
            Log::f("camera clock of %s: the readings disagree (set meanwhile?), starting over",
                   qUtf8Printable(m_cameras[i].name));
        t.lo = lo;
        t.hi = hi;
    }
    if (*t.hi - *t.lo <= kPrecisionMs + 2 * t.lastRtt) {
        phaseDone(i, true);
        return;
    }
    if (now - t.phaseStart > m_options.phaseLimitMs) {
        phaseDone(i, false);
        return;
    }
    while (!t.planned.isEmpty()) {
        const qint64 at = t.planned.takeFirst();
        if (at > now) {
            scheduleRead(i, at);
            return;
        }
    }
    // The camera's next minute turn lies between these moments of the
    // computer's clock; readings walk through them half a second apart.
    const qint64 boundary = floorMinute(now + *t.lo) + kMinuteMs;
    const qint64 from = boundary - *t.hi;
    const qint64 to = boundary - *t.lo;
    const qint64 step = std::min(m_options.pollMs, std::max<qint64>(1, (to - from) / 2));
    scheduleRead(i, std::max(now, from + step));
}

void ClockSetter::phaseDone(int i, bool exact)
{
    Track& t = m_tracks[i];
    Camera& c = m_cameras[i];
    const qint64 offset = *t.lo + (*t.hi - *t.lo) / 2;
    if (!t.after) {
        c.beforeMs = offset;
        c.beforeExact = exact;
        c.stage = Stage::Waiting;
        scheduleSet(i);
    } else {
        c.afterMs = offset;
        c.afterExact = exact;
        c.afterLowMs = *t.lo;
        c.afterHighMs = *t.hi;
        c.stage = Stage::Done;
        Log::f("camera clock of %s set: %s before, %s after", qUtf8Printable(c.name),
               qUtf8Printable(Camera::offsetText(c.beforeMs, c.beforeExact)),
               qUtf8Printable(Camera::offsetText(c.afterMs, c.afterExact)));
    }
    notify(i);
}

void ClockSetter::scheduleSet(int i)
{
    Track& t = m_tracks[i];
    const qint64 advance = std::clamp<qint64>(t.minRtt / 2, 0, kMaxAdvanceMs);
    const qint64 turn = floorMinute(m_options.now() + advance + kSetLeadMs) + kMinuteMs;
    t.setMinute = turn;
    wait(i, turn - advance, &ClockSetter::sendSet);
}

void ClockSetter::sendSet(int i)
{
    m_cameras[i].stage = Stage::Setting;
    std::weak_ptr<bool> alive = m_alive;
    m_tracks[i].inFlight = true;
    m_links[i]->set(m_tracks[i].setMinute, [this, alive, i](const ClockLink::Reading& r) {
        if (alive.expired())
            return;
        m_tracks[i].inFlight = false;
        if (m_running)
            onSet(i, r);
    });
    if (!alive.expired() && m_running)
        notify(i);
}

void ClockSetter::onSet(int i, const ClockLink::Reading& r)
{
    // A refusal ends the camera; a setting without an answer may still have
    // arrived, and the check tells.
    if (r.result != 1 && r.result != 3) {
        fail(i, r.result);
        return;
    }
    if (r.result == 3)
        Log::f("camera clock of %s: no answer to the setting, checking", qUtf8Printable(m_cameras[i].name));
    Track& t = m_tracks[i];
    t.after = true;
    t.lo.reset();
    t.hi.reset();
    t.misses = 0;
    t.phaseStart = m_options.now();
    // Set right, the camera's minute turns with the computer's next one:
    // one reading whose answer comes just before that turn and one sent just
    // after it tell (the camera reads its clock somewhere in the round trip).
    const qint64 turn = t.setMinute + kMinuteMs;
    t.planned = {turn + kPrecisionMs / 2};
    m_cameras[i].stage = Stage::Checking;
    scheduleRead(i, turn - kPrecisionMs / 2 - std::max<qint64>(0, t.minRtt));
    notify(i);
}

void ClockSetter::fail(int i, long code)
{
    Camera& c = m_cameras[i];
    c.stage = Stage::Failed;
    c.failure = code;
    RunLoopTimer::invalidateAndClear(m_tracks[i].timer);
    Log::f("camera clock of %s: %s", qUtf8Printable(c.name),
           code == 3 ? "no answer" : qUtf8Printable(QStringLiteral("error %1").arg(code)));
    notify(i);
}

void ClockSetter::notify(int i)
{
    std::weak_ptr<bool> alive = m_alive;
    if (m_onChanged)
        m_onChanged(i);
    if (alive.expired() || !m_running)
        return;
    for (const Camera& c : m_cameras)
        if (c.stage != Stage::Done && c.stage != Stage::Failed)
            return;
    m_running = false;
    m_finished = true;
    auto finished = std::move(m_onFinished);
    m_onChanged = nullptr;
    if (finished)
        finished();
}
