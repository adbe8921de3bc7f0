#include "PictureAssembler.h"

#include "Log.h"

bool PictureAssembler::holdsIdr(const QByteArray& annexB)
{
    // NAL unit headers follow 00 00 01 (a 4-byte start code ends the same way).
    const auto* d = reinterpret_cast<const uchar*>(annexB.constData());
    const qsizetype n = annexB.size();
    for (qsizetype i = 0; i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if ((d[i + 3] & 0x1F) == 5)
                return true;
            i += 2;
        }
    }
    return false;
}

void PictureAssembler::keepUnit(bool endLost)
{
    VideoUnit unit;
    qsizetype total = 0;
    for (const RtpPacket& p : rtpPacketCacheList)
        total += p.payload.size();
    unit.annexB.reserve(total);
    for (const RtpPacket& p : rtpPacketCacheList)
        unit.annexB.append(p.payload);
    unit.key = holdsIdr(unit.annexB);
    unit.damaged = hasLostPackage || endLost;
    // A damaged first picture would start an output on a broken picture.
    if (!m_unitsStarted && !(unit.key && !unit.damaged))
        return;
    m_unitsStarted = true;
    unit.rtpTime = rtpPacketCacheList.first().timeStamp;
    unit.arrivalNs = rtpPacketCacheList.last().arrivalNs;
    m_units.push_back(std::move(unit));
}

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

    if (keepUnits)
        keepUnit(key && !last.end && (m_senderSetsMarker || gapFollows));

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
    m_units.clear();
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
    m_units.clear();
    m_unitsStarted = false;
}
