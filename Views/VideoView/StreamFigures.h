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
