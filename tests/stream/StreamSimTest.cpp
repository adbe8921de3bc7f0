/*
 * Plays a simulated camera to a StreamSession over RTSP and RTP on loopback addresses and reads
 * the session's counters. Most tests switch on one fault at the server, such as lost packets,
 * silence, a wrong source address or a cut connection, and then check what is counted and whether
 * pictures return. The fixture's server must have its loop ready before a session starts. The last
 * test runs without the fixture, with the server in a thread of its own.
 */
#include "Log.h"
#include "SimStreamServer.h"
#include "StreamSession.h"
#include "TestUtil.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

// This binary owns 127.0.43.x and the client ports from 21800.
namespace {
const QString kCam = QStringLiteral("127.0.43.1");

class StreamSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RtspClient::PORT = 21800; }
    void SetUp() override
    {
        server.setCameraName(QStringLiteral("QLT-E2E"));
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(testutil::waitUntil([&] { return server.isLoopReady(); }, 20000));
    }
    SimStreamServer server{QHostAddress(kCam)};
};
}

TEST_F(StreamSimTest, LiveStreamDecodesToPicturesAndSound)
{
    StreamSession session;
    session.start(kCam);
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().picturesDecoded >= 45; }, 10000));
    EXPECT_EQ(session.lastPicture().size(), QSize(432, 240));
    // One copy of the counters, so the figures compared belong to the same moment. 45 pictures are
    // 1.5 s, in which about 70 sound frames are due; 40 leaves room for a late start.
    const auto c = session.counters();
    EXPECT_EQ(c.videoPacketsLost, 0u);
    EXPECT_EQ(c.picturesDropped, 0u);
    EXPECT_GT(c.audioFramesDecoded, 40u);
    EXPECT_EQ(c.audioPacketsLost, 0u);
    session.stop();
    // The server learns of the stop over the network, so its session ends a little after stop()
    // returns.
    ASSERT_TRUE(testutil::waitUntil([&] { return server.playingSessions() == 0; }));
}

TEST_F(StreamSimTest, StandardClientOpensTheStream)
{
    QProcess probe;
    // An independent client, and over UDP, so the server is not only checked against this
    // program's own RTSP code.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-rtsp_transport", "udp", "-show_entries", "stream=codec_name,width,height,sample_rate",
                 "-of", "compact", "rtsp://" + kCam + ":554/live"});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(testutil::waitUntil([&] { return probe.state() == QProcess::NotRunning; }, 30000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("codec_name=h264|width=432|height=240")) << out.toStdString();
    EXPECT_TRUE(out.contains("codec_name=aac|sample_rate=48000")) << out.toStdString();
}

TEST_F(StreamSimTest, LostKeyPictureEndStopsPicturesUntilAWholeOne)
{
    server.setDropKeyPictureEnd(true);
    StreamSession session;
    session.start(kCam);
    // Packets do arrive, 200 of them, but no key picture is whole, and the pictures that build on
    // it must not be shown either.
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().videoPackets >= 200; }, 10000));
    EXPECT_EQ(session.counters().picturesDecoded, 0u);
    EXPECT_GT(session.counters().videoPacketsLost, 0u);
    server.setDropKeyPictureEnd(false);
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().picturesDecoded >= 10; }, 10000));
    session.stop();
}

TEST_F(StreamSimTest, AStalledStreamIsSetUpAgainAndPicturesResume)
{
    StreamSession session;
    session.start(kCam);
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().picturesDecoded >= 5; }, 10000));
    server.pauseRtp();
    // Three seconds without a picture: a new session (the old one torn
    // down, so one plays), then again a second later.
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().restarts >= 2; }, 6000));
    // The second one is still being set up at this moment.
    EXPECT_TRUE(testutil::waitUntil([&] { return server.playingSessions() == 1; }, 3000));
    server.resumeRtp();
    const quint64 before = session.counters().picturesDecoded;
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().picturesDecoded >= before + 10; }, 5000));
    const int restarts = session.counters().restarts;
    // Longer than the 3 s stall limit, so a restart that was still due would show in the count.
    testutil::spin(3500);
    EXPECT_EQ(session.counters().restarts, restarts);
    session.stop();
}

TEST_F(StreamSimTest, PacketsFromAnotherAddressAreDropped)
{
    server.setWrongSourceAddress(QHostAddress(QStringLiteral("127.0.43.2")));
    LogCapture log;
    StreamSession session;
    session.start(kCam);
    // The server's own count proves that packets were sent; without it, zero received would say
    // nothing. The 100 ms let the last ones arrive.
    ASSERT_TRUE(testutil::waitUntil([&] { return server.videoPacketsSent() >= 50; }, 10000));
    testutil::spin(100);
    EXPECT_EQ(session.counters().videoPackets, 0u);
    EXPECT_TRUE(log.contains("Address is not the same!"));
    session.stop();
}

TEST_F(StreamSimTest, SessionComesBackAfterTheRtspConnectionDrops)
{
    StreamSession session;
    session.start(kCam);
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().picturesDecoded >= 5; }, 10000));
    server.dropRtspConnections();
    const quint64 before = session.counters().picturesDecoded;
    // The restarted session begins at sequence 0 again: a gap, so pictures
    // resume at the next whole key picture.
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().picturesDecoded >= before + 30; }, 15000));
    // One session, not two: the one from before the drop is gone.
    EXPECT_EQ(server.playingSessions(), 1);
    session.stop();
}

TEST(StreamSimThreadTest, ServesFromItsOwnThread)
{
    // A port range apart from the one the fixture's tests use.
    RtspClient::PORT = 21850;
    QThread thread;
    thread.start();
    // On the heap and without a parent, since moveToThread() refuses an object that has one.
    auto* server = new SimStreamServer(QHostAddress(QStringLiteral("127.0.43.3")));
    server->moveToThread(&thread);
    server->setDropEveryNth(7);
    ASSERT_TRUE(server->start());
    StreamSession session;
    session.start(QStringLiteral("127.0.43.3"));
    ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().videoPackets >= 100; }, 20000));
    EXPECT_GT(session.counters().videoPacketsLost, 0u);
    EXPECT_GT(session.counters().audioPacketsLost, 0u);
    session.stop();
    server->stop();
    // The server is deleted in the thread it lives in, which needs that thread's event loop, so
    // this comes before quit(). The blocking call returns once the delete is done.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must have finished before it is destroyed at the end of this scope.
    thread.wait();
}
