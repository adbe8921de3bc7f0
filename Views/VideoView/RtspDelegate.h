#pragma once
#include "RtpPacket.h"

// Receives every RTP packet accepted by an RtspClient, on the client's thread.
class RtspDelegate {
public:
    virtual ~RtspDelegate() = default;
    virtual void didReceiveRtp(const RtpPacket& packet) = 0;
};
