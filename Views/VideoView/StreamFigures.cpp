/*
 * Keeps one-second sliding windows of received bytes and shown pictures and condenses them into a
 * snapshot. The two recording methods append a sample and prune its window, while the totals keep
 * growing.
 */
#include "StreamFigures.h"

#include <algorithm>
#include <chrono>
#include <vector>

qint64 streamClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StreamFigures::prune(std::deque<Sample>& samples, qint64 nowNs)
{
    // Stops at the first sample still inside the window, so samples have to be added in time
    // order.
    while (!samples.empty() && samples.front().at <= nowNs - kWindowNs)
        samples.pop_front();
}

void StreamFigures::packetReceived(qint64 nowNs, qsizetype bytes)
{
    ++m_packets;
    m_bytes.push_back({nowNs, bytes});
    prune(m_bytes, nowNs);
}

void StreamFigures::pictureShown(qint64 nowNs, qint64 lastPacketNs)
{
    ++m_pictures;
    m_shown.push_back({nowNs, lastPacketNs > 0 && lastPacketNs <= nowNs ? nowNs - lastPacketNs : -1});
    prune(m_shown, nowNs);
}

void StreamFigures::clear()
{
    m_bytes.clear();
    m_shown.clear();
}

StreamFigures::Snapshot StreamFigures::snapshot(qint64 nowNs, quint64 packetsLost, quint64 picturesDropped,
                                                int restarts) const
{
    Snapshot s;
    s.packetsLost = packetsLost;
    s.picturesDropped = picturesDropped;
    s.restarts = restarts;
    // Old samples may remain when nothing arrived lately, because only adding prunes; the window
    // is therefore applied again here.
    const qint64 from = nowNs - kWindowNs;
    qint64 bytes = 0;
    for (const Sample& b : m_bytes)
        if (b.at > from && b.at <= nowNs)
            bytes += b.value;
    // The window is one second, so no division by time: 125000 bytes give 1000 kbit/s.
    s.kbitPerSecond = double(bytes) * 8.0 / 1000.0;
    std::vector<qint64> delays;
    int shown = 0;
    for (const Sample& p : m_shown) {
        if (p.at <= from || p.at > nowNs)
            continue;
        ++shown;
        if (p.value >= 0)
            delays.push_back(p.value);
    }
    s.picturesPerSecond = shown;
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        const size_t n = delays.size();
        // An even count averages the middle pair: 10, 20, 30 and 80 ms give 25 ms.
        const double median = n % 2 ? double(delays[n / 2]) : (double(delays[n / 2 - 1]) + double(delays[n / 2])) / 2;
        s.latencyMedianMs = median / 1e6;
    }
    return s;
}
