#pragma once
#include "RtpPacket.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <memory>

// The simulator's encoded pictures and sound as RTP packets, built by hand
// for tests that feed the stream library without a network.
namespace simrtp {

inline std::shared_ptr<const SimMediaLoop> mediaLoop()
{
    static const auto loop = SimMediaLoop::encode(QStringLiteral("QLT-Unit"));
    return loop;
}

inline QByteArray rtpDatagram(int pt, bool marker, quint16 seq, quint32 ts, const QByteArray& payload)
{
    QByteArray d(12, '\0');
    d[0] = char(0x80);
    d[1] = char((marker ? 0x80 : 0) | pt);
    qToBigEndian<quint16>(seq, d.data() + 2);
    qToBigEndian<quint32>(ts, d.data() + 4);
    qToBigEndian<quint32>(0x1234, d.data() + 8);
    return d + payload;
}

// One picture's packets as the RTSP client hands them on.
using Picture = QList<RtpPacket>;

// Pictures [first, last] of the simulator's loop with consecutive sequence
// numbers from startSeq, parsed by the stream library's own parser.
inline QList<Picture> pictures(int first, int last, int startSeq)
{
    const auto loop = mediaLoop();
    RtpPacketParser parser;
    QList<Picture> out;
    int seq = startSeq;
    for (int i = first; i <= last; ++i) {
        const auto& frame = loop->video[size_t(i) % loop->video.size()];
        Picture p;
        for (size_t k = 0; k < frame.payloads.size(); ++k) {
            const bool marker = k + 1 == frame.payloads.size();
            p.append(
                parser.parseRtpPacket(rtpDatagram(96, marker, quint16(seq), quint32(i * 3000), frame.payloads[k])));
            seq = (seq + 1) % 65536;
        }
        out.append(p);
    }
    return out;
}

}   // namespace simrtp
