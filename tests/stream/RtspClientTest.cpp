/*
 * Runs RtspClient against a scripted server on loopback addresses and checks both the bytes it
 * sends and how it behaves when the exchange goes wrong. The fixture points a client at the
 * server; a test then calls start(), waits for a number of recorded requests and compares them,
 * five requests making a full session up to PLAY. Tests replace the server's script, drop its
 * connections or fill its accept queue to bring about errors, restarts and stops at awkward
 * moments. The client port counter is shared by all clients, so each test begins by setting it to
 * a known value.
 */
#include "RtspClient.h"
#include "Log.h"
#include "RtspDelegate.h"
#include "RunLoopTimer.h"
#include "ScriptedRtspServer.h"
#include "TestUtil.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// This binary owns 127.0.40.x and the client ports from 21600.
namespace {
const QString kCam = QStringLiteral("127.0.40.1");

struct NullDelegate final : RtspDelegate {
    void didReceiveRtp(const RtpPacket&) override { ++count; }
    int count = 0;
};

class RtspClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // PORT is static and moves on with each session, so it is put back for every test; the
        // expected requests name exact ports.
        RtspClient::PORT = 21600;
        ASSERT_TRUE(server.isListening());
        client.remoteAddress = kCam;
        client.remotePort = 554;
        client.url = kCam + ":554/live";
        client.delegate = &delegate;
        client.setIP(RtspClient::ipFromDotted(kCam));
    }
    bool waitForRequests(int n, int ms = 5000)
    {
        // A lower bound over all connections since the list was last cleared; a test that must see
        // no further request has to check the size itself.
        return testutil::waitUntil([&] { return server.requests.size() >= n; }, ms);
    }
    QList<QByteArray> texts() const
    {
        QList<QByteArray> t;
        for (const auto& r : server.requests)
            t << r.text;
        return t;
    }

    // Members are destroyed in reverse order, so the client goes first, while the delegate and
    // server it works with still exist.
    ScriptedRtspServer server{QHostAddress(kCam)};
    NullDelegate delegate;
    RtspClient client;
};

// The bytes of one session from OPTIONS to PLAY, numbered cseq to cseq + 4. They are compared with
// the server's raw bytes, which keep the extra line break after OPTIONS that the request list
// strips. The session is the default script's 4A3F.
QByteArray sessionRequests(int cseq, int port, const QByteArray& host = "127.0.40.1:554")
{
    const QByteArray c = QByteArray::number(cseq);
    const QByteArray ports = QByteArray::number(port) + "-" + QByteArray::number(port + 1);
    return "OPTIONS " + host + "/live RTSP/1.0\r\nCSeq: " + c + "\r\nUser-Agent: Vesk RTSP Tester\r\n\r\n\r\n" +
           "DESCRIBE rtsp://" + host + "/live RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq + 1) +
           "\r\nAccept: application/sdp\r\nUser-Agent: Vesk RTSP Tester\r\n\r\n" + "SETUP rtsp://" + host +
           "/live/track2 RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq + 2) +
           "\r\nTransport: RTP/AVP;unicast;client_port=" + ports + "\r\n\r\n" + "SETUP rtsp://" + host +
           "/live/track1 RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq + 3) +
           "\r\nTransport: RTP/AVP;unicast;client_port=" + ports + "\r\n\r\n" + "PLAY " + host +
           "/live RTSP/1.0\r\nSession: 4A3F\r\nCSeq: " + QByteArray::number(cseq + 4) + "\r\n\r\n";
}
}

TEST_F(RtspClientTest, TwoSessionsSendExactBytesWithRunningCSeqAndPorts)
{
    client.start();
    ASSERT_TRUE(waitForRequests(5));
    EXPECT_EQ(server.raw.value(1), sessionRequests(2, 21600));
    EXPECT_TRUE(client.isReceiving());
    EXPECT_EQ(client.rtpAudioPort, 21600);
    EXPECT_EQ(client.rtpVideoPort, 21600);

    // stop() closes the receivers and the connection at once; its TEARDOWN
    // still reaches the camera.
    client.stop();
    EXPECT_FALSE(client.isReceiving());
    EXPECT_FALSE(client.isConnected());
    ASSERT_TRUE(waitForRequests(6));
    EXPECT_EQ(server.requests[5].text, "TEARDOWN 127.0.40.1:554/live RTSP/1.0\r\nSession: 4A3F\r\nCSeq: 7\r\n\r\n");

    // start() begins with a teardown step that finds no connection: CSeq 8 is spent.
    client.start();
    ASSERT_TRUE(waitForRequests(11));
    EXPECT_EQ(server.connections(), 2);
    // The first session used 2 to 6 and its TEARDOWN 7; with 8 spent, OPTIONS has 9. The port
    // moved on by one, not by the pair.
    EXPECT_EQ(server.raw.value(2), sessionRequests(9, 21601));
    EXPECT_EQ(RtspClient::PORT.load(), 21602);
}

