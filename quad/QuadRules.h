#pragma once
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The quad view's rules that need no widget: where a moved camera may
// appear, what a hand-over poll means, which slot comes next, and when
// failed status requests mean that the network is gone.
namespace QuadRules {

// The hosts .101 to .130 of the joined camera's /24, in order. Nothing when
// the address is no IPv4 address: a probe never leaves the camera's network.
QStringList probeAddresses(const QString& joinedAddress);

// A typed Wi-Fi password is accepted with 8 to 32 characters (not UTF-16
// units).
bool passwordLengthOk(const QString& password);

// One poll of the hand-over state.
enum class HandOver { Wait, CameraError, TimedOut };
// status: what the camera said ("ERROR" after a transport failure, a number
// otherwise; negative numbers are the camera's error codes). count is the
// watcher's poll count: "ERROR" and other values add one; past kHandOverPolls
// the hand-over has timed out. A camera error sets *code and zeroes count.
constexpr int64_t kHandOverPolls = 30;
HandOver judgeHandOver(const QString& status, int64_t& count, long* code);

// Failed rescan requests are repeated from a timer this far apart, at most
// kRescanAttempts times in a row; then the quad view shows the joined camera
// alone.
constexpr double kRescanRetrySeconds = 1.0;
constexpr int kRescanAttempts = 10;

// Slots are numbered 1 to 4: upper left, upper right, lower left, lower
// right. Frames are in the background view's coordinates (y down).
QRect slotFrame(int slot, QSize background);
constexpr int slotTag(int slot) { return 40000 + slot; }

// What continuing the enrolment does: ask for list element `index`, or
// end the enrolment.
struct NextStep {
    bool complete = false;
    int index = 0;   // the candidate (list element) to enrol, when not complete
};
// listSize: cameras listed (element 0 is the joined camera); filled[n-1]:
// slot n holds a view.
NextStep nextStep(qsizetype listSize, const std::array<bool, 4>& filled);

// Slots (0-based) refreshed for this many filled slots: 1 -> {0}, 2 -> {0,1},
// 3 -> {0,1,2}, 4 or more -> {0,1,2,3}; none below 1.
QList<int> refreshedSlots(int64_t filledSlots);
// The staggered one-shots of a refresh tick and of a status round.
constexpr double previewDelay(int slotIndex) { return 0.12 * (slotIndex + 1); }
constexpr double statusDelay(int slotIndex) { return 0.2 + 0.5 * slotIndex; }

// A double click on a tile acts when the enrolment is over and the tile's
// quarter (1-4; 0: no quarter) shows a listed camera.
bool doubleClickActs(int quarter, qsizetype listSize, bool enrolmentDone);

}   // namespace QuadRules

// The status requests of the quad cameras, per slot (0-based; slot 0 is the
// joined camera, the one the computer's network belongs to). Only the joined
// camera's failures end the session: more than kFailureLimit of them in a
// row. Another camera's trouble is its tile's alone: after more than
// kFailureLimit failures in a row, or at once when it says its battery is
// low, its tile is down (dimmed, the trouble on its label) and its camera is
// asked only once every kRetryRounds status rounds; an answer makes the tile
// live again. A success clears its slot's count.
class QuadStatusFailures {
public:
    static constexpr int64_t kFailureLimit = 4;
    static constexpr int kRetryRounds = 5;
    static constexpr long kBatteryLow = -7;

    enum class Trouble { None, NoAnswer, BatteryLow };
    enum class Verdict {
        Counted,       // one more failure; nothing else changes
        TileDown,      // the tile goes down now (another camera)
        SessionLost,   // the joined camera stopped answering
    };

    // One failed request of the slot's camera. code: 0 when no answer came
    // (time-out, refused, cut short, no session), otherwise the camera's
    // error code. A session end zeroes every count.
    Verdict failed(int slot, long code = 0);
    // An answer: true when the slot's tile was down and is live again.
    bool succeeded(int slot);
    // Whether this status round asks the slot's camera: always while its
    // tile is live, once every kRetryRounds rounds while it is down.
    bool ask(int slot);
    Trouble trouble(int slot) const;
    void reset();
    // Failures counted now, over every slot.
    int64_t total() const;

private:
    std::array<int64_t, 4> m_shares{};
    std::array<Trouble, 4> m_trouble{};
    std::array<int, 4> m_skipped{};
};
