/*
 * Serves a simulated camera's stream again over RTSP and checks what players of that second stream
 * receive. Units go from the camera through a LiveStream, which has the StreamShare as a sink, and
 * from there to the players. The fixture builds this chain before each test and takes it down from
 * the source end. Progress is measured in decoded pictures, at 30 a second, rather than by
 * sleeping. The last test needs no stream and only checks how listen addresses are parsed.
 */
#include "StreamShare.h"
#include "LiveStream.h"
#include "RtspPlayer.h"
#include "SimStreamServer.h"
#include "TestUtil.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

// This binary owns 127.0.48.x and the client ports from 22200.
namespace {
const QString kCam = QStringLiteral("127.0.48.1");
const QString kShareHost = QStringLiteral("127.0.48.2");
constexpr quint16 kSharePort = 8554;
using Player = RtspPlayer;

// Members are destroyed in reverse order, so live goes before the share it feeds, and the camera
// goes last.
class StreamShareTest : public ::testing::Test {
protected:
    // PORT is a static of RtspClient, so it is set once, before the suite's first stream starts.
    static void SetUpTestSuite() { RtspClient::PORT = 22200; }
    void SetUp() override
    {
        ASSERT_TRUE(camera.start()) << camera.errorString().toStdString();
        ASSERT_TRUE(testutil::waitUntil([&] { return camera.isLoopReady(); }, 20000));
        QString error;
        ASSERT_TRUE(share.start(kShareHost, kSharePort, &error)) << error.toStdString();
        // Attached before live starts, so the share sees the stream from its first unit. Five
        // decoded pictures then show that it runs before any player connects.
        live.addUnitSink(&share);
        live.start(kCam, 554);
        ASSERT_TRUE(testutil::waitUntil([&] { return pictures() >= 5; }, 10000));
    }
    // gtest calls this even if SetUp() or the test failed, so the stops may meet something that
    // never started.
    void TearDown() override
    {
        live.stop();
        live.removeUnitSink(&share);
        share.stop();
    }
    QString url() const { return share.url(); }
    quint64 pictures() const { return live.counters().picturesDecoded; }

    SimStreamServer camera{QHostAddress(kCam)};
    StreamShare share;
    LiveStream live;
};
}

TEST_F(StreamShareTest, TwoPlayersReadTheCamerasStreamAtOnceAndALaterOneJoinsMidStream)
{
    EXPECT_EQ(url(), "rtsp://" + kShareHost + ":8554/live");
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                                            "stream=codec_name,width,height,sample_rate", "-of", "compact", url()});
    // Waited for with waitUntil(): QProcess::waitForFinished() would block this thread's event
    // loop and whatever is served from it.
    ASSERT_TRUE(testutil::waitUntil([&] { return probe.state() == QProcess::NotRunning; }, 30000));
    const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(streams.contains("codec_name=h264|width=432|height=240")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("codec_name=aac|sample_rate=48000")) << streams.toStdString();

    Player first(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return first.pictures() >= 30; }, 20000)) << first.errors().toStdString();
    // The second joins the pipeline the first one reads, in the middle of a
    // run of pictures: it must start at a key picture.
    Player second(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return second.pictures() >= 60 && first.pictures() >= 90; }, 20000))
        << second.errors().toStdString();
    // Only the two players count; ffprobe has left by now.
    EXPECT_EQ(share.clientCount(), 2);
    // Both are still playing, so up to two pictures may be short of a match: with 90 pictures, 88
    // are enough.
    EXPECT_GE(first.matching(), first.pictures() - 2);
    EXPECT_GE(second.matching(), second.pictures() - 2);
    EXPECT_TRUE(second.errors().isEmpty()) << second.errors().toStdString();
}

TEST_F(StreamShareTest, APlayerThatStopsReadingIsDroppedWithoutSlowingTheOther)
{
    // The spy is in place before the stall, so an early drop is not missed.
    QSignalSpy dropped(&share, &StreamShare::clientDropped);
    Player reading(url());
    Player stalled(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return reading.pictures() >= 30 && stalled.pictures() >= 30; }, 20000));
    stalled.pause();
    // Twelve seconds of pictures for the one that reads: longer than the
    // server's own backlog for a slow connection, so a stall would show.
    const int before = reading.pictures();
    const quint64 sentBefore = pictures();
    // 360 pictures are 12 s. The reading player may be 30 of them, one second, behind.
    ASSERT_TRUE(testutil::waitUntil([&] { return pictures() >= sentBefore + 360; }, 20000));
    EXPECT_GE(reading.pictures() - before, 330) << "the reading player fell behind";
    ASSERT_TRUE(testutil::waitUntil([&] { return dropped.size() == 1; }, 10000));
    EXPECT_EQ(dropped.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(share.clientCount(), 1);
    EXPECT_EQ(reading.matching(), reading.pictures());
}

