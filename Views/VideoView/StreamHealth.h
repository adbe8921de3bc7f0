#pragma once
#include <QtGlobal>
#include <deque>

// Monotonic clock of the stream's figures, in nanoseconds (packet arrival
// times are taken with it).
qint64 streamClockNs();

// How a live stream is doing over the last second: pictures shown, bytes
// received, the delay from a picture's last packet to its showing. The
// loss and drop counts come from the picture assembler, the restarts from
// the stall watch; the snapshot puts them side by side.
class StreamFigures final {
public:
    static constexpr qint64 kWindowNs = 1'000'000'000;

    // Every RTP packet received (video and sound), with its datagram size.
    void packetReceived(qint64 nowNs, qsizetype bytes);
    // A picture reached the view; lastPacketNs is when its last packet
    // arrived (0: unknown, counts the picture but not its delay).
    void pictureShown(qint64 nowNs, qint64 lastPacketNs);
    void clear();

    struct Snapshot {
        double picturesPerSecond = 0;
        double kbitPerSecond = 0;
        quint64 packetsLost = 0;
        quint64 picturesDropped = 0;
        double latencyMedianMs = -1;   // -1: no picture in the last second
        int restarts = 0;
    };
    // The last second's figures at nowNs; the counts are the caller's.
    Snapshot snapshot(qint64 nowNs, quint64 packetsLost, quint64 picturesDropped, int restarts) const;

    quint64 packetsTotal() const { return m_packets; }
    quint64 picturesTotal() const { return m_pictures; }

private:
    struct Sample {
        qint64 at;
        qint64 value;
    };
    static void prune(std::deque<Sample>& samples, qint64 nowNs);
    std::deque<Sample> m_bytes;   // value: bytes
    std::deque<Sample> m_shown;   // value: last packet -> shown, ns (-1 unknown)
    quint64 m_packets = 0;
    quint64 m_pictures = 0;
};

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
