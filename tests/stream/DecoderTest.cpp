#include "AudioDecoder.h"
#include "PictureAssembler.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"
#include "VideoDecoder.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {
QByteArray withStartCode(const QByteArray& nal) { return QByteArray("\x00\x00\x00\x01", 4) + nal; }

// The access units of an Annex-B stream: a new one begins at each SPS or slice
// that follows a slice.
std::vector<QByteArray> accessUnits(const QByteArray& stream)
{
    std::vector<QByteArray> aus;
    QByteArray cur;
    bool curHasSlice = false;
    for (const QByteArray& nal : SimMediaLoop::splitAnnexB(stream)) {
        const int type = nal[0] & 0x1F;
        const bool slice = type == 1 || type == 5;
        if (curHasSlice && (slice || type == 7)) {
            aus.push_back(cur);
            cur.clear();
            curHasSlice = false;
        }
        cur += withStartCode(nal);
        curHasSlice = curHasSlice || slice;
    }
    if (!cur.isEmpty())
        aus.push_back(cur);
    return aus;
}

std::shared_ptr<const SimMediaLoop> sharedLoop()
{
    static auto loop =
        SimMediaLoop::encode(QStringLiteral("QLT-TEST"), 1400, SimMediaLoop::kWidth, SimMediaLoop::kHeight, 60);
    return loop;
}
}

TEST(VideoDecoderTest, SimulatorStreamDecodesToPicturesOfItsSize)
{
    auto loop = sharedLoop();
    ASSERT_TRUE(loop);
    VideoDecoder decoder(0, 0, 1, 1);
    ASSERT_TRUE(decoder.isUsable());
    int pictures = 0;
    for (const QByteArray& au : accessUnits(loop->annexB)) {
        decoder.decodeFrame(au);
        const QImage img = decoder.getDecodedFrame(0);
        if (img.isNull())
            continue;
        ++pictures;
        EXPECT_EQ(img.size(), QSize(432, 240));
        EXPECT_EQ(img.format(), QImage::Format_RGB32);
        // Painted as is: alpha must be opaque, or blending shows the black below.
        EXPECT_EQ(img.constScanLine(img.height() - 1)[3], 0xff);
    }
    EXPECT_EQ(pictures, 60);
    EXPECT_TRUE(decoder.isOutputInitialised());
}

TEST(VideoDecoderTest, ParameterSetsAloneGiveNoPicture)
{
    auto loop = sharedLoop();
    ASSERT_TRUE(loop);
    VideoDecoder decoder(0, 0, 1, 1);
    decoder.decodeFrame(withStartCode(loop->sps) + withStartCode(loop->pps));
    EXPECT_FALSE(decoder.isFrameReady());
    EXPECT_TRUE(decoder.getDecodedFrame(0).isNull());
    // Garbage is a decode error, not a picture.
    decoder.decodeFrame(QByteArray("\x00\x00\x00\x01\x65\xFF\xFF\xFF", 8));
    EXPECT_TRUE(decoder.getDecodedFrame(0).isNull());
}

TEST(VideoDecoderTest, RowsOfAnOddWidthPictureStayAligned)
{
    // 250 x 3 bytes per row is not a multiple of 4: an image made without the
    // row length would shear, and a scaler writing whole blocks would run past
    // an unpadded buffer.
    auto loop = SimMediaLoop::encode(QStringLiteral("ODD"), 1400, 250, 120, 1);
    ASSERT_TRUE(loop);
    VideoDecoder decoder(0, 0, 1, 1);
    decoder.decodeFrame(loop->annexB);
    const QImage img = decoder.getDecodedFrame(0);
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.size(), QSize(250, 120));
    EXPECT_EQ(img.bytesPerLine() % 4, 0);
    // The bottom row of the picture is the caption bar (dark); the top row is
    // the coloured pattern. With sheared rows the bar would wander sideways
    // into the pattern's rows and the last row's right end would not be dark.
    const QColor bottomRight = img.pixelColor(248, 118);
    const QColor bottomLeft = img.pixelColor(2, 118);
    EXPECT_LT(bottomRight.value(), 110);
    EXPECT_LT(bottomLeft.value(), 110);
    EXPECT_GT(img.pixelColor(125, 3).value(), 110);
}

TEST(AudioDecoderTest, TwoFramesInOnePacketLeaveTheSecondOnesSamples)
{
    auto loop = sharedLoop();
    ASSERT_TRUE(loop);
    RtpPacketParser parser;
    auto adts = [&](int i) {
        const QByteArray dgram = QByteArray(12, '\0') + loop->audio[static_cast<size_t>(i)];
        QByteArray d = dgram;
        d[1] = char(97);
        return parser.parseRtpPacket(d).payload;
    };
    const QByteArray a = adts(0), b = adts(1);

    AudioDecoder separate;
    separate.decodeFrame(a);
    const QByteArray first = separate.getDecodedFrame();
    separate.decodeFrame(b);
    const QByteArray second = separate.getDecodedFrame();
    ASSERT_EQ(second.size(), 1024 * 2 * 2);
    EXPECT_EQ(separate.channels(), 2);
    EXPECT_EQ(separate.sampleRate(), 48000);
    ASSERT_NE(first, second);

    AudioDecoder together;
    together.decodeFrame(a + b);
    EXPECT_EQ(together.getDecodedFrame(), second);

    // The copy handed out is not changed by the next decode.
    const QByteArray held = together.getDecodedFrame();
    const QByteArray before = held;
    together.decodeFrame(adts(2));
    EXPECT_EQ(held, before);
}

