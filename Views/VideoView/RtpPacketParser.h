#pragma once
#include "RtpPacket.h"

#include <QByteArray>

// Turns RTP datagrams into RtpPackets. Keeps the key-picture state across
// datagrams (an SPS marks the fragmented NAL unit that follows it), so one
// parser serves one stream; it is not thread-safe.
class RtpPacketParser final {
public:
    // Payloads that would not fit this are refused (no payload, a log line).
    static constexpr int kAssemblyBufferSize = 2000;

    RtpPacket parseRtpPacket(const QByteArray& datagram);
    RtpPacket parseRtpPacket(const char* data, qsizetype size);

    // An SPS has been seen and the fragmented NAL unit after it has not ended.
    bool bIsIFrameAppearSPS = false;

private:
    quint32 m_spsTimeStamp = 0;   // the picture the last SPS belongs to
};
