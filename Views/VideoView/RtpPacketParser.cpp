/*
 * Turns one datagram into a packet: it reads the fixed 12-byte RTP header, then branches on the
 * payload type, 96 giving H.264 and 97 an audio frame behind an ADTS header built here. Payloads
 * are copied by assemble, so they do not depend on the datagram's memory afterwards. Calls must
 * follow the stream's order, because an SPS changes how the fragments after it are typed. Refused
 * input still returns a packet, with a null payload.
 */
#include "RtpPacketParser.h"

#include "Log.h"

#include <cstring>

namespace {
constexpr int kHeaderSize = 12;
constexpr char kStartCode[4] = {0, 0, 0, 1};

// Copies the pieces into a payload of exactly their size, or refuses (null)
// when the total exceeds the assembly buffer.
QByteArray assemble(std::initializer_list<std::pair<const char*, qsizetype>> pieces)
{
    qsizetype total = 0;
    for (const auto& p : pieces)
        total += p.second;
    // The limit is inclusive and counts added bytes: a NAL unit of 1996 bytes plus its 4-byte
    // start code still fits.
    if (total > RtpPacketParser::kAssemblyBufferSize) {
        Log::f("RtpPacket payload too large (%lld bytes), dropped", static_cast<long long>(total));
        return {};
    }
    QByteArray out(total, Qt::Uninitialized);
    char* w = out.data();
    for (const auto& p : pieces) {
        std::memcpy(w, p.first, static_cast<size_t>(p.second));
        w += p.second;
    }
    return out;
}
}

RtpPacket RtpPacketParser::parseRtpPacket(const QByteArray& datagram)
{
    return parseRtpPacket(datagram.constData(), datagram.size());
}

RtpPacket RtpPacketParser::parseRtpPacket(const char* data, qsizetype size)
{
    RtpPacket p;
    if (size < kHeaderSize) {
        Log::write(QStringLiteral("RtpPacket Size is too small"));
        return p;
    }
    // Unsigned bytes keep the shifts below from sign-extending: 0x01 and 0xF4 give sequence number
    // 500, where a signed 0xF4 would be negative.
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    p.end = (b[1] & 0x80) ? 1 : 0;
    p.pt = b[1] & 0x7F;
    p.seqNumber = (b[2] << 8) | b[3];
    p.timeStamp = (quint32(b[4]) << 24) | (quint32(b[5]) << 16) | (quint32(b[6]) << 8) | quint32(b[7]);
    p.ssrc = qint64((quint32(b[8]) << 24) | (quint32(b[9]) << 16) | (quint32(b[10]) << 8) | quint32(b[11]));

    if (p.pt == 96) {
        p.streamType = RtpPacket::kVideo;
        if (size < kHeaderSize + 1) {
            Log::write(QStringLiteral("RtpPacket video datagram too short for a NAL header"));
            return p;
        }
        const int nalType = b[12] & 0x1F;
        if (nalType == 0) {
            Log::write(QStringLiteral("NAL Type Err (type=0)!"));
        } else if (nalType <= 23) {
            if (nalType == 7) {
                bIsIFrameAppearSPS = true;
                // Kept so that a fragment with another timestamp shows that this key picture is
                // over.
                m_spsTimeStamp = p.timeStamp;
            }
            if (nalType == 7 || nalType == 8)
                p.streamType = RtpPacket::kVideoKey;
            p.payload = assemble({{kStartCode, 4}, {data + kHeaderSize, size - kHeaderSize}});
        } else if (nalType == 28) {
            if (size < kHeaderSize + 2) {
                Log::write(QStringLiteral("RtpPacket FU-A datagram too short for its FU header"));
                return p;
            }
            const unsigned char indicator = b[12];
            const unsigned char fuHeader = b[13];
            if (fuHeader & 0x80) {
                // The NAL header is split over two bytes: its top three bits are in the indicator,
                // its type in the FU header. 0x7C and 0x85 give 0x65, an IDR slice.
                const char nalHeader = static_cast<char>((indicator & 0xE0) | (fuHeader & 0x1F));
                p.payload = assemble({{kStartCode, 4}, {&nalHeader, 1}, {data + 14, size - 14}});
            } else {
                // Later fragments continue the same NAL unit; a start code here would cut it in
                // two.
                p.payload = assemble({{data + 14, size - 14}});
            }
            // A fragment of a later picture while the flag is still up means
            // the key picture's end fragment was lost: marking this picture as
            // a key picture would let the view decode it without its reference.
            if (bIsIFrameAppearSPS && p.timeStamp != m_spsTimeStamp) {
                Log::write(QStringLiteral("RtpPacket key picture ended without its last fragment"));
                bIsIFrameAppearSPS = false;
            }
            if (bIsIFrameAppearSPS)
                p.streamType = RtpPacket::kVideoKey;
            // Lowered only after the packet was typed, so the end fragment itself still counts as
            // key.
            if (fuHeader & 0x40)
                bIsIFrameAppearSPS = false;
        } else {
            Log::f("NAL Type Not define!(Type = %d)", nalType);
        }
    } else if (p.pt == 97) {
        p.streamType = RtpPacket::kAudio;
        if (size < 16) {
            Log::write(QStringLiteral("RtpPacket audio datagram too short for its AU header"));
            return p;
        }
        const qsizetype frameLen = size - 16;
        const qsizetype len = frameLen + 7;   // ADTS frame length, header included
        // The length is spread over several bytes: a 200-byte frame gives 207, so the fifth byte
        // is 25 and the remaining 7 fills the top three bits of the sixth.
        const char adts[7] = {
            char(0xFF),
            char(0xF9),
            char(0x0C),
            char(0x80 | ((len >> 11) & 0x03)),
            char((len >> 3) & 0xFF),
            char(((len & 0x07) << 5) | 0x1F),
            char(0xFC | ((len / 1024) & 0x03)),
        };
        p.payload = assemble({{adts, 7}, {data + 16, frameLen}});
    } else {
        Log::f("Other Sreaming Type(%d), not implement...", p.pt);
    }
    return p;
}