TEST_F(RtspClientTest, AnotherPortIsNamedInEveryRequest)
{
    ScriptedRtspServer other{QHostAddress(kCam), 8554};
    ASSERT_TRUE(other.isListening());
    client.remotePort = 8554;
    client.url = kCam + ":8554/live";
    client.start();
    ASSERT_TRUE(testutil::waitUntil([&] { return other.requests.size() >= 5; }));
    EXPECT_EQ(other.raw.value(1), sessionRequests(2, 21600, "127.0.40.1:8554"));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(RtspClientTest, SessionIdentifierIsTheRestOfTheSetupReplyWithoutLineBreaks)
{
    struct Case {
        const char* name;
        QByteArray afterCSeq;   // the SETUP reply after its CSeq line
        QString id;
    };
    // Everything after "Session: " is kept and the line breaks drop out, so 77, the next header
    // and the body ab join into 77Content-Length: 4ab. That body's length of 4 is ab plus its line
    // break.
    const Case cases[] = {
        {"last header", "Session: 4A3F\r\n\r\n", "4A3F"},
        {"with time-out", "Session: 4A3F;timeout=60\r\n\r\n", "4A3F;timeout=60"},
        {"header after it", "Session: 4A3F\r\nContent-Type: text/plain\r\n\r\n", "4A3FContent-Type: text/plain"},
        {"body after it", "Session: 77\r\nContent-Length: 4\r\n\r\nab\r\n", "77Content-Length: 4ab"},
        {"no session header", "Transport: RTP/AVP\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows' requests must go, or the wait for five would end at once and index 4 would
        // be an old PLAY.
        server.requests.clear();
        server.script = [&](const ScriptedRtspServer::Request& r) {
            if (r.text.startsWith("SETUP"))
                return "RTSP/1.0 200 OK\r\nCSeq: " + ScriptedRtspServer::cseqOf(r.text) + "\r\n" + c.afterCSeq;
            return ScriptedRtspServer::defaultReply(r);
        };
        RtspClient fresh;
        fresh.remoteAddress = kCam;
        fresh.url = kCam + ":554/live";
        fresh.start();
        ASSERT_TRUE(waitForRequests(5));
        EXPECT_EQ(fresh.audioSessionId, c.id);
        EXPECT_EQ(fresh.videoSessionId, c.id);
        // The stored text is sent back whole; with no session header in the reply the line is
        // still sent, with an empty value.
        EXPECT_EQ(server.requests[4].text,
                  "PLAY 127.0.40.1:554/live RTSP/1.0\r\nSession: " + c.id.toUtf8() + "\r\nCSeq: 6\r\n\r\n");
    }
}

TEST_F(RtspClientTest, ErrorStatusStillMovesTheExchangeOn)
{
    // Just the status differs from the default reply. Neither carries a description, so the tracks
    // named in the SETUPs do not come from one.
    server.script = [](const ScriptedRtspServer::Request& r) -> QByteArray {
        if (r.text.startsWith("DESCRIBE"))
            return "RTSP/1.0 404 Not Found\r\nCSeq: " + ScriptedRtspServer::cseqOf(r.text) + "\r\n\r\n";
        return ScriptedRtspServer::defaultReply(r);
    };
    client.start();
    ASSERT_TRUE(waitForRequests(3));
    EXPECT_TRUE(server.requests[2].text.startsWith("SETUP rtsp://127.0.40.1:554/live/track2 "));
}

TEST_F(RtspClientTest, ReplyIsFramedByHeaderAndContentLengthAcrossReads)
{
    // The OPTIONS reply arrives in pieces, its body holding an empty line:
    // it is one reply, so exactly one request (DESCRIBE) follows it.
    server.script = [&](const ScriptedRtspServer::Request& r) -> QByteArray {
        // Holds the automatic reply back so that the loop below can write it by hand.
        if (r.text.startsWith("OPTIONS"))
            return {};
        return ScriptedRtspServer::defaultReply(r);
    };
    client.start();
    ASSERT_TRUE(waitForRequests(1));
    QTcpSocket* s = server.socket(1);
    ASSERT_NE(s, nullptr);
    // The body is 12 bytes, 2 + 4 + 2 + 4, with an empty line in the middle and one at its end;
    // neither may be taken for the end of a reply.
    const QByteArray reply = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 12\r\n\r\nab\r\n\r\ncd\r\n\r\n";
    // Seven bytes at a time split the header lines and the body; the flush and the pause let each
    // piece arrive as a read of its own.
    for (qsizetype at = 0; at < reply.size(); at += 7) {
        s->write(reply.mid(at, 7));
        s->flush();
        testutil::spin(20);
    }
    ASSERT_TRUE(waitForRequests(2));
    testutil::spin(200);
    ASSERT_GE(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[1].text.startsWith("DESCRIBE "));
    // The DESCRIBE reply (default script) leads on to exactly the audio SETUP.
    ASSERT_TRUE(waitForRequests(5));
    EXPECT_TRUE(server.requests[2].text.startsWith("SETUP rtsp://127.0.40.1:554/live/track2 "));
}

TEST_F(RtspClientTest, DroppedConnectionRestartsHalfASecondLater)
{
    LogCapture log;
    client.start();
    ASSERT_TRUE(waitForRequests(5));
    // Started before the drop so that the measured time includes the whole wait; the 400 ms bound
    // below leaves slack under the half second.
    QElapsedTimer t;
    t.start();
    server.dropAll();
    ASSERT_TRUE(testutil::waitUntil([&] { return server.requests.size() >= 6; }, 5000));
    EXPECT_GE(t.elapsed(), 400);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.requests[5].connection, 2);
    // A new session on the new connection, CSeq still counting: the restart's
    // own teardown step spends 7.
    EXPECT_TRUE(server.raw.value(2).startsWith(
        "OPTIONS 127.0.40.1:554/live RTSP/1.0\r\nCSeq: 8\r\nUser-Agent: Vesk RTSP Tester\r\n\r\n\r\n"))
        << server.raw.value(2).toStdString();
    EXPECT_TRUE(log.contains("onSocketError: restart"));
}

TEST_F(RtspClientTest, ConnectionLostWhileTearingDownDoesNotRestart)
{
    client.start();
    ASSERT_TRUE(waitForRequests(5));
    // Set before stop() so that the TEARDOWN stays unanswered and the drop comes before any reply.
    server.script = [](const ScriptedRtspServer::Request&) { return QByteArray(); };
    client.stop();
    ASSERT_TRUE(waitForRequests(6));
    server.dropAll();
    // Well past the half-second restart wait, so a restart would have shown as a second
    // connection.
    testutil::spin(1200);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(client.isReceiving());
}

TEST_F(RtspClientTest, RefusedConnectionKeepsRetrying)
{
    LogCapture log;
    RtspClient other;
    other.remoteAddress = QStringLiteral("127.0.40.2");   // nothing listens there
    other.url = QStringLiteral("127.0.40.2:554/live");
    other.start();
    ASSERT_TRUE(testutil::waitUntil([&] { return log.count("onSocketError: restart") >= 2; }, 5000));
    // Now a server appears on that address: the next retry reaches it.
    ScriptedRtspServer late{QHostAddress(QStringLiteral("127.0.40.2"))};
    ASSERT_TRUE(testutil::waitUntil([&] { return late.requests.size() >= 5; }, 5000));
    EXPECT_TRUE(late.requests[4].text.startsWith("PLAY "));
}

namespace {
enum class StopWhile { WaitingToRestart, Connecting, PlayingAfterARestart };

// RtspClientTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class StopTest : public RtspClientTest, public ::testing::WithParamInterface<StopWhile> {
protected:
    // The camera goes on sending RTP to every client port a session of the
    // test took, for ms milliseconds.
    void sendRtpFor(int ms)
    {
        QUdpSocket camera;
        // Sent from the camera's address, since the client drops datagrams from other senders.
        ASSERT_TRUE(camera.bind(QHostAddress(kCam), 0));
        QByteArray datagram("\x80\x60\x00\x00\x00\x00\x0B\xB8\x00\x00\x12\x34\x41\x01", 14);
        QElapsedTimer t;
        t.start();
        for (quint8 seq = 0; t.elapsed() < ms; ++seq) {
            datagram[3] = char(seq);
            // The three ports from 21600 cover the two that the restarted session's case takes,
            // 21600 and 21601.
            for (quint16 port = 21600; port <= 21602; ++port)
                camera.writeDatagram(datagram, QHostAddress(kCam), port);
            testutil::spin(50);
        }
    }
};
}