TEST_F(StreamShareTest, APlayerLeavingLeavesTheOtherReading)
{
    Player staying(url());
    auto leaving = std::make_unique<Player>(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return staying.pictures() >= 30 && leaving->pictures() >= 30; }, 20000));
    ASSERT_EQ(share.clientCount(), 2);
    // Destroying the player is what disconnects it; the server notices a little later, hence the
    // wait.
    leaving.reset();
    ASSERT_TRUE(testutil::waitUntil([&] { return share.clientCount() == 1; }, 5000));
    const int before = staying.pictures();
    // 60 more pictures, two seconds, show that the shared pipeline outlived the player that left.
    ASSERT_TRUE(testutil::waitUntil([&] { return staying.pictures() >= before + 60; }, 10000));
    EXPECT_EQ(staying.matching(), staying.pictures());
}

TEST_F(StreamShareTest, PlayersComeAndGoAndOneThatNeverPlaysHoldsUpNeitherTheCameraNorTheNext)
{
    // The first player's pipeline goes away with it; the next one asked for
    // gets a new one, whose data the server holds back until someone plays.
    auto first = std::make_unique<Player>(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return first->pictures() >= 30; }, 20000)) << first->errors().toStdString();
    first.reset();
    ASSERT_TRUE(testutil::waitUntil([&] { return share.clientCount() == 0; }, 5000));

    QTcpSocket asking;
    asking.connectToHost(kShareHost, kSharePort);
    ASSERT_TRUE(asking.waitForConnected(2000));
    // Only DESCRIBE, with no SETUP or PLAY after it: the server has to prepare the media to
    // answer, but nobody reads it. The socket stays open to the end of the test, so the next
    // player comes while this one still waits.
    asking.write("DESCRIBE " + url().toUtf8() + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    QByteArray reply;
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            // The reply may arrive in pieces, so it is collected until both media lines are there.
            reply += asking.readAll();
            return reply.contains("m=audio") && reply.contains("m=video");
        },
        10000))
        << reply.toStdString();
    // The camera's thread hands the units on and never waits for a player.
    const quint64 before = pictures();
    // 45 pictures take 1.5 s; a camera thread held up by the idle client would miss the 5 s limit.
    ASSERT_TRUE(testutil::waitUntil([&] { return pictures() >= before + 45; }, 5000));

    Player next(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return next.pictures() >= 60; }, 20000)) << next.errors().toStdString();
    EXPECT_EQ(next.matching(), next.pictures());
    EXPECT_TRUE(next.errors().isEmpty()) << next.errors().toStdString();
}

TEST_F(StreamShareTest, StoppingEndsThePlayersAndFreesThePortForTheNextStart)
{
    auto player = std::make_unique<Player>(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return player->pictures() >= 10; }, 20000));
    // The share remains a sink of live while stopped, so it goes on being fed and needs no new
    // addUnitSink() for the start below.
    share.stop();
    EXPECT_FALSE(share.isRunning());
    EXPECT_EQ(share.clientCount(), 0);
    EXPECT_TRUE(share.url().isEmpty());
    ASSERT_TRUE(testutil::waitUntil([&] { return !player->running(); }, 10000)) << "the player was not disconnected";

    QString error;
    // Same address and port as before, which works only if stop() has released them.
    ASSERT_TRUE(share.start(kShareHost, kSharePort, &error)) << error.toStdString();
    player = std::make_unique<Player>(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return player->pictures() >= 30; }, 20000)) << player->errors().toStdString();
    EXPECT_EQ(player->matching(), player->pictures());
}

TEST_F(StreamShareTest, APortInUseIsNamedInTheError)
{
    QTcpServer taken;
    // 8555, because the fixture's own share already holds 8554 on this address.
    ASSERT_TRUE(taken.listen(QHostAddress(kShareHost), 8555));
    StreamShare other;
    QString error;
    EXPECT_FALSE(other.start(kShareHost, 8555, &error));
    EXPECT_TRUE(error.contains(kShareHost + ":8555")) << error.toStdString();
    EXPECT_FALSE(other.isRunning());
    // The one already serving is untouched.
    QTcpSocket probe;
    probe.connectToHost(kShareHost, kSharePort);
    EXPECT_TRUE(probe.waitForConnected(2000));
}

TEST(StreamShareAddressTest, ListenAddressesAsTheCommandLineTakesThem)
{
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        quint16 port;
    };
    const Case cases[] = {
        {"8554", true, "127.0.0.1", 8554},
        {"0.0.0.0:9000", true, "0.0.0.0", 9000},
        {"[::1]:8554", true, "::1", 8554},
        {"65535", true, "127.0.0.1", 65535},
        {"65536", false, "", 0},
        {"0", false, "", 0},
        {"", false, "", 0},
        {"host:80", false, "", 0},
        {"[::1]8554", false, "", 0},
        {"1.2.3:80", false, "", 0},
    };
    for (const Case& c : cases) {
        QString address, error;
        quint16 port = 0;
        EXPECT_EQ(StreamShare::parseListenAddress(QString::fromLatin1(c.text), &address, &port, &error), c.ok)
            << c.text;
        // Address and port are compared only after a success; a refusal must give a reason
        // instead.
        if (c.ok) {
            EXPECT_EQ(address, QString::fromLatin1(c.address)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.text;
        }
    }
}
