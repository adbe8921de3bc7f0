#pragma once
#include "NuvolanCamera.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RunLoopTimer;
class SerialQueue;

// Setting several cameras' clocks to the computer's time, to the second,
// although a camera's clock is read and set in whole minutes only.
//
// Times here are local wall-clock milliseconds (the local date and time
// counted as if it were UTC): the cameras keep local time without a zone.
// An offset is the camera's clock minus the computer's.
namespace CameraClocks {
// "+0 s", "−41 s", "+2 min 3 s", "+1 h 0 min 5 s", "−3 d 4 h 0 min 0 s":
// every unit from the largest one needed down to seconds, the sign first
// (a minus sign, U+2212, for a camera behind the computer).
QString offsetText(qint64 seconds);
// The offset's whole seconds, rounded half away from zero.
qint64 roundedSeconds(qint64 ms);
qint64 wallMs(const QDateTime& local);
QDateTime localTime(qint64 wallMs);
// The computer's clock now, as wall milliseconds.
qint64 nowWallMs();
}

// One camera's clock as the setter reaches it. Both calls return at once;
// done runs later on the main thread (never after the link is gone). One
// call at a time.
class ClockLink {
public:
    struct Reading {
        long result = 3;           // 1, the camera's error code, or 3 (no answer)
        qint64 cameraMinute = 0;   // read: the minute the camera showed (wall ms)
        qint64 sentMs = 0;         // the computer's clock just before sending
        qint64 repliedMs = 0;      // and once the reply was in
    };
    virtual ~ClockLink() = default;
    virtual void read(std::function<void(const Reading&)> done) = 0;
    // Sets the camera to that minute (wall ms, seconds 0).
    virtual void set(qint64 minute, std::function<void(const Reading&)> done) = 0;
};

// The link to a real camera: its address and session as they were when
// made, commands on a thread of its own (so that the cameras are set at the
// same moment, and the main thread never waits for one). Destroying it ends a
// command under way within 20 ms.
class CameraClockLink final : public ClockLink {
public:
    CameraClockLink(const NuvolanCamera::Endpoint& camera, std::function<qint64()> now = CameraClocks::nowWallMs);
    ~CameraClockLink() override;
    CameraClockLink(const CameraClockLink&) = delete;
    CameraClockLink& operator=(const CameraClockLink&) = delete;

    void read(std::function<void(const Reading&)> done) override;
    void set(qint64 minute, std::function<void(const Reading&)> done) override;

private:
    void run(std::function<Reading()> work, std::function<void(const Reading&)> done);

    NuvolanCamera::Endpoint m_camera;
    std::function<qint64()> m_now;
    // Shared with the queued work: raised when the link goes.
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SerialQueue> m_queue;
};

// Reads each camera's clock to the second, sets it at the turn of a minute
// and checks the result a minute later. Every camera goes its own way: one
// that does not answer is named and the others go on.
//
// A reading says only which minute the camera shows, so one reading places
// the offset in a 60 s range; readings every half second around the moment
// the camera's minute turns narrow it to about half a second (plus the
// round trip). Once a camera's offset is known, the setting goes out at the
// computer's next minute turn carrying that minute, so that the camera's
// seconds start at 00 just after the turn; it is sent half the shortest
// round trip seen early, capped at 0.5 s, since the request reaches the
// camera after the connection's set-up and half a round trip. The check
// reads the camera half a second before and after the next turn.
//
// The waits are RunLoopTimers in both run-loop modes (an alert does not stop
// them); the clock is a function, so tests drive both.
class ClockSetter final {
public:
    enum class Stage {
        Reading,    // finding the camera's offset
        Waiting,    // for the computer's minute turn
        Setting,    // the setting is under way
        Checking,   // reading the offset after the setting
        Done,       // set and checked
        Failed,     // no answer, or the camera refused
    };
    struct Camera {
        QString name;
        Stage stage = Stage::Reading;
        std::optional<qint64> beforeMs;   // offset before the setting
        std::optional<qint64> afterMs;    // offset after it
        bool beforeExact = false;         // to about a second (else only to the minute)
        bool afterExact = false;
        // The range the readings after the setting put the offset in.
        qint64 afterLowMs = 0;
        qint64 afterHighMs = 0;
        long failure = 0;   // when failed: the camera's code, or 3 for no answer
        // Checked to be within a second of the computer: the whole range the
        // readings allow, not only its middle.
        bool together() const;
        // "+2 min 3 s"; "≈ +2 min 3 s" when known only to the minute; "" when unknown.
        static QString offsetText(const std::optional<qint64>& ms, bool exact);
    };
    struct Options {
        std::function<qint64()> now = CameraClocks::nowWallMs;
        qint64 pollMs = 500;     // between readings while the minute may turn
        qint64 retryMs = 1000;   // after a reading that got no answer
        int attempts = 3;        // readings without an answer before a camera counts as gone
        // A camera whose minute is not seen to turn within this long is set
        // (or judged) with what is known.
        qint64 phaseLimitMs = 150000;
    };

    ClockSetter(QList<QString> names, std::vector<std::unique_ptr<ClockLink>> links, Options options);
    ClockSetter(QList<QString> names, std::vector<std::unique_ptr<ClockLink>> links);
    ~ClockSetter();
    ClockSetter(const ClockSetter&) = delete;
    ClockSetter& operator=(const ClockSetter&) = delete;

    // changed(index): that camera's entry changed; finished: every camera is
    // done or failed. Both on the main thread, never after cancel().
    void start(std::function<void(int)> changed, std::function<void()> finished);
    // Stops every wait and forgets the answers still to come.
    void cancel();
    bool isRunning() const { return m_running; }
    bool isFinished() const { return m_finished; }
    const QList<Camera>& cameras() const { return m_cameras; }

    // The waits under way (tests fire them in order of their due time).
    struct Wait {
        qint64 dueMs;
        RunLoopTimer* timer;
    };
    QList<Wait> waits() const;
    // A reading or a setting is on its way to a camera.
    bool busy() const;

private:
    struct Track;
    void readNow(int i);
    void onRead(int i, const ClockLink::Reading& r);
    void phaseDone(int i, bool exact);
    void scheduleRead(int i, qint64 atMs);
    void scheduleSet(int i);
    void sendSet(int i);
    void onSet(int i, const ClockLink::Reading& r);
    void fail(int i, long code);
    void wait(int i, qint64 atMs, void (ClockSetter::*step)(int));
    void notify(int i);

    QList<Camera> m_cameras;
    std::vector<std::unique_ptr<ClockLink>> m_links;
    std::vector<Track> m_tracks;
    Options m_options;
    std::function<void(int)> m_onChanged;
    std::function<void()> m_onFinished;
    bool m_running = false;
    bool m_finished = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
