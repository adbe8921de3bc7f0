#pragma once
#include <QByteArray>
#include <QtGlobal>

// What the live stream received, as it came, for outputs that keep or pass on
// the camera's own H.264 and AAC without decoding them (a recording, a local
// RTSP server). The decoders' drop rules do not apply here: a sink gets every
// picture the camera's packets completed, damaged or not, from the stream's
// first key picture on.

// One H.264 access unit in byte-stream form (a start code before each NAL unit).
struct VideoUnit {
    QByteArray annexB;
    quint32 rtpTime = 0;    // the RTP timestamp, 90 kHz, wraps
    bool key = false;       // holds an IDR slice (with SPS/PPS before it)
    bool damaged = false;   // a packet of it was lost
    qint64 arrivalNs = 0;   // streamClockNs() when its last packet was read
};

// One or more AAC frames, each behind its 7-byte ADTS header (rate, channels
// and profile are in the header).
struct AudioUnit {
    QByteArray adts;
    quint32 rtpTime = 0;   // the RTP timestamp at the sound's sample rate, wraps
    qint64 arrivalNs = 0;
};

// Called on the thread that reads the camera's datagrams: a sink copies what
// it keeps and returns at once, never blocks on a file or a socket. A new
// stream (a restart, another camera) begins with streamStarted(), after
// which times start over.
class StreamUnitSink {
public:
    virtual ~StreamUnitSink() = default;
    virtual void streamStarted() {}
    virtual void videoUnit(const VideoUnit& unit) = 0;
    virtual void audioUnit(const AudioUnit& unit) = 0;
    virtual void streamEnded() {}
};
