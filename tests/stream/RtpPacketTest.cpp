/*
 * Feeds hand-built RTP datagrams to RtpPacketParser and checks the packet that comes back: header
 * fields, stream type, payload and log lines. The table tests give each row a new parser, while
 * the key picture tests send a sequence through one parser, because the state it keeps between
 * datagrams is what they examine. The last test runs an RtspClient session against a scripted
 * server and sends it UDP datagrams from two loopback addresses to see which ones reach the
 * delegate.
 */
#include "Log.h"
#include "RtpPacketParser.h"
#include "RtspClient.h"
#include "RtspDelegate.h"
#include "ScriptedRtspServer.h"
#include "TestUtil.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

// This binary owns 127.0.42.x and the client ports from 21700.
namespace {
QByteArray rtp(int pt, QByteArray payload, int seq = 0x1234, bool marker = false)
{
    // The length must be given: the literal holds a zero byte at index 1, where a C string would
    // end.
    QByteArray d("\x80\x00\x12\x34\xDE\xAD\xBE\xEF\x01\x02\x03\x04", 12);
    // The marker is the top bit of this byte and the payload type the lower seven: 96 with the
    // marker gives 0xE0.
    d[1] = char((marker ? 0x80 : 0) | pt);
    d[2] = char(seq >> 8);
    d[3] = char(seq & 0xFF);
    return d + payload;
}
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}
}

TEST(RtpPacketParserTest, HeaderFields)
{
    RtpPacketParser parser;
    const RtpPacket p = parser.parseRtpPacket(rtp(96, bytes({0x41, 0x9A}), 0xFFFE, true));
    EXPECT_EQ(p.end, 1);
    EXPECT_EQ(p.pt, 96);
    EXPECT_EQ(p.seqNumber, 0xFFFE);
    EXPECT_EQ(p.timeStamp, 0xDEADBEEFu);
    EXPECT_EQ(p.ssrc, 0x01020304);
    EXPECT_EQ(p.streamType, RtpPacket::kVideo);
    EXPECT_EQ(p.payload, bytes({0, 0, 0, 1, 0x41, 0x9A}));
}

TEST(RtpPacketParserTest, PayloadsAndStreamTypes)
{
    struct Case {
        const char* name;
        QByteArray datagram;
        int streamType;
        QByteArray payload;   // null: no payload
        const char* log;      // a line that must be logged, or null
    };
    const QByteArray fill = QByteArray(5, 'x');
    // In the FU-A rows 0x7C is type 28, and the FU header 0x85 is the start bit with type 5. The
    // start row gets a rebuilt NAL header, (0x7C & 0xE0) | 5 = 0x65, behind the start code; the
    // middle row gives its bare data. The size rows sit around a 2000-byte payload: 4 + 1996 fits,
    // while 4 + 1 + 1996 and 7 + 1994 both make 2001 and are dropped.
    const Case cases[] = {
        {"11 bytes", QByteArray(11, '\x80'), 0, {}, "RtpPacket Size is too small"},
        {"header only, video", rtp(96, {}), 4, {}, nullptr},
        {"NAL type 0", rtp(96, bytes({0x00, 1, 2})), 4, {}, "NAL Type Err (type=0)!"},
        {"single IDR slice", rtp(96, bytes({0x65, 7})), 4, bytes({0, 0, 0, 1, 0x65, 7}), nullptr},
        {"PPS", rtp(96, bytes({0x68, 0xCE})), 3, bytes({0, 0, 0, 1, 0x68, 0xCE}), nullptr},
        {"STAP-A is not decoded", rtp(96, bytes({0x18, 0, 2, 0x67, 1})), 4, {}, "NAL Type Not define!(Type = 24)"},
        {"FU-A without FU header", rtp(96, bytes({0x7C})), 4, {}, nullptr},
        {"FU-A start", rtp(96, bytes({0x7C, 0x85}) + fill), 4, bytes({0, 0, 0, 1, 0x65}) + fill, nullptr},
        {"FU-A middle", rtp(96, bytes({0x7C, 0x05}) + fill), 4, fill, nullptr},
        {"payload type 0", rtp(0, fill), 0, {}, "Other Sreaming Type(0), not implement..."},
        {"audio without AU header", rtp(97, bytes({0, 0x10, 0})), 5, {}, nullptr},
        {"largest single NAL", rtp(96, QByteArray(1996, 'A')), 4, bytes({0, 0, 0, 1}) + QByteArray(1996, 'A'), nullptr},
        {"single NAL one too large", rtp(96, QByteArray(1997, 'A')), 4, {}, "too large"},
        {"FU-A start one too large", rtp(96, bytes({0x7C, 0x85}) + QByteArray(1996, 'B')), 4, {}, "too large"},
        {"audio one too large", rtp(97, QByteArray(4, 0) + QByteArray(1994, 'C')), 5, {}, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // A new parser per row keeps state left by one row from changing the stream type of the
        // next.
        RtpPacketParser parser;
        const RtpPacket p = parser.parseRtpPacket(c.datagram);
        EXPECT_EQ(p.streamType, c.streamType);
        // QByteArray compares null and empty as equal, so this covers the rows without a payload
        // too.
        EXPECT_EQ(p.payload, c.payload);
        EXPECT_EQ(p.hasPayload(), !c.payload.isEmpty());
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << log.lines().join('|').toStdString();
        }
    }
}

