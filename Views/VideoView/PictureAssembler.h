#pragma once
#include "RtpPacket.h"

#include <QByteArray>
#include <QList>

// Collects the video packets of one picture (same timestamp) and decides,
// when the next picture begins, whether the collected one may be decoded:
// a picture with a sequence gap is dropped, and so is every later picture
// until a key picture arrives whole. Nothing is decodable before the first
// clean key picture.
class PictureAssembler final {
public:
    // Feeds one video packet (stream type 3 or 4). Returns true when it
    // completed a decodable picture; its byte stream is then in *accessUnit.
    bool addPacket(const RtpPacket& packet, QByteArray* accessUnit);
    // Starts over for a new stream: the packets of an unfinished picture are
    // forgotten, the next sequence number expected is 0 and nothing is
    // decodable before the new stream's first whole key picture. The
    // counters go on.
    void reset();

    // Expected sequence number of the next video packet (0 at each start).
    int nextVideoSeq = 0;
    QList<RtpPacket> rtpPacketCacheList;
    bool hasLostPackage = false;
    bool bIsSkipFrame = false;
    bool bIsIframeEverAppear = false;

    // Counters for reports.
    quint64 picturesPassed = 0;
    quint64 picturesDropped = 0;   // damaged, skipped or before the first key picture
    quint64 packetsLost = 0;       // by sequence gaps
    bool lastPassedWasKey = false;

private:
    bool completePicture(QByteArray* accessUnit);
};