TEST(AudioDecoderTest, GarbageGivesNoSamples)
{
    AudioDecoder d;
    testing::internal::CaptureStdout();
    d.decodeFrame(QByteArray("\xFF\xF9\x0C\x80\x01\x3F\xFC\x01\x02", 9));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(d.getDecodedFrame().isEmpty());
    EXPECT_NE(out.find("Error while decoding"), std::string::npos);
}

namespace {
RtpPacket video(int seq, quint32 ts, int type, bool end, const char* tag)
{
    RtpPacket p;
    p.seqNumber = seq;
    p.timeStamp = ts;
    p.streamType = type;
    p.end = end ? 1 : 0;
    p.payload = tag;
    return p;
}
}

TEST(PictureAssemblerTest, LossDropsPicturesUntilAWholeKeyPicture)
{
    struct Step {
        RtpPacket packet;
        const char* passes;   // the access unit completed by this packet, or null
    };
    const Step steps[] = {
        // Whole pictures are decided at their marker.
        {video(0, 100, 4, true, "p0"), nullptr},     // before any key picture: dropped
        {video(1, 200, 3, false, "K1a"), nullptr},   //
        {video(2, 200, 3, true, "K1b"), "K1aK1b"},  {video(3, 300, 4, true, "p1"), "p1"},
        {video(5, 400, 4, true, "p2"), nullptr},      // seq 4 lost: p2 waits for the next picture
        {video(6, 500, 4, true, "p3"), nullptr},      // p2 dropped, so is p3
        {video(7, 600, 3, false, "K2a"), nullptr},    //
        {video(8, 700, 4, true, "p4"), nullptr},      // K2 lacks its end: dropped, and p4
        {video(9, 800, 3, true, "K3"), "K3"},         // whole
        {video(65535, 900, 4, true, "x"), nullptr},   // gap: x waits
        {video(0, 1000, 4, true, "y"), nullptr},      // wrap is no gap; x dropped (gap), y skipped
        {video(1, 1100, 4, true, "z"), nullptr},      // skipped until a key picture
    };
    PictureAssembler a;
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        QByteArray au;
        const bool passed = a.addPacket(s.packet, &au);
        EXPECT_EQ(passed, s.passes != nullptr);
        if (s.passes) {
            EXPECT_EQ(au, QByteArray(s.passes));
        }
    }
    EXPECT_EQ(a.picturesPassed, 3u);
    EXPECT_TRUE(a.bIsSkipFrame);
}

TEST(PictureAssemblerTest, APacketThatEndsTwoPicturesHandsOnBoth)
{
    // q1 lost its marker; q2 is one packet with the marker: its packet ends
    // q1 and completes itself.
    PictureAssembler a;
    QByteArray au;
    ASSERT_TRUE(a.addPacket(video(0, 100, 3, true, "K"), &au));
    EXPECT_FALSE(a.addPacket(video(1, 200, 4, false, "q1a"), &au));
    EXPECT_FALSE(a.addPacket(video(2, 200, 4, false, "q1b"), &au));
    ASSERT_TRUE(a.addPacket(video(3, 300, 4, true, "q2"), &au));
    EXPECT_EQ(au, QByteArray("q1aq1b"));
    ASSERT_TRUE(a.takeSecond(&au));
    EXPECT_EQ(au, QByteArray("q2"));
    EXPECT_FALSE(a.takeSecond(&au));
    // The next one-packet picture is decided at its marker again.
    ASSERT_TRUE(a.addPacket(video(4, 400, 4, true, "q3"), &au));
    EXPECT_EQ(au, QByteArray("q3"));
    EXPECT_FALSE(a.takeSecond(&au));
    EXPECT_EQ(a.picturesPassed, 4u);
    EXPECT_EQ(a.picturesDropped, 0u);
}

TEST(PictureAssemblerTest, NewStreamStartsOverAtItsFirstWholeKeyPicture)
{
    // The previous stream showed a whole key picture; half of the next
    // picture had arrived when it ended.
    PictureAssembler a;
    QByteArray au;
    ASSERT_TRUE(a.addPacket(video(0, 100, 3, true, "K1"), &au));
    EXPECT_FALSE(a.addPacket(video(1, 200, 4, false, "old"), &au));
    a.reset();

    // The new stream numbers from 0 and begins with ordinary pictures.
    struct Step {
        RtpPacket packet;
        const char* passes;
    };
    const Step steps[] = {
        {video(0, 900, 4, true, "n0"), nullptr},      // the old half picture is gone; no key picture yet
        {video(1, 1000, 4, true, "n1"), nullptr},     // likewise
        {video(2, 1100, 3, false, "K2a"), nullptr},   // n1 likewise
        {video(3, 1100, 3, true, "K2b"), "K2aK2b"}, {video(4, 1200, 4, true, "n2"), "n2"},
        {video(5, 1300, 4, true, "n3"), "n3"},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        au.clear();
        EXPECT_EQ(a.addPacket(s.packet, &au), s.passes != nullptr) << au.toStdString();
        if (s.passes) {
            EXPECT_EQ(au, QByteArray(s.passes));
        }
    }
    EXPECT_EQ(a.packetsLost, 0u);   // 0 is the number a new stream is expected to start at
}