TEST(RtpPacketParserTest, KeyPictureFlagRunsFromSpsToTheEndOfTheNextFragmentedUnit)
{
    // One parser for all steps, and one timestamp: the flag has to be cleared by the end fragment,
    // as no timestamp change can do it here.
    RtpPacketParser parser;
    const QByteArray d = QByteArray(3, 'd');
    struct Step {
        QByteArray datagram;
        int streamType;
        QByteArray payloadStart;
    };
    // The order matters. In the FU header 0x45 is the end bit 0x40 with type 5, and that datagram
    // still counts as key; 0x5C with 0x81 then rebuilds to 0x41, an ordinary slice, and the type
    // is back to 4.
    const Step steps[] = {
        {rtp(96, bytes({0x41, 1})), 4, bytes({0, 0, 0, 1, 0x41})},               // before any SPS
        {rtp(96, bytes({0x67, 0x42, 0})), 3, bytes({0, 0, 0, 1, 0x67})},         // SPS
        {rtp(96, bytes({0x68, 0xCE})), 3, bytes({0, 0, 0, 1, 0x68})},            // PPS
        {rtp(96, bytes({0x7C, 0x85}) + d), 3, bytes({0, 0, 0, 1, 0x65, 'd'})},   // FU-A start
        {rtp(96, bytes({0x7C, 0x05}) + d), 3, d},                                // middle
        {rtp(96, bytes({0x7C, 0x45}) + d), 3, d},                                // end: still key
        {rtp(96, bytes({0x5C, 0x81}) + d), 4, bytes({0, 0, 0, 1, 0x41, 'd'})},   // next picture
        {rtp(96, bytes({0x67, 0x42, 0})), 3, bytes({0, 0, 0, 1, 0x67})},         // SPS again
        {rtp(96, bytes({0x65, 0x88})), 4, bytes({0, 0, 0, 1, 0x65})},            // single IDR is not marked
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        const RtpPacket p = parser.parseRtpPacket(s.datagram);
        EXPECT_EQ(p.streamType, s.streamType);
        EXPECT_TRUE(p.payload.startsWith(s.payloadStart)) << p.payload.toHex().toStdString();
    }
    EXPECT_TRUE(parser.bIsIFrameAppearSPS);   // the single IDR does not end it
}

TEST(RtpPacketParserTest, KeyPictureWhoseEndFragmentWasLostDoesNotMarkTheNextPicture)
{
    // Overwrites bytes 4 to 7, the big-endian timestamp: 3000 becomes 00 00 0B B8.
    auto at = [](QByteArray datagram, quint32 ts) {
        for (int i = 0; i < 4; ++i)
            datagram[4 + i] = char(ts >> (24 - 8 * i));
        return datagram;
    };
    RtpPacketParser parser;
    const QByteArray d = QByteArray(3, 'd');
    EXPECT_EQ(parser.parseRtpPacket(at(rtp(96, bytes({0x67, 0x42, 0})), 3000)).streamType, 3);
    EXPECT_EQ(parser.parseRtpPacket(at(rtp(96, bytes({0x7C, 0x85}) + d), 3000)).streamType, 3);
    EXPECT_EQ(parser.parseRtpPacket(at(rtp(96, bytes({0x7C, 0x05}) + d), 3000)).streamType, 3);
    // The end fragment at 3000 never arrives; the next picture is an ordinary one.
    LogCapture log;
    // Sequence numbers are equal throughout, so the loss has to be noticed without a gap in them;
    // here the timestamp moves from 3000 to 6000 while the flag is still set.
    EXPECT_EQ(parser.parseRtpPacket(at(rtp(96, bytes({0x5C, 0x81}) + d), 6000)).streamType, 4);
    EXPECT_EQ(parser.parseRtpPacket(at(rtp(96, bytes({0x5C, 0x01}) + d), 6000)).streamType, 4);
    EXPECT_FALSE(parser.bIsIFrameAppearSPS);
    EXPECT_TRUE(log.contains("ended without its last fragment"));
}

