#include "StreamShare.h"
#include "PictureAssembler.h"
#include "RtspClient.h"
#include "RtspDelegate.h"
#include "SimStreamServer.h"
#include "SimulatorPattern.h"
#include "TestUtil.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

// This binary owns 127.0.48.x and the client ports from 22200.
namespace {
const QString kCam = QStringLiteral("127.0.48.1");
const QString kShareHost = QStringLiteral("127.0.48.2");
constexpr quint16 kSharePort = 8554;
constexpr int kWidth = 432, kHeight = 240;

// Feeds a sink what the simulated camera sends, as the live stream does:
// the RTSP session and picture assembly, each completed picture and each
// sound frame handed over with its RTP time.
class UnitFeeder final : public RtspDelegate {
public:
    explicit UnitFeeder(StreamUnitSink* sink) : m_sink(sink) { m_client.delegate = this; }
    ~UnitFeeder() override { stop(); }

    void start(const QString& camera)
    {
        m_client.remoteAddress = camera;
        m_client.remotePort = 554;
        m_client.url = camera + QStringLiteral(":554/live");
        m_client.setIP(RtspClient::ipFromDotted(camera));
        m_assembler.reset();
        m_sink->streamStarted();
        m_client.start();
    }
    void stop()
    {
        m_client.stop();
        m_client.delegate = nullptr;
    }
    quint64 pictures() const { return m_pictures; }

    void didReceiveRtp(const RtpPacket& packet) override
    {
        if (packet.streamType == RtpPacket::kAudio) {
            if (packet.hasPayload())
                m_sink->audioUnit(AudioUnit{packet.payload, packet.timeStamp, packet.arrivalNs});
            return;
        }
        QByteArray au;
        for (bool got = m_assembler.addPacket(packet, &au); got; got = m_assembler.takeSecond(&au)) {
            ++m_pictures;
            m_sink->videoUnit(VideoUnit{au, m_assembler.lastDecidedTimeStamp(), m_assembler.lastPassedWasKey, false,
                                        m_assembler.lastDecidedEndNs});
        }
    }

private:
    StreamUnitSink* m_sink;
    RtspClient m_client;
    PictureAssembler m_assembler;
    quint64 m_pictures = 0;
};

// A standard player reading the shared stream over TCP, its pictures
// decoded to raw RGB on its standard output and compared with the
// simulator's colour bars.
class Player {
public:
    explicit Player(const QString& url)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { consume(); });
        m_process.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url,
                                                   "-an", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    }
    ~Player()
    {
        resume();
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int pictures() const { return m_pictures; }
    int matching() const { return m_matching; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    // Stops the player's process: it reads nothing more, its connection stays.
    void pause() { ::kill(pid_t(m_process.processId()), SIGSTOP), m_paused = true; }
    void resume()
    {
        if (m_paused)
            ::kill(pid_t(m_process.processId()), SIGCONT);
        m_paused = false;
    }
    void quit() { m_process.terminate(); }

private:
    void consume()
    {
        m_buffer += m_process.readAllStandardOutput();
        constexpr qsizetype frame = kWidth * kHeight * 3;
        while (m_buffer.size() >= frame) {
            const QImage picture(reinterpret_cast<const uchar*>(m_buffer.constData()), kWidth, kHeight, kWidth * 3,
                                 QImage::Format_RGB888);
            const PaletteMatch m = matchSimulatorPattern(picture);
            ++m_pictures;
            if (m.share > 0.75 && m.colours >= 5)
                ++m_matching;
            m_buffer.remove(0, frame);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    int m_pictures = 0;
    int m_matching = 0;
    bool m_paused = false;
};

class StreamShareTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RtspClient::PORT = 22200; }
    void SetUp() override
    {
        ASSERT_TRUE(camera.start()) << camera.errorString().toStdString();
        ASSERT_TRUE(testutil::waitUntil([&] { return camera.isLoopReady(); }, 20000));
        QString error;
        ASSERT_TRUE(share.start(kShareHost, kSharePort, &error)) << error.toStdString();
        feeder.start(kCam);
        ASSERT_TRUE(testutil::waitUntil([&] { return feeder.pictures() >= 5; }, 10000));
    }
    void TearDown() override
    {
        feeder.stop();
        share.stop();
    }
    QString url() const { return share.url(); }

    SimStreamServer camera{QHostAddress(kCam)};
    StreamShare share;
    UnitFeeder feeder{&share};
};
}

TEST_F(StreamShareTest, TwoPlayersReadTheCamerasStreamAtOnceAndALaterOneJoinsMidStream)
{
    EXPECT_EQ(url(), "rtsp://" + kShareHost + ":8554/live");
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                                            "stream=codec_name,width,height,sample_rate", "-of", "compact", url()});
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
    EXPECT_EQ(share.clientCount(), 2);
    EXPECT_GE(first.matching(), first.pictures() - 2);
    EXPECT_GE(second.matching(), second.pictures() - 2);
    EXPECT_TRUE(second.errors().isEmpty()) << second.errors().toStdString();
}

TEST_F(StreamShareTest, APlayerThatStopsReadingIsDroppedWithoutSlowingTheOther)
{
    QSignalSpy dropped(&share, &StreamShare::clientDropped);
    Player reading(url());
    Player stalled(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return reading.pictures() >= 30 && stalled.pictures() >= 30; }, 20000));
    stalled.pause();
    // Twelve seconds of pictures for the one that reads: longer than the
    // server's own backlog for a slow connection, so a stall would show.
    const int before = reading.pictures();
    const quint64 sentBefore = feeder.pictures();
    ASSERT_TRUE(testutil::waitUntil([&] { return feeder.pictures() >= sentBefore + 360; }, 20000));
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
    leaving.reset();
    ASSERT_TRUE(testutil::waitUntil([&] { return share.clientCount() == 1; }, 5000));
    const int before = staying.pictures();
    ASSERT_TRUE(testutil::waitUntil([&] { return staying.pictures() >= before + 60; }, 10000));
    EXPECT_EQ(staying.matching(), staying.pictures());
}

TEST_F(StreamShareTest, StoppingEndsThePlayersAndFreesThePortForTheNextStart)
{
    auto player = std::make_unique<Player>(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return player->pictures() >= 10; }, 20000));
    share.stop();
    EXPECT_FALSE(share.isRunning());
    EXPECT_EQ(share.clientCount(), 0);
    EXPECT_TRUE(share.url().isEmpty());
    ASSERT_TRUE(testutil::waitUntil([&] { return !player->running(); }, 10000)) << "the player was not disconnected";

    QString error;
    ASSERT_TRUE(share.start(kShareHost, kSharePort, &error)) << error.toStdString();
    player = std::make_unique<Player>(url());
    ASSERT_TRUE(testutil::waitUntil([&] { return player->pictures() >= 30; }, 20000)) << player->errors().toStdString();
    EXPECT_EQ(player->matching(), player->pictures());
}

TEST_F(StreamShareTest, APortInUseIsNamedInTheError)
{
    QTcpServer taken;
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
        if (c.ok) {
            EXPECT_EQ(address, QString::fromLatin1(c.address)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.text;
        }
    }
}
