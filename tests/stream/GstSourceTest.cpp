/*
 * Runs a live session end to end: a scripted RTSP peer answers the session's requests, then an
 * external process sends H.264 and AAC over loopback UDP to the port the session listens on. The
 * session must be receiving before the sender starts, since datagrams sent earlier would be lost.
 * The counters are read only after the sender has exited and the last packets have had time to
 * arrive.
 */
#include "ScriptedRtspServer.h"
#include "StreamSession.h"
#include "TestUtil.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

// An independent packetizer as the camera: GStreamer sends what our RTSP
// peer set up. This binary owns 127.0.45.x and the client ports from 22000.
TEST(GstSourceTest, IndependentPayloadersDecodeToEveryPicture)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
        GTEST_SKIP() << "gst-launch-1.0 is not installed";
    RtspClient::PORT = 22000;
    const QString cam = QStringLiteral("127.0.45.1");
    ScriptedRtspServer rtsp{QHostAddress(cam)};
    ASSERT_TRUE(rtsp.isListening());
    StreamSession session;
    session.start(cam);
    ASSERT_TRUE(testutil::waitUntil([&] { return rtsp.requests.size() >= 5; }));
    ASSERT_TRUE(session.client().isReceiving());

    const int pictures = 60;
    const int audioBuffers = 50;
    const QString sink = QStringLiteral("udpsink host=127.0.0.1 port=22000 bind-address=") + cam;
    // Both payloaders number from 0 because the video assembler expects a new stream to start
    // there; any other first number would count as loss. %2 appears twice, so video and audio go
    // to the same port and differ by payload type, 96 and 97.
    const QString pipeline =
        QStringLiteral("videotestsrc num-buffers=%1 is-live=true pattern=ball ! "
                       "video/x-raw,width=432,height=240,framerate=30/1 ! "
                       "x264enc tune=zerolatency aud=false sliced-threads=false key-int-max=30 ! "
                       "h264parse config-interval=-1 ! "
                       "rtph264pay pt=96 config-interval=0 aggregate-mode=none seqnum-offset=0 mtu=1400 ! %2 "
                       "audiotestsrc num-buffers=%3 samplesperbuffer=1024 freq=1000 is-live=true ! "
                       "audio/x-raw,rate=48000,channels=2 ! avenc_aac ! rtpmp4gpay pt=97 seqnum-offset=0 ! %2")
            .arg(pictures)
            .arg(sink)
            .arg(audioBuffers);
    QProcess gst;
    gst.setProcessChannelMode(QProcess::MergedChannels);
    gst.start(QStringLiteral("gst-launch-1.0"), QProcess::splitCommand(QStringLiteral("-q ") + pipeline));
    ASSERT_TRUE(gst.waitForStarted());
    ASSERT_TRUE(testutil::waitUntil([&] { return gst.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(gst.exitCode(), 0) << gst.readAll().toStdString();
    // Datagrams sent just before the exit may still await decoding.
    testutil::spin(200);

    const auto c = session.counters();
    EXPECT_EQ(c.videoPacketsLost, 0u);
    // Each picture is complete at its marker, the last one too.
    EXPECT_EQ(c.picturesDecoded, static_cast<quint64>(pictures));
    EXPECT_EQ(session.lastPicture().size(), QSize(432, 240));
    EXPECT_EQ(c.audioPacketsLost, 0u);
    // With 50 buffers, 48 decoded frames are enough.
    EXPECT_GE(c.audioFramesDecoded, static_cast<quint64>(audioBuffers - 2));
    EXPECT_EQ(c.audioFramesDecoded, c.audioPackets);
    session.stop();
}
