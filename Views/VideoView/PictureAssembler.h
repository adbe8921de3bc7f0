#pragma once
#include "RtpPacket.h"
#include "StreamUnits.h"

#include <QByteArray>
#include <QList>
#include <utility>
#include <vector>

// Collects the video packets of one picture (same timestamp) and decides
// whether it may be decoded: a picture with a sequence gap is dropped, and so
// is every later picture until a key picture arrives whole. Nothing is
// decodable before the first clean key picture.
//
// A picture is decided as soon as its packet with the marker bit arrives, if
// no sequence number is missing since its first packet; otherwise (marker
// lost, a gap, a sender that never sets the marker) it is decided when the
// next picture's first packet arrives. A key picture without its end marker
// is dropped (from a sender that has not marked any picture of the stream
// yet: when a packet is missing after it). Each picture is decided once: a packet
// of a picture already decided arrives too late and is not used.
class PictureAssembler final {
public:
    // Feeds one video packet (stream type 3 or 4). Returns true when it
    // completed a decodable picture; its byte stream is then in *accessUnit.
    // A packet may complete two pictures: the one before it (its marker was
    // lost) and its own, when it is a one-packet picture with the marker.
    // The earlier one is returned here, the later one by takeSecond.
    bool addPacket(const RtpPacket& packet, QByteArray* accessUnit);
    // The second decodable picture the last packet completed, once.
    bool takeSecond(QByteArray* accessUnit);
    // Starts over for a new stream: the packets of an unfinished picture are
    // forgotten, the next sequence number expected is 0 and nothing is
    // decodable before the new stream's first whole key picture. The
    // counters go on.
    void reset();

    // Off: every picture waits for the next one's first packet, as a stream
    // without markers does (for measurements).
    bool decideAtMarker = true;

    // On: every picture decided from the stream's first whole key picture
    // on is also kept as it came, damaged or not, for takeUnits(). Outputs
    // that pass the camera's stream on want what arrived, not what the
    // decoder may use.
    bool keepUnits = false;
    // The pictures the last packet decided (at most two), oldest first.
    std::vector<VideoUnit> takeUnits() { return std::exchange(m_units, {}); }
    bool hasUnits() const { return !m_units.empty(); }
    // Whether an access unit holds an IDR slice.
    static bool holdsIdr(const QByteArray& annexB);

    // Expected sequence number of the next video packet (0 at each start).
    int nextVideoSeq = 0;
    QList<RtpPacket> rtpPacketCacheList;
    bool hasLostPackage = false;
    bool bIsSkipFrame = false;
    bool bIsIframeEverAppear = false;

    // Counters for reports.
    quint64 picturesPassed = 0;
    quint64 picturesDropped = 0;    // damaged, skipped or before the first key picture
    quint64 packetsLost = 0;        // by sequence gaps
    quint64 packetsLate = 0;        // of a picture already decided (duplicates, stragglers)
    quint64 picturesAtMarker = 0;   // decided at their marker, not at the next picture
    bool lastPassedWasKey = false;
    // Arrival of the last packet of the picture decided last (0: not received).
    qint64 lastDecidedEndNs = 0;

    // Timestamp of the picture decided last (valid once decidedAny()).
    quint32 lastDecidedTimeStamp() const { return m_decidedTimeStamp; }
    bool decidedAny() const { return m_hasDecided; }

private:
    bool completePicture(QByteArray* accessUnit, bool gapFollows);
    void keepUnit(bool endLost);

    // Timestamp of the picture decided last, valid once one was decided in
    // this stream.
    quint32 m_decidedTimeStamp = 0;
    bool m_hasDecided = false;
    // Whether this stream's sender marks the ends of its pictures at all;
    // one that never does cannot lose a key picture's end marker.
    bool m_senderSetsMarker = false;
    QByteArray m_second;
    std::vector<VideoUnit> m_units;
    bool m_unitsStarted = false;   // a whole key picture was kept in this stream
};