// Whatever the session is doing, nothing of it outlives stop(): no restart,
// no connect, no keep-alive, no receiver. For longer than the restart wait and
// a connect's first retry the server sees nothing more (but the TEARDOWN of a
// playing session) and no packet reaches the delegate.
TEST_P(StopTest, NothingOfTheSessionOutlivesStop)
{
    LogCapture log;
    ScriptedRtspServer* camera = &server;
    std::unique_ptr<ScriptedRtspServer> busy;
    // These sockets hold the places in the accept queue, so they must live as long as the test.
    std::vector<std::unique_ptr<QTcpSocket>> queued;
    switch (GetParam()) {
    case StopWhile::WaitingToRestart:
        client.start();
        ASSERT_TRUE(waitForRequests(5));
        server.dropAll();
        // Waiting for this message puts stop() inside the half second before the new connect.
        ASSERT_TRUE(testutil::waitUntil([&] { return log.contains("onSocketError: restart"); }));
        break;
    case StopWhile::Connecting: {
        // A camera whose accept queue is full (a backlog of 1 holds two
        // connections): the client's connect stays under way.
        const QString busyCam = QStringLiteral("127.0.40.3");
        busy = std::make_unique<ScriptedRtspServer>(QHostAddress(busyCam), 554, 1);
        ASSERT_TRUE(busy->isListening());
        busy->pauseAccepting();
        for (int i = 0; i < 2; ++i) {
            queued.push_back(std::make_unique<QTcpSocket>());
            queued.back()->connectToHost(busyCam, 554);
            ASSERT_TRUE(queued.back()->waitForConnected(2000));
        }
        camera = busy.get();
        client.remoteAddress = busyCam;
        client.url = busyCam + ":554/live";
        client.start();
        // After this pause the connect must have neither succeeded nor failed, which is why both
        // checks follow.
        testutil::spin(300);
        ASSERT_FALSE(client.isConnected());
        ASSERT_FALSE(log.contains("onSocketError"));
        break;
    }
    case StopWhile::PlayingAfterARestart:
        client.start();
        ASSERT_TRUE(waitForRequests(5));
        server.dropAll();
        ASSERT_TRUE(waitForRequests(10));
        ASSERT_TRUE(client.isReceiving());
        // The camera answers no more: its TEARDOWN reply never comes.
        server.script = [](const ScriptedRtspServer::Request&) { return QByteArray(); };
        break;
    }
    // The server counts queued connections only once accepting resumes: in the Connecting case
    // this is 0 + 2, so a third afterwards would be the client's.
    const int connections = camera->connections() + int(queued.size());
    const qsizetype requests = camera->requests.size();

    client.stop();
    // Resumed after stop(), so a connect that outlived it would now be accepted and counted.
    if (busy)
        busy->resumeAccepting();
    sendRtpFor(1500);

    EXPECT_EQ(camera->connections(), connections);
    if (GetParam() == StopWhile::PlayingAfterARestart) {
        ASSERT_EQ(camera->requests.size(), requests + 1);
        EXPECT_TRUE(camera->requests.last().text.startsWith("TEARDOWN "));
    } else {
        EXPECT_EQ(camera->requests.size(), requests);
    }
    EXPECT_EQ(delegate.count, 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.isReceiving());
    // Timers are found as children of the client; one still valid could fire after stop().
    for (const RunLoopTimer* t : client.findChildren<RunLoopTimer*>())
        EXPECT_FALSE(t->isValid());
}

