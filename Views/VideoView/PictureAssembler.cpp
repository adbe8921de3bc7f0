#include "PictureAssembler.h"

#include "Log.h"

bool PictureAssembler::completePicture(QByteArray* accessUnit)
{
    const RtpPacket& first = rtpPacketCacheList.first();
    const RtpPacket& last = rtpPacketCacheList.last();
    const bool key = first.streamType == RtpPacket::kVideoKey;
    if (key && !last.end)
        bIsSkipFrame = true;   // the key picture lost its end
    else if (key && hasLostPackage)
        bIsSkipFrame = true;
    else if (key)
        bIsSkipFrame = false;
    else if (hasLostPackage)
        bIsSkipFrame = true;
    // Otherwise dropping goes on until a whole key picture.

    bool passed = false;
    if (!hasLostPackage && !bIsSkipFrame) {
        if (key)
            bIsIframeEverAppear = true;
        if (bIsIframeEverAppear) {
            qsizetype total = 0;
            for (const RtpPacket& p : rtpPacketCacheList)
                total += p.payload.size();
            accessUnit->clear();
            accessUnit->reserve(total);
            for (const RtpPacket& p : rtpPacketCacheList)
                accessUnit->append(p.payload);
            passed = true;
            lastPassedWasKey = key;
        }
    }
    if (passed)
        ++picturesPassed;
    else
        ++picturesDropped;
    rtpPacketCacheList.clear();
    hasLostPackage = false;
    return passed;
}

bool PictureAssembler::addPacket(const RtpPacket& packet, QByteArray* accessUnit)
{
    bool passed = false;
    if (!rtpPacketCacheList.isEmpty() && packet.timeStamp != rtpPacketCacheList.first().timeStamp)
        passed = completePicture(accessUnit);

    const int s = packet.seqNumber;
    if (s != nextVideoSeq) {
        Log::f("didReceiveRtp-lost package(seq=%d, exp=%d)", s, nextVideoSeq);
        packetsLost += static_cast<quint64>((s - nextVideoSeq + 65536) % 65536);
        hasLostPackage = true;
    }
    nextVideoSeq = (s + 1) % 65536;
    rtpPacketCacheList.append(packet);
    return passed;
}

void PictureAssembler::reset()
{
    nextVideoSeq = 0;
    rtpPacketCacheList.clear();
    hasLostPackage = false;
    bIsSkipFrame = false;
    bIsIframeEverAppear = false;
}
