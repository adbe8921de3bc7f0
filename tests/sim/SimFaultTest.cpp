/*
 * Arms faults on a simulated camera and checks what a client then sees: stalled, cut, empty,
 * absent, slow or refused replies, and error codes. The fixture serves one camera holding a single
 * video of 100000 bytes. Several tests ask again once a fault is used up or cleared, to see that
 * normal service is back.
 */
#include "RawHttp.h"
#include "SimWorld.h"
#include "TestUtil.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {
const QString kAddr = QStringLiteral("127.0.30.2");

SimWorld::Options noStream()
{
    SimWorld::Options o;
    o.withStream = false;
    return o;
}

class SimFaultTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs against an
    // address that is not served.
    void SetUp() override
    {
        camera = world.addCamera(QStringLiteral("QLT-Fault"), QStringLiteral("faulty123"));
        ASSERT_TRUE(world.serve(kAddr, camera));
        camera->addVideo({}, 100000);
        uri = camera->videos().constFirst().uri();
    }
    // Carries neither a Host header nor a session cookie; the simulator serves downloads without
    // them.
    QByteArray getRequest() const { return "GET " + uri.toUtf8() + " HTTP/1.1\r\n\r\n"; }

    SimWorld world{noStream()};
    SimCamera* camera = nullptr;
    QString uri;
};
}

TEST_F(SimFaultTest, StallSendsSomeBodyThenNothingWithTheConnectionOpen)
{
    camera->addFault(SimFault::stall(1000, QStringLiteral("/DCIM/"), 1));
    // The 700 ms idle limit is what ends this read, so the stall shows as silence on an open
    // connection and not as a close.
    const RawReply r = RawHttp::exchange(kAddr, getRequest(), 700);
    EXPECT_EQ(r.contentLength(), 100000);
    EXPECT_EQ(r.body.size(), 1000);
    EXPECT_FALSE(r.closedByPeer);
    // Used up: the next download is whole.
    EXPECT_EQ(RawHttp::exchange(kAddr, getRequest()).body.size(), 100000);
}

TEST_F(SimFaultTest, CutClosesEarlyUnderAFullContentLength)
{
    // Given without a count, and still in force for the second client below.
    camera->addFault(SimFault::cut(2500, QStringLiteral("/DCIM/")));
    const RawReply r = RawHttp::exchange(kAddr, getRequest());
    EXPECT_EQ(r.contentLength(), 100000);
    EXPECT_EQ(r.body.size(), 2500);
    EXPECT_TRUE(r.closedByPeer);

    // A standard client sees the cut as an error, not as a complete file.
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://") + kAddr + uri)));
    ASSERT_TRUE(testutil::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    delete reply;
}

TEST_F(SimFaultTest, NoBodyAnswersWithAnEmptyReply)
{
    camera->addFault(SimFault::noBody(QStringLiteral("/CGI/Finder"), 1));
    const RawReply r = RawHttp::get(kAddr, "/CGI/Finder");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.closedByPeer);
    // The count of 1 is used up, so the same request gets a body again.
    EXPECT_FALSE(RawHttp::get(kAddr, "/CGI/Finder").body.isEmpty());
}

TEST_F(SimFaultTest, SilentAcceptsButNeverAnswers)
{
    camera->addFault(SimFault::silent());
    // No byte is expected, so the whole idle limit passes; 700 ms keeps that wait short.
    const RawReply r = RawHttp::get(kAddr, "/CGI/Finder", {}, 700);
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(r.raw.isEmpty());
    EXPECT_FALSE(r.closedByPeer);
    EXPECT_EQ(camera->requestCount("/CGI/Finder"), 1);   // it was read
    camera->clearFaults();
    EXPECT_EQ(RawHttp::get(kAddr, "/CGI/Finder").status, 200);
}

TEST_F(SimFaultTest, TrickleDeliversTheWholeBodyInPieces)
{
    camera->addFault(SimFault::trickle(7, 20, QStringLiteral("/CGI/Finder")));
    QTcpSocket s;
    s.connectToHost(QHostAddress(kAddr), 80);
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write("GET /CGI/Finder HTTP/1.1\r\n\r\n");
    QByteArray raw;
    int reads = 0;
    // Reads by hand, because exchange() would join the pieces and hide how many there were. The
    // loop ends when the camera closes or 2 seconds pass without data.
    while (s.waitForReadyRead(2000)) {
        raw += s.readAll();
        ++reads;
    }
    raw += s.readAll();
    const QByteArray body = raw.mid(raw.indexOf("\r\n\r\n") + 4);
    // 12 bytes stand before the name and the name has 9, which makes 21.
    EXPECT_EQ(body.mid(12), "QLT-Fault");
    EXPECT_GE(reads, 3);   // 21 body bytes come in pieces of 7
}

TEST_F(SimFaultTest, RefusedConnectionsUntilTurnedBack)
{
    camera->setRefuseConnections(true);
    QTcpSocket s;
    s.connectToHost(QHostAddress(kAddr), 80);
    EXPECT_FALSE(s.waitForConnected(2000));
    // Tells a refusal apart from a timeout, for which waitForConnected() would return false as
    // well.
    EXPECT_EQ(s.error(), QAbstractSocket::ConnectionRefusedError);
    camera->setRefuseConnections(false);
    EXPECT_EQ(RawHttp::get(kAddr, "/CGI/Finder").status, 200);
}

TEST_F(SimFaultTest, ErrorCodesForPathsAndActionsCountDown)
{
    const QString key = RawHttp::login(kAddr, QStringLiteral("faulty123"));
    camera->failPath(QStringLiteral("/CGI/CameraStatus"), -7, 2);
    camera->failAction(QStringLiteral("PHOTO"), -5, 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", key).body, "ErrorCode"), "-7");
    // The count of 2 is spent by the loop, so the third request succeeds.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", key).body, "ErrorCode"), "0");

    const QByteArray photo = "<RemoteControl><Action>PHOTO</Action></RemoteControl>";
    EXPECT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/RemoteControl", photo, key).body, "ErrorCode"), "-5");
    EXPECT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/RemoteControl", photo, key).body, "ErrorCode"), "0");

    // A state of the camera and not a counted fault; it turns both the action and the status reply
    // into -7.
    camera->setLowBattery(true);
    EXPECT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/RemoteControl", photo, key).body, "ErrorCode"), "-7");
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", key).body, "ErrorCode"), "-7");
}

TEST_F(SimFaultTest, DelayAnswersLaterWhileTheCallerBlocks)
{
    camera->addFault(SimFault::delay(300, QStringLiteral("/CGI/Finder"), 1));
    // The calling thread blocks in the socket; the simulator's own thread answers.
    const RawReply r = RawHttp::get(kAddr, "/CGI/Finder", {}, 2000);
    EXPECT_EQ(r.status, 200);
}