INSTANTIATE_TEST_SUITE_P(Cases, StopTest,
                         ::testing::Values(StopWhile::WaitingToRestart, StopWhile::Connecting,
                                           StopWhile::PlayingAfterARestart),
                         [](const ::testing::TestParamInfo<StopWhile>& info) {
                             switch (info.param) {
                             case StopWhile::WaitingToRestart:
                                 return "WaitingToRestart";
                             case StopWhile::Connecting:
                                 return "Connecting";
                             case StopWhile::PlayingAfterARestart:
                                 return "PlayingAfterARestart";
                             }
                             return "";
                         });

TEST_F(RtspClientTest, TheStreamsPortIsTheClientsOwn)
{
    // Someone holds the first port, shared as a socket may ask: it is passed
    // over, never shared with it.
    QUdpSocket squatter;
    // Sharing is offered here, so a client that also asked for it could bind 21600 too; it must
    // move on to 21601.
    ASSERT_TRUE(
        squatter.bind(QHostAddress::AnyIPv4, 21600, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    client.start();
    ASSERT_TRUE(waitForRequests(5));
    EXPECT_EQ(client.rtpAudioPort, 21601);
    EXPECT_EQ(client.rtpVideoPort, 21601);
    EXPECT_EQ(server.raw.value(1), sessionRequests(2, 21601));

    // And once the session has its port, nobody else can bind it to take the stream.
    QUdpSocket thief;
    EXPECT_FALSE(
        thief.bind(QHostAddress::AnyIPv4, 21601, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    // A bind to one address is tried as well as the wildcard, since on some systems a more
    // specific one can succeed and draw the datagrams to it.
    EXPECT_FALSE(thief.bind(QHostAddress(QStringLiteral("127.0.0.1")), 21601,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    // Stops only now: the binds above must be refused while the receiver holds the port.
    client.stop();
}
