#include "PictureAssembler.h"

#include "Log.h"

bool PictureAssembler::completePicture(QByteArray* accessUnit, bool gapFollows)
{
    const RtpPacket& first = rtpPacketCacheList.first();
    const RtpPacket& last = rtpPacketCacheList.last();
    const bool key = first.streamType == RtpPacket::kVideoKey;
    // A key picture without its end marker lost its end; from a sender that
    // has not marked any picture yet, only when a packet is missing after it.
    if (key && !last.end && (m_senderSetsMarker || gapFollows))
        bIsSkipFrame = true;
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
    m_decidedTimeStamp = first.timeStamp;
    lastDecidedEndNs = last.arrivalNs;
    m_hasDecided = true;
    rtpPacketCacheList.clear();
    hasLostPackage = false;
    return passed;
}

bool PictureAssembler::addPacket(const RtpPacket& packet, QByteArray* accessUnit)
{
    m_second.clear();
    // A straggler or a duplicate of the picture decided last: that picture
    // is gone, and the sequence expected next stays as it was.
    if (m_hasDecided && packet.timeStamp == m_decidedTimeStamp) {
        Log::f("didReceiveRtp-late package(seq=%d, exp=%d)", packet.seqNumber, nextVideoSeq);
        ++packetsLate;
        return false;
    }

    bool passed = false;
    if (!rtpPacketCacheList.isEmpty() && packet.timeStamp != rtpPacketCacheList.first().timeStamp)
        passed = completePicture(accessUnit, packet.seqNumber != nextVideoSeq);

    const int s = packet.seqNumber;
    if (s != nextVideoSeq) {
        Log::f("didReceiveRtp-lost package(seq=%d, exp=%d)", s, nextVideoSeq);
        packetsLost += static_cast<quint64>((s - nextVideoSeq + 65536) % 65536);
        hasLostPackage = true;
    }
    nextVideoSeq = (s + 1) % 65536;
    rtpPacketCacheList.append(packet);
    if (packet.end)
        m_senderSetsMarker = true;

    // Whole at its marker: decided now instead of at the next picture's
    // first packet, a frame interval later.
    if (!decideAtMarker || !packet.end || hasLostPackage)
        return passed;
    ++picturesAtMarker;
    if (!passed)
        return completePicture(accessUnit, false);
    // This one-packet picture also ended the picture before it, which
    // passed: it waits in takeSecond.
    QByteArray second;
    if (completePicture(&second, false))
        m_second = second;
    return true;
}

bool PictureAssembler::takeSecond(QByteArray* accessUnit)
{
    if (m_second.isEmpty())
        return false;
    *accessUnit = m_second;
    m_second.clear();
    return true;
}

void PictureAssembler::reset()
{
    nextVideoSeq = 0;
    rtpPacketCacheList.clear();
    hasLostPackage = false;
    bIsSkipFrame = false;
    bIsIframeEverAppear = false;
    m_hasDecided = false;
    m_senderSetsMarker = false;
    m_second.clear();
}