TEST(RtpPacketParserTest, AudioGetsAnAdtsHeaderForItsLength)
{
    struct Case {
        int datagramSize;
        QByteArray header;
    };
    // L counts the 7-byte header plus the AAC data. Its low bits fill bytes 4 and 5: for 91, 91 >>
    // 3 = 0x0B and ((91 & 7) << 5) | 0x1F = 0x7F.
    const Case cases[] = {
        {100, bytes({0xFF, 0xF9, 0x0C, 0x80, 0x0B, 0x7F, 0xFC})},    // L = 91
        {16, bytes({0xFF, 0xF9, 0x0C, 0x80, 0x00, 0xFF, 0xFC})},     // L = 7: no AAC data
        {1033, bytes({0xFF, 0xF9, 0x0C, 0x80, 0x80, 0x1F, 0xFD})},   // L = 1024
        {2009, bytes({0xFF, 0xF9, 0x0C, 0x80, 0xFA, 0x1F, 0xFD})},   // L = 2000, the largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagramSize);
        RtpPacketParser parser;
        // 12 bytes of RTP header and 4 of AU header come off; a 16-byte datagram leaves no data.
        QByteArray aac(c.datagramSize - 16, '\0');
        for (int i = 0; i < aac.size(); ++i)
            aac[i] = char(i * 7);
        // The four bytes before the data are the same for every size, so the expected length can
        // only follow from the datagram's size.
        const RtpPacket p = parser.parseRtpPacket(rtp(97, bytes({0, 0x10, 0x0B, 0x80}) + aac));
        EXPECT_EQ(p.streamType, RtpPacket::kAudio);
        ASSERT_EQ(p.payload.size(), c.datagramSize - 9);
        EXPECT_EQ(p.payload.left(7), c.header);
        EXPECT_EQ(p.payload.mid(7), aac);
    }
}

namespace {
struct Collector final : RtspDelegate {
    void didReceiveRtp(const RtpPacket& p) override { packets.append(p); }
    QList<RtpPacket> packets;
};
}

TEST(RtpReceiveTest, OnlyTheCamerasDatagramsReachTheDelegate)
{
    // Set before start(), since the session takes its client port from here and the datagrams
    // below are sent to 21700.
    RtspClient::PORT = 21700;
    const QString cam = QStringLiteral("127.0.42.1");
    ScriptedRtspServer server{QHostAddress(cam)};
    ASSERT_TRUE(server.isListening());
    Collector delegate;
    RtspClient client;
    client.remoteAddress = cam;
    client.url = cam + ":554/live";
    client.delegate = &delegate;
    client.setIP(RtspClient::ipFromDotted(cam));
    client.start();
    ASSERT_TRUE(testutil::waitUntil([&] { return server.requests.size() >= 5; }));

    QUdpSocket fromCamera, fromOther;
    // Bound to the camera's address because the client tells senders apart by address; port 0 lets
    // the system choose the port.
    ASSERT_TRUE(fromCamera.bind(QHostAddress(cam), 0));
    ASSERT_TRUE(fromOther.bind(QHostAddress(QStringLiteral("127.0.42.2")), 0));
    LogCapture log;
    // Any host may send there: a flood of them is one line with a count, not a line each.
    for (int i = 0; i < 200; ++i)
        fromOther.writeDatagram(rtp(96, bytes({0x41, 1}), quint16(1000 + i)), QHostAddress::LocalHost, 21700);
    ASSERT_TRUE(testutil::waitUntil([&] { return log.contains("Address is not the same!"); }));
    fromCamera.writeDatagram(rtp(96, bytes({0x41, 2}), 2), QHostAddress::LocalHost, 21700);
    fromCamera.writeDatagram(rtp(0, bytes({1}), 3), QHostAddress::LocalHost, 21700);
    ASSERT_TRUE(testutil::waitUntil([&] { return delegate.packets.size() >= 2; }));
    // The camera's datagrams came after the flood on the same socket: all of it was read.
    EXPECT_EQ(log.count(QStringLiteral("Address is not the same!")), 1);
    // Gives a wrongly accepted datagram time to arrive before the exact count is taken.
    testutil::spin(50);
    ASSERT_EQ(delegate.packets.size(), 2);
    EXPECT_EQ(delegate.packets[0].seqNumber, 2);
    // A payload type that is not decoded is still handed over, unset.
    EXPECT_EQ(delegate.packets[1].seqNumber, 3);
    EXPECT_EQ(delegate.packets[1].streamType, 0);
}
