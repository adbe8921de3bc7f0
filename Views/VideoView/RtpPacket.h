#pragma once
#include <QByteArray>
#include <QtGlobal>

// One received RTP datagram with a payload ready for the decoders: H.264 in
// byte-stream form (start code before each NAL unit, FU-A fragments rebuilt)
// or one AAC frame behind a 7-byte ADTS header.
struct RtpPacket {
    // Stream types.
    static constexpr int kUnset = 0;
    static constexpr int kVideoKey = 3;   // SPS/PPS, or the fragmented NAL unit after an SPS
    static constexpr int kVideo = 4;
    static constexpr int kAudio = 5;

    int streamType = kUnset;
    quint8 pt = 0;
    int seqNumber = 0;
    quint32 timeStamp = 0;
    qint64 ssrc = 0;
    quint8 end = 0;         // marker bit
    QByteArray payload;     // null when nothing usable was found
    qint64 arrivalNs = 0;   // streamClockNs() when the datagram was read (0: not received)
    qsizetype datagramSize = 0;

    bool hasPayload() const { return !payload.isEmpty(); }
};
